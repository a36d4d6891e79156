/*
 * Checks the engine, transport, loop and metronome calls of the C interface against a scripted
 * audio device. Calls on the control side queue commands or publish a graph, and nothing takes
 * them up until a test pumps a block by hand, so positions and readings are exact. A transport
 * reading is there only after a block has run, and reading it uses it up. Several tests put an
 * export job into the handle, which makes the same calls refuse or store their values in the job
 * instead of applying them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/core/interface/EngineHandle.h"

namespace {

class EngineCalls : public EngineHandle {
protected:
    // One block through the render callback, as the device would run it.
    void pump() { ASSERT_TRUE(device->pump(256).has_value()); }
    // A bare job with no render behind it is enough for the calls to behave as during an export,
    // so these tests need no files or threads.
    void exportRuns() { project->exportJob = std::make_unique<quorl_project::ExportJob>(); }
};

TEST_F(EngineCalls, StartPublishesWithForceAndASecondStartDoesNothing) {
    addTrack("a");
    // The track was added while publishing is off; the start is what turns it on.
    EXPECT_FALSE(project->engine.bridge->publishingEnabled());
    ASSERT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Audio engine running");
    EXPECT_TRUE(project->engine.bridge->publishingEnabled());
    EXPECT_EQ(drainGraphs().size(), 1u);

    ASSERT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_OK);
    // The answer carries revision 0 although adding the track moved the project on, because
    // starting the engine is not an edit.
    EXPECT_EQ(result.revision, 0u);
    EXPECT_TRUE(drainGraphs().empty()) << "no republication";

    ASSERT_EQ(quorl_project_audio_preview_stop(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Audio engine stopped");
    EXPECT_FALSE(project->engine.outputEngine->running());
    EXPECT_FALSE(project->engine.bridge->publishingEnabled());
    EXPECT_EQ(quorl_project_audio_preview_stop(project.get(), &result), QUORL_STATUS_OK) << "stopping twice is fine";

    // A restart rebuilds the graph although the track list did not change.
    startEngine();
    // drainGraphs tells graphs apart by address and keeps the last one alive, so one entry here
    // means a new graph object, even with the same content.
    EXPECT_EQ(drainGraphs().size(), 1u);
}

TEST_F(EngineCalls, ADeviceThatWillNotStartLeavesEverythingOff) {
    // Makes the next start of the device fail with this status, which must come back in decimal
    // inside the message.
    device->failNextStart(1852797029);
    EXPECT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "The audio device could not start (audio status 1852797029)");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_FALSE(project->engine.outputEngine->running());
    // A failed start must not leave publishing on with no device running to take the plans.
    EXPECT_FALSE(project->engine.bridge->publishingEnabled());
}

TEST_F(EngineCalls, TheTransportPlaysSeeksAndLoopsAndIsReadBack) {
    quorl_transport_reading reading{};
    // No block has run yet, so there is no reading to hand out.
    EXPECT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_NOT_FOUND);
    startEngine();
    ASSERT_EQ(quorl_project_set_loop(project.get(), 1, 48000, 96000, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Loop updated");
    // The seek lands inside the loop of 48000 to 96000, and two blocks stay far from its end, so
    // no wrap disturbs the expected position.
    ASSERT_EQ(quorl_project_transport_seek(project.get(), 50000, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Transport seek queued");
    ASSERT_EQ(quorl_project_transport_play(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Transport play queued");
    pump();
    pump();

    ASSERT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_OK);
    EXPECT_EQ(reading.size, 80u);
    EXPECT_EQ(reading.playing, 1);
    // Two blocks of 256 frames after a seek to 50000 give 50512. The frames field covers the last
    // block alone, hence 256 and not 512.
    EXPECT_EQ(reading.position_frames, 50512u);
    EXPECT_EQ(reading.frames, 256u);
    EXPECT_DOUBLE_EQ(reading.sample_rate, 48000.0);
    EXPECT_EQ(reading.loop_start, 48000u);
    EXPECT_EQ(reading.loop_end, 96000u);
    // Reading also leaves the position in the publication caches, where it stays after the reading
    // itself has been used up.
    ASSERT_TRUE(project->engine.publicationCaches.latestTransport.has_value());
    EXPECT_EQ(project->engine.publicationCaches.latestTransport->position, 50512u);
    EXPECT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_NOT_FOUND)
        << "no block since the last reading";

    ASSERT_EQ(quorl_project_transport_stop(project.get(), &result), QUORL_STATUS_OK);
    // A range of two frames would be too short for an active loop, but it is ignored when the loop
    // is off, and both ends read back as 0.
    ASSERT_EQ(quorl_project_set_loop(project.get(), 0, 5, 7, &result), QUORL_STATUS_OK);
    pump();
    ASSERT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_OK);
    EXPECT_EQ(reading.playing, 0);
    EXPECT_EQ(reading.loop_start, 0u);
    EXPECT_EQ(reading.loop_end, 0u);
}

TEST_F(EngineCalls, ACountInOfZeroIsAPlainPlay) {
    startEngine();
    ASSERT_EQ(quorl_project_transport_play_with_count_in(project.get(), 0, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Transport play queued");
    pump();
    quorl_transport_reading reading{};
    ASSERT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_OK);
    EXPECT_EQ(reading.playing, 1);
    EXPECT_EQ(reading.count_in_remaining, 0u);
    // The position has already moved by one whole block, so no frames were spent on counting in.
    EXPECT_EQ(reading.position_frames, 256u);
}

TEST_F(EngineCalls, AFullCommandRingAnswers7WithTheSameText) {
    // No block is pumped, so nothing empties the ring. The bound of 100 in the loop below keeps
    // the test finite if the ring never reports that it is full.
    int queued = 0;
    while (queued < 100 && quorl_project_transport_play(project.get(), &result) == QUORL_STATUS_OK) ++queued;
    EXPECT_EQ(queued, 64);
    // The message is the same as on success, so a caller has to look at the status to learn that
    // the command was dropped.
    EXPECT_EQ(result.status, QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Transport play queued");
    // Loop changes need room in the same ring. The arguments are valid, since a disabled loop may
    // have any range, yet a full ring is answered with a different status than for play.
    EXPECT_EQ(quorl_project_set_loop(project.get(), 0, 0, 0, &result), QUORL_STATUS_INVALID_ARGUMENT);
}

struct LoopCase {
    const char* name;
    int enabled;
    std::uint64_t start;
    std::uint64_t end;
    quorl_status status;
};

class LoopRanges : public EngineHandle, public ::testing::WithParamInterface<LoopCase> {};

// Runs each range twice, first applied directly and then with a job in place, so the range check
// cannot differ between the two paths.
TEST_P(LoopRanges, AcceptedOrRefusedAlikeWhetherOrNotAnExportRuns) {
    const LoopCase& c = GetParam();
    EXPECT_EQ(quorl_project_set_loop(project.get(), c.enabled, c.start, c.end, &result), c.status);
    EXPECT_STREQ(result.message, c.status == 0 ? "Loop updated" : "Loop range is too short or reversed");
    project->exportJob = std::make_unique<quorl_project::ExportJob>();
    EXPECT_EQ(quorl_project_set_loop(project.get(), c.enabled, c.start, c.end, &result), c.status);
    if (c.status == 0) {
        ASSERT_TRUE(project->exportJob->savedLoop.has_value());
        // A disabled loop is stored as starting at 0 whatever was passed: the case with 9 and 3
        // must leave 0 here, while an enabled loop keeps its start.
        EXPECT_EQ(project->exportJob->savedLoop->first, c.enabled != 0 ? c.start : 0u);
    } else {
        // A refused range must not reach the job, or it would be applied when the export ends.
        EXPECT_FALSE(project->exportJob->savedLoop.has_value());
    }
    project->exportJob.reset();
}

// The shortest loop is 8192 frames: 9192 - 1000 is accepted and 9191 - 1000 = 8191 is not. The
// reversed case matters because the frames are unsigned, so a plain end minus start would wrap to
// a huge length and pass.
INSTANTIATE_TEST_SUITE_P(Ranges, LoopRanges,
                         ::testing::Values(LoopCase{"Exactly8192", 1, 1000, 9192, 0},
                                           LoopCase{"Only8191", 1, 1000, 9191, 1},
                                           LoopCase{"Reversed", 1, 9192, 1000, 1},
                                           LoopCase{"DisabledIgnoresTheRange", 0, 9, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineCalls, MetronomeLevelMustBeWithinZeroToOne) {
    // Both ends of the range are allowed, and negative zero counts as zero because the two compare
    // equal.
    for (float level : {1.0f, 0.0f, -0.0f}) {
        EXPECT_EQ(quorl_project_set_metronome(project.get(), 1, level, &result), QUORL_STATUS_OK) << level;
        EXPECT_STREQ(result.message, "Metronome updated");
        EXPECT_EQ(project->engine.metronome.level(), level);
    }
    // NaN is false in ordered comparisons, so a check that merely looks for values below 0 or
    // above 1 would let it through.
    for (float level : {1.0001f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(quorl_project_set_metronome(project.get(), 0, level, &result), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, "Valid project and a 0-1 level are required");
    }
    // The accepted calls passed 1 and the refused ones 0, so a metronome that is still on shows
    // that the switch is not applied before the level is checked.
    EXPECT_TRUE(project->engine.metronome.enabled()) << "refused calls change nothing";
}

TEST_F(EngineCalls, WhileExportingTheEngineAndTransportBelongToTheExport) {
    startEngine();
    // Leaves one reading waiting, so that the later read finds something to drain while the job is
    // in place.
    pump();
    exportRuns();
    using Call = quorl_status (*)(quorl_project*, quorl_result*);
    for (Call call : {Call(&quorl_project_engine_start), Call(&quorl_project_transport_play),
                      Call(&quorl_project_transport_stop)}) {
        EXPECT_EQ(call(project.get(), &result), QUORL_STATUS_UNAVAILABLE);
        EXPECT_STREQ(result.message, "Exporting");
    }
    EXPECT_EQ(quorl_project_transport_seek(project.get(), 5, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_EQ(quorl_project_transport_play_with_count_in(project.get(), 5, &result), QUORL_STATUS_UNAVAILABLE);
    quorl_transport_reading reading{};
    EXPECT_EQ(quorl_project_read_latest_transport(project.get(), &reading), QUORL_STATUS_NOT_FOUND);
    // The record was cleared just before the call and a delivered reading would set its size to
    // 80, so 0 shows that the caller's record was not written.
    EXPECT_EQ(reading.size, 0u) << "the drained reading is not copied out";

    // Unlike the transport calls, this one succeeds during an export; the value goes into the job
    // and the live metronome stays as it was.
    ASSERT_EQ(quorl_project_set_metronome(project.get(), 1, 0.5f, &result), QUORL_STATUS_OK);
    EXPECT_FALSE(project->engine.metronome.enabled()) << "kept for the export's end";
    EXPECT_EQ(project->exportJob->savedMetronomeEnabled, true);
    project->exportJob.reset();
}

TEST_F(EngineCalls, NullProjectIsRefusedEverywhere) {
    EXPECT_EQ(quorl_project_engine_start(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project is required");
    EXPECT_EQ(quorl_project_audio_preview_stop(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_set_loop(nullptr, 0, 0, 0, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_transport_seek(nullptr, 0, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project is required");
    EXPECT_EQ(quorl_project_set_metronome(nullptr, 0, 0.5f, &result), QUORL_STATUS_INVALID_ARGUMENT);
    // This call has no result record, so its status is the only thing to check; a missing output
    // record is refused like a missing project.
    quorl_transport_reading reading{};
    EXPECT_EQ(quorl_project_read_latest_transport(nullptr, &reading), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_read_latest_transport(project.get(), nullptr), QUORL_STATUS_INVALID_ARGUMENT);
}

} // namespace
