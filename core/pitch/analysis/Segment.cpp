/*
 * Turns per-frame pitch into notes in one pass over the track. Each voiced run is found first, its
 * pitch is median-smoothed, the run is cut where that line jumps and stays, and the pieces are
 * then measured on the unsmoothed pitch. Positions and lengths are counted in analysis frames
 * until a note is stored, when they are multiplied by the hop.
 */
#include "core/pitch/analysis/Segment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorl::pitch {

namespace {

// `least` keeps a length usable when the hop is coarse. At 48 kHz with a hop of 240 (5 ms a
// frame), 0.012 s gives round(2.4) = 2 frames.
std::int64_t framesFor(double seconds, double frameSeconds, std::int64_t least) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::round(seconds / frameSeconds)), least);
}

// Element ⌊k/2⌋ of the k values sorted (the upper median); `scratch` is reused.
double upperMedian(std::vector<double>& scratch) {
    // `scratch` must hold at least one value, and its order is lost. The values 1, 2, 3, 4 give 3.
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), middle, scratch.end());
    return *middle;
}

} // namespace

std::vector<PitchNote> segment(const PitchAnalysis& analysis) {
    std::vector<PitchNote> notes;
    const auto& frames = analysis.frames;
    const auto count = static_cast<std::int64_t>(frames.size());
    if (count == 0 || analysis.hop == 0 || !(analysis.sampleRate > 0.0)) return notes;
    const double w = analysis.hop / analysis.sampleRate;
    const std::int64_t gapBridge = framesFor(0.012, w, 1);
    const std::int64_t shortest = framesFor(0.04, w, 1);
    const std::int64_t lookAhead = framesFor(0.07, w, 1);
    const std::int64_t medianHalf = framesFor(0.035, w, 1);
    const std::int64_t reference = framesFor(0.15, w, 1);
    const std::int64_t slowHalf = framesFor(0.1, w, 1);
    const std::int64_t margin = framesFor(0.08, w, 0);
    const std::uint64_t hop = analysis.hop;

    // The pitch of a frame: its own note when voiced, else the last voiced note before it.
    std::vector<double> pitch(frames.size());
    {
        // Holding the last voiced note over gaps keeps the 0 of unvoiced frames out of the medians
        // and means taken over bridged gaps.
        double held = frames[0].note;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].voiced) held = frames[i].note;
            pitch[i] = held;
        }
    }
    // prefix[i] is the sum of the first i pitches, so a mean costs the same for a span of any
    // length. meanPitch's `to` is exclusive and must be greater than `from`.
    std::vector<double> prefix(frames.size() + 1, 0.0);
    for (std::size_t i = 0; i < frames.size(); ++i) prefix[i + 1] = prefix[i] + pitch[i];
    const auto meanPitch = [&](std::int64_t from, std::int64_t to) {
        return (prefix[static_cast<std::size_t>(to)] - prefix[static_cast<std::size_t>(from)]) /
               static_cast<double>(to - from);
    };
    const auto voiced = [&](std::int64_t i) { return frames[static_cast<std::size_t>(i)].voiced != 0; };

    std::vector<double> scratch, smooth;
    std::vector<std::int64_t> bounds;
    for (std::int64_t s = 0; s < count;) {
        if (!voiced(s)) {
            ++s;
            continue;
        }
        // A run carries on over short unvoiced gaps that voiced frames follow.
        std::int64_t e = s + 1;
        while (e < count) {
            if (voiced(e)) {
                ++e;
                continue;
            }
            std::int64_t gapEnd = e;
            while (gapEnd < count && !voiced(gapEnd)) ++gapEnd;
            // A gap that reaches the end of the track is not bridged, so a run always ends just
            // after a voiced frame. At 5 ms a frame, two unvoiced frames are bridged and three end
            // the run.
            if (gapEnd - e <= gapBridge && gapEnd < count) {
                e = gapEnd;
                continue;
            }
            break;
        }

        smooth.assign(static_cast<std::size_t>(e - s), 0.0);
        for (std::int64_t n = s; n < e; ++n) {
            // The window is clipped to the run, so pitch from neighbouring runs cannot shift the
            // line at its edges.
            scratch.assign(pitch.begin() + std::max(s, n - medianHalf), pitch.begin() + std::min(e, n + medianHalf + 1));
            smooth[static_cast<std::size_t>(n - s)] = upperMedian(scratch);
        }
        const auto smoothAt = [&](std::int64_t n) { return smooth[static_cast<std::size_t>(n - s)]; };

        // Boundaries where the smoothed pitch leaves the reference and settles elsewhere.
        bounds.assign(1, s);
        std::int64_t last = s, holdUntil = s;
        double level = 0.0;
        for (std::int64_t n = s; n + lookAhead < e;) {
            if (n - last < shortest) {
                ++n;
                continue;
            }
            // Shortly after a cut, the frames behind n still hold the transition, so the level
            // that was settled on serves as the reference until holdUntil. Before the first cut
            // the median is used, and the initial 0 is never compared.
            double f = level;
            if (n >= holdUntil) {
                scratch.clear();
                for (std::int64_t j = std::max(last, n - reference); j < n; ++j) scratch.push_back(smoothAt(j));
                f = upperMedian(scratch);
            }
            const double v = smoothAt(n + lookAhead / 2);
            bool settles = std::abs(v - f) >= 0.75;
            // Every smoothed frame of the look-ahead must stay within 0.45 semitones of the one in
            // its middle, so a passing slide or a spike does not cut the note.
            for (std::int64_t j = n; settles && j < n + lookAhead; ++j) settles = std::abs(smoothAt(j) - v) <= 0.45;
            if (!settles) {
                ++n;
                continue;
            }
            // The cut is moved back to where the line crosses halfway between the two levels:
            // going from 60 to 62, b steps back while the pitch is above 61. It stays at least
            // `shortest` frames after the last boundary, so each cut makes progress even when n is
            // set back below.
            const double midpoint = (f + v) / 2.0;
            std::int64_t b = n;
            while (b > last + shortest && (v - f) * (smoothAt(b) - midpoint) > 0.0) --b;
            bounds.push_back(b);
            holdUntil = n + lookAhead + reference;
            last = b;
            level = v;
            n = b + shortest + 1;
        }
        bounds.push_back(e);

        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const std::int64_t a = bounds[k], z = bounds[k + 1];
            const std::int64_t n = z - a;
            if (n < shortest && !notes.empty() && notes.back().end == static_cast<std::uint64_t>(a) * hop) {
                notes.back().end = static_cast<std::uint64_t>(z) * hop;
                continue;
            }
            scratch.clear();
            // The centre comes from the middle three fifths, away from the slides at both ends: 20
            // frames use offsets 4 to 15.
            for (std::int64_t j = a + n / 5; j < z - n / 5; ++j) {
                if (voiced(j)) scratch.push_back(frames[static_cast<std::size_t>(j)].note);
            }
            const double centre = scratch.empty() ? pitch[static_cast<std::size_t>(a)] : upperMedian(scratch);

            const std::int64_t trim = n / 10;
            double driftSum = 0.0, fastSum = 0.0;
            std::int64_t examined = 0, reversals = 0;
            int direction = 0;
            // The start is trimmed more than the end, but by no more than a third of the note. At
            // 5 ms a frame, 60 frames are measured from offset 16 to 53, and 30 frames from offset
            // 10 to 26.
            for (std::int64_t u = a + std::min(std::max({trim, margin, std::int64_t{1}}), n / 3); u < z - trim; ++u) {
                const double slow = meanPitch(std::max(a, u - slowHalf), std::min(u + 1 + slowHalf, z));
                // The short mean minus the long one leaves the quick movement around the slow
                // line; a steady pitch gives 0.
                const double fast = meanPitch(std::max(a, u - gapBridge), std::min(u + 1 + gapBridge, z)) - slow;
                driftSum += (slow - centre) * (slow - centre);
                fastSum += fast * fast;
                ++examined;
                // Swings count only beyond 0.03 semitones either side, so jitter around zero adds
                // no reversals. This test needs the previous direction and must come before the
                // update below.
                if ((direction == 1 && fast < -0.03) || (direction == -1 && fast > 0.03)) ++reversals;
                if (direction <= 0 && fast > 0.03) {
                    direction = 1;
                } else if (direction >= 0 && fast < -0.03) {
                    direction = -1;
                }
            }
            const auto l = static_cast<double>(std::max<std::int64_t>(examined, 1));
            PitchNote note;
            note.start = static_cast<std::uint64_t>(a) * hop;
            note.end = static_cast<std::uint64_t>(z) * hop;
            note.centre = centre;
            note.driftCents = 100.0 * std::sqrt(driftSum / l);
            // A sine's depth is √2 times its RMS: a swing of 0.5 semitones has a mean square of
            // 0.125 and gives 50 cents.
            note.vibratoCents = 100.0 * std::sqrt(2.0 * fastSum / l);
            // A vibrato cycle has two reversals, so 11 of them over 200 frames of 5 ms give 5.5
            // Hz.
            note.vibratoHz = note.vibratoCents >= 10.0 ? (static_cast<double>(reversals) / 2.0) / (l * w) : 0.0;
            notes.push_back(note);
        }
        s = e;
    }
    return notes;
}

} // namespace quorl::pitch
