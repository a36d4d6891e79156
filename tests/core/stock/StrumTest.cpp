#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/stock/notes/Strum.h"
#include "tests/core/stock/NoteHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

// One millisecond is 48 frames.
struct Fixture {
    Strum strum;
    NoteHarness harness{strum};
    Fixture() {
        harness.transport.playing = 0;
        set(strum, "humanize", 0);
    }
};

using Row = std::array<std::uint32_t, 4>;  // frame, kind, key, velocity

std::vector<Row> rows(const std::vector<MidiEvent>& events) {
    std::vector<Row> out;
    for (const MidiEvent& e : events) out.push_back({e.frame, e.kind, e.data1, e.data2});
    return out;
}

// The first stroke after creation is a downstroke ("Down-Up 1/8" acts as "Alternate" while the
// transport stands). Each string follows 12 ms (576 frames) after the one before, 4 % softer;
// each note-off moves by its own note-on's delay. The same at every block size.
TEST(Strum, DownstrokeSpreadsTapersAndKeepsEachNotesLength) {
    const std::vector<Row> expected{{0, kOn, 60, 100},    {576, kOn, 64, 96},   {1152, kOn, 67, 92},
                                    {10000, kOff, 60, 0}, {10576, kOff, 64, 0}, {11152, kOff, 67, 0}};
    for (std::uint32_t blockSize : {64u, 512u, 700u, 4096u}) {
        Fixture f;
        const auto out = f.harness.run(
            {noteOn(0, 67), noteOn(0, 60), noteOn(0, 64), noteOff(10000, 60), noteOff(10000, 64), noteOff(10000, 67)},
            12000, blockSize);
        EXPECT_EQ(rows(out), expected) << "blocks of " << blockSize;
    }
}

TEST(Strum, UpstrokeWithTwoUpStringsCatchesTheTopTwoAndDropsTheRest) {
    Fixture f;
    set(f.strum, "direction", 1);
    set(f.strum, "upstrings", 2);
    const auto out =
        f.harness.run({noteOn(0, 60), noteOn(0, 64), noteOn(0, 67), noteOff(5000, 60), noteOff(5000, 64), noteOff(5000, 67)},
                      8000, 512);
    // 67 first at 80 % of 100, then 64 at 0.96 × 0.8 × 100 = 76.8 → 77; the held 60's note-off
    // is dropped; 64's note-off moves by its 576 frames.
    EXPECT_EQ(rows(out), (std::vector<Row>{{0, kOn, 67, 80}, {576, kOn, 64, 77}, {5000, kOff, 67, 0}, {5576, kOff, 64, 0}}));
    const auto shown = display(f.strum);
    EXPECT_EQ(shown, (std::vector<float>{2, 1, 67, 0, 64, 12}));
}

TEST(Strum, ASingleNoteIsStruckAtOnceAndItsNoteOffPasses) {
    Fixture f;
    const auto out = f.harness.run({noteOn(300, 62, 55), noteOff(900, 62)}, 1000, 256);
    EXPECT_EQ(rows(out), (std::vector<Row>{{300, kOn, 62, 55}, {900, kOff, 62, 0}}));
}

TEST(Strum, GatherWindowCollectsLateKeysAndANoteReleasedEarlyKeepsItsLength) {
    Fixture f;
    set(f.strum, "gather", 10);  // 480 frames
    set(f.strum, "spread", 0);
    const auto out = f.harness.run({noteOn(0, 60), noteOff(100, 60), noteOn(200, 64)}, 2000, 128);
    // The stroke starts 480 frames after the first key; 60 was held 100 frames, so its note-off
    // follows its new note-on by as much.
    EXPECT_EQ(rows(out), (std::vector<Row>{{480, kOn, 60, 100}, {480, kOn, 64, 96}, {580, kOff, 60, 0}}));
}

