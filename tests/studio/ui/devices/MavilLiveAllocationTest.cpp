#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DevicesFixture.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"

// Every allocation of this program is counted, so a tick that allocates shows.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl::studio;

using MavilLiveAllocations = DevicesFixture;

// Every live view of the editor (graph, pad, readouts; then the spectrum with its transform)
// reads a full frame on every tick without allocating. The frame comes from a scripted reader,
// because the engine's own lookup of the processor copies its id into a key (one allocation per
// read, below these views).
TEST_F(MavilLiveAllocations, TicksWithFullFramesAllocateNothing) {
    const std::string synth = device("stock:instrument:mavil");
    float next = 0;
    for (const char* view : {"Vardel", "Spectrum", "Envelope", "Scope"}) {
        session->preferences().set("mavil.view", std::string(view));
        MavilChannel channel = MavilChannel::of(*session);
        channel.visualize = [&next](const std::string&, std::vector<float>& into) {
            for (std::size_t i = 1024; i < 3072; ++i) into[i] = std::sin(float(i) * 0.1f + next);
            next += 1;
            return into.size();
        };
        auto* editor = show(new Mavil2Editor(*session, synth, channel), QSize(1100, 760));
        MavilTicker& ticker = editor->ticker();
        ticker.setManual(true);
        ASSERT_GE(ticker.views(), 1u) << view;
        // The first repaint request of each view is posted here (the spectrum asks on its third).
        for (int i = 0; i < 3; ++i) ticker.tick();
        const long before = allocations.load();
        for (int i = 0; i < 99; ++i) ticker.tick();
        EXPECT_EQ(allocations.load() - before, 0) << view;
        window.reset();
        settle();
    }
}
