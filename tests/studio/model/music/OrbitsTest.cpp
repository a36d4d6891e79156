/*
 * Checks the arithmetic that folds a MIDI clip onto a circle, where one turn from 0 to 1 is the
 * clip's length. A Ring is built from a clip, its source's notes and candidate clips, and then
 * converts between timeline ticks, turns and source ticks through its cycle, offset and spans. The
 * static functions build on that: combined merges the strikes of several rings, rotated moves
 * notes around one, and evenly spreads hits over steps. Most cases sit on a boundary, since
 * wrapping and exclusive ends are where a change is likeliest to go wrong.
 */
#include <gtest/gtest.h>

#include "studio/model/notes/music/Orbits.h"

using namespace quorl::studio;

namespace {

// The default track and source make two clips copies of each other as long as their offsets agree,
// so a test spells out only what should differ.
MidiClip orbitClip(std::string id, std::int64_t start, std::int64_t length, std::int64_t offset = 0,
                   std::string track = "t1", std::string source = "s1") {
    MidiClip c;
    c.id = std::move(id);
    c.trackID = std::move(track);
    c.sourceID = std::move(source);
    c.startTicks = start;
    c.lengthTicks = length;
    c.offsetTicks = offset;
    return c;
}

MidiNote orbitNote(std::string id, int pitch, std::int64_t start, std::int64_t length, bool muted = false) {
    MidiNote n;
    n.id = std::move(id);
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    n.muted = muted;
    return n;
}

} // namespace

TEST(OrbitsRing, KeepsOnlyNotesOfOneTurnAndTheRealCopies) {
    // A clip playing source ticks 960 ..< 4800 from timeline 7680.
    const MidiClip clip = orbitClip("c", 7680, 3840, 960);
    // Only a note's start decides: 959 is out, 960 is in, and 4799 is in although it sounds past
    // the end at 4800. Muted notes stay in the ring.
    const std::vector<MidiNote> notes{orbitNote("before", 60, 959, 10), orbitNote("first", 64, 960, 10),
                                      orbitNote("muted", 62, 1000, 10, true), orbitNote("last", 60, 4799, 10),
                                      orbitNote("next", 67, 4800, 10)};
    // A copy shares track, source and offset and is not empty. Length may differ, so "long" and
    // "same-start" both count.
    const std::vector<MidiClip> candidates{
        clip,                                         // itself
        orbitClip("other-track", 0, 3840, 960, "t2"), // another track
        orbitClip("other-source", 0, 3840, 960, "t1", "s2"),
        orbitClip("other-offset", 0, 3840, 0),
        orbitClip("empty", 0, 0, 960),
        orbitClip("long", 15360, 7680, 960),
        orbitClip("same-start", 7680, 1920, 960), // keeps the clip first
        orbitClip("early", 0, 3840, 960),
    };
    const Orbits::Ring ring(clip, notes, candidates);
    EXPECT_EQ(ring.cycle, 3840);
    EXPECT_EQ(ring.offset, 960);
    ASSERT_EQ(ring.notes.size(), 3u);
    EXPECT_EQ(ring.notes[0].id, "first");
    EXPECT_EQ(ring.notes[2].id, "last");
    // Pitches come back in ascending order, not note order, with the muted 62 among them.
    EXPECT_EQ(ring.pitches(), (std::vector<int>{60, 62, 64}));
    // Spans are sorted by start. The clip is also among its own candidates but appears once, ahead
    // of the copy that starts on the same tick.
    const std::vector<Orbits::Span> spans{{0, 3840}, {7680, 11520}, {7680, 9600}, {15360, 23040}};
    EXPECT_EQ(ring.spans, spans);

    // Half-way through the copy twice as long the turn starts again; outside every span none.
    EXPECT_EQ(ring.playingTurn(15360 + 3840), 0.0);
    // 960 ticks into a cycle of 3840 is a quarter turn.
    EXPECT_DOUBLE_EQ(*ring.playingTurn(7680 + 960), 0.25);
    EXPECT_FALSE(ring.playingTurn(5000).has_value());
    EXPECT_FALSE(ring.playingTurn(std::nan("")).has_value());
}

TEST(OrbitsRing, EmptyClipHasOneTickCycle) {
    // A length of 0 is raised to 1, so there is still a cycle to divide by. The span becomes 100
    // to 101, and every turn folds to source tick 0.
    const Orbits::Ring ring(orbitClip("c", 100, 0), {}, {});
    EXPECT_EQ(ring.cycle, 1);
    EXPECT_EQ(ring.spans, (std::vector<Orbits::Span>{{100, 101}}));
    EXPECT_TRUE(ring.pitches().empty());
    EXPECT_TRUE(Orbits::combined(ring, {}).empty());
    EXPECT_EQ(ring.sourceTick(0.5), 0);
}

TEST(OrbitsRing, SourceTickFoldsAndSnaps) {
    // Results are source ticks, so they run from the offset, 480, up to but not including 4320.
    const Orbits::Ring ring(orbitClip("c", 0, 3840, 480), {}, {});
    struct Case {
        double turn;
        std::optional<std::int64_t> step;
        std::int64_t expected;
    };
    // Snapping happens before the wrap: 3780 / 240 is 15.75, which rounds to 16 steps, or 3840,
    // the end of the turn, and so folds back to 0.
    const Case cases[] = {
        {0.9999, std::nullopt, 480},         // rounds up to the end of the turn: back to the start
        {-0.25, std::nullopt, 480 + 2880},   // negative turns fold
        {1.25, std::nullopt, 480 + 960},     // turns past one fold
        {120.0 / 3840, 240, 480 + 240},      // half a step rounds up
        {119.0 / 3840, 240, 480},            // below half rounds down
        {3780.0 / 3840, 240, 480},           // snapping up to the end wraps
        {1000.0 / 3840, 0, 480 + 1000},      // no step
        {1000.0 / 3840, -240, 480 + 1000},   // a negative step is no step
    };
    for (const Case& c : cases) EXPECT_EQ(ring.sourceTick(c.turn, c.step), c.expected) << c.turn;
}

