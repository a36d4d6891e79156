#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/engine/EngineReadings.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// The orbit view's model: a MIDI clip as a repeating cycle of notes (a ring), the moments where
// rings start notes together, even spreads of hits and the turning of notes around a ring.
// Positions are timeline ticks, source ticks or turns (0 ≤ turn < 1 over one cycle). Plain values
// and pure functions; main thread or any other.
namespace Orbits {

// A half-open range of timeline ticks [lower, upper).
struct Span {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct Ring {
    std::string clipID;
    std::string trackID;
    std::int64_t startTicks = 0;
    std::int64_t cycle = 1;  // one turn: the clip's length, at least 1
    std::int64_t offset = 0; // the source tick the clip starts playing at
    // The source notes that start in one turn, offset ≤ start < offset + cycle, in source order.
    std::vector<MidiNote> notes;
    // Where the clip and each of its copies play, sorted by lower bound (the clip first on ties).
    std::vector<Span> spans;

    Ring() = default;
    // `copies` are candidates: only clips of the same track and source at the same offset, with
    // a length, and another id, count as copies.
    Ring(const MidiClip& clip, const std::vector<MidiNote>& notes, const std::vector<MidiClip>& copies);

    // The distinct pitches of the notes, muted ones included, ascending.
    std::vector<int> pitches() const;
    std::optional<Span> span(double atTimelineTick) const;
    std::optional<double> playingTurn(double atTimelineTick) const;
    // The source tick of a turn, snapped to the nearest multiple of a positive step (halves up),
    // folded into the turn.
    std::int64_t sourceTick(double atTurn, std::optional<std::int64_t> step = std::nullopt) const;
    // The unmuted notes sounding at a timeline tick (a note's end is exclusive).
    std::vector<MidiNote> sounding(double atTimelineTick) const;
    // Where the ring, repeating for ever from its start, starts notes in [lo, hi); empty beyond
    // 512 turns.
    std::vector<std::int64_t> onsets(std::int64_t lo, std::int64_t hi) const;

    friend bool operator==(const Ring&, const Ring&) = default;
};

struct Strike {
    double turn = 0;
    int count = 0; // how many rings start a note at that tick
    friend bool operator==(const Strike&, const Strike&) = default;
};

// The strikes of the rings over the focused ring's first turn, ascending by turn.
std::vector<Strike> combined(const Ring& focus, const std::vector<Ring>& others);
// `steps` flags, true on a hit; step 0 is always a hit when there is one.
std::vector<bool> evenly(int hits, int steps);
// The notes turned by `by` ticks around the ring, wrapped into its turn; one write per note,
// in order, with no bend (slides stay).
std::vector<NoteWrite> rotated(const std::vector<MidiNote>& notes, std::int64_t by, const Ring& ring);

// v − floor(v), and 0 for a result that rounds to 1.
double frac(double value) noexcept;
// A non-negative remainder for a positive divisor.
std::int64_t wrap(std::int64_t value, std::int64_t divisor) noexcept;

} // namespace Orbits

} // namespace quorl::studio
