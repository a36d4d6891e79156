/*
 * Shifts pitch by taking windowed grains around cycle marks and adding them back at new spacings.
 * The marks come from one signal, the left channel or the mean of both, so a stereo pair shares
 * its grain positions and stays aligned. A write position e walks through the output; the nearest
 * mark supplies the grain, and the window values are summed in a weight buffer. The last pass
 * divides by that weight, so it must follow the grain loop, a cancelled one included.
 */
#include "core/pitch/edit/RenderShift.h"

#include "core/pitch/edit/MarkCycles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorl::pitch {

namespace {

// Catmull-Rom interpolation of `channel` at `x`; the sample itself at whole positions,
// silence outside the samples.
double readAt(const float* channel, std::int64_t frames, double x) {
    const auto at = [&](std::int64_t i) { return i >= 0 && i < frames ? static_cast<double>(channel[i]) : 0.0; };
    const double base = std::floor(x);
    const auto i = static_cast<std::int64_t>(base);
    const double t = x - base;
    if (t == 0.0) return at(i);
    const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                  (3.0 * (p1 - p2) + p3 - p0) * t * t * t);
}

} // namespace

stretch::Rendered renderShift(const stretch::Source& source, const PitchAnalysis& analysis,
                              const std::function<double(double)>& shift, const std::atomic<bool>* cancelFlag,
                              std::uint64_t offset) {
    stretch::Rendered out;
    if (source.left == nullptr || source.frames == 0) return out;
    const std::uint64_t count = source.frames;
    const bool stereo = source.right != nullptr;
    std::vector<float> mono;
    const float* marked = source.left;
    if (stereo) {
        mono.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) mono[i] = (source.left[i] + source.right[i]) * 0.5f;
        marked = mono.data();
    }
    const std::vector<CycleMark> marks = markCycles(marked, count, analysis, offset);
    out.left.assign(count, 0.0f);
    if (stereo) out.right.assign(count, 0.0f);
    std::vector<double> weight(count, 0.0);
    const auto frames = static_cast<std::int64_t>(count);
    const std::size_t markCount = marks.size();

    double e = 0.0;
    std::size_t cursor = 0;
    for (std::uint64_t round = 0;; ++round) {
        // Round 0 is checked too, so a call whose flag is already set returns silence of full
        // length.
        if (round % 256 == 0 && cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed)) break;
        // The mark nearest the synthesis position: the later neighbour only when strictly nearer.
        while (cursor + 1 < markCount && static_cast<double>(marks[cursor + 1].position) <= e) ++cursor;
        std::size_t f = cursor;
        if (cursor + 1 < markCount && static_cast<double>(marks[cursor].position) <= e) {
            const double before = e - static_cast<double>(marks[cursor].position);
            const double after = static_cast<double>(marks[cursor + 1].position) - e;
            if (after < before) f = cursor + 1;
        }
        const auto position = [&](std::size_t i) { return static_cast<double>(marks[i].position); };
        double leftPeriod = f > 0 ? position(f) - position(f - 1) : (markCount > 1 ? position(1) : 240.0);
        // The last mark has no right neighbour and reuses its left period, so grains keep coming
        // until the end of the view.
        double rightPeriod = f + 1 < markCount ? position(f + 1) - position(f) : leftPeriod;

        double next, leftWidth, rightWidth, centre;
        if (marks[f].voiced) {
            double s = shift ? shift(e + static_cast<double>(offset)) : 0.0;
            if (!std::isfinite(s)) s = 0.0;
            const double ratio = std::pow(2.0, s / 12.0);
            // With no shift the grain snaps onto its mark, so neighbouring windows add up to 1 and
            // the source comes back unchanged. The half-period limit matters after the last mark:
            // without it e would be pulled back there each round and the loop would not end.
            if (s == 0.0 && std::abs(e - position(f)) < leftPeriod / 2.0) e = position(f);
            // For a 200-frame cycle, +12 semitones gives ratio 2 and a spacing of 100; -12 gives
            // ratio 0.5, a spacing of 400 and windows about 283 wide on each side.
            next = rightPeriod / ratio;
            // Lowering the pitch spreads the grains apart; wider windows keep them overlapping.
            const double widen = ratio < 1.0 ? 1.0 / std::sqrt(ratio) : 1.0;
            leftWidth = leftPeriod * widen;
            rightWidth = rightPeriod * widen;
            centre = position(f);
        } else {
            next = rightPeriod;
            leftWidth = leftPeriod;
            rightWidth = rightPeriod;
            // Centring on e itself makes the read position equal to the write position, which
            // copies the audio in place.
            centre = e;
        }
        leftWidth = std::clamp(leftWidth, 8.0, 4096.0);
        rightWidth = std::clamp(rightWidth, 8.0, 4096.0);
        if (e - leftWidth >= static_cast<double>(count)) break;

        const auto jFrom = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(e - leftWidth)), 0);
        const auto jTo = std::min<std::int64_t>(frames - 1, static_cast<std::int64_t>(std::floor(e + rightWidth)));
        for (std::int64_t j = jFrom; j <= jTo; ++j) {
            const double delta = static_cast<double>(j) - e;
            const double width = delta < 0.0 ? leftWidth : rightWidth;
            // Raised cosine: 1 at the grain centre, 0.5 at half the width, 0 at the edge.
            const double w = (1.0 + std::cos(std::numbers::pi * delta / width)) / 2.0;
            const auto u = static_cast<std::size_t>(j);
            out.left[u] += static_cast<float>(w * readAt(source.left, frames, centre + delta));
            if (stereo) out.right[u] += static_cast<float>(w * readAt(source.right, frames, centre + delta));
            weight[u] += w;
        }
        // The minimum step guarantees progress however short the period or high the ratio.
        e += std::max(next, 4.0);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        // Overlaps above 1 are scaled down, for example about 2 when raising by an octave. Thinner
        // spots are left as they are, since dividing by a tiny weight would amplify a window's
        // edge.
        const double scale = std::max(weight[i], 1.0);
        out.left[i] = static_cast<float>(out.left[i] / scale);
        if (stereo) out.right[i] = static_cast<float>(out.right[i] / scale);
    }
    return out;
}

} // namespace quorl::pitch
