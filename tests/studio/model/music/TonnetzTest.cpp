#include "studio/model/notes/music/Tonnetz.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {
namespace {

using Rhythm = HarmonyRhythm;

TEST(Tonnetz, NamesChordsByTableOrderThenLowestRoot) {
    struct Case { std::set<int> classes; std::optional<std::string> name; };
    const std::vector<Case> cases{
        {{0, 4, 7, 9}, "Am7"},      // m7 precedes 6: never C6
        {{0, 2, 7}, "Gsus4"},       // sus4 precedes sus2: never Csus2
        {{0, 4, 8}, "Caug"},        // lowest matching root of a symmetric shape
        {{0, 3, 6, 9}, "Cdim7"},
        {{0, 4, 7, 11}, "Cmaj7"},
        {{0, 3, 6, 10}, "Cm7♭5"},
        {{0, 3, 7, 11}, "CmMaj7"},
        {{9, 0, 4}, "Am"},
        {{2, 5, 9, 0, 4}, "Dm9"},
        {{7}, "G"},
        {{0, 4}, std::nullopt},
        {{1, 2, 3}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Tonnetz::chordName(c.classes), c.name) << c.name.value_or("none");
    EXPECT_EQ(Tonnetz::shapes().size(), 19u);
    EXPECT_EQ(Tonnetz::shapes()[9].suffix, "m7♭5");
}

TEST(Tonnetz, RootsOutOfRangeNameTheirClass) {
    EXPECT_EQ(Tonnetz::chordName({-3}), "A");
    EXPECT_EQ(Tonnetz::chordName({130}), "B♭");
    EXPECT_EQ((Tonnetz::Node{-1, 0}.pitchClass()), 5);
    EXPECT_EQ((Tonnetz::Triangle{-1, -2, false}.name()), "C♯m");
}

TEST(Tonnetz, TrianglesAreMajorUpAndMinorDown) {
    for (std::int64_t i = -3; i <= 3; ++i)
        for (std::int64_t j = -3; j <= 3; ++j) {
            const Tonnetz::Triangle up{i, j, true}, down{i, j, false};
            EXPECT_EQ(Tonnetz::chordName(up.pitchClasses()), up.name());
            EXPECT_EQ(Tonnetz::chordName(down.pitchClasses()), down.name());
        }
}

TEST(Tonnetz, VoicesNearHomeMovingLeast) {
    const std::vector<int> cMajor = Tonnetz::voiced({0, 4, 7}, {}, 64);
    EXPECT_EQ(cMajor, (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(Tonnetz::voiced({9, 0, 4}, cMajor, 64), (std::vector<int>{60, 64, 69}));
    // One class: the pitch nearest home within home - 12 ... home + 6.
    EXPECT_EQ(Tonnetz::voiced({7}, {}, 64), (std::vector<int>{67}));
    // A different size from the previous chord weighs the mean, not pairs: the dyad after a
    // low triad moves down toward it.
    EXPECT_EQ(Tonnetz::voiced({0, 7}, {48, 52, 55}, 64), (std::vector<int>{55, 60}));
    EXPECT_TRUE(Tonnetz::voiced({}, {}, 64).empty());
    EXPECT_TRUE(Tonnetz::voiced({0, 4, 7}, {}, 140).empty()); // nothing fits in 0...127
}

TEST(Tonnetz, SegmentsFollowStepsFromTheWindowStart) {
    auto note = [](int pitch, std::int64_t start, bool muted = false) {
        MidiNote n;
        n.pitch = pitch;
        n.start = start;
        n.length = 480;
        n.muted = muted;
        return n;
    };
    const std::vector<MidiNote> notes{
        note(60, 0), note(64, 0), note(67, 0), note(60, 960), note(64, 960), note(67, 960),
        note(61, 1930, true),                                // muted: the empty step stays empty
        note(65, 2880), note(69, 2880), note(72, 2880),
        note(50, -1),                                        // before the window
    };
    const auto segments = Tonnetz::segments(notes, {0, 3840}, 960);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Tonnetz::Segment{0, 1920, {0, 4, 7}}));
    EXPECT_EQ(segments[1], (Tonnetz::Segment{2880, 3840, {5, 9, 0}}));
    EXPECT_EQ(segments[1].name(), "F");

    const auto cut = Tonnetz::segments({note(60, 0), note(62, 1920)}, {0, 3000}, 1920);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].start, 1920);
    EXPECT_EQ(cut[1].end, 3000);
    EXPECT_TRUE(Tonnetz::segments(notes, {0, 3840}, 0).empty());
    EXPECT_TRUE(Tonnetz::segments(notes, {100, 100}, 960).empty());
}

