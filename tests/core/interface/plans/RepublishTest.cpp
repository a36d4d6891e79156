/*
 * Each test drives a project through commits, engine starts or direct publication, then empties
 * the queue of realtime graphs and takes the timeline plan to see what reached the engine. Commits
 * build on the current revision, so the order of edits decides the revision numbers the tests
 * expect. Draining between steps matters, because a graph left from an earlier step would be
 * counted with the next one. Later tests cover runtime preparation, where assets are decoded and
 * targets handed out, and the click grid derived from the musical clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "core/domain/TempoMap.h"
#include "core/interface/CommitPath.h"
#include "core/engine/plans/MetronomeGrid.h"
#include "core/interface/Publish.h"
#include "core/media/DecodeMedia.h"
#include "core/media/PredecodedMediaStore.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

using namespace quorl::domain;
using quorl::interface::commit;
using quorl::interface::republish;
using quorl::interface::transaction;

class Republish : public EngineHandle {
protected:
    // Every call builds on the current revision and uses a new key, k1, k2 and so on, so no two
    // edits share one. The outcome lands in the shared result, which the next call overwrites.
    quorl_status run(Command command) {
        return commit(*project, transaction(*project, revision(), "k" + std::to_string(++keys), std::move(command)),
                      &result);
    }
    quorl::application::ProjectSnapshot snapshot() {
        return project->service.snapshot(project->principal).snapshot;
    }
    int keys = 0;
};

TEST_F(Republish, GainCommitLeavesTheGraphAloneWhileANewTrackQueuesOneGraphWithItsTarget) {
    addTrack("a");
    startEngine();
    // Draining here also empties the queue, so the checks below count only what the later edits
    // add. The size is asserted, not just expected, wherever an element is read afterwards.
    ASSERT_EQ(drainGraphs().size(), 1u) << "engine start publishes with force";

    ASSERT_EQ(run(SetTrackGain{EntityId("a"), -6.0}), QUORL_STATUS_OK);
    // The gain is not lost for graphs: the one queued for the next track carries -6 dB for this
    // track too.
    EXPECT_TRUE(drainGraphs().empty()) << "a fader move travels as a parameter batch";

    addTrack("b");
    const auto graphs = drainGraphs();
    ASSERT_EQ(graphs.size(), 1u);
    const auto& graph = graphs[0];
    // The graph carries the revision of the commit that caused it, here the one that added b.
    EXPECT_EQ(graph.revision, revision());
    ASSERT_EQ(graph.trackCount, 2u);
    EXPECT_EQ(graph.tracks[0].target, project->engine.bridge->targetFor(EntityId("a")));
    EXPECT_DOUBLE_EQ(graph.tracks[0].gainDb, -6.0);
    EXPECT_EQ(graph.tracks[1].target, project->engine.bridge->targetFor(EntityId("b")));
    EXPECT_NE(graph.tracks[0].target, graph.tracks[1].target);
    EXPECT_EQ(graph.tracks[2].target, 0u) << "entries past the count stay zero";
    EXPECT_EQ(project->engine.publicationCaches.publishedTracks.size(), 2u);
}

TEST_F(Republish, SoloSilencesTheOthersOnlyWhileSomethingIsSoloed) {
    for (const char* id : {"a", "b", "c"}) addTrack(id);
    startEngine();
    auto graphs = drainGraphs();
    ASSERT_EQ(graphs.size(), 1u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(graphs[0].tracks[i].soloSilenced, 0) << i;

    // The commit and the direct publication below together leave exactly one graph in the queue.
    // It silences a and c and leaves the soloed b audible.
    ASSERT_EQ(run(SetTrackSolo{EntityId("b"), true}), QUORL_STATUS_OK);
    ASSERT_TRUE(project->engine.publishRealtime(snapshot(), true));
    graphs = drainGraphs();
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0].tracks[0].soloSilenced, 1);
    EXPECT_EQ(graphs[0].tracks[1].soloSilenced, 0);
    EXPECT_EQ(graphs[0].tracks[2].soloSilenced, 1);
}

// The tracks are added to a copy of the snapshot and never committed. Each gets a target, 100 to
// 164, so the only thing in the way of a graph is the count of 65, one over the limit.
TEST_F(Republish, MoreThan64TracksQueueNoGraphButTheTimelineStillGoesOut) {
    auto state = std::make_unique<quorl::application::ProjectSnapshot>(snapshot());
    for (int i = 0; i < 65; ++i) {
        Track track;
        track.id = EntityId("t" + std::to_string(i));
        state->state.tracks.push_back(track);
        ASSERT_TRUE(project->engine.bridge->registerTarget(track.id, 100 + i));
    }
    (void)takePlan();
    // The call reports failure although the timeline part succeeds. The plan was taken just
    // before, so the one found below must come from this call.
    EXPECT_FALSE(project->engine.publishRealtime(*state, true));
    EXPECT_TRUE(drainGraphs().empty());
    EXPECT_TRUE(project->engine.publicationCaches.publishedTracks.empty());
    EXPECT_NE(takePlan(), nullptr);
}

// Committing AddTrack directly leaves the track without a runtime target, unlike the fixture's
// addTrack. The start then fails as a whole, and after target 77 is registered by hand the same
// start succeeds.
TEST_F(Republish, ATrackWithoutRuntimeTargetQueuesNothingAndIsRetriedNextTime) {
    ASSERT_EQ(run(AddTrack{EntityId("raw"), "Raw"}), QUORL_STATUS_OK) << "engine stopped: nothing to publish";
    EXPECT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Audio started but the project could not be published");
    EXPECT_TRUE(drainGraphs().empty());
    EXPECT_FALSE(project->engine.outputEngine->running()) << "a failed publication stops the engine again";
    EXPECT_FALSE(project->engine.bridge->publishingEnabled());
    ASSERT_TRUE(project->engine.bridge->registerTarget(EntityId("raw"), 77));
    startEngine();
    const auto graphs = drainGraphs();
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0].tracks[0].target, 77u);
}

TEST_F(Republish, WithTheEngineStoppedNothingRealtimeIsBuiltButTheClickGridIs) {
    addTrack("a");
    // With the engine stopped, having nothing realtime to send counts as success, so the call
    // returns true.
    EXPECT_TRUE(republish(*project, false));
    EXPECT_TRUE(drainGraphs().empty());
    EXPECT_EQ(takePlan(), nullptr);
    EXPECT_TRUE(project->engine.metronomeGridCache.has_value());
}

// Installed as the publish hook, this throws after the commit has been stored, which separates a
// failed publication from a failed edit.
void failGraphBuilding() {
    throw std::runtime_error("building failed");
}

TEST_F(Republish, AFailureAfterTheCommitReportsTheCommitWithItsRevision) {
    addTrack("a");
    // The hook is set without naming a project, so it outlives this fixture unless it is cleared.
    // It is cleared before the first assertion, since a failing ASSERT leaves the test at once and
    // would carry the hook into later tests.
    quorl::interface::detail::setPublishHook(&failGraphBuilding);
    const quorl_status status = run(SetTrackGain{EntityId("a"), -3.0});
    // The second edit gets its own result, so the message and revision of the gain edit stay in
    // the shared one for the checks below.
    quorl_result added{};
    const quorl_status addStatus =
        quorl_project_add_track_of_kind(project.get(), revision(), "b", "B", 1, "add-b", &added);
    quorl::interface::detail::setPublishHook(nullptr);

    EXPECT_EQ(status, QUORL_STATUS_REALTIME);
    // Adding a made revision 1, the gain is 2 and adding b is 3. The history also holds the root
    // at index 0, so the gain sits at index 2.
    EXPECT_EQ(result.revision, 2u);
    EXPECT_STREQ(result.message, "Committed, but the audio engine could not be updated");
    const auto& commits = project->ledger->commits;
    ASSERT_EQ(commits.size(), 4u) << "root, add a, the gain and add b are all in the history";
    EXPECT_EQ(commits[2].label, "Volume");

    EXPECT_EQ(addStatus, QUORL_STATUS_REALTIME);
    EXPECT_EQ(added.revision, 3u);
    EXPECT_STREQ(added.message, "Project committed but audio graph publication failed");
    EXPECT_TRUE(project->engine.bridge->targetFor(EntityId("b"))) << "the committed track keeps its target";

    // Built on the reported revision, the next edit commits.
    EXPECT_EQ(run(SetTrackGain{EntityId("a"), -4.0}), QUORL_STATUS_OK);
}

TEST_F(Republish, PrepareRuntimeRegistersEveryTrackAndCountsUnreadableAssets) {
    char folder[] = "/tmp/quorl-prepare-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string wav = std::string(folder) + "/tone.wav";
    // The tone is 0.1 seconds at 48000 Hz, which gives the 4800 frames that the asset entry and
    // the decoded samples must agree on.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 " + wav + " synth 0.1 sine 440 2>/dev/null").c_str()), 0);

    ProjectState state;
    for (const char* id : {"a", "b"}) {
        Track track;
        track.id = EntityId(id);
        state.tracks.push_back(track);
    }
    // No file is ever written at this path, so this asset is the one counted as undecodable.
    state.assets.push_back(AudioAsset{EntityId("missing"), std::string(folder) + "/none.wav", 48000, 1, 10});
    state.assets.push_back(AudioAsset{EntityId("tone"), wav, 48000, 1, 4800});

    // Decoded ahead through the interface, the file is taken from the shared list.
    EXPECT_FALSE(quorl_audio_predecode(nullptr));
    EXPECT_FALSE(quorl_audio_predecode(""));
    ASSERT_TRUE(quorl_audio_predecode(wav.c_str()));
    const std::string key = quorl::media::predecodeKey(wav);
    // Counts only the entries for this file's key, so other entries in the shared store cannot
    // disturb the result. It goes from 1 after decoding ahead to 0 once preparation has taken the
    // entry.
    const auto waiting = [&] {
        const auto keys = quorl::media::PredecodedMediaStore::shared().keys();
        return std::count(keys.begin(), keys.end(), key);
    };
    EXPECT_EQ(waiting(), 1);

    std::uint64_t undecodable = 0;
    EXPECT_TRUE(project->engine.prepareRuntime(state, undecodable));
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(undecodable, 1u);
    // Targets are handed out from 1 in track order, so two tracks use 1 and 2 and the next free
    // one is 3.
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("a")), 1u);
    EXPECT_EQ(project->engine.bridge->targetFor(EntityId("b")), 2u);
    ASSERT_EQ(project->engine.importedRuntimes.size(), 1u);
    EXPECT_EQ(project->engine.importedRuntimes[0].assetNumber, 10000u);
    EXPECT_FALSE(project->engine.importedRuntimes[0].waveform.empty());
    const auto* samples = project->engine.assetSamples(EntityId("tone"));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->frames(), 4800u);

    // A second preparation decodes nothing it already holds and keeps the targets.
    EXPECT_TRUE(project->engine.prepareRuntime(state, undecodable));
    // Preparation adds to the caller's counter and does not reset it. The missing file is counted
    // again, so 1 becomes 2, while the tone is already held and stays a single entry.
    EXPECT_EQ(undecodable, 2u);
    EXPECT_EQ(project->engine.importedRuntimes.size(), 1u);
    EXPECT_EQ(project->engine.nextRuntimeTarget, 3u);

    std::system(("rm -rf " + std::string(folder)).c_str());
}

// The click grid follows the clock, and only a changed clock hands a new one over.
class MetronomeGrid : public EngineHandle {
protected:
    // Begins a block before reading the grid, because a newly published grid becomes the active
    // one only through that step.
    const quorl::audio::ClickGrid* gridInUse() {
        beginPlannedBlock();
        return project->engine.metronome.activeGrid();
    }
};

TEST_F(MetronomeGrid, OnlyAChangedClockPublishesANewGrid) {
    MusicalClock clock;
    clock.tempoChanges.push_back({3840, 90.0, false});
    quorl::engine::updateMetronome(project->engine, clock);
    const auto* first = gridInUse();
    ASSERT_NE(first, nullptr);
    quorl::engine::updateMetronome(project->engine, clock);
    // Compares addresses, not contents: an unchanged clock must leave the same grid object in
    // place, not an equal copy.
    EXPECT_EQ(gridInUse(), first);

    // The tempo and position stay the same here; the ramp flag alone is enough to count as a
    // changed clock.
    clock.tempoChanges[0].ramp = true;
    quorl::engine::updateMetronome(project->engine, clock);
    const auto* ramped = gridInUse();
    EXPECT_NE(ramped, first);
    EXPECT_EQ(ramped->segments.size(), TempoMap(clock, 48000.0).segments().size());
}

// Tempo counts quarter notes while the grid counts eighths. At the default 120 BPM a quarter lasts
// 24000 frames at 48000 Hz, so an eighth lasts 12000. The change at tick 1920 falls on beat 4, at
// frame 4 × 12000 = 48000, and at 60 BPM an eighth lasts 24000 frames.
TEST_F(MetronomeGrid, SixEightCountsEighthNotes) {
    MusicalClock clock;
    clock.numerator = 6;
    clock.denominator = 8;
    clock.tempoChanges.push_back({1920, 60.0, false});
    const auto grid = quorl::engine::clickGridFor(clock);
    EXPECT_EQ(grid->beatsPerBar, 6u);
    EXPECT_EQ(grid->beatUnit, 8u);
    ASSERT_EQ(grid->segments.size(), 2u);
    EXPECT_DOUBLE_EQ(grid->segments[0].framesPerBeat, 12000.0);
    EXPECT_DOUBLE_EQ(grid->segments[1].beat, 4.0) << "1920 ticks of 480";
    EXPECT_DOUBLE_EQ(grid->segments[1].startFrame, 48000.0);
    EXPECT_DOUBLE_EQ(grid->segments[1].framesPerBeat, 24000.0);
}

} // namespace
