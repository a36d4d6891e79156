/*
 * Counts heap allocations through replaced global operators and checks that a shown live view
 * takes a hundred display ticks without one. A manual ticker drives the view, and its reader hands
 * over five values that rise by 1 per read, so the same run also proves that the ticks read data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DevicesFixture.h"
#include "studio/ui/devices/kit/StockLiveView.h"

// Every allocation of this program is counted, so a tick that allocates shows.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here, so a zero size asks for 1
    // byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl::studio;

using StockLiveAllocations = DevicesFixture;

TEST_F(StockLiveAllocations, AHundredTicksWithDataAllocateNothing) {
    DisplayTicker::shared().setManual(true);
    float next = 0;
    auto* view = new StockLiveView(*session, "fx", 258, std::nullopt, {}, 80);
    view->setReader([&](const std::string&, std::vector<float>& into) {
        for (std::size_t i = 0; i < 5; ++i) into[i] = next;
        next += 1;
        return std::size_t{5};
    });
    show(view, QSize(320, 80));
    DisplayTicker::shared().tick(); // the first repaint request of the window is posted here
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) DisplayTicker::shared().tick();
    EXPECT_EQ(allocations.load() - before, 0);
    // The warm-up tick and the loop make 1 + 100 reads; the first wrote 0, so the last wrote 100.
    EXPECT_EQ(view->reads(), 101);
    EXPECT_FLOAT_EQ(view->values()[0], 100);
    DisplayTicker::shared().setManual(false);
}
