/*
 * Checks the calls that report on and steer the running engine: meters, load, invalid audio,
 * automation, plug-in latency and render threads. Most tests pump a scripted device by hand, so
 * each block and its effect on the readings is predictable; the meter test goes further and
 * renders blocks straight on the audio runtime with the engine stopped. One test runs on a clocked
 * null device and waits for real callbacks. The last one destroys a running handle and checks that
 * audio stops before the plug-ins are freed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/platform/NullAudioDevice.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/interface/PlanFixture.h"

namespace {

using quorl::testing::FixedProcessor;
using Role = quorl::instrument::PluginProcessor::Role;

// Writes a sample that is not a number, and never rests (a silent chain with a tail would).
class EndlessNan : public quorl::test::NanEffect {
public:
    // An unbounded rest keeps the effect processing on silent input. The track has no clips, so
    // without this the chain could go quiet before the bad sample is made.
    std::uint32_t restFrames() const noexcept override { return kUnboundedRest; }
};

class MeterCalls : public quorl::testing::PlanFixture {
protected:
    // One block rendered by hand on the audio runtime (the engine is stopped): the graph of
    // `targets` at `revision`, each track fed a constant of its level, the master fed `master`.
    void block(std::uint64_t revision, const std::vector<std::pair<std::uint32_t, float>>& tracks, float master) {
        // The position of a track in the argument is also its index in the graph, and renderTrack
        // below is called with that same index.
        quorl::audio::AudioGraphSnapshot graph{};
        graph.revision = revision;
        graph.trackCount = static_cast<std::uint32_t>(tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i) graph.tracks[i].target = tracks[i].first;
        auto& runtime = project->engine.audioRuntime;
        constexpr std::uint32_t n = 64;
        // What beginBlock returns is handed on to endBlock, with the tracks rendered in between,
        // so each call of this helper makes one complete meter snapshot.
        auto result = runtime.beginBlock(&graph, {}, n);
        std::vector<float> in(n), out(n);
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            std::fill(in.begin(), in.end(), tracks[i].second);
            // Both channels read the same constant and write to the same buffer. That is enough
            // here, since the output is thrown away and just the meters are read.
            runtime.renderTrack(static_cast<std::uint32_t>(i), in.data(), in.data(), out.data(), out.data(),
                                quorl::audio::AudioRuntime::Accumulate::Replace, n);
        }
        // The right side gets half the master level, so swapped channels would show: a master of
        // 0.9 must read 0.9 left and 0.45 right.
        std::vector<float> left(n, master), right(n, master / 2);
        runtime.endBlock(left.data(), right.data(), n, result);
    }

    // Searches the listed tracks by target, since their order in a reading is not what the test is
    // about. It returns null for a target that is not listed, and the result points into the
    // reading passed in.
    const quorl_meter_track* entry(const quorl_meter_reading& reading, std::uint32_t target) {
        for (std::uint32_t i = 0; i < reading.track_count; ++i)
            if (reading.tracks[i].runtime_target == target) return &reading.tracks[i];
        return nullptr;
    }

    void play() {
        quorl_result played{};
        ASSERT_EQ(quorl_project_transport_play(project.get(), &played), QUORL_STATUS_OK);
    }
};

TEST_F(MeterCalls, ReadingHoldsThePeaksOfEverySnapshotItDrains) {
    quorl_meter_reading reading{};
    // Before any block there is nothing to read, which is NOT_FOUND; a missing project or reading
    // is INVALID_ARGUMENT.
    EXPECT_EQ(quorl_project_read_latest_meter(project.get(), &reading), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_project_read_latest_meter(nullptr, &reading), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_read_latest_meter(project.get(), nullptr), QUORL_STATUS_INVALID_ARGUMENT);

    // The fader and pan scale every track alike: one reading alone gives the scale.
    block(1, {{1, 0.5f}}, 0.5f);
    ASSERT_EQ(quorl_project_read_latest_meter(project.get(), &reading), QUORL_STATUS_OK);
    // The fader and pan change a level of 0.5 by an unknown factor. Dividing it out lets the
    // checks below state the levels as they were fed in.
    const float scale = reading.tracks[0].peak / 0.5f;
    ASSERT_GT(scale, 0.0f);

    // Three snapshots pile up unread. Track 2 runs 0.8, 0.1, 0.3 and the master 0.2, 0.9, 0.5, so
    // each peak lies in an older snapshot and reading only the newest would miss it. Track 1 is
    // absent from the last one.
    block(2, {{1, 0.9f}, {2, 0.8f}}, 0.2f);
    block(3, {{2, 0.1f}}, 0.9f);
    block(4, {{2, 0.3f}, {3, 0.4f}}, 0.5f);
    // Filled with 0xAB, so any field the call forgets to write, including the unused track slots
    // checked below, would not read as 0.
    std::memset(&reading, 0xAB, sizeof reading);
    ASSERT_EQ(quorl_project_read_latest_meter(project.get(), &reading), QUORL_STATUS_OK);
    EXPECT_EQ(reading.size, sizeof(quorl_meter_reading));
    EXPECT_EQ(reading.reserved, 0u);
    EXPECT_EQ(reading.revision, 4u);
    EXPECT_FLOAT_EQ(reading.master_peak_left, 0.9f);
    EXPECT_FLOAT_EQ(reading.master_peak_right, 0.45f);
    ASSERT_EQ(reading.track_count, 2u);
    EXPECT_EQ(entry(reading, 1), nullptr) << "only the newest snapshot's tracks are listed";
    EXPECT_NEAR(entry(reading, 2)->peak, 0.8f * scale, 1e-6);
    EXPECT_NEAR(entry(reading, 3)->peak, 0.4f * scale, 1e-6) << "a track new in the newest keeps its own peak";
    // The newest block feeds a constant 0.3, whose RMS is 0.3 times the scale. A value held from
    // the 0.8 block would be well above 0.31.
    EXPECT_LT(entry(reading, 2)->rms, 0.31f * scale) << "RMS is the newest snapshot's";
    EXPECT_EQ(reading.tracks[2].runtime_target, 0u);
    EXPECT_EQ(reading.tracks[2].peak, 0.0f);
    // The reading above took all the waiting snapshots, so a second one finds nothing new.
    EXPECT_EQ(quorl_project_read_latest_meter(project.get(), &reading), QUORL_STATUS_NOT_FOUND);
}

TEST_F(MeterCalls, TheProcessorThatMadeInvalidAudioIsNamedTruncated) {
    addTrack("a");
    plugin("nan-effect", "a", "clap:effect:nan");
    // Puts the test's own processor in place under the plug-in's id before the engine starts, so
    // that it is the one the chain runs.
    project->engine.livePlugins["nan-effect"] = std::make_unique<EndlessNan>();
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(quorl_project_invalid_processor(project.get(), buffer, sizeof buffer), 0u);
    startEngine();
    play();
    // The new chain fades in from the second block on.
    ASSERT_EQ(device->pump(256), 0);
    ASSERT_EQ(device->pump(256), 0);
    // The return value is the full length of the id, 10 for "nan-effect", even though the buffer
    // holds 4. The text is cut to "nan" plus the terminator.
    ASSERT_EQ(quorl_project_invalid_processor(project.get(), buffer, sizeof buffer), 10u);
    // Both strings are built with an explicit length of 4, so the terminating zero is compared
    // too.
    EXPECT_EQ(std::string(buffer, 4), std::string("nan\0", 4));
    // With no buffer the call just tells the length, which lets a caller size one.
    EXPECT_EQ(quorl_project_invalid_processor(project.get(), nullptr, 0), 10u);
    EXPECT_EQ(quorl_project_invalid_processor(nullptr, buffer, sizeof buffer), 0u);

    quorl_dsp_load load{};
    ASSERT_EQ(quorl_project_dsp_load(project.get(), &load), QUORL_STATUS_OK);
    EXPECT_GT(load.invalid_blocks, 0u);
    EXPECT_EQ(quorl_project_dsp_load(project.get(), nullptr), QUORL_STATUS_INVALID_ARGUMENT);
}

TEST_F(MeterCalls, CommittedAutomationMovesTheFaderWhileTheSongPlays) {
    addTrack("a");
    quorl::domain::AutomationLane lane;
    lane.id = quorl::domain::EntityId("gain");
    lane.trackId = quorl::domain::EntityId("a");
    lane.kind = quorl::domain::kLaneTrackGain;
    lane.points = {{0, 0.0, 0.0}, {1920, -12.0, 0.0}};  // two quarters: 48000 frames
    edit(quorl::domain::SetAutomationLane{lane});
    startEngine();
    play();
    ASSERT_EQ(device->pump(4000), 0);
    const auto& runtime = project->engine.audioRuntime;
    const int index = runtime.indexOf(target("a"));
    ASSERT_GE(index, 0);
    EXPECT_TRUE(runtime.track(static_cast<std::uint32_t>(index)).hasAutomatedGain);
    // The lane falls 12 dB over 48000 frames, so after 4000 frames it stands at -12 * 4000 / 48000
    // = -1 dB.
    EXPECT_DOUBLE_EQ(runtime.track(static_cast<std::uint32_t>(index)).automatedGainDb, -1.0);

    // A paused lane hands the fader back to the committed gain from the next block on.
    quorl_result paused{};
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "gain", 1, &paused), QUORL_STATUS_OK);
    ASSERT_EQ(device->pump(4000), 0);
    EXPECT_FALSE(runtime.track(static_cast<std::uint32_t>(index)).hasAutomatedGain);
    // A commit publishes every plan again; the lane stays paused until it is resumed.
    edit(quorl::domain::SetTrackGain{quorl::domain::EntityId("a"), -3.0});
    ASSERT_EQ(device->pump(4000), 0);
    EXPECT_FALSE(runtime.track(static_cast<std::uint32_t>(index)).hasAutomatedGain);
    ASSERT_EQ(quorl_project_suspend_automation(project.get(), "gain", 0, &paused), QUORL_STATUS_OK);
    ASSERT_EQ(device->pump(4000), 0);
    EXPECT_TRUE(runtime.track(static_cast<std::uint32_t>(index)).hasAutomatedGain);
}

// One call has to ask both plug-ins, even after the first has reported a change. The insert plan
// is published again when the engine runs and left alone when it is stopped.
TEST_F(MeterCalls, RefreshingLatencyAsksEveryPlugInAndRebuildsTheInsertPlanOnlyWhileRunning) {
    addTrack("a");
    FixedProcessor* first = effect("first", "a", 10);
    FixedProcessor* second = effect("second", "a", 20);
    EXPECT_EQ(quorl_project_refresh_plugin_latency(nullptr), 0);
    // These equal the latencies the effects were made with, so the call reports no change.
    first->nextLatency = 10;
    second->nextLatency = 20;
    EXPECT_EQ(quorl_project_refresh_plugin_latency(project.get()), 0);

    // The first change does not spare the second plug-in its question.
    first->nextLatency = 64;
    second->nextLatency = 128;
    const std::uint64_t generation = project->engine.routingPublication.insertGeneration;
    EXPECT_EQ(quorl_project_refresh_plugin_latency(project.get()), 1);
    // Two each: one from the call that found no change and one from this one. The call with a null
    // project reached neither.
    EXPECT_EQ(first->refreshes, 2);
    EXPECT_EQ(second->refreshes, 2);
    EXPECT_EQ(second->latencyFrames(), 128u);
    EXPECT_EQ(project->engine.routingPublication.insertGeneration, generation) << "stopped: nothing is published";

    startEngine();
    // Read after the start, because starting may publish a plan of its own; the step of exactly 1
    // is then due to the refresh.
    const std::uint64_t started = project->engine.routingPublication.insertGeneration;
    first->nextLatency = 32;
    EXPECT_EQ(quorl_project_refresh_plugin_latency(project.get()), 1);
    EXPECT_EQ(project->engine.routingPublication.insertGeneration, started + 1);
}

TEST_F(MeterCalls, RenderThreadsChangeAndAFailedRestartStopsPublishing) {
    EXPECT_EQ(quorl_project_set_render_threads(nullptr, 2), 0u);
    EXPECT_EQ(quorl_project_render_threads(nullptr), 0u);
    EXPECT_EQ(quorl_project_set_render_threads(project.get(), 2), 2u);
    EXPECT_EQ(quorl_project_render_threads(project.get()), 2u);

    addTrack("a");
    startEngine();
    EXPECT_EQ(quorl_project_set_render_threads(project.get(), 3), 3u);
    EXPECT_TRUE(project->engine.outputEngine->running());

    // Changing the thread count restarts the running output. Here that restart fails: the call
    // still answers with the new count, but the engine ends up stopped and publishing is switched
    // off.
    device->failNextStart(-1);
    EXPECT_EQ(quorl_project_set_render_threads(project.get(), 1), 1u);
    EXPECT_FALSE(project->engine.outputEngine->running());
    EXPECT_FALSE(project->engine.bridge->publishingEnabled());
    // Nothing queues for a stopped engine, so edits keep committing.
    for (int i = 0; i < 300; ++i) {
        quorl_result edited{};
        // Each edit has its own gain and its own key, so none repeats an earlier one, and each
        // passes the revision current at that moment.
        ASSERT_EQ(quorl_project_set_track_gain(project.get(), revision(), "a", -0.01 * i, ("g" + std::to_string(i)).c_str(),
                                               &edited),
                  QUORL_STATUS_OK)
            << i << ": " << edited.message;
    }
}

TEST_F(MeterCalls, TrackLoadAndPlayheadsAnswerForTracksTheEngineKnows) {
    addTrack("a");
    // -1 means the track is not known, which keeps it apart from 0, a known track without a load.
    EXPECT_EQ(quorl_project_track_dsp_load(nullptr, "a"), -1.0f);
    EXPECT_EQ(quorl_project_track_dsp_load(project.get(), ""), -1.0f);
    EXPECT_EQ(quorl_project_track_dsp_load(project.get(), "unknown"), -1.0f);
    EXPECT_EQ(quorl_project_track_dsp_load(project.get(), "a"), 0.0f) << "known, but the engine lists no load";

    quorl_sampler_playhead playheads[2]{};
    EXPECT_EQ(quorl_project_sampler_playheads(project.get(), "a", playheads, 2), 0u);
    EXPECT_EQ(quorl_project_sampler_playheads(project.get(), "a", nullptr, 2), 0u);
    EXPECT_EQ(quorl_project_sampler_playheads(nullptr, "a", playheads, 2), 0u);

    quorl_project_engine_limits(project.get(), nullptr);
    // The limits start at 1, so a sum of 0 shows that the call wrote them.
    quorl_engine_limits limits{1, 1, 1, 1};
    quorl_project_engine_limits(project.get(), &limits);
    EXPECT_EQ(limits.clips + limits.devices + limits.sends + limits.keys, 0u);
}

// The one reading on a clocked device: the null output's timer drives the real callback on a
// headless machine; the wait for its blocks is bounded by a generous limit.
TEST(MeterCallsHeadless, ReadingsOnTheNullDevice) {
    auto project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
    quorl_result result{};
    ASSERT_EQ(quorl_project_add_track_of_kind(project.get(), 0, "a", "A", 1, "add-a", &result), QUORL_STATUS_OK)
        << result.message;
    ASSERT_EQ(quorl_project_engine_start(project.get(), &result), QUORL_STATUS_OK) << result.message;
    quorl_meter_reading reading{};
    // Starts as NOT_FOUND so that the loop is entered. If no usable reading comes within ten
    // seconds, the loop ends and the checks after it fail instead of the test hanging.
    quorl_status status = QUORL_STATUS_NOT_FOUND;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first blocks may come before the graph with the track is installed.
    while ((status != QUORL_STATUS_OK || reading.track_count == 0) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
        status = quorl_project_read_latest_meter(project.get(), &reading);
    }
    ASSERT_EQ(status, QUORL_STATUS_OK);
    // The size is written out as a number, so a change in the layout of this public struct is
    // noticed here.
    EXPECT_EQ(reading.size, 816u);
    EXPECT_GT(reading.block_sequence, 0u);
    EXPECT_EQ(reading.track_count, 1u);
    EXPECT_NE(reading.tracks[0].runtime_target, 0u);
    quorl_dsp_load load{};
    EXPECT_EQ(quorl_project_dsp_load(project.get(), &load), QUORL_STATUS_OK);
    EXPECT_GE(quorl_project_render_threads(project.get()), 1u);
    EXPECT_EQ(quorl_project_set_render_threads(project.get(), 2), 2u);
    EXPECT_TRUE(project->engine.outputEngine->running());
    EXPECT_EQ(quorl_project_audio_preview_stop(project.get(), &result), QUORL_STATUS_OK);
}

} // namespace

namespace {

// Notes at its destruction whether the output engine was still running: the audio thread may
// be inside its process call then.
class TeardownProbe : public quorl::test::TestEffect {
public:
    // Keeps references only. The flag must outlive the handle, and the engine must still exist
    // when the handle frees its plug-ins, because the destructor asks it whether it is running.
    TeardownProbe(const quorl::engine::OutputEngine& engine, bool& runningWhenFreed)
        : engine_(engine), runningWhenFreed_(runningWhenFreed) {}
    ~TeardownProbe() override { runningWhenFreed_ = engine_.running(); }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}

private:
    const quorl::engine::OutputEngine& engine_;
    bool& runningWhenFreed_;
};

TEST_F(MeterCalls, DestroyingTheHandleStopsTheAudioBeforeItsPlugInsGo) {
    addTrack("a");
    plugin("probe", "a", "clap:effect:probe");
    // Starts as true, so the test also fails if the probe is never destroyed.
    bool runningWhenFreed = true;
    project->engine.livePlugins["probe"] = std::make_unique<TeardownProbe>(*project->engine.outputEngine, runningWhenFreed);
    startEngine();
    // One block goes through the chain first, so the handle is torn down with audio really under
    // way.
    ASSERT_EQ(device->pump(256), 0);
    project.reset();
    EXPECT_FALSE(runningWhenFreed);
}

} // namespace
