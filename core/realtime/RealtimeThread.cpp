/*
 * Wraps the system's thread, clock and processor-count calls for the rest of the program.
 */
#include "core/realtime/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace quorl::realtime {

void nameThisThread(const char* name) noexcept { pthread_setname_np(pthread_self(), name); }

bool requestRealtimePriority(int priority) noexcept {
    if (priority <= 0) return false;
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

std::uint64_t monotonicNanoseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2,000,000,005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

long onlineProcessors() noexcept {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which callers receive as 0.
    return n > 0 ? n : 0;
}

} // namespace quorl::realtime
