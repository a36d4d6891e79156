#include "core/realtime/RenderWake.h"

#include <atomic>

namespace quorl::realtime::RenderWake {

namespace {
std::atomic<std::uint32_t> pokes{0};
// The pair is read as one: the context is published before the observer that uses it.
std::atomic<void*> observerContext{nullptr};
std::atomic<Observer> observer{nullptr};
} // namespace

void poke() noexcept {
    pokes.fetch_add(1, std::memory_order_release);
    pokes.notify_all();
    if (const Observer o = observer.load(std::memory_order_acquire))
        o(observerContext.load(std::memory_order_acquire));
}

void setObserver(Observer o, void* context) noexcept {
    observer.store(nullptr, std::memory_order_release);
    observerContext.store(context, std::memory_order_release);
    observer.store(o, std::memory_order_release);
}

std::uint32_t epoch() noexcept { return pokes.load(std::memory_order_acquire); }

void waitPast(std::uint32_t seen) noexcept { pokes.wait(seen, std::memory_order_acquire); }

} // namespace quorl::realtime::RenderWake
