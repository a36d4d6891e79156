#pragma once

// The figures the benches print: a percentile of a run's samples and this thread's processor
// time, which on a shared machine leaves out the time other processes ran.

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace quorl::bench {

// The sample below which `fraction` of them lie (0 for none).
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * double(values.size())))];
}

// This thread's processor time in milliseconds.
inline double cpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace quorl::bench
