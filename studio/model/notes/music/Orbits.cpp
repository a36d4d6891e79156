/*
 * Treats a clip as a ring on which its notes repeat every cycle, and converts between timeline
 * ticks, source ticks and turns, the fractions of a cycle from 0 up to 1. A Ring gathers the notes
 * inside the clip's window and the timeline spans of the clip and its matching copies; its queries
 * read those. The free functions build on this: combined overlays the onsets of several rings, and
 * rotated shifts notes around the window.
 */
#include "studio/model/notes/music/Orbits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace quorl::studio::Orbits {

double frac(double value) noexcept {
    if (!std::isfinite(value)) return 0;
    const double f = value - std::floor(value);
    // A tiny negative value such as -1e-20 gives exactly 1 after rounding, which would break the
    // range from 0 to below 1.
    return f >= 1 ? 0 : f;
}

// Gives a result from 0 to divisor - 1 for negative values too: -1 with divisor 12 gives 11.
std::int64_t wrap(std::int64_t value, std::int64_t divisor) noexcept {
    if (divisor <= 0) return 0;
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

Ring::Ring(const MidiClip& clip, const std::vector<MidiNote>& source, const std::vector<MidiClip>& copies)
    : clipID(clip.id), trackID(clip.trackID), startTicks(clip.startTicks), cycle(std::max<std::int64_t>(clip.lengthTicks, 1)),
      offset(clip.offsetTicks) {
    // Window and note starts are both in source ticks. A note that begins inside and ends beyond
    // the window is kept at full length.
    for (const MidiNote& n : source)
        if (n.start >= offset && n.start < offset + cycle) notes.push_back(n);
    spans.push_back({clip.startTicks, clip.startTicks + cycle});
    // A copy counts only if it plays the same source from the same offset on the same track; its
    // length may differ from the cycle.
    for (const MidiClip& c : copies) {
        if (c.id == clip.id || c.trackID != clip.trackID || c.sourceID != clip.sourceID ||
            c.offsetTicks != clip.offsetTicks || c.lengthTicks <= 0)
            continue;
        spans.push_back({c.startTicks, c.startTicks + c.lengthTicks});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lower < b.lower; });
}

std::vector<int> Ring::pitches() const {
    std::set<int> distinct;
    for (const MidiNote& n : notes) distinct.insert(n.pitch);
    return {distinct.begin(), distinct.end()};
}

// The end is exclusive, so where two spans meet, the shared tick belongs to the later one.
std::optional<Span> Ring::span(double x) const {
    if (!std::isfinite(x)) return std::nullopt;
    for (const Span& s : spans)
        if (double(s.lower) <= x && x < double(s.upper)) return s;
    return std::nullopt;
}

// A copy twice as long as the cycle runs through the turn twice.
std::optional<double> Ring::playingTurn(double x) const {
    const auto s = span(x);
    if (!s) return std::nullopt;
    return frac((x - double(s->lower)) / double(cycle));
}

std::int64_t Ring::sourceTick(double atTurn, std::optional<std::int64_t> step) const {
    const double f = frac(atTurn);
    auto r = static_cast<std::int64_t>(std::round(f * double(cycle)));
    if (step && *step > 0) r = ((r + *step / 2) / *step) * *step;
    // Rounding can land on the cycle's end, which is its start again: turn 0.99 of 3840 is 3802, a
    // step of 240 makes it 3840, and wrap gives 0.
    return offset + wrap(r, cycle);
}

std::vector<MidiNote> Ring::sounding(double x) const {
    std::vector<MidiNote> out;
    const auto s = span(x);
    if (!s) return out;
    const double local = x - double(s->lower) + double(offset);
    for (const MidiNote& n : notes)
        if (!n.muted && double(n.start) <= local && local < double(n.start + n.length)) out.push_back(n);
    return out;
}

// Repeats the cycle in both directions without regard to spans. Ticks come in note order within
// each cycle, and a chord gives its tick once per note.
std::vector<std::int64_t> Ring::onsets(std::int64_t lo, std::int64_t hi) const {
    std::vector<std::int64_t> out;
    if (hi <= lo) return out;
    const auto first = static_cast<std::int64_t>(std::floor(double(lo - startTicks) / double(cycle)));
    const auto last = static_cast<std::int64_t>(std::floor(double(hi - 1 - startTicks) / double(cycle)));
    // A range touching more than 512 cycles gives no onsets, which bounds the work for very short
    // cycles.
    if (last - first > 511) return out;
    for (std::int64_t i = first; i <= last; ++i) {
        // Added to a source tick, this gives its timeline tick in cycle i.
        const std::int64_t base = startTicks + cycle * i - offset;
        for (const MidiNote& n : notes) {
            if (n.muted) continue;
            const std::int64_t t = base + n.start;
            if (lo <= t && t < hi) out.push_back(t);
        }
    }
    return out;
}

std::vector<Strike> combined(const Ring& focus, const std::vector<Ring>& others) {
    const std::int64_t lo = focus.startTicks, hi = focus.startTicks + focus.cycle;
    std::map<std::int64_t, int> counts;
    const auto count = [&](const Ring& ring) {
        const auto ticks = ring.onsets(lo, hi);
        // The set makes a chord count once, so a strike's number is how many rings sound there,
        // not how many notes.
        for (std::int64_t t : std::set<std::int64_t>(ticks.begin(), ticks.end())) ++counts[t];
    };
    count(focus);
    for (const Ring& r : others) count(r);
    std::vector<Strike> out;
    out.reserve(counts.size());
    for (const auto& [tick, n] : counts) out.push_back({double(tick - focus.startTicks) / double(focus.cycle), n});
    return out;
}

std::vector<bool> evenly(int hits, int steps) {
    if (steps < 1) return {};
    std::vector<bool> out(static_cast<std::size_t>(steps), false);
    if (hits <= 0) return out;
    const std::int64_t m = std::min(hits, steps);
    // Marks exactly m steps, the first included: 3 hits in 8 steps give remainders 0 3 6 1 4 7 2
    // 5, and those below 3 fall on steps 0, 3 and 6. The 64-bit m keeps the product from
    // overflowing.
    for (int i = 0; i < steps; ++i) out[static_cast<std::size_t>(i)] = (m * i) % steps < m;
    return out;
}

// Only starts change, and they stay inside the ring's window: with offset 0 and cycle 3840, a note
// at 3600 moved by 480 lands on 240.
std::vector<NoteWrite> rotated(const std::vector<MidiNote>& notes, std::int64_t by, const Ring& ring) {
    std::vector<NoteWrite> out;
    out.reserve(notes.size());
    for (const MidiNote& n : notes)
        out.push_back({n.id, n.pitch, n.velocity, ring.offset + wrap(n.start - ring.offset + by, ring.cycle), n.length,
                       std::nullopt});
    return out;
}

} // namespace quorl::studio::Orbits
