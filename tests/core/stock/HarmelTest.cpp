#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/stock/notes/Harmel.h"
#include "tests/core/stock/NoteHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

// A C major triad over beats 0 to 8: one chord, C major, root 0.
constexpr const char* kCMajor = "notes 4|0 8 60 100;0 8 64 100;0 8 67 100";

struct HarmelFixture {
    Harmel harmel;
    NoteHarness harness{harmel};
    HarmelFixture() {
        harness.transport.playing = 0;
        harness.transport.tempo = 120.0;
        harness.transport.sampleRate = 48000.0;
    }
    std::vector<int> onKeys(const std::vector<MidiEvent>& in, std::uint32_t frames = 512) {
        return keysOf(ofKind(harness.block(in, frames), MidiEvent::kNoteOn));
    }
};

using KeyRow = std::array<std::uint32_t, 3>;  // frame, kind, key

std::vector<KeyRow> keyRows(const std::vector<MidiEvent>& events) {
    std::vector<KeyRow> out;
    for (const MidiEvent& e : events) out.push_back({e.frame, e.kind, e.data1});
    return out;
}

TEST(Harmel, WithoutAReadingKeysPassAsThemselvesWhateverTheOctave) {
    HarmelFixture f;
    set(f.harmel, "octave", -1);
    const auto out = f.harness.run({noteOn(10, 64), noteOff(20, 64)}, 512, 128);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], noteOn(10, 64));
    EXPECT_EQ(out[1], noteOff(20, 64));
}

struct ConformCase {
    int mode;
    int octave;
    int key;
    std::vector<int> pitches;
};

class HarmelConform : public ::testing::TestWithParam<ConformCase> {};

TEST_P(HarmelConform, PlayedKeysFollowTheReading) {
    const ConformCase& c = GetParam();
    HarmelFixture f;
    EXPECT_EQ(f.harmel.message(kCMajor), "key C major; chords 1");
    set(f.harmel, "mode", c.mode);
    set(f.harmel, "octave", c.octave);
    set(f.harmel, "strum", 0);
    EXPECT_EQ(f.onKeys({noteOn(100, c.key)}), c.pitches);
    const auto shown = display(f.harmel);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[2], 1.0f);  // readings
    EXPECT_EQ(shown[3], static_cast<float>(c.key));
    EXPECT_EQ(shown[4], static_cast<float>(c.pitches[0]));
}

INSTANTIATE_TEST_SUITE_P(Modes, HarmelConform,
                         ::testing::Values(ConformCase{1, 0, 62, {60}},  // nearest chord tone, the lower on a tie
                                           ConformCase{0, 0, 61, {60}},  // nearest in key
                                           ConformCase{0, 0, 62, {62}},
                                           ConformCase{2, -1, 64, {48}},  // the root below, an octave down
                                           ConformCase{3, 0, 60, {60, 64, 67, 72}},
                                           ConformCase{3, 1, 59, {67, 72, 76, 79}}));

// 18 ms at 48000 frames per second is 864 frames between strummed voices, at any block size;
// a key let go before its later voices are due drops them.
TEST(Harmel, StrumVoicesStartSpreadAcrossBlocksAndALateOnesDropOnRelease) {
    for (std::uint32_t blockSize : {100u, 512u, 4096u}) {
        HarmelFixture f;
        f.harmel.message(kCMajor);
        set(f.harmel, "mode", 3);
        auto ons = ofKind(f.harness.run({noteOn(5, 60)}, 4096, blockSize), MidiEvent::kNoteOn);
        EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{5, 869, 1733, 2597})) << blockSize;
        EXPECT_EQ(keysOf(ons), (std::vector<int>{60, 64, 67, 72}));
    }
    HarmelFixture f;
    f.harmel.message(kCMajor);
    set(f.harmel, "mode", 3);
    const auto out = f.harness.run({noteOn(0, 60), noteOff(1000, 60)}, 1500, 256);
    EXPECT_EQ(keysOf(ofKind(out, MidiEvent::kNoteOn)), (std::vector<int>{60, 64}));
    EXPECT_EQ(keysOf(ofKind(out, MidiEvent::kNoteOff)), (std::vector<int>{60, 64}));
    EXPECT_EQ(framesOf(ofKind(out, MidiEvent::kNoteOff)), (std::vector<std::uint32_t>{1000, 1000}));
}

TEST(Harmel, KeysOnOnePitchSoundOneNoteUntilBothAreReleased) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    const auto out = f.harness.run({noteOn(0, 61), noteOn(10, 62), noteOff(20, 61), noteOff(30, 62)}, 512, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], noteOn(0, 60));
    EXPECT_EQ(out[1], noteOff(30, 60));
}

