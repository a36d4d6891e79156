/*
 * Drives the track and mixer calls of the public header and checks three places they reach: the
 * project's state, the bridge that maps track IDs to runtime targets, and the graphs or previews
 * sent to the engine. Commits take a base revision and an idempotency key and move the revision on
 * by one; previews take neither and change only what plays. Refusals come in two layers, argument
 * checks that answer revision 0 and the project's own judgement, and the tests tell them apart by
 * message and revision. Most tests run on a scripted device that drains nothing by itself, one on
 * a clocked null device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/platform/NullAudioDevice.h"
#include "tests/core/interface/EngineHandle.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using quorl::foundation::EntityId;
using quorl::testing::kInf;
using quorl::testing::kNaN;

// Adds a way to look at a track as the project stores it, so that the tests compare committed
// state and not the answers of the calls.
class TrackCalls : public EngineHandle {
protected:
    // Takes a fresh snapshot on each call and returns a pointer into the state member, or nullptr
    // for an unknown ID. The next call replaces that state, so a pointer from an earlier call must
    // not be used after it.
    const quorl::domain::Track* track(const char* id) {
        state = project->service.snapshot(project->principal).snapshot.state;
        for (const auto& t : state.tracks)
            if (t.id.value() == id) return &t;
        return nullptr;
    }
    // Left filled by the last track() call, so a test can also read the track order or the master
    // gain from the same snapshot.
    quorl::domain::ProjectState state;
};

// Every argument check answers status 1, revision 0 and the call's own message, and
// changes nothing.
struct ArgumentCase {
    // Becomes part of the test's name through the generator at the end of the suite, so it may
    // hold only letters, digits and underscores and must be unique.
    const char* name;
    // Gets the project as an argument because the table is built before any fixture exists. The
    // null-project case ignores it.
    std::function<quorl_status(quorl_project*, quorl_result*)> call;
    const char* message;
};

class TrackCallArguments : public EngineHandle, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(TrackCallArguments, RefusedBeforeAnythingHappens) {
    // Brings the project to revision 1 and creates "a", which matches the base revision and track
    // that the cases spell out. What is left to refuse is the one bad argument.
    addTrack("a");
    const std::uint64_t before = revision();
    EXPECT_EQ(GetParam().call(project.get(), &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(result.revision, 0u);
    EXPECT_STREQ(result.message, GetParam().message);
    EXPECT_EQ(revision(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, TrackCallArguments,
    ::testing::Values(
        ArgumentCase{"AddKind0", [](quorl_project* p, quorl_result* r) { return quorl_project_add_track_of_kind(p, 1, "n", "N", 0, "k", r); },
                     "Project, ID, name, kind, and idempotency key are required"},
        ArgumentCase{"AddKind4", [](quorl_project* p, quorl_result* r) { return quorl_project_add_track_of_kind(p, 1, "n", "N", 4, "k", r); },
                     "Project, ID, name, kind, and idempotency key are required"},
        ArgumentCase{"AddEmptyName", [](quorl_project* p, quorl_result* r) { return quorl_project_add_track_of_kind(p, 1, "n", "", 1, "k", r); },
                     "Project, ID, name, kind, and idempotency key are required"},
        ArgumentCase{"AddNullProject", [](quorl_project*, quorl_result* r) { return quorl_project_add_track_of_kind(nullptr, 1, "n", "N", 1, "k", r); },
                     "Project, ID, name, kind, and idempotency key are required"},
        ArgumentCase{"RemoveCount0", [](quorl_project* p, quorl_result* r) { const char* ids[] = {"a"}; return quorl_project_remove_tracks(p, 1, ids, 0, "k", r); },
                     "Project, tracks, and idempotency key are required"},
        ArgumentCase{"GainNaN", [](quorl_project* p, quorl_result* r) { return quorl_project_set_track_gain(p, 1, "a", kNaN, "k", r); },
                     "Valid project, track, gain, and idempotency key are required"},
        ArgumentCase{"GainInfinite", [](quorl_project* p, quorl_result* r) { return quorl_project_set_track_gain(p, 1, "a", kInf, "k", r); },
                     "Valid project, track, gain, and idempotency key are required"},
        ArgumentCase{"MasterNaN", [](quorl_project* p, quorl_result* r) { return quorl_project_set_master_gain(p, 1, kNaN, "k", r); },
                     "Valid project, gain, and idempotency key are required"},
        ArgumentCase{"Mute2", [](quorl_project* p, quorl_result* r) { return quorl_project_set_track_mute(p, 1, "a", 2, "k", r); },
                     "Valid project, track, mute value, and idempotency key are required"},
        ArgumentCase{"PanNoKey", [](quorl_project* p, quorl_result* r) { return quorl_project_set_track_pan(p, 1, "a", 0.5, "", r); },
                     "Valid project, track, pan, and key are required"},
        ArgumentCase{"Solo2", [](quorl_project* p, quorl_result* r) { return quorl_project_set_track_solo(p, 1, "a", 2, "k", r); },
                     "Valid project, track, solo value, and key are required"},
        ArgumentCase{"RenameNullName", [](quorl_project* p, quorl_result* r) { return quorl_project_rename_track(p, 1, "a", nullptr, "k", r); },
                     "Project, track, name, and key are required"},
        ArgumentCase{"MoveEmptyTrack", [](quorl_project* p, quorl_result* r) { return quorl_project_move_track(p, 1, "", 0, "k", r); },
                     "Project, track, and key are required"},
        ArgumentCase{"PreviewGainBelowRange", [](quorl_project* p, quorl_result* r) { return quorl_project_preview_track_gain(p, "a", -144.01, r); },
                     "Valid project, track, and gain are required"},
        ArgumentCase{"PreviewGainAboveRange", [](quorl_project* p, quorl_result* r) { return quorl_project_preview_track_gain(p, "a", 24.01, r); },
                     "Valid project, track, and gain are required"},
        ArgumentCase{"PreviewPanBeyondRange", [](quorl_project* p, quorl_result* r) { return quorl_project_preview_track_pan(p, "a", 1.5, r); },
                     "Valid project, track, and pan are required"},
        ArgumentCase{"PreviewMasterNaN", [](quorl_project* p, quorl_result* r) { return quorl_project_preview_master_gain(p, kNaN, r); },
                     "Valid project and gain are required"}),
    [](const auto& info) { return std::string(info.param.name); });

// Kind 1 gives a track with an audio input, kind 2 one that takes notes and has no audio input,
// kind 3 a bus. Runtime targets are numbered from 1 in the order of adding, whatever the kind.
TEST_F(TrackCalls, KindsMapToInputsAndBuses) {
    addTrack("audio", 1);
    addTrack("keys", 2);
    addTrack("bus", 3);
    EXPECT_EQ(track("audio")->audioInput, 1);
    EXPECT_FALSE(track("audio")->notesInput);
    EXPECT_EQ(track("keys")->audioInput, 0);
    EXPECT_TRUE(track("keys")->notesInput);
    EXPECT_EQ(track("bus")->kind, quorl::domain::kTrackKindBus);
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("audio")), 1u);
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("bus")), 3u);
}

TEST_F(TrackCalls, AFailedAddKeepsAnEarlierTargetAndLeavesNoNewOne) {
    addTrack("a");
    // The target is registered before the project has judged the add, so a refusal has to undo
    // only what this call registered. "a" already had target 1 and must keep it, or the existing
    // track would lose its link to the engine.
    EXPECT_EQ(quorl_project_add_track_of_kind(project.get(), revision(), "a", "Again", 1, "again", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track ID already exists");
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("a")), 1u);

    // Revision 0 is out of date after the first add, which gives a conflict and not an argument
    // refusal.
    EXPECT_EQ(quorl_project_add_track_of_kind(project.get(), 0, "stale", "Stale", 1, "stale", &result),
              QUORL_STATUS_CONFLICT);
    EXPECT_FALSE(project->engine.bridge->targetFor(EntityId("stale")));
    // "a" took 1, the repeated ID took nothing, and the stale add took 2 and gave it up. The
    // counter moves on to 3 all the same, so a withdrawn number can't later mean another track.
    EXPECT_EQ(project->engine.nextRuntimeTarget, 3u) << "the refused number is not offered again";
}

TEST_F(TrackCalls, TheSixtyFifthTrackIsRefusedAndItsTargetWithdrawn) {
    // Fills the project to its limit of 64.
    for (int i = 0; i < 64; ++i) addTrack("t" + std::to_string(i));
    // The extra one is a bus, which shows that buses count toward the same limit as tracks.
    EXPECT_EQ(quorl_project_add_track_of_kind(project.get(), revision(), "extra", "Extra", 3, "extra", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Quorl plays up to 64 tracks and buses in a project");
    EXPECT_FALSE(project->engine.bridge->targetFor(EntityId("extra")));
}

TEST_F(TrackCalls, ARepeatedAddIsReplayedWithoutRepublishing) {
    startEngine();
    (void)drainGraphs();
    // Base revision 0 fits the empty project, so this first add commits as revision 1 and
    // publishes one graph.
    ASSERT_EQ(quorl_project_add_track_of_kind(project.get(), 0, "a", "A", 1, "same", &result), QUORL_STATUS_OK);
    EXPECT_EQ(drainGraphs().size(), 1u);
    // The base of 0 is stale by now, yet the call succeeds: the key and the request match an
    // earlier commit, so that commit's outcome is returned with its revision 1. Nothing changed,
    // so no second graph may go out.
    ASSERT_EQ(quorl_project_add_track_of_kind(project.get(), 0, "a", "A", 1, "same", &result), QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, 1u);
    EXPECT_TRUE(drainGraphs().empty());
}

TEST_F(TrackCalls, RemovingTracksIsAllOrNothing) {
    for (const char* id : {"a", "b", "c"}) addTrack(id);
    const std::uint64_t base = revision();
    // The empty ID stands in the middle, so a loop that removed tracks as it went would already
    // have taken "a".
    const char* withEmpty[] = {"a", "", "c"};
    EXPECT_EQ(quorl_project_remove_tracks(project.get(), base, withEmpty, 3, "rm", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Every track ID must be valid");
    // This refusal reports the current revision, unlike the checks in the argument table, which
    // report 0.
    EXPECT_EQ(result.revision, base);
    // The unknown ID comes after a valid one. "a" must still be there afterwards, as one missing
    // track refuses the whole list.
    const char* withUnknown[] = {"a", "zzz"};
    EXPECT_EQ(quorl_project_remove_tracks(project.get(), base, withUnknown, 2, "rm", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_NE(track("a"), nullptr);
    const char* both[] = {"a", "c"};
    ASSERT_EQ(quorl_project_remove_tracks(project.get(), base, both, 2, "rm2", &result), QUORL_STATUS_OK);
    EXPECT_EQ(track("a"), nullptr);
    EXPECT_EQ(track("c"), nullptr);
    EXPECT_NE(track("b"), nullptr);
}

TEST_F(TrackCalls, MixerEditsReachTheStateOrTheModelsRefusal) {
    addTrack("a");
    addTrack("b");
    // Prints the call's message on a failure and lets the remaining edits run. Each edit below
    // reads revision() again, because the one before it has moved it on.
    const auto step = [&](quorl_status status) {
        EXPECT_EQ(status, QUORL_STATUS_OK) << result.message;
    };
    step(quorl_project_set_track_gain(project.get(), revision(), "a", -12.5, "g", &result));
    step(quorl_project_set_master_gain(project.get(), revision(), -3.0, "m", &result));
    step(quorl_project_set_track_mute(project.get(), revision(), "a", 1, "mu", &result));
    step(quorl_project_set_track_pan(project.get(), revision(), "a", -0.25, "p", &result));
    step(quorl_project_set_track_solo(project.get(), revision(), "b", 1, "s", &result));
    step(quorl_project_rename_track(project.get(), revision(), "a", "Lead", "r", &result));
    // Moves "a" from index 0 to 1, which leaves the order b, a. The checks on state.tracks below
    // rely on that order.
    step(quorl_project_move_track(project.get(), revision(), "a", 1, "mv", &result));
    const auto* a = track("a");
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->gainDB, -12.5);
    EXPECT_TRUE(a->muted);
    EXPECT_DOUBLE_EQ(a->pan, -0.25);
    EXPECT_EQ(a->name, "Lead");
    // Reads the snapshot that track("a") stored a few lines up, so it covers all seven edits.
    EXPECT_EQ(state.tracks[1].id.value(), "a");
    EXPECT_TRUE(state.tracks[0].soloed);
    EXPECT_DOUBLE_EQ(state.masterGainDB, -3.0);
    step(quorl_project_set_track_mute(project.get(), revision(), "a", 0, "unmute", &result));
    // Calls track() again, which replaces the state that the pointer a refers to; a isn't used
    // from here on.
    EXPECT_FALSE(track("a")->muted);

    // 30 dB is finite and passes the argument check, so the project's range rule answers. Previews
    // have no such second layer in the cases shown and refuse 24.01 as an argument.
    EXPECT_EQ(quorl_project_set_track_gain(project.get(), revision(), "a", 30.0, "loud", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track gain must be finite and between -144 and +24 dB");
    // With two tracks the valid indexes are 0 and 1, so 2 is the first one outside.
    EXPECT_EQ(quorl_project_move_track(project.get(), revision(), "a", 2, "far", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track index is outside the track list");
}

TEST_F(TrackCalls, PreviewsAcceptTheRangeEndsAndNeedARuntimeTarget) {
    addTrack("a");
    startEngine();
    // The ends of the range are accepted, while the argument table refuses -144.01 and 24.01 just
    // past them.
    EXPECT_EQ(quorl_project_preview_track_gain(project.get(), "a", -144.0, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Preview published");
    // A track preview reports the current revision and doesn't advance it.
    EXPECT_EQ(result.revision, revision());
    EXPECT_EQ(quorl_project_preview_track_gain(project.get(), "a", 24.0, &result), QUORL_STATUS_OK);
    EXPECT_EQ(quorl_project_preview_track_pan(project.get(), "a", -1.0, &result), QUORL_STATUS_OK);
    EXPECT_EQ(quorl_project_preview_track_pan(project.get(), "a", 1.0, &result), QUORL_STATUS_OK);
    EXPECT_EQ(quorl_project_preview_master_gain(project.get(), 24.0, &result), QUORL_STATUS_OK);
    // The arguments are fine but the ID has no target in the bridge, so the answer is not found,
    // again with the current revision.
    EXPECT_EQ(quorl_project_preview_track_gain(project.get(), "nobody", 0.0, &result), QUORL_STATUS_NOT_FOUND);
    EXPECT_STREQ(result.message, "Track has no runtime target");
    EXPECT_EQ(result.revision, revision());
}

// Nothing pumps the scripted device, so nothing drains: live previews coalesce per track
// and parameter instead of filling the queue that commits need.
TEST_F(TrackCalls, PreviewsNeverStarveEditsWhileNothingDrains) {
    addTrack("a");
    startEngine();
    // 2000 previews with nothing taken off in between. Queued one by one they would pile up;
    // merged per track and parameter they take a fixed amount of room. The gain runs from 0 down
    // to -9.99 dB, inside the range throughout.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(quorl_project_preview_track_gain(project.get(), "a", -0.01 * i, &result), QUORL_STATUS_OK) << i;
        ASSERT_EQ(quorl_project_preview_master_gain(project.get(), -0.01 * i, &result), QUORL_STATUS_OK) << i;
    }
    // Each edit has its own key, so each is a real commit that needs room in the queue and must
    // raise the revision by exactly one.
    for (int i = 0; i < 50; ++i) {
        const std::uint64_t before = revision();
        ASSERT_EQ(quorl_project_set_track_gain(project.get(), before, "a", -0.5 * i, ("edit-" + std::to_string(i)).c_str(),
                                               &result),
                  QUORL_STATUS_OK)
            << i << ": " << result.message;
        EXPECT_EQ(revision(), before + 1);
    }
}

// The same on a clocked device: the null output's timer drains on its own thread while
// the control side floods previews of every track and the master and then edits, and
// keeps previewing between the edits as a fader drag does. Every edit commits; fewer
// edits than the commit ring holds are made, so none depends on how fast the audio
// thread drains.
TEST(PreviewFloodOnTheNullDevice, EveryEditCommits) {
    // Builds the project directly on the null device instead of through the fixture, as the
    // fixture's scripted device has no clock of its own.
    auto project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
    quorl_result result{};
    const char* tracks[] = {"a", "b", "c"};
    for (const char* id : tracks)
        ASSERT_EQ(quorl_project_add_track_of_kind(project.get(), project->service.revision(), id, id, 1,
                                                  (std::string("add-") + id).c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
    // Started after the tracks are in place, so that every track has its runtime target when the
    // flood begins.
    ASSERT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_OK) << result.message;
    // Every preview of step i, true when each was published.
    const auto preview = [&](int i) {
        bool published = true;
        for (const char* id : tracks) {
            // The operator &= evaluates its right side even after a failure, so all tracks get
            // their previews in each step. The modulo keeps the gain between 0 and -9.99 dB.
            published &= quorl_project_preview_track_gain(project.get(), id, -0.01 * (i % 1000), &result) == QUORL_STATUS_OK;
            // Runs from -1.0 up to 0.99 over 200 steps, so the pan stays in range however large i
            // becomes.
            published &= quorl_project_preview_track_pan(project.get(), id, (i % 200) / 100.0 - 1.0, &result) ==
                         QUORL_STATUS_OK;
        }
        return published && quorl_project_preview_master_gain(project.get(), -0.01 * (i % 1000), &result) == QUORL_STATUS_OK;
    };
    // Seven previews a step, 35000 in all, sent before the first edit needs room.
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(preview(i)) << i << ": " << result.message;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(preview(i)) << i << ": " << result.message;
        // Read after the previews and just before the edit. Previews don't move the revision, so
        // it is still the right base.
        const std::uint64_t before = project->service.revision();
        const std::string key = "edit-" + std::to_string(i);
        // Even steps set a track's gain and odd steps the master's. For even i, i % 3 goes 0, 2,
        // 1, so all three tracks get edits, and the gain stops at -19.9 dB, inside the range.
        const quorl_status status =
            i % 2 == 0 ? quorl_project_set_track_gain(project.get(), before, tracks[i % 3], -0.1 * i, key.c_str(), &result)
                       : quorl_project_set_master_gain(project.get(), before, -0.1 * i, key.c_str(), &result);
        ASSERT_EQ(status, QUORL_STATUS_OK) << i << ": " << result.message;
        ASSERT_EQ(result.revision, before + 1) << i;
        ASSERT_EQ(project->service.revision(), before + 1) << i;
    }
    // Committing under the flood must not have stopped the output along the way.
    EXPECT_TRUE(project->engine.outputEngine->running());
}

TEST_F(TrackCalls, WithTheEngineStoppedPreviewsSucceedAndQueueNothing) {
    addTrack("a");
    // While the engine is stopped nothing would ever take previews off, so they have to succeed
    // without being stored.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(quorl_project_preview_track_gain(project.get(), "a", -1.0, &result), QUORL_STATUS_OK) << i;
    EXPECT_EQ(quorl_project_preview_master_gain(project.get(), -1.0, &result), QUORL_STATUS_OK);
    startEngine();
    // The first preview after the start finds room, which it might not if the 301 earlier ones had
    // been kept.
    EXPECT_EQ(quorl_project_preview_track_gain(project.get(), "a", -1.0, &result), QUORL_STATUS_OK)
        << "the stopped engine left the ring empty";
}

} // namespace