TEST(Strum, ANoteReleasedAtOnceStillEndsAFrameAfterItStarts) {
    Fixture f;
    set(f.strum, "gather", 1);  // 48 frames
    const auto out = f.harness.run({noteOn(0, 60), noteOff(0, 60)}, 200, 64);
    EXPECT_EQ(rows(out), (std::vector<Row>{{48, kOn, 60, 100}, {49, kOff, 60, 0}}));
}

TEST(Strum, DirectionFollowsTheEighthGridWhileTheSongPlays) {
    struct Case {
        std::uint32_t frame;  // 120 BPM: an eighth is 12000 frames
        bool down;
    };
    for (const Case& c : {Case{24000, true}, Case{12000, false}, Case{24000 + 3600, false}, Case{24000 + 2000, true}}) {
        Fixture f;
        f.harness.transport.playing = 1;
        set(f.strum, "direction", 2);
        set(f.strum, "spread", 1);
        const auto ons = ofKind(f.harness.run({noteOn(c.frame, 60), noteOn(c.frame, 67)}, c.frame + 500, 1000),
                                MidiEvent::kNoteOn);
        ASSERT_EQ(ons.size(), 2u);
        EXPECT_EQ(ons[0].data1, c.down ? 60 : 67) << c.frame;
    }
}

TEST(Strum, AlternateTurnsAboutAndAllNotesOffRestartsOnADownstroke) {
    Fixture f;
    set(f.strum, "direction", 4);
    set(f.strum, "spread", 0);
    auto first = [&](std::vector<MidiEvent> in) { return ofKind(f.harness.run(in, 1000, 1000), MidiEvent::kNoteOn)[0].data1; };
    EXPECT_EQ(first({noteOn(0, 60), noteOn(0, 64)}), 60);
    EXPECT_EQ(first({noteOn(0, 60), noteOn(0, 64)}), 64);
    EXPECT_EQ(first({noteOn(0, 60), noteOn(0, 64)}), 60);
    const auto passed = f.harness.run({allNotesOff(10)}, 1000, 1000);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].kind, MidiEvent::kAllNotesOff);
    EXPECT_EQ(first({noteOn(0, 60), noteOn(0, 64)}), 60);
}

TEST(Strum, ShapeBendsTheTimingCurve) {
    struct Case {
        double shape;
        float middleDelayMs;  // of three strings 12 ms apart: 24 × 0.5^exponent
    };
    for (const Case& c : {Case{0, 12.0f}, Case{100, 24.0f * std::sqrt(0.5f)}, Case{-100, 6.0f}}) {
        Fixture f;
        set(f.strum, "shape", c.shape);
        f.harness.run({noteOn(0, 60), noteOn(0, 64), noteOn(0, 67)}, 100, 100);
        const auto shown = display(f.strum);
        ASSERT_EQ(shown.size(), 8u);
        EXPECT_NEAR(shown[5], c.middleDelayMs, 1e-4) << c.shape;
        EXPECT_NEAR(shown[7], 24.0f, 1e-4) << c.shape;
    }
}

TEST(Strum, HumanizeMovesLaterStringsByUpToItsAmount) {
    Fixture f;
    set(f.strum, "humanize", 20);
    set(f.strum, "direction", 0);
    for (int stroke = 0; stroke < 20; ++stroke) {
        f.harness.run({noteOn(0, 60), noteOn(0, 64), noteOn(0, 67), noteOff(10, 60), noteOff(10, 64), noteOff(10, 67)},
                      10000, 4096);
        const auto shown = display(f.strum);
        EXPECT_EQ(shown[3], 0.0f);
        EXPECT_NEAR(shown[5], 12.0f, 20.0f);
        EXPECT_GE(shown[5], 0.0f);
        EXPECT_NEAR(shown[7], 24.0f, 20.0f);
    }
}

