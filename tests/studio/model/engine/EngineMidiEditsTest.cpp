/*
 * Drives the engine's MIDI edits (making and moving clips, storing recordings, replacing
 * controller lanes, writing notes) and checks what each leaves in the project. A test sends an
 * edit with a revision() taken at that very call, since an earlier edit may have moved it on, then
 * reads a new state() and looks clips, sources and notes up in it. Accepted edits are compared
 * after clamping, so the expected values often differ from those sent. Refused edits are compared
 * by both error kind and exact message, which makes the wording part of the contract.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::ControllerPoint;
using quorl::studio::EngineError;
using quorl::studio::MidiNote;
using quorl::studio::NoteWrite;
using quorl::studio::PitchPoint;
using Kind = EngineError::Kind;

class EngineMidiEdits : public EngineEditFixture {
protected:
    // Gives nullptr both for an unknown source and for an unknown note within a known one. The
    // pointer leads into `now`, so callers keep the state in a local variable and look the note up
    // again after assigning a new state to it.
    const MidiNote* note(const quorl::studio::ProjectState& now, const std::string& source, const std::string& id) {
        const auto* found = now.midiSource(source);
        if (found == nullptr)
            return nullptr;
        for (const auto& each : found->notes.notes())
            if (each.id == id)
                return &each;
        return nullptr;
    }
};

TEST_F(EngineMidiEdits, CreateAndUpdateAnEmptyClip) {
    // A start before zero is accepted and stored as 0, while the length of 1920 stays whole: it
    // isn't shortened by the 960 ticks cut off in front.
    ASSERT_TRUE(engine->createMidiClip("track-2", "clip-new", "source-new", -960, 1920, revision()).ok());
    auto now = state();
    const auto* clip = now.midiClip("clip-new");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->sourceID, "source-new");
    EXPECT_EQ(clip->startTicks, 0);
    EXPECT_EQ(clip->lengthTicks, 1920);
    ASSERT_NE(now.midiSource("source-new"), nullptr);

    // After the track come start, offset and length, in that order; three different numbers make a
    // swapped pair show up.
    ASSERT_TRUE(engine->updateMidiClip("clip-new", "track-1", 960, 240, 480, revision()).ok());
    now = state();
    // The earlier pointer belonged to the state just replaced, so the clip has to be looked up
    // again.
    clip = now.midiClip("clip-new");
    EXPECT_EQ(clip->trackID, "track-1");
    EXPECT_EQ(clip->startTicks, 960);
    EXPECT_EQ(clip->offsetTicks, 240);
    EXPECT_EQ(clip->lengthTicks, 480);

    // A negative length isn't pulled up to a usable one, as a negative start is: -1 gets the same
    // refusal as 0, from both create and update.
    for (const std::int64_t length : {std::int64_t{0}, std::int64_t{-1}}) {
        const auto made = engine->createMidiClip("track-2", "clip-x", "source-x", 0, length, revision());
        ASSERT_FALSE(made.ok()) << length;
        EXPECT_EQ(made.error(),
                  (EngineError{Kind::invalid, "Track, clip, source, a nonzero length, and key are required"}));
        const auto updated = engine->updateMidiClip("clip-new", "track-1", 0, 0, length, revision());
        ASSERT_FALSE(updated.ok()) << length;
        EXPECT_EQ(updated.error(), (EngineError{Kind::invalid, "Clip, track, a nonzero length, and key are required"}));
    }
    // The length is valid here, so the answer comes from the clip lookup and is notFound, not
    // invalid.
    const auto unknown = engine->updateMidiClip("clip-9", "track-1", 0, 0, 480, revision());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::notFound, "MIDI clip does not exist"}));
}

// Values past a field are clamped, not wrapped: where the wrapped value would be one the engine
// takes (pitch 300 as 44, controller 65664 as 128, value 70000 as 4464), the clamped one is
// refused.
TEST_F(EngineMidiEdits, ARecordedClipCarriesClampedNotesAndLanes) {
    // Fields are ID, pitch, velocity, start, length, bend. For n-low, pitch -4 and start -10 rise
    // to 0 and length 0 becomes 1, the shortest stored; n-top sits on the upper limits and must
    // come through unchanged.
    const std::vector<NoteWrite> notes{
        {"n-low", -4, 100, -10, 0, std::vector<PitchPoint>{{0, 1.0, 0.0}}}, // bends are not sent
        {"n-top", 127, 127, 960, 240, std::nullopt},
    };
    // Lane numbers are clamped as well: -5 lands on controller 0, which no other key here uses, so
    // lanes don't collide. Point times and values below zero become 0, and the third number of a
    // point is kept.
    const std::map<int, std::vector<ControllerPoint>> lanes{
        {74, {{-5, 127, 0.5}}}, {1, {{0, -3, 0.0}, {480, 64, 0.0}}}, {64, {}}, {-5, {{0, 1, 0.0}}}};
    const auto made = engine->createMidiClip("track-2", "clip-rec", "source-rec", 0, 3840, notes, lanes, revision());
    ASSERT_TRUE(made.ok()) << made.error().message;
    const auto now = state();
    ASSERT_NE(now.midiClip("clip-rec"), nullptr);
    const auto* low = note(now, "source-rec", "n-low");
    const auto* top = note(now, "source-rec", "n-top");
    ASSERT_TRUE(low && top);
    EXPECT_EQ((std::vector<std::int64_t>{low->pitch, low->velocity, low->start, low->length}),
              (std::vector<std::int64_t>{0, 100, 0, 1}));
    EXPECT_TRUE(low->bend.empty());
    EXPECT_EQ((std::vector<std::int64_t>{top->pitch, top->velocity, top->start, top->length}),
              (std::vector<std::int64_t>{127, 127, 960, 240}));

    const auto& controllers = now.midiSource("source-rec")->controllers;
    EXPECT_EQ(controllers.at(74), (std::vector<ControllerPoint>{{0, 127, 0.5}}));
    EXPECT_EQ(controllers.at(1), (std::vector<ControllerPoint>{{0, 0, 0.0}, {480, 64, 0.0}}));
    EXPECT_EQ(controllers.at(0), (std::vector<ControllerPoint>{{0, 1, 0.0}}));
    EXPECT_TRUE(!controllers.contains(64) || controllers.at(64).empty()) << "an empty lane crosses with no points";

    // A recording gets this one message whatever the cause, whereas setMidiController and
    // writeNotes name the offending field.
    const EngineError refused{Kind::invalid, "The recording could not be added"};
    struct Case {
        std::string name;
        std::vector<NoteWrite> notes;
        std::map<int, std::vector<ControllerPoint>> lanes;
    };
    // Each row breaks one field only. Wrapping would hide the fault: 300 - 256 = 44 suits pitch
    // and velocity alike, 65664 - 65536 = 128, and 70000 - 65536 = 4464.
    for (const auto& [name, writes, curves] : std::vector<Case>{
             {"pitch300", {{"n", 300, 100, 0, 240, std::nullopt}}, {}},
             {"velocity300", {{"n", 60, 300, 0, 240, std::nullopt}}, {}},
             {"controller65664", {}, {{65664, {{0, 1, 0.0}}}}},
             {"bend70000", {}, {{128, {{0, 70000, 0.0}}}}},
         }) {
        // IDs built from the case name keep the rows apart, so a refusal can't come from a clip ID
        // used by another row.
        const auto again = engine->createMidiClip("track-2", "clip-" + name, "source-" + name, 0, 960, writes, curves,
                                                  revision());
        ASSERT_FALSE(again.ok()) << name;
        EXPECT_EQ(again.error(), refused) << name;
    }
}

TEST_F(EngineMidiEdits, ARecordedClipWithNothingInItIsStillMade) {
    // Empty notes and lanes are a valid recording, unlike an empty writeNotes call, which is
    // refused.
    const auto made = engine->createMidiClip("track-2", "clip-rec", "source-rec", 0, 960, {}, {}, revision());
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_NE(state().midiClip("clip-rec"), nullptr);
}

TEST_F(EngineMidiEdits, AControllerLaneIsReplacedWithClampedNumberAndValues) {
    // Both the time -1 and the value -100 of the first point become 0; the negative third number,
    // -0.5, stays as it is.
    ASSERT_TRUE(engine->setMidiController("midi-source-1", 7, {{-1, -100, 0.0}, {960, 127, -0.5}}, revision()).ok());
    ASSERT_TRUE(engine->setMidiController("midi-source-1", -1, {{0, 4, 0.0}}, revision()).ok());
    const auto now = state();
    const auto& controllers = now.midiSource("midi-source-1")->controllers;
    EXPECT_EQ(controllers.at(7), (std::vector<ControllerPoint>{{0, 0, 0.0}, {960, 127, -0.5}}));
    EXPECT_EQ(controllers.at(0), (std::vector<ControllerPoint>{{0, 4, 0.0}}));

    struct Case {
        int controller;
        std::vector<ControllerPoint> points;
        std::string source;
        EngineError error;
    };
    // Clamping rescues only the low side: controller -1 was stored as 0 above, but numbers too
    // high are refused. Number 128 passes the controller check, so its row reaches the value
    // check.
    for (const auto& [controller, points, source, error] : std::vector<Case>{
             {65664, {{0, 1, 0.0}}, "midi-source-1", {Kind::invalid, "That isn't a MIDI controller"}},
             {70000, {{0, 1, 0.0}}, "midi-source-1", {Kind::invalid, "That isn't a MIDI controller"}},
             {128, {{0, 70000, 0.0}}, "midi-source-1", {Kind::invalid, "A controller value is out of range"}},
             {7, {}, "", {Kind::invalid, "Source, points and key are required"}},
         }) {
        const auto refused = engine->setMidiController(source, controller, points, revision());
        ASSERT_FALSE(refused.ok()) << controller;
        EXPECT_EQ(refused.error(), error) << controller;
    }
}

TEST_F(EngineMidiEdits, WritingNotesKeepsReplacesOrRemovesEachSlide) {
    // The optional bend has three meanings: nullopt leaves the stored bend alone, a list replaces
    // it, an empty list clears it. An ID not yet in the source adds a note.
    const std::vector<NoteWrite> upserts{
        {"note-1", 65, 90, 0, 480, std::nullopt},                                    // keeps its bend
        {"note-2", 67, 90, 960, 480, std::vector<PitchPoint>{{-30, -1.0, 0.0}, {120, 1.0, 0.5}}},
        {"note-3", -4, 100, -480, 0, std::vector<PitchPoint>{}},                     // new, no slide
    };
    // Three notes are written by one call, which must count as a single step.
    const std::size_t before = steps();
    const auto written = engine->writeNotes("midi-source-1", upserts, {}, revision());
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(steps(), before + 1);
    auto now = state();
    // This bend was in the fixture's project beforehand; only the pitch was meant to change.
    EXPECT_EQ(note(now, "midi-source-1", "note-1")->bend, (std::vector<PitchPoint>{{0, 0.0, 0.0}, {240, 2.0, 0.0}}));
    EXPECT_EQ(note(now, "midi-source-1", "note-1")->pitch, 65);
    EXPECT_EQ(note(now, "midi-source-1", "note-2")->bend, (std::vector<PitchPoint>{{0, -1.0, 0.0}, {120, 1.0, 0.5}}));
    const auto* added = note(now, "midi-source-1", "note-3");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ((std::vector<std::int64_t>{added->pitch, added->velocity, added->start, added->length}),
              (std::vector<std::int64_t>{0, 100, 0, 1}));

    // An empty bend list removes a slide; a removal takes the note out in the same step.
    ASSERT_TRUE(engine->writeNotes("midi-source-1", {{"note-1", 65, 90, 0, 480, std::vector<PitchPoint>{}}},
                                   {"note-2"}, revision())
                    .ok());
    now = state();
    EXPECT_TRUE(note(now, "midi-source-1", "note-1")->bend.empty());
    EXPECT_EQ(note(now, "midi-source-1", "note-2"), nullptr);

    struct Refusal {
        std::string source;
        std::vector<NoteWrite> upserts;
        std::vector<std::string> removals;
        EngineError error;
    };
    // Clamping can itself lead to a refusal: velocity -4 becomes 0, below the minimum of 1, while
    // pitch -4 becomes 0 and is allowed, as note-3 showed.
    for (const auto& [source, writes, removals, error] : std::vector<Refusal>{
             {"midi-source-1", {}, {}, {Kind::invalid, "Source, note changes, and key are required"}},
             {"midi-source-9", {{"n", 60, 90, 0, 480, std::nullopt}}, {}, {Kind::notFound, "MIDI source does not exist"}},
             {"midi-source-1", {{"", 60, 90, 0, 480, std::nullopt}}, {}, {Kind::invalid, "Every note needs an ID"}},
             {"midi-source-1", {}, {""}, {Kind::invalid, "Every removed note needs an ID"}},
             // Clamped to 255, not wrapped to a playable 44.
             {"midi-source-1", {{"n", 300, 100, 0, 480, std::nullopt}}, {},
              {Kind::invalid, "MIDI note pitch must be between 0 and 127"}},
             {"midi-source-1", {{"n", 60, 300, 0, 480, std::nullopt}}, {},
              {Kind::invalid, "MIDI note velocity must be between 1 and 127"}},
             {"midi-source-1", {{"n", 60, -4, 0, 480, std::nullopt}}, {},
              {Kind::invalid, "MIDI note velocity must be between 1 and 127"}},
         }) {
        const auto refused = engine->writeNotes(source, writes, removals, revision());
        ASSERT_FALSE(refused.ok()) << error.message;
        EXPECT_EQ(refused.error(), error);
    }
}

} // namespace