TEST(Tonnetz, WritesHeldPulsedAndArpeggiatedNotes) {
    using W = Tonnetz::Written;
    EXPECT_EQ(Tonnetz::written({60, 64}, 100, 960, Rhythm::hold, 90), (std::vector<W>{{60, 100, 960, 90}, {64, 100, 960, 90}}));

    const auto pulse = Tonnetz::written({60, 64, 67}, 0, 3840, Rhythm::pulse, 100);
    ASSERT_EQ(pulse.size(), 24u);
    for (std::size_t strike = 0; strike < 8; ++strike)
        for (std::size_t p = 0; p < 3; ++p) {
            const W& w = pulse[strike * 3 + p];
            EXPECT_EQ(w.start, static_cast<std::int64_t>(strike) * 480);
            EXPECT_EQ(w.length, 420);
            EXPECT_EQ(w.velocity, strike % 2 == 0 ? 100 : 75);
        }
    EXPECT_EQ(Tonnetz::written({60}, 0, 500, Rhythm::pulse, 100), (std::vector<W>{{60, 0, 420, 100}, {60, 480, 20, 75}}));
    EXPECT_EQ(Tonnetz::written({60}, 0, 960, Rhythm::pulse, 1)[1].velocity, 1);

    EXPECT_EQ(Tonnetz::written({60, 64, 67}, 0, 1920, Rhythm::arp, 80),
              (std::vector<W>{{60, 0, 480, 80}, {64, 480, 480, 80}, {67, 960, 480, 80}, {60, 1440, 480, 80}}));
    EXPECT_TRUE(Tonnetz::written({}, 0, 960, Rhythm::hold, 100).empty());
    EXPECT_TRUE(Tonnetz::written({60}, 0, 0, Rhythm::arp, 100).empty());
}

TEST(Tonnetz, HitTestsPreferTheDownTriangleOnTheDiagonal) {
    const double s = 100;
    // Just right of node (0, 0): the up triangle whose first corner is that node.
    EXPECT_EQ(Tonnetz::triangle({1, -0.5}, s), (Tonnetz::Triangle{0, 0, true}));
    // The diagonal of cell (0, 0) runs from (1, 0) to (0, 1); its midpoint.
    const QPointF mid = (Tonnetz::position({1, 0}, s) + Tonnetz::position({0, 1}, s)) / 2;
    EXPECT_EQ(Tonnetz::triangle(mid, s), (Tonnetz::Triangle{0, 0, false}));
    for (const Tonnetz::Triangle t : {Tonnetz::Triangle{2, -1, true}, Tonnetz::Triangle{-3, 2, false}}) {
        QPointF c;
        for (const auto& n : t.corners()) c += Tonnetz::position(n, s) / 3;
        EXPECT_EQ(Tonnetz::triangle(c, s), t);
    }

    const QPointF n = Tonnetz::position({2, 1}, s);
    EXPECT_EQ(Tonnetz::node({6, 8}, s, 10), (Tonnetz::Node{0, 0})); // exactly the radius counts
    EXPECT_EQ(Tonnetz::node({6, 8.01}, s, 10), std::nullopt);
    EXPECT_EQ(Tonnetz::node(n + QPointF(-3, 4), s, 10), (Tonnetz::Node{2, 1}));
}

} // namespace
} // namespace quorl::studio