// 64 strokes of 32 strings, each string 100 ms after the one before, fill the 2048 scheduled
// events; the next two strokes go to the 64-entry overflow and out at frame 0; the one after is
// dropped. A 33rd key of one chord is not gathered and passes through.
TEST(Strum, CapacitiesOverflowAtFrameZeroThenDrop) {
    Fixture f;
    set(f.strum, "direction", 0);
    set(f.strum, "spread", 100);
    std::vector<MidiEvent> in;
    for (std::uint32_t chord = 0; chord < 67; ++chord)
        for (int key = 40; key < 72; ++key) in.push_back(noteOn(chord, key));
    auto out = f.harness.block(in, 4096, 4096);
    // Due now: the first string of each of the 64 scheduled strokes, and the 64 overflowed.
    EXPECT_EQ(out.size(), 64u + 64u);
    std::size_t atZero = 0;
    for (const MidiEvent& event : out) atZero += event.frame == 0;
    EXPECT_EQ(atZero, 1u + 64u);

    std::size_t total = out.size();
    for (int block = 0; block < 40; ++block) total += f.harness.block({}, 4096, 4096).size();
    EXPECT_EQ(total, 2048u + 64u);

    Fixture g;
    set(g.strum, "spread", 0);
    std::vector<MidiEvent> wide;
    for (int key = 40; key < 73; ++key) wide.push_back(noteOn(5, key));
    out = g.harness.block(wide, 4096, 4096);
    ASSERT_EQ(out.size(), 33u);
    EXPECT_EQ(out[0].data1, 72);  // passed through unchanged at its own frame, before the stroke
    EXPECT_EQ(out[0].data2, 100);
}

TEST(Strum, DueEventsWaitWhenTheOutputIsFull) {
    Fixture f;
    set(f.strum, "spread", 0);
    auto out = f.harness.run({noteOn(10, 60), noteOn(10, 64), noteOn(10, 67)}, 64, 64, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, 10u);
    out = f.harness.run({}, 128, 64, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(framesOf(out), (std::vector<std::uint32_t>{0, 64}));  // late, at each block's start
}

TEST(Strum, ResetDropsScheduledNotesAndPassesLaterNoteOffs) {
    Fixture f;
    f.harness.run({noteOn(0, 60), noteOn(0, 64)}, 100, 100);  // 64 waits 576 frames
    f.harness.reset();
    const auto out = f.harness.run({noteOff(50, 64), noteOff(60, 60)}, 2000, 500);
    EXPECT_EQ(rows(out), (std::vector<Row>{{50, kOff, 64, 0}, {60, kOff, 60, 0}}));
}

TEST(Strum, OtherEventsPassAndANoteOffNeverFollowsANoteOnAtOneFrame) {
    Fixture f;
    set(f.strum, "spread", 0);
    MidiEvent pressure{0, MidiEvent::kChannelPressure, 0, 0, 30, 0.0f};
    const auto out = f.harness.run({controller(0, 7, 100), pressure, noteOn(0, 60), noteOff(20, 60), noteOn(20, 60)}, 100, 100);
    EXPECT_EQ(rows(out), (std::vector<Row>{{0, MidiEvent::kControlChange, 7, 100},
                                           {0, MidiEvent::kChannelPressure, 0, 30},
                                           {0, kOn, 60, 100},
                                           {20, kOff, 60, 0},
                                           {20, kOn, 60, 100}}));
}

TEST(Strum, Presets) {
    Strum strum;
    ASSERT_EQ(strum.presets().size(), 8u);
    EXPECT_EQ(strum.presets()[7].name, "Live Hands");
    ASSERT_TRUE(strum.loadPreset(4));  // "Harp Up"
    EXPECT_EQ(strum.value(0), 1.0);
    EXPECT_EQ(strum.value(5), -30.0);
    EXPECT_EQ(strum.value(6), 2.0);  // unlisted: default
    EXPECT_EQ(strum.display(2, 0.0), "All");
}

} // namespace
} // namespace quorl::stock
