#include "studio/model/notes/music/MelodyShape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {
namespace {

using Key = MelodyShape::Key;
using Note = MelodyShape::Note;
using Point = MelodyShape::Point;

constexpr std::array<int, 7> majorScale{0, 2, 4, 5, 7, 9, 11};
const MelodyShape::PitchClasses cMajor = MelodyShape::classes({0, false}, majorScale);

std::vector<std::pair<int, std::int64_t>> even(std::initializer_list<int> pitches, std::int64_t length = 480) {
    std::vector<std::pair<int, std::int64_t>> out;
    for (int p : pitches) out.emplace_back(p, length);
    return out;
}

TEST(MelodyShape, KeyOfSmallNoteSets) {
    struct Case { std::string what; std::vector<std::pair<int, std::int64_t>> notes; Key key; };
    std::vector<std::pair<int, std::int64_t>> flat;
    for (int p = 48; p < 60; ++p) flat.emplace_back(p, 100);
    const std::vector<Case> cases{
        {"C E G", even({60, 64, 67}), {0, false}},
        {"A C E", even({57, 60, 64}), {9, true}},
        {"D F A", even({62, 65, 69}), {2, true}},
        {"white keys", even({60, 62, 64, 65, 67, 69, 71}), {0, false}},
        {"no notes", {}, {0, false}},
        {"all twelve alike", flat, {0, false}},
        // A negative pitch still lands in its class (−3 is A), and a zero length weighs 1.
        {"negative pitches", even({-3, -12, -8}, 0), {9, true}},
        // Length is the weight: a long G and B with a short C read as G major, not C major.
        {"weighted by length", {{67, 3840}, {71, 3840}, {62, 3840}, {60, 10}}, {7, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(MelodyShape::key(c.notes), c.key) << c.what;
}

TEST(MelodyShape, KeyNames) {
    EXPECT_EQ(MelodyShape::name({0, false}), "C major");
    EXPECT_EQ(MelodyShape::name({6, true}), "F♯ minor");
    EXPECT_EQ(MelodyShape::name({10, false}), "B♭ major");
    EXPECT_EQ(MelodyShape::name({3, true}), "E♭ minor");
}

TEST(MelodyShape, AllowedClassesForEachScaleAndMode) {
    // The shape tool's scale option has these cases; the model takes any such enumeration.
    enum class Scale { key, pentatonic, chromatic };
    using Set = MelodyShape::PitchClasses;
    struct Case { Scale scale; Key key; Set classes; };
    // Bit i is pitch class i, written from B (11) down to C (0).
    for (const Case& c : {
             Case{Scale::key, {0, false}, Set("101010110101")},        // C D E F G A B
             Case{Scale::key, {9, true}, Set("101010110101")},         // A minor: the same seven
             Case{Scale::key, {2, true}, Set("011010110101")},         // D E F G A B♭ C
             Case{Scale::key, {7, false}, Set("101011010101")},        // G A B C D E F♯
             Case{Scale::pentatonic, {0, false}, Set("001010010101")}, // C D E G A
             Case{Scale::pentatonic, {9, true}, Set("001010010101")},  // A C D E G
             Case{Scale::pentatonic, {11, true}, Set("101001010100")}, // B D E F♯ A
             Case{Scale::chromatic, {4, true}, Set("111111111111")},
             Case{Scale::chromatic, {0, false}, Set("111111111111")},
         })
        EXPECT_EQ(MelodyShape::allowed(c.scale, c.key), c.classes)
            << static_cast<int>(c.scale) << " " << c.key.tonic << (c.key.minor ? "m" : "");
}

TEST(MelodyShape, SnapIntoASet) {
    struct Case { double pitch; MelodyShape::PitchClasses set; int expected; };
    const MelodyShape::PitchClasses none;
    const MelodyShape::PitchClasses onlyC("000000000001");
    for (const Case& c : {
             Case{61.4, cMajor, 62},  // 0.6 away against 1.4
             Case{61.0, cMajor, 62},  // a tie goes up
             Case{60.5, cMajor, 60},
             Case{64.5, cMajor, 65},  // E–F tie: up
             Case{60.0, cMajor, 60},
             Case{131.2, cMajor, 127}, // above the top row
             Case{-2.0, cMajor, 0},
             Case{60.5, none, 61},    // rounded, halves away from zero
             Case{-0.5, none, 0},     // −1, clamped
             Case{200.0, none, 127},
             // The window sits around the rounded pitch: 65.5 rounds to 66, window 60–72; 60 is
             // 5.5 away, 72 is 6.5.
             Case{65.5, onlyC, 60},
             Case{66.6, onlyC, 72},
         })
        EXPECT_EQ(MelodyShape::snap(c.pitch, c.set), c.expected) << c.pitch;
}

TEST(MelodyShape, NotesAlongALine) {
    struct Case {
        std::string what;
        std::vector<Point> line;
        std::int64_t step;
        bool hold;
        std::vector<Note> notes;
    };
    const std::vector<Case> cases{
        {"one point", {{250, 61.4}}, 240, false, {{62, 240, 240}}},
        {"shorter than a step", {{10, 60}, {100, 64}}, 240, false, {{64, 0, 240}}},
        {"flat line, hold off", {{0, 60}, {960, 60}}, 240, false, {{60, 0, 240}, {60, 240, 240}, {60, 480, 240}, {60, 720, 240}}},
        {"flat line, hold on", {{0, 60}, {960, 60}}, 240, true, {{60, 0, 960}}},
        // Middles at 120 (60.5 → 60), 360 (61.5 → 62), 600 (62.5 → 62, held), 840 (63.5 → 64).
        {"rising, hold on", {{0, 60}, {960, 64}}, 240, true, {{60, 0, 240}, {62, 240, 480}, {64, 720, 240}}},
        {"rising, hold off", {{0, 60}, {960, 64}}, 240, false,
         {{60, 0, 240}, {62, 240, 240}, {62, 480, 240}, {64, 720, 240}}},
        // Before 0 the line counts from 0; the first middle lies after the first point.
        {"starts before zero", {{-500, 67}, {300, 67}}, 240, false, {{67, 0, 240}, {67, 240, 240}}},
        // Two points at one tick keep their drawing order: the middle (240) meets the first one
        // drawn, so swapping the two swaps the note.
        {"equal ticks", {{0, 60}, {240, 72}, {240, 60}, {480, 60}}, 480, false, {{72, 0, 480}}},
        {"equal ticks, other order", {{0, 72}, {240, 60}, {240, 72}, {480, 72}}, 480, false, {{60, 0, 480}}},
        {"step of zero", {{0, 60}}, 0, false, {}},
        {"negative step", {{0, 60}}, -240, false, {}},
        {"empty line", {}, 240, false, {}},
        {"not finite points are left out", {{NAN, 60}, {0, 64}, {INFINITY, 60}}, 240, false, {{64, 0, 240}}},
        {"triplet step", {{400, 67}, {700, 67}}, 320, false, {{67, 320, 320}, {67, 640, 320}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MelodyShape::notes(c.line, c.step, cMajor, c.hold), c.notes) << c.what;
}

TEST(MelodyShape, ALineDrawnBackwardsGivesTheSameNotes) {
    const std::vector<Point> forward{{0, 60}, {300, 66}, {700, 63}, {1100, 70}, {1500, 58}};
    const std::vector<Point> backward(forward.rbegin(), forward.rend());
    for (const bool hold : {false, true})
        EXPECT_EQ(MelodyShape::notes(backward, 240, cMajor, hold), MelodyShape::notes(forward, 240, cMajor, hold));
    const auto notes = MelodyShape::notes(forward, 240, cMajor, false);
    // Gapless: every note starts where the one before ends, one step each.
    for (std::size_t i = 1; i < notes.size(); ++i) EXPECT_EQ(notes[i].start, notes[i - 1].start + 240);
    EXPECT_EQ(notes.size(), 7u);
}

} // namespace
} // namespace quorl::studio
