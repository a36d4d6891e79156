#include "core/media/Waveform.h"

#include <algorithm>
#include <cstring>

namespace quorl::media {

namespace {


// One point the plain way: frame after frame, the extremes moved only by a strictly smaller
// or larger value, so NaN moves nothing and the first of two equal values stays.
WaveformPoint scanPoint(const float* left, const float* right, std::size_t count) {
    WaveformPoint point{1.0f, -1.0f};
    for (std::size_t i = 0; i < count; ++i) {
        const float v = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        if (v < point.min) point.min = v;
        if (v > point.max) point.max = v;
    }
    return point;
}

// The same point through running extremes in vector registers, sixteen frames a step,
// instead of one long chain of dependent comparisons. Each lane does per frame what the
// plain scan does; strict comparisons skip NaN in any order and equal values other than
// zero are the same bits, so the extremes come out as the plain scan gives them. Only which
// zero (+0 or -0) wins a tie can depend on the order, so a block whose extreme is zero is
// scanned again the plain way.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLaneWidth = 4;
constexpr std::size_t kVectors = 4;
constexpr std::size_t kStep = kLaneWidth * kVectors;

template <bool Stereo>
WaveformPoint lanePoint(const float* left, const float* right, std::size_t count) {
    Lanes low[kVectors];
    Lanes high[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
        low[v] = Lanes{1.0f, 1.0f, 1.0f, 1.0f};
        high[v] = Lanes{-1.0f, -1.0f, -1.0f, -1.0f};
    }
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        for (std::size_t v = 0; v < kVectors; ++v) {
            Lanes x;
            std::memcpy(&x, left + i + v * kLaneWidth, sizeof x);
            if constexpr (Stereo) {
                Lanes y;
                std::memcpy(&y, right + i + v * kLaneWidth, sizeof y);
                x = (x + y) * 0.5f;
            }
            low[v] = x < low[v] ? x : low[v];
            high[v] = x > high[v] ? x : high[v];
        }
    }
    WaveformPoint point{1.0f, -1.0f};
    for (std::size_t v = 0; v < kVectors; ++v) {
        for (std::size_t k = 0; k < kLaneWidth; ++k) {
            if (low[v][k] < point.min) point.min = low[v][k];
            if (high[v][k] > point.max) point.max = high[v][k];
        }
    }
    for (; i < count; ++i) {
        const float x = Stereo ? (left[i] + right[i]) * 0.5f : left[i];
        if (x < point.min) point.min = x;
        if (x > point.max) point.max = x;
    }
    if (point.min == 0.0f || point.max == 0.0f) return scanPoint(left, Stereo ? right : nullptr, count);
    return point;
}

} // namespace

std::size_t appendWaveform(std::vector<media::WaveformPoint>& points, std::span<const float> left,
                           std::span<const float> right, std::size_t from, std::size_t framesPerPoint, bool last) {
    const std::size_t per = std::max<std::size_t>(framesPerPoint, 1);
    const std::size_t frames = left.size();
    const bool stereo = !right.empty();
    std::size_t start = from;
    for (; start < frames; start += per) {
        const std::size_t count = std::min(per, frames - start);
        if (count < per && !last) break;
        points.push_back(stereo ? lanePoint<true>(left.data() + start, right.data() + start, count)
                                : lanePoint<false>(left.data() + start, nullptr, count));
    }
    return std::min(start, std::max(from, frames));
}

std::vector<media::WaveformPoint> buildWaveform(std::span<const float> left,
                                                   std::span<const float> right,
                                                   std::size_t framesPerPoint) {
    const std::size_t per = std::max<std::size_t>(framesPerPoint, 1);
    std::vector<media::WaveformPoint> points;
    points.reserve(left.size() / per + (left.size() % per != 0 ? 1 : 0));
    (void)appendWaveform(points, left, right, 0, per, true);
    return points;
}

} // namespace quorl::media