TEST(Harmel, TuningFollowsTheKeysFirstPitchAndAllNotesOffReleasesEverything) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    set(f.harmel, "mode", 3);
    set(f.harmel, "strum", 80);  // 3840 frames: the later voices are still pending
    MidiEvent tuning{20, MidiEvent::kNoteTuning, 3, 62, 0, 0.25f};
    MidiEvent other = tuning;
    other.data1 = 50;
    auto out = f.harness.block({noteOn(0, 62, 90, 3), tuning, other}, 512);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], noteOn(0, 60, 90, 3));
    EXPECT_EQ(out[1].data1, 60);
    EXPECT_EQ(out[1].value, 0.25f);
    EXPECT_EQ(out[2], other);  // a key without voices keeps its own number

    out = f.harness.block({allNotesOff(7)}, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], noteOff(7, 60, 3));
    EXPECT_EQ(out[1].kind, MidiEvent::kAllNotesOff);
    EXPECT_TRUE(f.harness.run({}, 20000, 4096).empty());  // the pending voices went with it
}

// Nineteen low keys fill 95 of the 96 pending places with their later voices; the twentieth
// key's second voice takes the last place and its other voices start at once, at the block's
// last frame, instead of 3840 frames apart.
TEST(Harmel, AFullPendingListStartsFurtherVoicesAtOnce) {
    HarmelFixture f;
    f.harmel.message("notes 4|0 100 60 100;0 100 64 100;0 100 67 100");
    set(f.harmel, "mode", 3);
    set(f.harmel, "voices", 6);
    set(f.harmel, "strum", 80);
    std::vector<MidiEvent> in;
    for (int key = 0; key < 19; ++key) in.push_back(noteOn(0, key));
    in.push_back(noteOn(0, 60));
    const auto ons = ofKind(f.harness.block(in, 512), MidiEvent::kNoteOn);
    std::vector<int> late;
    for (const MidiEvent& event : ons)
        if (event.frame == 511) late.push_back(event.data1);
    EXPECT_EQ(late, (std::vector<int>{67, 72, 76, 79}));
    EXPECT_EQ(ons.size(), 5u /* 0 4 7 12 16 */ + 1u /* 60 */ + 4u);
}

TEST(Harmel, BlockEventsAreCappedAndTheOutputSpanBoundsWhatIsWritten) {
    HarmelFixture f;
    std::vector<MidiEvent> in;
    for (std::uint32_t i = 0; i < 1100; ++i) in.push_back(controller(i % 512, 1, static_cast<int>(i % 128)));
    EXPECT_EQ(f.harness.block(in, 512, 2048).size(), Harmel::kMaxEvents);
    EXPECT_EQ(f.harness.block(in, 512, 3).size(), 3u);
}

TEST(Harmel, ResetForgetsVoicesWithoutNoteOffs) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    f.harness.block({noteOn(0, 62)}, 512);
    f.harness.reset();
    // The key has no voices any more, so its note-off passes on as it came.
    const auto out = f.harness.block({noteOff(3, 62)}, 512);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], noteOff(3, 62));
}

TEST(Harmel, ThePartFollowsTheTransportAndRestartsOnASeek) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    set(f.harmel, "part", 2);  // pads: 60 64 67 over beats 0 to 8
    f.harness.transport.playing = 1;
    auto out = f.harness.run({}, 24000 * 8 + 4096, 4096);
    EXPECT_EQ(keyRows(out), (std::vector<KeyRow>{{0, 0, 60},
                                                                     {0, 0, 64},
                                                                     {0, 0, 67},
                                                                     {192000, 1, 60},
                                                                     {192000, 1, 64},
                                                                     {192000, 1, 67}}));
    // A seek into the chord releases at frame 0 and starts the notes sounding there at once.
    f.harness.seek(2.0);
    f.harness.block({}, 512);
    f.harness.seek(4.0);
    out = f.harness.block({}, 512);
    EXPECT_EQ(keyRows(out), (std::vector<KeyRow>{
                             {0, 1, 60}, {0, 1, 64}, {0, 1, 67}, {0, 0, 60}, {0, 0, 64}, {0, 0, 67}}));
    // Stopping releases the part at frame 0.
    f.harness.transport.playing = 0;
    out = f.harness.block({}, 512);
    EXPECT_EQ(keyRows(out), (std::vector<KeyRow>{{0, 1, 60}, {0, 1, 64}, {0, 1, 67}}));
}

