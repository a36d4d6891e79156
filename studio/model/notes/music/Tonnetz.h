#pragma once

#include <QPointF>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/model/notes/music/HarmonyRhythm.h"

namespace quorl::studio {

struct MidiNote;

// The harmony view's lattice of pitch classes and what it knows about chords: where nodes and
// triads sit on screen, how a pitch-class set is named, how a chord is voiced so a progression
// moves least near a home register, how a clip is cut into chords and how a voiced chord
// becomes notes. Pure functions over values; no instances. Every "mod 12" here is the
// non-negative remainder, so roots and pitches out of range still name a class.
struct Tonnetz {
    // Its names spell each class the way the keys of the lattice are read: sharps for C♯ and
    // F♯, flats for E♭, A♭ and B♭.
    static constexpr std::array<std::string_view, 12> names{"C", "C♯", "D", "E♭", "E", "F",
                                                            "F♯", "G", "A♭", "A", "B♭", "B"};

    // One grid point: i steps a fifth, j a major third.
    struct Node {
        std::int64_t i = 0;
        std::int64_t j = 0;
        int pitchClass() const noexcept;
        friend auto operator<=>(const Node&, const Node&) = default;
    };

    // One triad of the grid: the up triangle of cell (i, j) is the major triad on (i, j), the
    // down one the minor triad on (i, j + 1).
    struct Triangle {
        std::int64_t i = 0;
        std::int64_t j = 0;
        bool up = true;
        std::array<Node, 3> corners() const noexcept;
        std::set<int> pitchClasses() const;
        int root() const noexcept;
        // The root's name, with "m" for a down triangle ("C", "Am").
        std::string name() const;
        friend auto operator<=>(const Triangle&, const Triangle&) = default;
    };

    // One chord of a clip, in the clip's source ticks [start, end).
    struct Segment {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::set<int> pitchClasses;
        std::optional<std::string> name() const;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // One note to write.
    struct Written {
        int pitch = 0;
        std::int64_t start = 0;
        std::int64_t length = 1;
        int velocity = 100;
        friend bool operator==(const Written&, const Written&) = default;
    };

    struct Shape {
        std::string_view suffix;
        std::set<int> intervals;
    };

    static constexpr double sqrt3 = 1.7320508075688772;

    static int mod12(std::int64_t value) noexcept { return static_cast<int>(((value % 12) + 12) % 12); }

    // The chord shapes in the order that decides ambiguous names; built once.
    static const std::vector<Shape>& shapes();

    // Where a node sits relative to the grid origin, y downwards.
    static QPointF position(const Node& node, double spacing) noexcept;
    // The triangle containing a point relative to the grid origin; a point on a cell's
    // diagonal belongs to the down triangle. Finite points and a positive spacing only.
    static Triangle triangle(QPointF at, double spacing) noexcept;
    // The node within `radius` of the point (the radius itself counts), else none.
    static std::optional<Node> node(QPointF at, double spacing, double radius) noexcept;
    // Root and suffix of the first shape that matches; the lowest root within a shape.
    static std::optional<std::pair<int, std::string_view>> chord(const std::set<int>& pitchClasses);
    // One class gives its note name, a matched chord its root and suffix; else none.
    static std::optional<std::string> chordName(const std::set<int>& pitchClasses);
    // The close voicing (lowest first) that moves least from `after` while staying near
    // `home`; empty when nothing fits in 0…127.
    static std::vector<int> voiced(const std::set<int>& pitchClasses, const std::vector<int>& after, int home);
    // The chords of the unmuted notes that start in [window.first, window.second), one step
    // at a time from the window's start; equal neighbours are merged.
    static std::vector<Segment> segments(const std::vector<MidiNote>& notes,
                                         std::pair<std::int64_t, std::int64_t> window, std::int64_t step);
    // A voicing as held, pulsed (eighths of 420 ticks, every other one softer) or arpeggiated
    // notes over [start, start + length).
    static std::vector<Written> written(const std::vector<int>& voicing, std::int64_t start, std::int64_t length,
                                        HarmonyRhythm rhythm, int velocity);
};

} // namespace quorl::studio
