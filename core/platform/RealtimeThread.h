#pragma once

#include <cstdint>

namespace quorl::platform {

// [any-thread] Names the calling thread (at most 15 bytes are kept by the system).
void nameThisThread(const char* name) noexcept;

// [any-thread] Asks for SCHED_FIFO at `priority` (1..99) on the calling thread. False, with the
// scheduling unchanged, when the priority is 0 or the process is not permitted.
bool requestRealtimePriority(int priority) noexcept;

// [any-thread] The monotonic clock in nanoseconds.
std::uint64_t monotonicNanoseconds() noexcept;

// [any-thread] Online processors, or 0 when the system cannot tell.
long onlineProcessors() noexcept;

} // namespace quorl::platform
