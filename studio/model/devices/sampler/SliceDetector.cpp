#include "studio/model/devices/sampler/SliceDetector.h"

#include "studio/model/project/Waveform.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

std::vector<std::int64_t> SliceDetector::equal(std::int64_t start, std::int64_t end, int count) {
    if (end <= start) return {start}; // positions must ascend
    const std::int64_t n = std::clamp(count, 1, 64);
    std::vector<std::int64_t> result;
    result.reserve(std::size_t(n));
    // In 128 bits so a span near the 64-bit range cannot overflow before the division.
    const __int128 span = __int128(end) - __int128(start);
    for (std::int64_t i = 0; i < n; ++i) result.push_back(start + std::int64_t(span * i / n));
    return result;
}

std::vector<std::int64_t> SliceDetector::transients(const std::shared_ptr<WaveformPyramid>& pyramid,
                                                    std::int64_t start, std::int64_t end, double sensitivity,
                                                    int maximum) {
    std::vector<std::int64_t> result{start};
    if (!pyramid || pyramid->levels().empty()) return result;
    const std::vector<WavePeak>& base = pyramid->levels().front();
    const std::int64_t frames = pyramid->baseFrames();
    // A range that begins before the source reads from its first point.
    const std::int64_t first = std::max<std::int64_t>(start / frames, 0);
    const std::int64_t last = std::min<std::int64_t>(end / frames, static_cast<std::int64_t>(base.size()));
    if (last - first < 9) return result;

    // One pass for the span's levels, kept as 32-bit floats like the overview itself.
    std::vector<float> level(static_cast<std::size_t>(last - first));
    float loudest = 0.0f;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const WavePeak& peak = base[static_cast<std::size_t>(first) + i];
        level[i] = std::max(std::fabs(peak.low), std::fabs(peak.high));
        loudest = std::max(loudest, level[i]);
    }
    if (!(loudest > 0.0f)) return result;

    const double factor = sensitivity >= 0.0 ? 0.5 - 0.44 * std::min(sensitivity, 1.0) : 0.5;
    const double threshold = static_cast<double>(loudest) * factor;
    constexpr std::int64_t hitSpacing = 12, window = 4, lookBack = 3;
    const auto at = [&level, first](std::int64_t i) { return level[static_cast<std::size_t>(i - first)]; };
    std::int64_t lastHit = first - hitSpacing;
    const std::size_t most = static_cast<std::size_t>(std::max(maximum, 1));
    for (std::int64_t j = first + 1; j < last && result.size() < most; ++j) {
        const std::int64_t from = std::max(j - window, first);
        float sum = 0.0f;
        for (std::int64_t k = from; k < j; ++k) sum += at(k);
        const double background = static_cast<double>(sum) / static_cast<double>(j - from);
        if (!(static_cast<double>(at(j)) - background > threshold) || j - lastHit < hitSpacing) continue;
        // The hit's point is where the level crossed; the slice starts where the rise began,
        // never more than three points back and never on the span's first point.
        const std::int64_t bound = std::max(j - lookBack, first + 1);
        std::int64_t onset = j;
        while (onset > bound && at(onset - 1) < at(onset)) --onset;
        const std::int64_t position = onset * frames;
        if (position > result.back() + window * frames) result.push_back(position);
        lastHit = j;
    }
    return result;
}

} // namespace quorl::studio
