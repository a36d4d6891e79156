#pragma once

// The figures the benches print: a percentile or the median of a run's samples, wall time, and this thread's
// processor time, which on a shared machine leaves out the time other processes ran.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace quorl::bench {

// The sample below which `fraction` of them lie (0 for none).
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * double(values.size())))];
}

// The middle of the samples: the mean of the two middle ones for an even count, where
// percentile(values, 0.5) gives the larger (of two turns, the slower). 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2.0;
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

// One figure with its baseline and target, as the line `scripts/bench.sh` gathers into its
// closing table: "quorl-figure", then tab-separated the case, the figure, its baseline, the
// ratio, the target and "met" or "missed" ("-" for a figure held to no target). The ratio is
// always our time over the baseline's for the same work; `atMost` says which side of the target
// passes and `onRatio` whether the target holds the ratio or the figure's own value.
struct Figure {
    std::string name;      // "one thread"
    double value = 0;      // 103.2
    std::string unit;      // "x real time", "ms"
    std::string baseline;  // "plain summing loop 812x", or empty
    double ratio = 0;      // 0 for none
    double target = std::numeric_limits<double>::quiet_NaN();  // none
    bool atMost = true;
    bool onRatio = true;
};

inline void printFigure(const std::string& caseName, const Figure& f) {
    char value[64], ratio[32], target[96];
    std::snprintf(value, sizeof value, "%.4g %s", f.value, f.unit.c_str());
    if (f.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.3g", f.ratio);
    else std::snprintf(ratio, sizeof ratio, "-");
    const bool held = std::isfinite(f.target);
    const double compared = f.onRatio ? f.ratio : f.value;
    const bool met = f.atMost ? compared <= f.target : compared >= f.target;
    if (held)
        std::snprintf(target, sizeof target, "%s %s %.4g%s%s", f.onRatio ? "ratio" : "figure",
                      f.atMost ? "at most" : "at least", f.target, f.onRatio ? "" : " ", f.onRatio ? "" : f.unit.c_str());
    else std::snprintf(target, sizeof target, "-");
    std::printf("quorl-figure\t%s\t%s %s\t%s\t%s\t%s\t%s\n", caseName.c_str(), f.name.c_str(), value,
                f.baseline.empty() ? "-" : f.baseline.c_str(), ratio, target, !held ? "-" : met ? "met" : "missed");
    std::fflush(stdout);
}

// A case's counters: the median of its samples as `name` and its baseline's as `baselineName`,
// the ratio of the two and the target it is held to (the ratio at most the target).
inline void countRatio(benchmark::State& state, const char* name, const std::vector<double>& samples,
                       const char* baselineName, const std::vector<double>& baseline, double targetRatio) {
    const double ours = percentile(samples, 0.5), bare = percentile(baseline, 0.5);
    state.counters[name] = ours;
    state.counters[baselineName] = bare;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.counters["target_ratio"] = targetRatio;
}

// One side's turn in a round of sides timed in turns: unless an earlier turn of it failed,
// `work` runs, its seconds go to `seconds` and into the round's `total`, and a false result
// marks the side failed, so it gives no ratio.
template <class Work> void timedTurn(bool& failed, std::vector<double>& seconds, double& total, Work&& work) {
    if (failed) return;
    bool ok = true;
    seconds.push_back(timedUs([&] { ok = work(); }) / 1e6);
    failed = !ok;
    total += seconds.back();
}

// The count or seed a program that is not a Google Benchmark program reads: its first argument
// made only of digits, else the environment variable `variable` when it is made only of digits,
// else `fallback`. Any other argument (a flag meant for another kind of program) is passed over,
// so a run given one still does its full count.
inline unsigned long countArgument(int argc, char** argv, const char* variable, unsigned long fallback) {
    const auto digits = [](const char* text) {
        if (text == nullptr || *text == '\0') return false;
        for (const char* c = text; *c != '\0'; ++c)
            if (*c < '0' || *c > '9') return false;
        return true;
    };
    for (int i = 1; i < argc; ++i)
        if (digits(argv[i])) return std::strtoul(argv[i], nullptr, 10);
    const char* value = std::getenv(variable);
    return digits(value) ? std::strtoul(value, nullptr, 10) : fallback;
}

// This thread's processor time in milliseconds.
inline double cpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace quorl::bench
