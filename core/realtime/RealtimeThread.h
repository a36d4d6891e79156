#pragma once

#include <cstdint>

namespace quorl::realtime {

// [any-thread] Names the calling thread (at most 15 bytes are kept by the system).
void nameThisThread(const char* name) noexcept;

// [any-thread] Asks for SCHED_FIFO at `priority` (1..99) on the calling thread. False, with the
// scheduling unchanged, when the priority is 0 or the process is not permitted.
bool requestRealtimePriority(int priority) noexcept;

// [any-thread] The monotonic clock in nanoseconds.
std::uint64_t monotonicNanoseconds() noexcept;

// [any-thread] A cheap, steadily rising count for timing short stretches on the audio thread:
// the processor's time-stamp counter where there is one (a tenth of the cost of a clock read in
// a virtual machine), the monotonic clock elsewhere. Its unit is unknown: turn a span into
// nanoseconds against a monotonic reading of a longer interval that encloses it.
inline std::uint64_t cycleCounter() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return monotonicNanoseconds();
#endif
}

// [any-thread] Online processors, or 0 when the system cannot tell.
long onlineProcessors() noexcept;

} // namespace quorl::realtime
