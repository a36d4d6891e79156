/*
 * Computes, for each analysis frame, the semitones to add to the detected pitch. A first pass
 * writes the full correction of each edit in list order and records its span; a second pass
 * smooths the span edges, reading a snapshot of the first pass. The second pass must come last,
 * because it needs to know every covered frame before it decides where to fade out.
 */
#include "studio/model/pitch/PitchCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorl::studio::PitchCurve {

namespace {

// Frames [first, last) of one accepted edit. The pointer refers into the caller's list, which
// outlives the call.
struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
    const PitchEdit* edit = nullptr;
};

// An S-curve from 0 to 1 that is flat at both ends, so ramps start and stop without a corner.
double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// At least one frame, since the results serve as ramp lengths and divisors. With a hop of 480,
// 4800 samples give 10 frames and 720 give 2.
std::int64_t framesOf(double samples, double hop) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(samples / hop)));
}

} // namespace

std::vector<float> shifts(const PitchAnalysis& analysis, const std::vector<PitchEdit>& edits) {
    const auto n = static_cast<std::int64_t>(analysis.notes.size());
    if (n == 0) return {};
    std::vector<float> result(static_cast<std::size_t>(n), 0.0f);
    if (analysis.hop <= 0) return result;
    const double h = static_cast<double>(analysis.hop);
    const std::int64_t drift = framesOf(4800.0, h), glide = framesOf(720.0, h);
    const std::vector<float>& notes = analysis.notes;
    std::vector<bool> covered(static_cast<std::size_t>(n), false);
    std::vector<Span> spans;
    std::vector<double> sums;
    std::vector<std::int64_t> counts;

    for (const PitchEdit& edit : edits) {
        const auto startFrame = static_cast<std::int64_t>(std::trunc(static_cast<double>(edit.start) / h));
        // Frames before 0 do not exist: a span reaching there starts at frame 0.
        const std::int64_t first = std::clamp<std::int64_t>(startFrame, 0, n);
        const std::int64_t last =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(static_cast<double>(edit.end) / h)), 0, n);
        // Drops empty and reversed edits and those wholly outside the analysis; partly touched
        // frames at either edge are kept.
        if (last <= startFrame || last <= first) continue;
        spans.push_back({first, last, &edit});
        // Running sums of the voiced frames of the span, so each frame's drift window costs two
        // look-ups instead of a walk over the window: a long clip's curve is recomputed on every
        // step of a drag.
        sums.assign(static_cast<std::size_t>(last - first + 1), 0.0);
        counts.assign(static_cast<std::size_t>(last - first + 1), 0);
        for (std::int64_t f = first; f < last; ++f) {
            const double v = notes[static_cast<std::size_t>(f)];
            const auto i = static_cast<std::size_t>(f - first);
            sums[i + 1] = sums[i] + (v >= 0.0 ? v : 0.0);
            counts[i + 1] = counts[i] + (v >= 0.0 ? 1 : 0);
        }
        for (std::int64_t f = first; f < last; ++f) {
            covered[static_cast<std::size_t>(f)] = true;
            const double p = notes[static_cast<std::size_t>(f)];
            // A negative or NaN pitch marks an unvoiced frame: it has no pitch to straighten, so
            // it takes the plain shift.
            if (!(p >= 0.0)) {
                result[static_cast<std::size_t>(f)] = static_cast<float>(edit.shift);
                continue;
            }
            const auto from = static_cast<std::size_t>(std::max(first, f - drift) - first);
            const auto to = static_cast<std::size_t>(std::min(last, f + drift + 1) - first);
            const std::int64_t count = counts[to] - counts[from];
            const double m = count > 0 ? (sums[to] - sums[from]) / double(count) : p;
            // Straighten pulls the local mean m towards the centre, and vibrato scales the
            // movement around m. With centre 60, shift 0, straighten 0.5, vibrato 1, m 60.3 and p
            // 60.5, the target is 60.35 and the stored shift -0.15.
            const double target =
                edit.centre + edit.shift + (1.0 - edit.straighten) * (m - edit.centre) + edit.vibrato * (p - m);
            result[static_cast<std::size_t>(f)] = static_cast<float>(target - p);
        }
    }
    if (spans.empty()) return result;

    // Glides start from these unsmoothed values, so the smoothing of one span does not alter the
    // starting level of the next.
    const std::vector<float> base = result;
    for (const Span& span : spans) {
        const double before = span.first >= 1 ? base[static_cast<std::size_t>(span.first - 1)] : 0.0;
        const std::int64_t ramp = std::max(glide, static_cast<std::int64_t>(std::round(double(span.edit->transition) / h)));
        for (std::int64_t k = span.first; k < std::min(span.first + ramp, span.last); ++k) {
            // A ramp of 4 frames gives about 0.16, 0.5, 0.84 and 1; a span shorter than its ramp
            // ends before reaching the full correction.
            const double s = smooth(double(k - span.first + 1) / double(ramp));
            result[static_cast<std::size_t>(k)] =
                static_cast<float>(before + s * (base[static_cast<std::size_t>(k)] - before));
        }
        // A covered next frame glides in from this span's level, so fading here would open a dip
        // between adjoining edits.
        if (span.last < n && !covered[static_cast<std::size_t>(span.last)]) {
            for (std::int64_t k = std::max(span.first, span.last - glide); k < span.last; ++k) {
                // Dividing by glide + 1 puts the zero on the first free frame: a glide of 2 scales
                // the last frames by about 0.74 and 0.26. It scales `result`, so on short spans it
                // combines with the glide in.
                const double s = smooth(double(span.last - k) / double(glide + 1));
                result[static_cast<std::size_t>(k)] = static_cast<float>(s * result[static_cast<std::size_t>(k)]);
            }
        }
    }
    return result;
}

} // namespace quorl::studio::PitchCurve
