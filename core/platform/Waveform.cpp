/*
 * Reduces samples to one minimum and maximum for each run of `framesPerPoint` frames, averaging
 * two channels into one first.
 */
#include "core/platform/Waveform.h"

#include <algorithm>

namespace quorl::platform {

std::vector<adapters::WaveformPoint> buildWaveform(std::span<const float> left,
                                                   std::span<const float> right,
                                                   std::size_t framesPerPoint) {
    // At least 1, or the division below would be by zero and the loop would never advance. 10
    // frames at 4 per point give 3 points, the last from 2 frames.
    const std::size_t per = std::max<std::size_t>(framesPerPoint, 1);
    const std::size_t frames = left.size();
    const bool stereo = !right.empty();
    std::vector<adapters::WaveformPoint> points;
    points.reserve(frames / per + (frames % per != 0 ? 1 : 0));
    for (std::size_t start = 0; start < frames; start += per) {
        const std::size_t end = std::min(start + per, frames);
        adapters::WaveformPoint point{1.0f, -1.0f};
        for (std::size_t i = start; i < end; ++i) {
            const float v = stereo ? (left[i] + right[i]) * 0.5f : left[i];
            if (v < point.min) point.min = v;
            if (v > point.max) point.max = v;
        }
        points.push_back(point);
    }
    return points;
}

} // namespace quorl::platform
