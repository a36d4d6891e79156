#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {

// A drawn line turned into notes: the song's key found from its notes, the pitch classes of a
// scale in that key, a continuous pitch snapped into them, and one note per grid step along the
// line. Pure functions on values; nothing here fails.
struct MelodyShape {
    struct Key {
        int tonic = 0; // pitch class of the key note, 0 = C … 11 = B
        bool minor = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Note {
        int pitch = 60;
        std::int64_t start = 0;  // timeline ticks
        std::int64_t length = 0; // ticks
        friend bool operator==(const Note&, const Note&) = default;
    };
    // A point of the line: a fractional timeline tick, and a continuous pitch whose whole values
    // lie on the centre lines of their rows.
    struct Point {
        double tick = 0.0;
        double pitch = 0.0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    // Pitch classes 0 (C) to 11 (B).
    using PitchClasses = std::bitset<12>;

    // The best-correlated major or minor key profile of the length-weighted pitch-class
    // histogram (every note weighs at least 1). Ties keep the lower tonic and major before
    // minor, so no notes, or every class weighted alike, give C major.
    static Key key(std::span<const std::pair<int, std::int64_t>> notes);
    // The classes of a scale given by its intervals above the key's tonic.
    static PitchClasses classes(const Key& key, std::span<const int> intervals);
    // The classes of the shape tool's scale choice (an enumeration with the cases `key`,
    // `pentatonic` and `chromatic`) in the key: its seven notes, its five-note scale or all
    // twelve. Generic over the choice's type so that this header needs no Qt.
    template <class Scale> static PitchClasses allowed(Scale scale, const Key& key) {
        static constexpr int major[] = {0, 2, 4, 5, 7, 9, 11}, minor[] = {0, 2, 3, 5, 7, 8, 10};
        static constexpr int majorPentatonic[] = {0, 2, 4, 7, 9}, minorPentatonic[] = {0, 3, 5, 7, 10};
        if (scale == Scale::chromatic) return PitchClasses().set();
        if (scale == Scale::pentatonic) return classes(key, key.minor ? minorPentatonic : majorPentatonic);
        return classes(key, key.minor ? minor : major);
    }
    // The nearest pitch of the set to `pitch` (an exact tie goes up), searched within six
    // semitones of the rounded pitch and clamped to 0…127; an empty set gives the rounded pitch.
    // `pitch` must be finite.
    static int snap(double pitch, const PitchClasses& allowed);
    // One note per `step` from the grid line at or before the line's start (never before 0):
    // its pitch is the line's height at the middle of the step, snapped. With `hold`, a note
    // equal to the one before lengthens it. A line shorter than a step still gives one note; a
    // step of 0 or less, or an empty line, gives none. Points that are not finite are left out.
    static std::vector<Note> notes(std::span<const Point> line, std::int64_t step, const PitchClasses& allowed,
                                   bool hold);
    // "C major", "F♯ minor".
    static std::string name(const Key& key);
};

} // namespace quorl::studio
