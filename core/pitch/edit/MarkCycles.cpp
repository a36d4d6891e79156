/*
 * Walks through the samples from mark to mark, each step depending on the last one. Where the
 * analysis has no note it advances on a fixed grid; the first voiced mark goes to a loud point,
 * and later ones are matched to the cycle before them. Matching uses a low-passed copy of the
 * signal, and the remaining tail is filled from the grid.
 */
#include "core/pitch/edit/MarkCycles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorl::pitch {

std::vector<CycleMark> markCycles(const float* samples, std::uint64_t count, const PitchAnalysis& analysis,
                                  std::uint64_t offset) {
    std::vector<CycleMark> marks;
    if (samples == nullptr || count == 0) return marks;
    // An analysis without a usable rate has no notes either: mark on the 48 kHz grid.
    const double rate = std::isfinite(analysis.sampleRate) && analysis.sampleRate > 0.0 ? analysis.sampleRate : 48000.0;
    std::vector<double> low(count);
    {
        // A one-pole low-pass at about 900 Hz, so that upper harmonics and noise weigh less in the
        // search for peaks and matching cycles.
        const double c = std::exp(-2.0 * std::numbers::pi * 900.0 / rate);
        double y = 0.0;
        for (std::uint64_t i = 0; i < count; ++i) {
            y = (1.0 - c) * samples[i] + c * y;
            low[i] = y;
        }
    }
    const auto total = static_cast<std::int64_t>(count);
    const std::int64_t step = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(0.005 * rate)), 1);
    const auto lowAt = [&](std::int64_t i) { return i >= 0 && i < total ? low[static_cast<std::size_t>(i)] : 0.0; };

    marks.push_back({0, 0});
    for (;;) {
        const CycleMark last = marks.back();
        const std::int64_t g = last.position;
        double note = 0.0;
        // Looking one step ahead as well lets voiced marking begin when a note starts within the
        // next 5 ms.
        const bool found = analysis.noteAt(static_cast<double>(offset) + static_cast<double>(g), note) ||
                           analysis.noteAt(static_cast<double>(offset) + static_cast<double>(g + step), note);
        if (!found) {
            const std::int64_t next = g + step;
            if (next >= total) break;
            marks.push_back({next, 0});
            continue;
        }
        const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        // At 48 kHz, note 57 (220 Hz) gives round(218.18) = 218 samples.
        const std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(rate / hz)), 2);
        std::int64_t mark = 0;
        if (last.voiced) {
            // The search reaches a quarter period either way, 54 samples for a period of 218, and
            // at least 2.
            std::int64_t o = n / 4;
            if (o < 3) o = 2;
            const std::int64_t expected = g + n;
            // Too little audio is left for a full search; the loop after this one fills the rest
            // with unvoiced marks.
            if (expected + o >= total) break;
            // The next cycle is the one that looks most like the cycle just marked, with a
            // slight pull towards the expected period.
            double referenceEnergy = 0.0;
            for (std::int64_t j = 0; j < n; ++j) referenceEnergy += lowAt(g - n + j) * lowAt(g - n + j);
            double best = -1e300;
            for (std::int64_t i = expected - o; i <= expected + o; ++i) {
                double cross = 0.0, energy = 0.0;
                for (std::int64_t j = 0; j < n; ++j) {
                    const double r = lowAt(g - n + j), c = lowAt(i - n + j);
                    cross += r * c;
                    energy += c * c;
                }
                // Dividing by the energies makes the match independent of loudness, and the tiny
                // constant avoids division by zero. The pull costs at most about 0.025 at a
                // quarter period; in silence it alone decides, and the expected position wins.
                const double score = cross / std::sqrt(referenceEnergy * energy + 1e-20) -
                                     0.1 * static_cast<double>(std::abs(i - expected)) / static_cast<double>(n);
                if (score > best) {
                    best = score;
                    mark = i;
                }
            }
        } else {
            // The search covers one whole period, starting half a period (at least 16 samples)
            // after the last mark, so it contains a peak of the cycle whatever its phase.
            const std::int64_t skip = std::max<std::int64_t>(n / 2, 16);
            if (g + n + skip >= total) break;
            double loudest = -1.0;
            for (std::int64_t i = g + skip; i < g + n + skip; ++i) {
                const double m = std::abs(low[static_cast<std::size_t>(i)]);
                if (m > loudest) {
                    loudest = m;
                    mark = i;
                }
            }
        }
        // With a period of 2 samples the search can land on g itself; this keeps marks strictly
        // increasing and the loop moving.
        if (mark <= g) mark = g + 1;
        marks.push_back({mark, 1});
    }
    while (marks.back().position < total + step) marks.push_back({marks.back().position + step, 0});
    return marks;
}

} // namespace quorl::pitch
