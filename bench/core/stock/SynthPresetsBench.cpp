// Mavil's factory preset lists: the first call of the preset slot builds all three (the operator
// engine's 94 sounds with four explore corners each, the classic list and the combination),
// against printing the same count of corner numbers (94 x 4 x 396) with to_chars in the same
// run, the floor of the corner texts' cost. Processor time, so a busy machine moves both alike.
// Also the median of fresh builds of the 94 sounds, once everything is warm.

#include <charconv>
#include <cstdio>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace {

using namespace quorl;

// 94 x 4 x 396 numbers of a corner's kind printed with nine significant digits.
double printNumbers() {
    const double started = bench::cpuMs();
    char buffer[32];
    std::size_t total = 0;
    double v = 0.25;
    for (int i = 0; i < 94 * 4 * 396; ++i) {
        v = v * 1.37 + 0.61;
        if (v > 20000.0) v *= 0.0013;
        total += static_cast<std::size_t>(
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 9).ptr - buffer);
    }
    const double ms = bench::cpuMs() - started;
    if (total == 0) std::printf("-\n");
    return ms;
}

} // namespace

int main() {
    const double started = bench::cpuMs();
    const stock::Mavil device(stock::Mavil::Edition::Both);
    const double deviceMs = bench::cpuMs() - started;
    const double first = bench::cpuMs();
    const std::size_t count = device.presets().size();
    const double firstMs = bench::cpuMs() - first;

    std::vector<double> prints;
    std::vector<double> builds;
    for (int round = 0; round < 15; ++round) {
        prints.push_back(printNumbers());
        const double at = bench::cpuMs();
        const auto list = stock::mavil::vardelPresets();
        builds.push_back(bench::cpuMs() - at);
        if (list.size() != 94) return 1;
    }
    const double print = bench::percentile(prints, 0.5);
    std::printf("%-64s %12s %10s %10s\n", "case", "figure", "ratio", "target");
    std::printf("%-64s %12.2f %10s %10s\n", "first edition-0 device (tables included): ms", deviceMs, "", "");
    std::printf("%-64s %12.2f %10s %10s\n", "94 x 4 x 396 numbers by to_chars: median ms", print, "", "");
    std::printf("%-64s %12.2f %10.2f %10s\n", "first presets(), all three lists: ms, over to_chars", firstMs,
                firstMs / print, "<= 3");
    std::printf("%-64s %12.2f %10s %10s\n", "  its length", double(count), "", "");
    std::printf("%-64s %12.2f %10.2f %10s\n", "a fresh build of the 94 sounds: median ms, over to_chars",
                bench::percentile(builds, 0.5), bench::percentile(builds, 0.5) / print, "");
    std::printf("%-64s %12s %10s %10s\n", "first presets() within 50 ms", firstMs <= 50.0 ? "yes" : "no", "", "");
    return 0;
}
