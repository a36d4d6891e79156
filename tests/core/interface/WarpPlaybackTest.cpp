/*
 * Drives the project's C interface through a fixture to check when rendered clips begin and cease
 * to be used, and what the source analyses write into the caller's buffers. The playback tests
 * follow one cycle: a commit starts a render, waitForRenders lets it finish, a poll installs it,
 * and pumping the device lets the audio take the new plan, so the order of those calls is itself
 * under test. The analysis tests build small sources with known content and compare the results
 * with values that can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "tests/core/interface/ClipFixture.h"

namespace {

using namespace quorl::domain;

// Zero crossings of `samples` in [from, to).
int crossings(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    // A sample of exactly zero counts as not negative, so a crossing is a change between below
    // zero and the rest. A sine crosses twice per cycle: 440 Hz over 4800 frames at 48000 per
    // second is 44 cycles, hence 88.
    int count = 0;
    // Starting at from + 1 keeps samples[i - 1] inside the span. A span that runs past the
    // recording is cut short, and one that begins past it gives 0.
    for (std::size_t i = from + 1; i < std::min(to, samples.size()); ++i)
        count += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f);
    return count;
}

// Clips in these tests must carry the id "w", because renderAsset looks up that one.
class WarpPlayback : public ClipFixture {
protected:
    void SetUp() override {
        ClipFixture::SetUp();
        addSource("src", sine(96000, 440.0));
    }

    // A clip warped one to one (1920 ticks = one second at 120 BPM) and an octave up.
    void addWarpedClip() {
        AudioRegion region = clip("w", "src", 0, 0, 48000);
        // Both markers lie on the clip's natural rate, so the warp itself stretches nothing and
        // only the transposition changes the crossing count.
        region.warpMarkers = {{0, 0.0}, {48000, 1920.0}};
        region.transpose = 12.0;
        add(region);
    }

    void play() {
        // A failing ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(quorl_project_transport_play(project.get(), &result), QUORL_STATUS_OK);
    }
    void pump(int blocks) {
        for (int i = 0; i < blocks; ++i) ASSERT_TRUE(device->pump(512).has_value());
    }
    std::uint32_t renderAsset() {
        // 0 stands for a clip without a render entry, so tests check for a nonzero number before
        // they compare assets.
        const auto* entry = project->engine.warpRenders.entryOf("w");
        return entry == nullptr ? 0 : entry->asset;
    }
};

TEST_F(WarpPlayback, AWarpedClipPlaysUnstretchedUntilItsRenderIsInstalled) {
    addWarpedClip();
    startEngine();
    play();
    EXPECT_EQ(quorl_project_region_warp_rendering(project.get(), "w"), 1u);
    // 12 blocks of 512 make 6144 frames, enough for the counted span, which ends at frame 5824.
    pump(12);
    const std::vector<float> before = device->recordedLeft();
    // 0.1 s of the source's own 440 Hz: 88 crossings.
    EXPECT_NEAR(crossings(before, 1024, 1024 + 4800), 88, 4);

    // The wait has to come before the poll, so that the finished render is there to be installed.
    // A poll result of 0 then says that nothing is left rendering.
    project->engine.warpRenders.waitForRenders();
    EXPECT_EQ(quorl_project_poll_warps(project.get()), 0u);
    EXPECT_EQ(quorl_project_region_warp_rendering(project.get(), "w"), 0u);
    ASSERT_TRUE(quorl::timeline::AssetStore::isInstalledNumber(renderAsset()));
    // Drops the unstretched audio, so that frame 1024 below is counted from the first block pumped
    // after the install.
    device->clearRecording();
    pump(12);
    const std::vector<float> after = device->recordedLeft();
    // Past the plan crossfade the render sounds: an octave up, 176 crossings.
    EXPECT_NEAR(crossings(after, 1024, 1024 + 4800), 176, 8);
}

TEST_F(WarpPlayback, AReplacedRenderIsReleasedOnlyOnceTheAudioPlaysANewerPlan) {
    addWarpedClip();
    startEngine();
    play();
    project->engine.warpRenders.waitForRenders();
    quorl_project_poll_warps(project.get());
    pump(2);
    const std::uint32_t first = renderAsset();
    ASSERT_NE(first, 0u);

    // Editing a copy of the committed region keeps its markers and position; the new transposition
    // alone calls for a second render.
    AudioRegion changed = region(state(), "w");
    changed.transpose = 7.0;
    apply(UpdateAudioRegion{changed});
    project->engine.warpRenders.waitForRenders();
    EXPECT_EQ(quorl_project_poll_warps(project.get()), 0u);
    ASSERT_NE(renderAsset(), first);
    // The plan that plays the new render is published, not yet taken: the old render may
    // still be sounding and stays.
    EXPECT_NE(project->engine.assetStore.find(first), nullptr);
    pump(2);  // takes the plan and finishes its 256-frame crossfade
    // The pump lets the audio move on, but the old asset is looked up only after another poll, the
    // call that is expected to release it.
    quorl_project_poll_warps(project.get());
    EXPECT_EQ(project->engine.assetStore.find(first), nullptr);
}

// The engine is never started here, so no audio has to move to a newer plan first: the poll that
// installs the second render also releases the first.
TEST_F(WarpPlayback, WithTheEngineStoppedCommitsStartRendersAndPollingInstallsAndReleases) {
    AudioRegion region = clip("w", "src", 0, 0, 2000);
    // Reversal needs a render as well, even with no warp markers or transposition.
    region.reversed = true;
    add(region);
    EXPECT_EQ(quorl_project_region_warp_rendering(project.get(), "w"), 1u);
    project->engine.warpRenders.waitForRenders();
    EXPECT_EQ(quorl_project_poll_warps(project.get()), 0u);
    const std::uint32_t first = renderAsset();
    ASSERT_NE(first, 0u);

    region.start = 100;
    apply(UpdateAudioRegion{region});
    project->engine.warpRenders.waitForRenders();
    EXPECT_EQ(quorl_project_poll_warps(project.get()), 0u);
    EXPECT_NE(renderAsset(), first);
    EXPECT_EQ(project->engine.assetStore.find(first), nullptr) << "nothing plays while the engine is stopped";
}

// Adds nothing to the fixture; it gives the analysis tests a suite name of their own.
class SourceAnalyses : public ClipFixture {};

TEST_F(SourceAnalyses, WaveformOverviewAndPeaksOfTheMonoMix) {
    quorl::timeline::AudioAsset ramp;
    ramp.sampleRate = 48000.0;
    for (int i = 0; i < 1000; ++i) {
        // With a silent right channel the mono mix at frame i is i / 2000, so each expected peak
        // follows from a frame number.
        ramp.left.push_back(static_cast<float>(i) / 1000.0f);
        ramp.right.push_back(0.0f);
    }
    addSource("ramp", ramp);
    EXPECT_EQ(quorl_waveform_frames_per_point(), 256u);
    // 1000 frames at 256 per point fill three points and part of a fourth.
    EXPECT_EQ(quorl_project_source_waveform_count(project.get(), "ramp"), 4u);
    quorl_waveform_point points[8]{};
    // Starts at a value no call here should return, so a count that was not written would show.
    std::uint64_t count = 99;
    ASSERT_EQ(quorl_project_source_waveform_copy(project.get(), "ramp", points, 2, &count), QUORL_STATUS_OK);
    // The count is the number of points written, limited by the capacity of 2, not the 4
    // available.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(points[1].maximum, project->engine.importedRuntimes.back().waveform[1].max);

    // Points of 300 frames from frame 100: 100..399, 400..699, 700..999. The mix halves.
    ASSERT_EQ(quorl_project_source_peaks(project.get(), "ramp", 100, 300, points, 8, &count), QUORL_STATUS_OK);
    ASSERT_EQ(count, 3u);
    // Frame 100 gives 0.05, frame 399 gives 0.1995 and frame 999 gives 0.4995: the first and last
    // frames of a point are its extremes on a rising ramp.
    EXPECT_FLOAT_EQ(points[0].minimum, 0.05f);
    EXPECT_FLOAT_EQ(points[0].maximum, 0.1995f);
    EXPECT_FLOAT_EQ(points[2].maximum, 0.4995f);
    ASSERT_EQ(quorl_project_source_peaks(project.get(), "ramp", 1000, 10, points, 8, &count), QUORL_STATUS_OK);
    EXPECT_EQ(count, 0u) << "a start past the end gives no points";
}

TEST_F(SourceAnalyses, SpectrogramPutsAToneInItsRowAndRepeatsAnEmptySpan) {
    addSource("tone", sine(48000, 1000.0, 1.0));
    const std::uint32_t rows = 64;
    // Values are stored column by column, so the second column starts at index rows.
    std::vector<float> values(2 * rows);
    // start >= end: every column analyses the same window at the start.
    ASSERT_EQ(quorl_project_spectrogram(project.get(), "tone", 24000, 100, 2, rows, values.data()), QUORL_STATUS_OK);
    EXPECT_TRUE(std::equal(values.begin(), values.begin() + rows, values.begin() + rows));
    // The row holding 1000 Hz: f(x) = 20000 (30/20000)^(x/64) = 1000 at x = 64 ln 20 / ln(2000/3).
    const auto row = static_cast<std::size_t>(std::floor(64.0 * std::log(20.0) / std::log(20000.0 / 30.0)));
    // The formula gives about 29.49, so row 29. Row 0 is the top of the scale at 20000 Hz, and
    // frequency falls as the row number grows.
    EXPECT_GT(values[row], -3.0f);
    EXPECT_LT(values[row], 1.0f);
    EXPECT_LT(values[0], -60.0f) << "nothing near 20 kHz";
    std::vector<float> big(1024);
    EXPECT_EQ(quorl_project_spectrogram(project.get(), "tone", 0, 48000, 1, 1024, big.data()), QUORL_STATUS_OK);
}

TEST_F(SourceAnalyses, OnsetsAreCutToTheCapacityAndSilenceHasNoTempo) {
    quorl::timeline::AudioAsset hits;
    hits.sampleRate = 48000.0;
    hits.left.assign(48000 * 3, 0.0f);
    // Ten bursts start at frames 12000, 24000 and so on to 120000. Each flips sign every sample
    // and fades from 0.8 over 400 frames, leaving silence before the next.
    for (int hit = 0; hit < 10; ++hit)
        for (int i = 0; i < 400; ++i)
            hits.left[12000 + hit * 12000 + i] = static_cast<float>((i % 2 ? 0.8 : -0.8) * (1.0 - i / 400.0));
    addSource("hits", hits);
    std::uint64_t frames[16]{};
    std::uint64_t count = 0;
    // The largest 64-bit end lies far beyond the source and is accepted as reaching to its end.
    ASSERT_EQ(quorl_project_source_onsets(project.get(), "hits", 0, ~std::uint64_t{0}, frames, 16, &count),
              QUORL_STATUS_OK);
    EXPECT_EQ(count, 10u);
    ASSERT_EQ(quorl_project_source_onsets(project.get(), "hits", 0, ~std::uint64_t{0}, frames, 4, &count),
              QUORL_STATUS_OK);
    EXPECT_EQ(count, 4u);

    quorl::timeline::AudioAsset silence;
    silence.sampleRate = 48000.0;
    silence.left.assign(48000 * 4, 0.0f);
    addSource("silence", silence);
    // The sentinel shows that NOT_FOUND leaves the output unwritten.
    double tempo = -1.0;
    EXPECT_EQ(quorl_project_source_tempo(project.get(), "silence", 0, 48000 * 4, &tempo, nullptr, nullptr, 120.0),
              QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(tempo, -1.0);
}

TEST_F(SourceAnalyses, PitchAnalysisIsRequestedOnceAndReadWhenReady) {
    addSource("voice", sine(24000, 220.0));
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // The hook holds the analysis until the test opens the gate, which makes the in-progress
    // answer certain instead of a race. It has to be set before the first request.
    project->engine.warpRenders.setAnalysisHook([&](const quorl::timeline::AudioAsset*) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate keeps the wait correct even if the gate opens before the analysis gets
        // here.
        opened.wait(lock, [&] { return open; });
    });
    // The answers go from 0 for a request that starts the analysis, to 1 while it runs, to 2 once
    // it can be read.
    EXPECT_EQ(quorl_project_request_pitch_analysis(project.get(), "voice"), 0u);
    EXPECT_EQ(quorl_project_request_pitch_analysis(project.get(), "voice"), 1u);
    EXPECT_EQ(quorl_project_pitch_analysis_frames(project.get(), "voice", nullptr, nullptr, 0), 0u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    project->engine.warpRenders.waitForAnalyses();
    EXPECT_EQ(quorl_project_request_pitch_analysis(project.get(), "voice"), 2u);
    std::uint32_t hop = 0;
    // A null buffer with capacity 0 asks only for the total and the hop, so the vector can be
    // sized before the second call. 24000 frames at a hop of 240 make about 100 pitch frames.
    const std::uint64_t total = quorl_project_pitch_analysis_frames(project.get(), "voice", &hop, nullptr, 0);
    EXPECT_GT(total, 90u);
    EXPECT_EQ(hop, 240u);
    std::vector<quorl_pitch_frame> frames(total);
    ASSERT_EQ(quorl_project_pitch_analysis_frames(project.get(), "voice", &hop, frames.data(), total), total);
    const auto voiced = std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.voiced == 1; });
    EXPECT_GT(voiced, static_cast<long>(total / 2));
    std::vector<quorl_pitch_note> notes(8);
    const std::uint64_t found = quorl_project_pitch_analysis_notes(project.get(), "voice", notes.data(), notes.size());
    ASSERT_GE(found, 1u);
    EXPECT_NEAR(notes[0].centre, 57.0, 0.5);  // 220 Hz is A3
}

} // namespace
