#pragma once

// The figures the benches print: a percentile of a run's samples, wall time, and this thread's
// processor time, which on a shared machine leaves out the time other processes ran.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Wall time in milliseconds, for the difference of two readings.
inline double wallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The wall time `work` takes, in microseconds.
template <class Work> double timedUs(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// A case's counters: the median of its samples as `name` and its baseline's as `baselineName`,
// the ratio of the two and the target it is held to.
inline void countRatio(benchmark::State& state, const char* name, const std::vector<double>& samples,
                       const char* baselineName, const std::vector<double>& baseline, double targetRatio) {
    const double ours = percentile(samples, 0.5), bare = percentile(baseline, 0.5);
    state.counters[name] = ours;
    state.counters[baselineName] = bare;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.counters["target_ratio"] = targetRatio;
}

// This thread's processor time in milliseconds.
inline double cpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace quorl::bench
