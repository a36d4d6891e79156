/*
 * Checks edits to tracks and their mixing against a real engine: the track list, mixer values,
 * trims, outputs, sends, sidechains, buses and freezing. An edit goes in with the current revision
 * and is judged by the snapshot state() gives afterwards, or by the error's kind and sentence. The
 * range checks belong to the engine, so odd values are sent through as they are or clamped, and
 * the engine's own refusal is expected back. Where several changes must count as one undoable
 * unit, steps() is read before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::studio::AudioInput;
using quorl::studio::EngineError;
using quorl::studio::NewTrack;
using quorl::studio::TrackInput;
using quorl::studio::TrackKind;
using Kind = EngineError::Kind;

// The tests rely on the fixture's starting project: its track list holds exactly track-1, track-2
// and bus-1, and comp-1 is a device that accepts sidechains. Changing that set shifts the indexes
// and counts used below.
class EngineTrackEdits : public EngineEditFixture {};

TEST_F(EngineTrackEdits, AddTrackCrossesEachKindAsTheEnginesCode) {
    struct Case {
        NewTrack kind;
        TrackKind made;
        TrackInput input;
    };
    // An instrument has no track kind of its own once made. It is a plain track that takes notes
    // and no audio, where an audio track takes the interface and no notes.
    const std::vector<Case> cases{{NewTrack::audio, TrackKind::track, {AudioInput::interface, false}},
                                  {NewTrack::instrument, TrackKind::track, {AudioInput::none, true}},
                                  {NewTrack::bus, TrackKind::bus, {AudioInput::none, false}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "new-" + std::to_string(i);
        const auto added = engine->addTrack(id, "New " + std::to_string(i), cases[i].kind, revision());
        ASSERT_TRUE(added.ok()) << added.error().message;
        const auto now = state();
        // The edit's result is the new revision, and the snapshot read next must carry the same
        // one.
        EXPECT_EQ(now.revision, added.value());
        const auto* track = now.track(id);
        // Has to stop the test, since the lines below dereference the pointer.
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->name, "New " + std::to_string(i));
        EXPECT_EQ(track->kind, cases[i].made) << i;
        EXPECT_EQ(track->input, cases[i].input) << i;
    }
}

TEST_F(EngineTrackEdits, RemoveTracksTakesEveryTrackInOneStepAndRefusesNone) {
    const std::size_t before = steps();
    // These three are the entire list, which is why it must be empty afterwards, and removing them
    // together adds one step, not three.
    const auto removed = engine->removeTracks({"track-1", "track-2", "bus-1"}, revision());
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_TRUE(state().tracks.notes().empty());
    EXPECT_EQ(steps(), before + 1);

    // An empty list is refused, not treated as an edit that changes nothing.
    const auto none = engine->removeTracks({}, revision());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), (EngineError{Kind::invalid, "Project, tracks, and idempotency key are required"}));
}

TEST_F(EngineTrackEdits, RenameMoveAndDuplicateReachTheTrackList) {
    // The escaped bytes lie outside ASCII and must come back exactly as sent.
    ASSERT_TRUE(engine->renameTrack("track-1", "Lead \xE2\x99\xAA", revision()).ok());
    EXPECT_EQ(state().track("track-1")->name, "Lead \xE2\x99\xAA");

    // A bus may stand above the tracks; the list doesn't keep the two kinds apart.
    ASSERT_TRUE(engine->moveTrack("bus-1", 0, revision()).ok());
    EXPECT_EQ(state().tracks.notes().front().id, "bus-1");

    const auto copied = engine->duplicateTrack("track-1", "track-3", "Lead copy", revision());
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    const auto now = state();
    ASSERT_NE(now.track("track-3"), nullptr);
    EXPECT_EQ(now.track("track-3")->name, "Lead copy");
    // Compared by position relative to the original, so with track-1 at index 1 the copy has to be
    // at 2. value() would throw if either track were absent.
    EXPECT_EQ(now.trackIndex("track-3").value(), now.trackIndex("track-1").value() + 1) << "the copy goes below the original";
}

TEST_F(EngineTrackEdits, MoveTrackPassesIndexesOutsideTheListForTheEngineToRefuse) {
    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end. The
    // smallest 64-bit value has only zeros in its low 32 bits: cut down to 32 bits it would become
    // 0, a valid place, and the move would wrongly succeed.
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{3}, std::numeric_limits<std::int64_t>::min()}) {
        const auto moved = engine->moveTrack("track-1", index, revision());
        ASSERT_FALSE(moved.ok()) << index;
        EXPECT_EQ(moved.error(), (EngineError{Kind::invalid, "Track index is outside the track list"})) << index;
    }
    EXPECT_TRUE(engine->moveTrack("track-1", 2, revision()).ok()) << "the last place is inside the list";
    EXPECT_EQ(state().tracks.notes().back().id, "track-1");
}

TEST_F(EngineTrackEdits, MixerValuesCrossUnchangedAndTheEngineJudgesTheirRange) {
    const std::string gainRule = "Track gain must be finite and between -144 and +24 dB";
    const std::string panRule = "Track pan must be finite and between -1 and +1";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct GainCase {
        double gain;
        bool accepted;
    };
    // Both ends of the range are accepted, and 24.0001 shows that a value just past the end is
    // neither rounded nor clamped back into it.
    for (const auto& [gain, accepted] : std::vector<GainCase>{
             {-144.0, true}, {24.0, true}, {-6.5, true}, {24.0001, false}, {-144.5, false}, {30.0, false}}) {
        const auto set = engine->setGain("track-1", gain, revision());
        ASSERT_EQ(set.ok(), accepted) << gain;
        if (accepted)
            EXPECT_EQ(state().track("track-1")->gainDB, gain);
        else
            EXPECT_EQ(set.error(), (EngineError{Kind::invalid, gainRule})) << gain;
    }
    // NaN is neither below -144 nor above 24, so a check made of those two comparisons alone would
    // let it through. It needs the "finite" half of the rule.
    for (const double gain : {nan, inf, -inf}) {
        const auto set = engine->setGain("track-1", gain, revision());
        ASSERT_FALSE(set.ok()) << gain;
        EXPECT_EQ(set.error().kind, Kind::invalid) << gain;
    }

    // Reuses GainCase for its pair of number and verdict; the number is a pan here.
    for (const auto& [pan, accepted] : std::vector<GainCase>{{-1.0, true}, {1.0, true}, {1.01, false}}) {
        const auto set = engine->setPan("track-2", pan, revision());
        ASSERT_EQ(set.ok(), accepted) << pan;
        if (accepted)
            EXPECT_EQ(state().track("track-2")->pan, pan);
        else
            EXPECT_EQ(set.error(), (EngineError{Kind::invalid, panRule}));
    }
    EXPECT_FALSE(engine->setPan("track-2", nan, revision()).ok());

    ASSERT_TRUE(engine->setMasterGain(-3.0, revision()).ok());
    EXPECT_EQ(state().masterGainDB, -3.0);

    // Switching on comes first, because a flag that reads false might never have been touched.
    for (const bool on : {true, false}) {
        ASSERT_TRUE(engine->setMute("track-1", on, revision()).ok());
        ASSERT_TRUE(engine->setSolo("track-2", on, revision()).ok());
        const auto now = state();
        EXPECT_EQ(now.track("track-1")->muted, on);
        EXPECT_EQ(now.track("track-2")->soloed, on);
    }

    // 0 dB is a valid gain, so the unknown track is the sole reason for this refusal.
    const auto missing = engine->setGain("no-track", 0.0, revision());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), (EngineError{Kind::invalid, "Track does not exist"}));
}

TEST_F(EngineTrackEdits, EachTrimGetsItsOwnDeviceId) {
    ASSERT_TRUE(engine->addTrim("track-1", revision()).ok());
    ASSERT_TRUE(engine->addTrim("track-1", revision()).ok());
    const auto trims = state().devicesOn("track-1");
    // Stops the test on a wrong count, as trims[1] is read below.
    ASSERT_EQ(trims.size(), 2u);
    for (const auto& trim : trims) {
        EXPECT_EQ(trim.name, "Trim");
        // Searching backwards from position 0 can match at the very start or nowhere, so this is a
        // test for the prefix.
        EXPECT_EQ(trim.id.rfind("processor-", 0), 0u) << trim.id;
        // 36 characters is the length of a UUID in its usual text form with hyphens, which makes
        // the id 10 + 36 = 46 characters long.
        EXPECT_EQ(trim.id.size(), std::string("processor-").size() + 36) << trim.id;
        // The gain parameter's own id, which a trim edit names.
        EXPECT_EQ(trim.parameterID.rfind("parameter-", 0), 0u) << trim.parameterID;
    }
    EXPECT_NE(trims[0].id, trims[1].id);
    EXPECT_NE(trims[0].parameterID, trims[1].parameterID);
}

TEST_F(EngineTrackEdits, AFullProjectRefusesEveryEditThatAddsATrack) {
    // 64 tracks and buses in all.
    for (int i = 0; i < 61; ++i) {
        // The fixture's 3 entries and these 61 make 64. The revision is asked anew on each pass,
        // as the track before has moved it on.
        const auto added = engine->addTrack("extra-" + std::to_string(i), "Extra", NewTrack::audio, revision());
        ASSERT_TRUE(added.ok()) << i << ": " << added.error().message;
    }
    // Adding, duplicating and making a bus must all run into the same limit with the same
    // sentence. Buses count towards it like tracks.
    const EngineError full{Kind::invalid, "Quorl plays up to 64 tracks and buses in a project"};
    const auto added = engine->addTrack("one-more", "One more", NewTrack::bus, revision());
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), full);
    const auto copied = engine->duplicateTrack("track-1", "copy", "Copy", revision());
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), full);
    const auto bus = engine->createBus("bus-2", "Group", {"track-1"}, revision());
    ASSERT_FALSE(bus.ok());
    EXPECT_EQ(bus.error(), full);
}

// ---------------------------------------------------------------- routing

TEST_F(EngineTrackEdits, OutputsGoToABusOrWithNoneToTheMaster) {
    ASSERT_TRUE(engine->setOutput("track-1", std::string("bus-1"), revision()).ok());
    EXPECT_EQ(state().track("track-1")->output, "bus-1");
    // No value at all stands for the master.
    ASSERT_TRUE(engine->setOutput("track-1", std::nullopt, revision()).ok());
    EXPECT_EQ(state().track("track-1")->output, std::nullopt);

    // An empty string is still a value and so differs from nullopt. It must be refused and not
    // quietly route the track to the master.
    const auto empty = engine->setOutput("track-1", std::string(), revision());
    ASSERT_FALSE(empty.ok()) << "an empty bus id is no master";
    EXPECT_EQ(empty.error(), (EngineError{Kind::invalid, "Track and key are required"}));
}

TEST_F(EngineTrackEdits, TrackInputsCrossAsTheirCodeAndFlag) {
    // Covers the three audio inputs with notes off and on, six pairs, so neither half may
    // overwrite the other.
    for (const AudioInput audio : {AudioInput::none, AudioInput::interface, AudioInput::routed})
        for (const bool notes : {false, true}) {
            const TrackInput input{audio, notes};
            ASSERT_TRUE(engine->setTrackInput("track-1", input, revision()).ok());
            EXPECT_EQ(state().track("track-1")->input, input);
        }
}

TEST_F(EngineTrackEdits, SendsAreMadeChangedAndRemoved) {
    using quorl::studio::Send;
    // A send is made or changed by the same call, depending on whether its id already exists.
    ASSERT_TRUE(engine->setSend({"send-2", "track-1", "bus-1", -3.0, true}, revision()).ok());
    ASSERT_TRUE(engine->setSend({"send-1", "track-2", "bus-1", -12.0, true}, revision()).ok());
    // Sends are listed by id: send-2 was made first but comes second.
    EXPECT_EQ(state().sends.notes(), (std::vector<Send>{{"send-1", "track-2", "bus-1", -12.0, true},
                                                        {"send-2", "track-1", "bus-1", -3.0, true}}));
    const auto loud = engine->setSend({"send-2", "track-1", "bus-1", 30.0, false}, revision());
    ASSERT_FALSE(loud.ok());
    EXPECT_EQ(loud.error(), (EngineError{Kind::invalid, "Send level must be finite and between -144 and +24 dB"}));

    ASSERT_TRUE(engine->removeSend("send-1", revision()).ok());
    EXPECT_EQ(state().sends.notes().size(), 1u);
    // Removing a send that is already gone is an error, whereas clearing an automation lane that
    // doesn't exist succeeds.
    const auto gone = engine->removeSend("send-1", revision());
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "Send does not exist");
}

TEST_F(EngineTrackEdits, SidechainInputsAreClampedToAByteAndReplaceTheDevicesSources) {
    using quorl::studio::KeySource;
    // Takes a fresh snapshot on each call, so it shows the effect of the latest edit. A device
    // that isn't found also gives an empty list. Both returns need the same type for the lambda's
    // return type to be deduced.
    const auto sources = [&] {
        const auto now = state();
        for (const auto& device : now.processors.notes())
            if (device.id == "comp-1")
                return device.sidechains;
        return std::vector<KeySource>{};
    };
    // -3 is raised to 0, the lowest input, while 2 is left alone.
    ASSERT_TRUE(engine->setSidechains("comp-1", {{"track-1", -3}, {"track-2", 2}}, revision()).ok());
    EXPECT_EQ(sources(), (std::vector<KeySource>{{"track-1", 0}, {"track-2", 2}}));

    // 259 would wrap to a valid 3; clamped to 255 it is refused like 7.
    for (const int input : {7, 259, 300}) {
        const auto set = engine->setSidechains("comp-1", {{"track-1", input}}, revision());
        ASSERT_FALSE(set.ok()) << input;
        EXPECT_EQ(set.error().kind, Kind::invalid) << input;
    }
    // The three refused edits must leave the earlier sources standing.
    EXPECT_EQ(sources(), (std::vector<KeySource>{{"track-1", 0}, {"track-2", 2}}));

    // The list given replaces the old one, so an empty list removes the sources.
    ASSERT_TRUE(engine->setSidechains("comp-1", {}, revision()).ok());
    EXPECT_TRUE(sources().empty());
    const auto nameless = engine->setSidechains("comp-1", {{"", 0}}, revision());
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error(), (EngineError{Kind::invalid, "Every source needs an ID"}));
}

TEST_F(EngineTrackEdits, ANewBusTakesItsRoutedTracksInTheSameStep) {
    const std::size_t before = steps();
    // Making the bus and rerouting two tracks is a single edit, so undoing it can't leave tracks
    // pointing at a bus that is gone.
    ASSERT_TRUE(engine->createBus("bus-2", "Group", {"track-1", "track-2"}, revision()).ok());
    EXPECT_EQ(steps(), before + 1);
    auto now = state();
    ASSERT_NE(now.track("bus-2"), nullptr);
    EXPECT_EQ(now.track("bus-2")->kind, TrackKind::bus);
    EXPECT_EQ(now.track("bus-2")->name, "Group");
    EXPECT_EQ(now.track("track-1")->output, "bus-2");
    EXPECT_EQ(now.track("track-2")->output, "bus-2");

    // Unlike removeTracks, this accepts an empty list: a bus may begin with nothing routed to it.
    ASSERT_TRUE(engine->createBus("bus-3", "Empty", {}, revision()).ok());
    EXPECT_NE(state().track("bus-3"), nullptr);
    // An unknown track is notFound here, while setGain reports it as invalid. Callers that branch
    // on the kind have to expect both.
    const auto unknown = engine->createBus("bus-4", "Lost", {"track-9"}, revision());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (EngineError{Kind::notFound, "Track does not exist"}));
}

TEST_F(EngineTrackEdits, OutputChannelsNeedAnInstrumentWithExtraOutputs) {
    // Without a live plug-in no device has extra outputs to give channels to.
    for (const char* device : {"comp-1", "no-device"}) {
        const auto made = engine->createOutputChannels(device, "Drums", revision());
        ASSERT_FALSE(made.ok()) << device;
        EXPECT_EQ(made.error(), (EngineError{Kind::invalid, "That instrument has no extra outputs"})) << device;
    }
    // comp-1 would be refused in any case; the missing name is reported ahead of the missing
    // outputs.
    const auto nameless = engine->createOutputChannels("comp-1", "", revision());
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error(), (EngineError{Kind::invalid, "Instrument, name, and key are required"}));
}

// ---------------------------------------------------------------- freezing

TEST_F(EngineTrackEdits, FreezeAndUnfreezeAreTwoStepsTheSnapshotShows) {
    // The length in frames comes back below as the frozen source's frameCount, which ties that
    // source to this render.
    const auto render = writeTone("render.wav", 9600);
    const std::size_t before = steps();
    const auto frozen = engine->freezeTrack("track-1", render, revision());
    ASSERT_TRUE(frozen.ok()) << frozen.error().message;
    auto now = state();
    EXPECT_EQ(now.revision, frozen.value());
    ASSERT_TRUE(now.track("track-1")->frozenSource.has_value());
    // The track holds just a reference to its frozen audio; the source itself is looked up in the
    // same snapshot.
    const auto* source = now.source(*now.track("track-1")->frozenSource);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->frameCount, 9600);

    const auto thawed = engine->unfreezeTrack("track-1", revision());
    ASSERT_TRUE(thawed.ok()) << thawed.error().message;
    EXPECT_EQ(state().track("track-1")->frozenSource, std::nullopt);
    // Unfreezing is recorded as a step of its own and doesn't take back the freeze's step, hence
    // two.
    EXPECT_EQ(steps(), before + 2);
}

TEST_F(EngineTrackEdits, FreezeRefusalsArriveWithTheEnginesSentence) {
    // A real render, so that the cases which use it are refused for their track and not for the
    // audio.
    const auto render = writeTone("render.wav", 4800);
    struct Case {
        std::string track;
        std::filesystem::path render;
        std::string message;
    };
    for (const auto& [track, path, message] :
         std::vector<Case>{{"track-1", std::filesystem::path(), "Project, track, render, and key are required"},
                           {"", render, "Project, track, render, and key are required"},
                           {"bus-1", render, "Buses can't be frozen"}}) {
        const auto frozen = engine->freezeTrack(track, path, revision());
        ASSERT_FALSE(frozen.ok()) << message;
        EXPECT_EQ(frozen.error(), (EngineError{Kind::invalid, message}));
    }
    // Also shows that the refused freeze of track-1 above left no trace, since the track still
    // counts as not frozen.
    const auto thawed = engine->unfreezeTrack("track-1", revision());
    ASSERT_FALSE(thawed.ok());
    EXPECT_EQ(thawed.error(), (EngineError{Kind::invalid, "The track isn't frozen"}));
}

} // namespace