// The track may rest while Harmel writes nothing more on its own: not while strummed voices are
// due or its part plays or sounds; a key held down writes nothing until its release arrives.
TEST(Harmel, HoldsNotesOnlyWhileVoicesAreDueOrItsPartPlays) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    EXPECT_FALSE(f.harmel.holdsNotes()) << "fresh";
    set(f.harmel, "mode", 3);
    set(f.harmel, "strum", 80);  // the later voices wait 3840 frames
    f.harness.block({noteOn(0, 60)}, 512);
    EXPECT_TRUE(f.harmel.holdsNotes()) << "voices due";
    f.harness.run({}, 12000, 512);
    EXPECT_FALSE(f.harmel.holdsNotes()) << "every voice started, the key still held";
    f.harness.block({noteOff(0, 60)}, 512);
    EXPECT_FALSE(f.harmel.holdsNotes());

    set(f.harmel, "part", 2);
    f.harness.transport.playing = 1;
    f.harness.block({}, 512);
    EXPECT_TRUE(f.harmel.holdsNotes()) << "its part plays";
    f.harness.transport.playing = 0;
    f.harness.block({}, 512);
    EXPECT_FALSE(f.harmel.holdsNotes()) << "stopped: the part released";
}

TEST(Harmel, TheArpeggioPartStepsEveryHalfBeat) {
    HarmelFixture f;
    f.harmel.message(kCMajor);
    set(f.harmel, "part", 3);
    set(f.harmel, "octave", 1);
    f.harness.transport.playing = 1;
    const auto out = f.harness.run({}, 12000 * 6, 1000);
    const auto ons = ofKind(out, MidiEvent::kNoteOn);
    EXPECT_EQ(keysOf(ons), (std::vector<int>{72, 76, 79, 84, 79, 76}));
    EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{0, 12000, 24000, 36000, 48000, 60000}));
    EXPECT_EQ(framesOf(ofKind(out, MidiEvent::kNoteOff)).front(), 10800u);  // 0.45 beats
}

TEST(HarmelMessages, RepliesBeforeAnyAnalysis) {
    Harmel harmel;
    EXPECT_EQ(harmel.message("chords"), "0;0 0");
    EXPECT_EQ(harmel.message("sources"), "all");
    EXPECT_EQ(harmel.message("conform 0 1 61 100"), "0.000000 1.000000 61 100 120.000");
    EXPECT_EQ(harmel.message("generate roots 0 4"), "");
    EXPECT_EQ(harmel.message("hello"), "");
    EXPECT_EQ(harmel.message(""), "");
}

// Segments of one chord merge, so a triad held for a bar is one chord at every chord rate.
TEST(HarmelMessages, NotesReadsOneChordAtEveryRateAndChordsListsIt) {
    Harmel harmel;
    for (int follow = 0; follow <= 2; ++follow) {
        set(harmel, "follow", follow);
        EXPECT_EQ(harmel.message("notes 4|0 4 60 100;0 4 64 100;0 4 67 100"), "key C major; chords 1") << follow;
    }
    EXPECT_EQ(harmel.message("chords"), "3;0 0;0.000000 4.000000 0 0");
    EXPECT_EQ(harmel.readings(), 3u);
    EXPECT_EQ(harmel.message("notes 4|0 4 57 100;0 4 60 100;0 4 64 100"), "key A minor; chords 1");
    EXPECT_EQ(harmel.message("chords"), "4;9 1;0.000000 4.000000 9 1");
}

TEST(HarmelMessages, BarLengthSetsTheChordRateAndBadNumbersCountAsFour) {
    Harmel harmel;
    set(harmel, "follow", 2);
    const std::string twoBars = "|0 4 60 100;0 4 64 100;0 4 67 100;4 8 65 100;4 8 69 100;4 8 72 100";
    struct Case {
        const char* bar;
        const char* reply;
    };
    for (const Case& c : {Case{"4", "key C major; chords 2"}, Case{"8", "key C major; chords 1"},
                          Case{"-3", "key C major; chords 2"}, Case{"nan", "key C major; chords 2"},
                          Case{"inf", "key C major; chords 2"}, Case{"", "key C major; chords 2"}}) {
        EXPECT_EQ(harmel.message(std::string("notes ") + c.bar + twoBars), c.reply) << c.bar;
    }
    EXPECT_EQ(harmel.message("notes 4"), "key C major; chords 0");  // no "|": no notes
}

// Entries from the outside client that end at infinity or far beyond any song are skipped, so
// the analysis cannot be made to build an endless grid.
TEST(HarmelMessages, UnboundedNoteEntriesAreSkipped) {
    Harmel harmel;
    EXPECT_EQ(harmel.message("notes 4|0 inf 60 100;0 1e12 62 100;nan 1 64 100;-2 1 64 100"), "key C major; chords 0");
    EXPECT_EQ(harmel.message("chords"), "1;0 0");
}

