#pragma once

// The figures of the studio window benches: a case's median and 95th percentile in
// milliseconds beside its target, and the share of one core the process uses while the event
// loop idles (process processor time from getrusage).

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <vector>

#include "bench/BenchFigures.h"

namespace quorl::bench {

// The median and 95th percentile of `times` beside the target (none for a baseline, `targetMs` 0).
inline void reportTimes(benchmark::State& state, const std::vector<double>& times, double targetMs) {
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    if (targetMs > 0) state.counters["target_ms"] = targetMs;
}

inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds` each iteration and reports the share of one core used,
// beside the 2 % target (none for a baseline, `targetPercent` 0).
inline void idleCorePercent(benchmark::State& state, double seconds, double targetPercent = 2) {
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["core_percent"] = (processCpuSeconds() - cpu) / (double(clock.elapsed()) / 1000.0) * 100.0;
    }
    if (targetPercent > 0) state.counters["target_percent"] = targetPercent;
}

} // namespace quorl::bench