TEST(OrbitsRing, SoundingLeavesMutedOutAndEndsExclusive) {
    const MidiClip clip = orbitClip("c", 1000, 3840, 0);
    const Orbits::Ring ring(clip, {orbitNote("a", 60, 0, 480), orbitNote("m", 61, 0, 480, true), orbitNote("b", 62, 240, 3840)},
                            {orbitClip("copy", 9000, 7680, 0)});
    const auto ids = [&](double x) {
        std::vector<std::string> out;
        for (const MidiNote& n : ring.sounding(x)) out.push_back(n.id);
        return out;
    };
    EXPECT_EQ(ids(1000), (std::vector<std::string>{"a"}));
    // The clip starts at 1000, so "a" sounds from 1000 up to 1480 and "b" from 1240. One tick
    // later "a" has ended.
    EXPECT_EQ(ids(1479), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(1480), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(ids(999).empty());
    // Inside the long copy, past its first turn: only the long note still sounds to its end.
    EXPECT_EQ(ids(9000 + 3900), (std::vector<std::string>{"b"}));
    // In this copy "b" runs from 9240 to 13080, so it is over by 13200. Notes are not struck again
    // in a copy's second turn here, although playingTurn does start over.
    EXPECT_TRUE(ids(9000 + 4200).empty());
}

TEST(OrbitsRing, OnsetsRepeatBothWaysAndStopPast512Turns) {
    const Orbits::Ring ring(orbitClip("c", 1000, 100, 50), {orbitNote("a", 60, 50, 1), orbitNote("b", 60, 80, 1),
                                                            orbitNote("m", 60, 60, 1, true)},
                            {});
    // The notes sit 0 and 30 ticks into a cycle of 100, so onsets fall on 1000 and 1030 plus any
    // multiple of 100, even before the clip starts. The muted note gives none.
    EXPECT_EQ(ring.onsets(900, 1131), (std::vector<std::int64_t>{900, 930, 1000, 1030, 1100, 1130}));
    EXPECT_TRUE(ring.onsets(5, 5).empty());
    // 600 turns are past the limit, and the answer is an empty list, not a shortened one.
    EXPECT_TRUE(ring.onsets(0, 100 * 600).empty());
    // Exactly 512 turns still work, at two onsets each. The end is exclusive, or 51200 would add
    // one more.
    EXPECT_EQ(ring.onsets(0, 100 * 512).size(), 1024u);
}

TEST(Orbits, CombinedCountsRingsOncePerTick) {
    // "a" and "a2" start on the same tick of one ring, so together they count once.
    const Orbits::Ring focus(orbitClip("f", 0, 3840), {orbitNote("a", 60, 0, 1), orbitNote("a2", 64, 0, 1), orbitNote("b", 60, 960, 1)},
                             {});
    // A ring of half the cycle that starts later strikes twice per focus turn.
    const Orbits::Ring other(orbitClip("o", 1920, 1920, 0, "t2", "s2"), {orbitNote("x", 40, 0, 1)}, {});
    EXPECT_EQ(Orbits::combined(focus, {}), (std::vector<Orbits::Strike>{{0, 1}, {0.25, 1}}));
    // The other ring strikes every 1920 ticks, also before its own start, so it lands on turns 0
    // and 0.5 of the focus. At 0 both rings strike, which gives the count of 2.
    EXPECT_EQ(Orbits::combined(focus, {other}), (std::vector<Orbits::Strike>{{0, 2}, {0.25, 1}, {0.5, 1}}));
}

TEST(Orbits, EvenlySpreadsFromStepZero) {
    using V = std::vector<bool>;
    // Hits fall on steps 0, 3 and 6, leaving gaps of 3, 3 and 2.
    EXPECT_EQ(Orbits::evenly(3, 8), (V{true, false, false, true, false, false, true, false}));
    EXPECT_EQ(Orbits::evenly(0, 4), V(4, false));
    EXPECT_EQ(Orbits::evenly(2, 0), V{});
    // More hits than steps fill every step.
    EXPECT_EQ(Orbits::evenly(9, 4), V(4, true));
    const V quarter = Orbits::evenly(4, 16);
    for (std::size_t i = 0; i < quarter.size(); ++i) EXPECT_EQ(quarter[i], i % 4 == 0) << i;
}

TEST(Orbits, RotatedWrapsIntoTheTurnAndKeepsLengths) {
    const Orbits::Ring ring(orbitClip("c", 0, 3840, 960), {}, {});
    MidiNote a = orbitNote("a", 60, 960, 7000);
    a.velocity = 77;
    a.bend = {{0, 1.0, 0}};
    const auto writes = Orbits::rotated({a, orbitNote("b", 62, 4700, 10)}, -960, ring);
    ASSERT_EQ(writes.size(), 2u);
    // 960 is the start of the turn, so moving back by 960 wraps to 2880 and gives source tick
    // 3840. The length of 7000 stays although it exceeds the cycle, and the last field stays empty
    // even though the note has a bend.
    EXPECT_EQ(writes[0], (NoteWrite{"a", 60, 77, 960 + 2880, 7000, std::nullopt}));
    EXPECT_EQ(writes[1].start, 3740);
    // 4700 + 200 is 100 past the end at 4800, so the note lands 100 after the offset.
    EXPECT_EQ(Orbits::rotated({orbitNote("c", 1, 4700, 1)}, 200, ring)[0].start, 960 + 100);
}
