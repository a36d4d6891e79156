/*
 * Wakes sleeping threads through one process-wide counter: read epoch before checking for work,
 * then waitPast returns at once if poke intervened.
 */
#include "core/platform/RenderWake.h"

#include <atomic>

namespace quorl::platform::RenderWake {

namespace {
std::atomic<std::uint32_t> pokes{0};
} // namespace

void poke() noexcept {
    pokes.fetch_add(1, std::memory_order_release);
    pokes.notify_all();
}

std::uint32_t epoch() noexcept { return pokes.load(std::memory_order_acquire); }

void waitPast(std::uint32_t seen) noexcept { pokes.wait(seen, std::memory_order_acquire); }

} // namespace quorl::platform::RenderWake