TEST(HarmelMessages, ConformUsesTheCurrentSettings) {
    Harmel harmel;
    harmel.message(kCMajor);
    EXPECT_EQ(harmel.message("conform 0 1 62 100;bad"), "0.000000 1.000000 60 100 120.000");
    set(harmel, "mode", 3);
    set(harmel, "voices", 3);
    set(harmel, "strum", 50);  // 0.1 beats at 120
    EXPECT_EQ(harmel.message("conform 0 1 60 90"),
              "0.000000 1.000000 60 90 120.000;0.100000 1.000000 64 90 120.000;0.200000 1.000000 67 90 120.000");
}

TEST(HarmelMessages, GenerateRepliesWithAPartOrError) {
    Harmel harmel;
    harmel.message(kCMajor);
    EXPECT_EQ(harmel.message("generate roots 1 3"), "1.000000 3.000000 36 100 120.000");
    EXPECT_EQ(harmel.message("generate anything 1 3"), "1.000000 3.000000 36 100 120.000");
    EXPECT_EQ(harmel.message("generate pads 0 2"),
              "0.000000 2.000000 60 80 120.000;0.000000 2.000000 64 80 120.000;0.000000 2.000000 67 80 120.000");
    EXPECT_EQ(harmel.message("generate arpeggio 0 1").substr(0, 34), "0.000000 0.450000 60 90 120.000;0.");
    for (const char* bad : {"generate", "generate roots", "generate roots 4", "generate roots 4 2", "generate roots 2 2",
                            "generate roots nan 4", "generate roots 0 inf", "generate roots -1 4",
                            "generate roots 0 1000001", "generate averyveryverylongword 0 4"})
        EXPECT_EQ(harmel.message(bad), "error") << bad;
}

TEST(HarmelMessages, GenerateRepliesWithAtMost65536Notes) {
    Harmel harmel;
    set(harmel, "follow", 2);
    EXPECT_EQ(harmel.message("notes 40000|0 40000 60 100;0 40000 64 100;0 40000 67 100"), "key C major; chords 1");
    const std::string most = harmel.message("generate arpeggio 0 32768");  // two notes a beat
    EXPECT_EQ(std::count(most.begin(), most.end(), ';'), 65535);
    EXPECT_EQ(harmel.message("generate arpeggio 0 32768.5"), "error");
}

TEST(HarmelMessages, SourcesAreTrimmedAndKeptInTheState) {
    Harmel harmel;
    EXPECT_EQ(harmel.message("sources  track-1 track-2 \n"), "track-1 track-2");
    EXPECT_EQ(harmel.message("sources"), "track-1 track-2");
    EXPECT_EQ(harmel.extraState(), "sources=track-1 track-2");
    const std::string state = harmel.state();
    EXPECT_NE(state.find("\n@extra sources=track-1 track-2\n"), std::string::npos);
    EXPECT_EQ(harmel.message("sources    "), "all");  // blanks only: cleared
    EXPECT_EQ(harmel.extraState(), "");
    // Nothing at all after the space is the same choice: every other track.
    harmel.message("sources a");
    EXPECT_EQ(harmel.message("sources "), "all");
    EXPECT_EQ(harmel.extraState(), "");

    ASSERT_TRUE(harmel.setState(state));
    EXPECT_EQ(harmel.message("sources"), "track-1 track-2");
    EXPECT_TRUE(harmel.setExtraState("sources= a \n"));
    EXPECT_EQ(harmel.message("sources"), "a");
    EXPECT_TRUE(harmel.setExtraState("sources="));
    EXPECT_EQ(harmel.message("sources"), "all");
    harmel.setExtraState("sources=b");
    ASSERT_TRUE(harmel.setState("stock 1\nmode=2\n"));  // no extra line: cleared
    EXPECT_EQ(harmel.message("sources"), "all");
    EXPECT_EQ(harmel.value(0), 2.0);
}

TEST(Harmel, Presets) {
    Harmel harmel;
    ASSERT_EQ(harmel.presets().size(), 11u);
    EXPECT_EQ(harmel.presets()[10].name, "Live Roots");
    ASSERT_TRUE(harmel.loadPreset(4));  // "Sub Roots"
    EXPECT_EQ(harmel.value(0), 2.0);
    EXPECT_EQ(harmel.value(3), -2.0);
    EXPECT_EQ(harmel.display(3, 1.0), "+2");
}

} // namespace
} // namespace quorl::stock
