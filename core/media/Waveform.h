#pragma once

#include "core/media/WavDecodeResult.h"

#include <cstddef>
#include <span>
#include <vector>

namespace quorl::media {

// [any-thread] The min/max overview of decoded frames: ceil(n / framesPerPoint) points,
// point i covering frames [i × f, min((i + 1) × f, n)) with f = max(framesPerPoint, 1).
// A frame's value is the left sample, or (left + right) × 0.5 when `right` is not empty
// (then it must be as long as `left`). Each point starts at {min 1.0, max -1.0} and only
// moves outward from there, so a block of frames that all read 1.5 gives {1.0, 1.5}.
// Keeps no state; allocates the result.
std::vector<media::WaveformPoint> buildWaveform(std::span<const float> left,
                                                   std::span<const float> right,
                                                   std::size_t framesPerPoint);

// [any-thread] The same overview made while the frames arrive: appends the points of the
// whole blocks of frames [from, n) and, when `last`, of the shorter block that ends them;
// returns the frame the next call starts from. `from` is 0 or what the previous call
// returned. Calls that go on until one with `last` give buildWaveform's points.
std::size_t appendWaveform(std::vector<media::WaveformPoint>& points, std::span<const float> left,
                           std::span<const float> right, std::size_t from, std::size_t framesPerPoint,
                           bool last);

} // namespace quorl::media
