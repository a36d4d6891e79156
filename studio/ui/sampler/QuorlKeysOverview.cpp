/*
 * Computes a decaying, rippling envelope as mirrored peak pairs and wraps it once in a pyramid
 * that later callers share.
 */
#include "studio/ui/sampler/QuorlKeysOverview.h"

#include "studio/model/session/Session.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

std::vector<WavePeak> QuorlKeysOverview::base(std::uint32_t framesPerPoint) {
    constexpr std::uint32_t length = 172800; // 3.6 s at 48000 frames per second
    std::vector<WavePeak> points;
    // The zero test has to precede the division below.
    if (framesPerPoint == 0 || framesPerPoint > length) return points;
    const std::uint32_t count = length / framesPerPoint;
    points.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double t = double(i) * double(framesPerPoint) / 48000.0;
        // The `min` term is the rise: 0 at the start, half at 1 ms. The ripple factor tops out at
        // 1, so `h` stays within 0.55.
        const double h = (0.15 * std::sin(40.0 * t) + 0.85) * std::exp(-1.35 * t) * std::min(t / 0.002, 1.0) * 0.55;
        points.push_back({float(-h), float(h)});
    }
    return points;
}

std::shared_ptr<WaveformPyramid> QuorlKeysOverview::pyramid() {
    static const std::shared_ptr<WaveformPyramid> made = [] {
        const std::uint32_t perPoint = Clips::waveformFramesPerPoint();
        return std::make_shared<WaveformPyramid>(base(perPoint), int(perPoint));
    }();
    return made;
}

} // namespace quorl::studio
