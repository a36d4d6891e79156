#pragma once

// The studio window the self-check benches sweep: themed, over a new session of 64 tracks
// (audio and instrument by turns), 1440 × 900 points, shown, with the accessibility tree on;
// and the line each of them prints for a figure beside its baseline.
// Include it before any Qt header: it includes the studio bench fixture.

#include "bench/StudioBenchFixture.h"

#include <QAccessible>

#include <cstdio>
#include <vector>

namespace quorl::bench {

struct SweptStudio : ThemedStudio {
    SweptStudio() { QAccessible::setActive(true); }
};

// One figure's median beside its baseline's, in microseconds, with their ratio and its target.
inline void printBeside(const char* what, const std::vector<double>& ours, const std::vector<double>& baseline,
                        double target) {
    const double a = percentile(ours, 0.5), b = percentile(baseline, 0.5);
    std::printf("%-44s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.1f)\n", what, a, b, a / b, target);
}

} // namespace quorl::bench
