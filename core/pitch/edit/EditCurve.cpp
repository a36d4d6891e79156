/*
 * Builds the shift curve in two passes and offers it as a function of position. The first pass
 * works out the full shift of each edited frame on its own; the second smooths the edges of the
 * edited ranges in a copy, reading the untouched first result so that one range's ramp does not
 * alter the starting level of the next. Ranges are applied in the order of the edits.
 */
#include "core/pitch/edit/EditCurve.h"

#include <algorithm>
#include <cmath>

namespace quorl::pitch {

namespace {

bool finite(const NoteEdit& e) {
    return std::isfinite(e.centre) && std::isfinite(e.shift) && std::isfinite(e.straighten) &&
           std::isfinite(e.vibrato);
}

double smoothstep(double v) { return v * v * (3.0 - 2.0 * v); }

// `edit` points into the caller's vector, so a range is valid only while editCurve runs.
struct EditedRange {
    std::size_t first;
    std::size_t last;  // one past the range's last frame
    const NoteEdit* edit;
};

} // namespace

std::vector<float> editCurve(const PitchAnalysis& analysis, const std::vector<NoteEdit>& edits) {
    const std::size_t count = analysis.frames.size();
    std::vector<float> curve(count, 0.0f);
    if (count == 0 || analysis.hop == 0) return curve;
    const double hop = analysis.hop;
    const double rate = analysis.sampleRate > 0.0 ? analysis.sampleRate : 0.0;
    // Half the width of the slow pitch window, 100 ms each side. Without a usable rate it falls to
    // one frame.
    const auto halfWidth = static_cast<std::int64_t>(std::max(std::round(0.1 * rate / hop), 1.0));
    const auto& frames = analysis.frames;

    std::vector<EditedRange> ranges;
    std::vector<std::uint8_t> edited(count, 0);
    for (const NoteEdit& edit : edits) {
        if (!finite(edit)) continue;
        const auto first = static_cast<std::size_t>(edit.start / analysis.hop);
        // The start rounds down and the end rounds up, so partly covered frames are included: with
        // a hop of 240, source frames 500 to 1000 become analysis frames 2 to 4.
        const auto last = static_cast<std::size_t>(
            std::min<std::uint64_t>(edit.end / analysis.hop + (edit.end % analysis.hop != 0 ? 1 : 0), count));
        if (first >= last) continue;
        ranges.push_back({first, last, &edit});
        for (std::size_t i = first; i < last; ++i) {
            edited[i] = 1;
            if (!frames[i].voiced) {
                // There is no pitch to straighten here, so the plain shift keeps the curve
                // continuous through unvoiced gaps in the note.
                curve[i] = static_cast<float>(edit.shift);
                continue;
            }
            const double note = frames[i].note;
            const auto from = static_cast<std::size_t>(std::max<std::int64_t>(static_cast<std::int64_t>(first),
                                                                              static_cast<std::int64_t>(i) - halfWidth));
            const std::size_t to = std::min(i + static_cast<std::size_t>(halfWidth) + 1, last);
            double sum = 0.0;
            int voiced = 0;
            for (std::size_t j = from; j < to; ++j) {
                if (frames[j].voiced) {
                    sum += frames[j].note;
                    ++voiced;
                }
            }
            const double slow = voiced > 0 ? sum / voiced : note;
            // With centre 60, shift 2, straighten 0.5 and vibrato 0, a note of 60.6 on a slow line
            // of 60.4 goes to 62 + 0.4 · 0.5 = 62.2, so the curve holds 1.6.
            const double pitch = edit.centre + edit.shift + (slow - edit.centre) * (1.0 - edit.straighten) +
                                 (note - slow) * edit.vibrato;
            curve[i] = static_cast<float>(pitch - note);
        }
    }

    std::vector<float> out = curve;
    const auto ramp = static_cast<std::size_t>(std::max(std::round(0.015 * rate / hop), 1.0));
    for (const EditedRange& range : ranges) {
        // Where another edit ends just before, the glide starts from that edit's full shift
        // instead of 0.
        const double before = range.first > 0 ? curve[range.first - 1] : 0.0;
        const auto glide = std::max(static_cast<std::size_t>(std::round(static_cast<double>(range.edit->transition) / hop)),
                                    ramp);
        const std::size_t length = range.last - range.first;
        for (std::size_t k = 1; k <= std::min(glide, length); ++k) {
            const std::size_t i = range.first + k - 1;
            // A glide longer than the note is cut off by the note's end, so the full shift is not
            // reached.
            const double v = std::min(static_cast<double>(k) / static_cast<double>(glide), 1.0);
            out[i] = static_cast<float>(before + (curve[i] - before) * smoothstep(v));
        }
        if (range.last < count && !edited[range.last]) {
            for (std::size_t n = std::min(ramp, length); n >= 1; --n) {
                const std::size_t i = range.last - n;
                // Dividing by ramp + 1 spaces the fade between full and zero: a ramp of 3 scales
                // the last frames by about 0.84, 0.5 and 0.16. It multiplies `out`, so in a short
                // note it combines with the glide.
                const double s = static_cast<double>(n) / static_cast<double>(ramp + 1);
                out[i] = static_cast<float>(out[i] * smoothstep(s));
            }
        }
    }
    return out;
}

std::function<double(double)> curveAt(std::shared_ptr<const std::vector<float>> curve, std::uint32_t hop) {
    return [curve = std::move(curve), hop](double frame) -> double {
        if (!curve || curve->empty() || hop == 0) return 0.0;
        const std::vector<float>& values = *curve;
        double b = frame / static_cast<double>(hop);
        if (!(b > 0.0)) b = 0.0;  // negative positions and NaN read the first frame
        // This also covers a single-value curve and guarantees that i + 1 below is a valid index.
        if (b >= static_cast<double>(values.size() - 1)) return values.back();
        const auto i = static_cast<std::size_t>(b);
        const double a = values[i], c = values[i + 1];
        if (a == 0.0 && c == 0.0) return 0.0;
        return a + (c - a) * (b - static_cast<double>(i));
    };
}

} // namespace quorl::pitch
