#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string_view>

#include "core/audio/MeterSnapshot.h"
#include "core/engine/RenderWorkers.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"

namespace {

using quorl::platform::AudioBufferList;
using quorl::engine::OutputEngine;
using quorl::realtime::RenderTimeStamp;
using quorl::test::EngineFixture;

float fadeIn(std::uint32_t k) { return static_cast<float>(k + 1) / 128.0f; }

class OutputEngineRender : public EngineFixture {
protected:
    // Plays from `position` with `tracks` tracks of the given asset, offline.
    void playFrom(std::uint64_t position, std::uint32_t asset = kOnes, std::uint32_t tracks = 1) {
        publishTracks(tracks);
        publishClips(tracks, asset);
        ASSERT_TRUE(transport->trySeek(position));
        ASSERT_TRUE(transport->tryPlay());
        engine->beginOffline();
    }
};

struct InvalidBlockCase {
    std::string_view what;
    std::uint32_t buffers;
    bool nullSecond;
    std::uint32_t frames;
};

void PrintTo(const InvalidBlockCase& c, std::ostream* os) { *os << c.what; }

class InvalidBlock : public OutputEngineRender, public ::testing::WithParamInterface<InvalidBlockCase> {};

// A block that cannot be rendered must take nothing: a zero-frame block that drained the
// parameter ring or the transport commands first would lose them.
TEST_P(InvalidBlock, ReturnsMinus50AndLeavesEveryQueueAndTheOutputAlone) {
    const InvalidBlockCase c = GetParam();
    publishTracks(1);
    bridge->setPublishingEnabled(true);
    ASSERT_EQ(bridge->tryPublishMasterPreview(-6.0, 5), quorl::engine::PreviewSlotsAndTargets::PreviewStatus::Queued);
    ASSERT_TRUE(transport->tryPlay());

    std::vector<float> l(4097, 7.0f), r(4097, 7.0f);
    AudioBufferList list;
    list.count = c.buffers;
    list.data[0] = l.data();
    list.data[1] = c.nullSecond ? nullptr : r.data();
    EXPECT_EQ(engine->render(RenderTimeStamp{1, 0.0, 0}, c.frames, list), OutputEngine::kInvalidBlock) << c.what;
    EXPECT_EQ(engine->status(), OutputEngine::kInvalidBlock);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 7.0f; }));
    EXPECT_EQ(runtime->trackCount(), 0u) << "the graph stays queued";

    list.count = 2;
    list.data[1] = r.data();
    ASSERT_EQ(engine->render(RenderTimeStamp{1, 0.0, 0}, 64, list), 0);
    EXPECT_EQ(runtime->activeProjectRevision(), 5u) << "the batch reached the next real block";
    EXPECT_EQ(runtime->masterGainDb(), -6.0);
    EXPECT_TRUE(transport->playing());
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidBlock,
                         ::testing::Values(InvalidBlockCase{"zero frames", 2, false, 0},
                                           InvalidBlockCase{"one buffer", 1, false, 64},
                                           InvalidBlockCase{"a buffer without data", 2, true, 64},
                                           InvalidBlockCase{"more than 4096 frames", 2, false, 4097}));

// An engine that was never started, exported from or given a plan has made no render
// buffers yet: its blocks are silence and take nothing, and the first plan plays at once.
TEST_F(OutputEngineRender, ABlockBeforeAnyStartOrLayoutIsSilenceAndTakesNothing) {
    quorl::audio::AudioGraphSnapshot graph;
    graph.revision = 1;
    graph.trackCount = 1;
    graph.tracks[0].target = 1;
    graph.masterGainDb = -6.0;
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    AudioBufferList list;
    list.count = 2;
    list.data[0] = l.data();
    list.data[1] = r.data();
    ASSERT_EQ(engine->render(RenderTimeStamp{1, 0.0, 0}, 64, list), 0);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(runtime->trackCount(), 0u);

    ASSERT_TRUE(feed->graph(graph));
    ASSERT_EQ(engine->render(RenderTimeStamp{1, 0.0, 0}, 64, list), 0);
    EXPECT_EQ(runtime->trackCount(), 1u);
    EXPECT_EQ(runtime->masterGainDb(), -6.0);
}

TEST_F(OutputEngineRender, StartingFadesTheTimelineInOver128FramesEvenAcrossShortBlocks) {
    playFrom(10000);
    renderOffline(256, 64);
    for (std::uint32_t k : {0u, 63u, 64u, 100u, 127u}) EXPECT_FLOAT_EQ(left[k], fadeIn(k)) << k;
    EXPECT_FLOAT_EQ(left[200], 1.0f);
    EXPECT_FLOAT_EQ(right[100], fadeIn(100));
}

TEST_F(OutputEngineRender, StoppingPlaysOnAndFadesOutIn64FramesThenStaysSilent) {
    playFrom(10000);
    renderOffline(256);
    left.clear();
    ASSERT_TRUE(transport->tryStop());
    renderOffline(256);
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    EXPECT_FLOAT_EQ(left[32], 0.5f);
    EXPECT_TRUE(std::all_of(left.begin() + 64, left.end(), [](float v) { return v == 0.0f; }));
}

// Blocks shorter than the fade: the fade goes on into the next stopped blocks instead of
// cutting from part gain to silence at the first block's end.
class StopFadeAcrossBlocks : public OutputEngineRender, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(StopFadeAcrossBlocks, FallsLinearlyOver64FramesThenStaysSilent) {
    playFrom(10000);
    renderOffline(256, GetParam());
    left.clear();
    ASSERT_TRUE(transport->tryStop());
    renderOffline(256, GetParam());
    for (std::uint32_t k : {0u, 1u, 31u, 32u, 33u, 63u}) {
        EXPECT_FLOAT_EQ(left[k], 1.0f - static_cast<float>(k) / 64.0f) << k;
    }
    EXPECT_TRUE(std::all_of(left.begin() + 64, left.end(), [](float v) { return v == 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, StopFadeAcrossBlocks, ::testing::Values(1u, 16u, 32u, 64u));

// The stop fade goes on from the level the timeline had: nothing when it never sounded (a
// stop during the count-in), the start fade's level when that fade had not ended.
TEST_F(OutputEngineRender, StopFadeOfAnExportDoesNotGoOnInTheLiveOutput) {
    playFrom(10000);
    renderOffline(256, 32);
    ASSERT_TRUE(transport->tryStop());
    renderOffline(32, 32);  // half of the stop fade
    engine->endOffline();
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    AudioBufferList list;
    list.count = 2;
    list.data[0] = l.data();
    list.data[1] = r.data();
    ASSERT_EQ(engine->render(RenderTimeStamp{1, sampleTime, 0}, 64, list), 0);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(OutputEngineRender, StopDuringTheCountInStaysSilent) {
    publishTracks(1);
    publishClips(1, kOnes);
    ASSERT_TRUE(transport->trySeek(10000));
    ASSERT_TRUE(transport->tryPlayWithCountIn(1000));
    engine->beginOffline();
    renderOffline(512, 256);
    ASSERT_TRUE(transport->tryStop());
    renderOffline(256, 256);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(OutputEngineRender, StopDuringTheStartFadeFallsFromTheLevelReached) {
    playFrom(10000);
    renderOffline(32, 32);
    EXPECT_FLOAT_EQ(left[31], fadeIn(31));
    left.clear();
    ASSERT_TRUE(transport->tryStop());
    renderOffline(128, 32);
    for (std::uint32_t k : {0u, 1u, 40u, 63u}) {
        EXPECT_FLOAT_EQ(left[k], fadeIn(32 + k) * (1.0f - static_cast<float>(k) / 64.0f)) << k;
    }
    EXPECT_TRUE(std::all_of(left.begin() + 64, left.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(OutputEngineRender, SeekWhilePlayingCrossfadesFromTheOldPositionOver128Frames) {
    playFrom(10000, kIndex);
    renderOffline(256);
    left.clear();
    ASSERT_TRUE(transport->trySeek(50000));
    renderOffline(256);
    for (std::uint32_t k : {0u, 63u, 127u}) {
        const float x = fadeIn(k);
        EXPECT_NEAR(left[k], x * (50000.0f + k) + (1.0f - x) * (10256.0f + k), 0.05) << k;
    }
    EXPECT_FLOAT_EQ(left[128], 50128.0f);
}

TEST_F(OutputEngineRender, SeekDuringTheStartFadeKeepsRisingFromTheLevelReached) {
    playFrom(10000, kIndex);
    renderOffline(32, 32);
    left.clear();
    ASSERT_TRUE(transport->trySeek(50000));
    renderOffline(128, 32);
    for (std::uint32_t k : {0u, 1u, 50u, 95u, 96u, 127u}) {
        const float x = fadeIn(k);
        const float start = k < 96 ? fadeIn(32 + k) : 1.0f;
        EXPECT_NEAR(left[k], start * (x * (50000.0f + k) + (1.0f - x) * (10032.0f + k)), 0.05) << k;
    }
}

// The wrap falls 64 frames into a block: the second half crossfades from the sound past the
// loop end, and the crossfade goes on into the next block until it has lasted 128 frames.
TEST_F(OutputEngineRender, LoopWrapInsideABlockCrossfadesFromPastTheLoopEnd) {
    ASSERT_TRUE(transport->trySetLoop(10000, 20000));
    playFrom(19936 - 256, kIndex);
    renderOffline(256);
    left.clear();
    renderOffline(256);
    EXPECT_FLOAT_EQ(left[63], 19999.0f);
    for (std::uint32_t k : {0u, 63u, 64u, 127u}) {
        const float x = fadeIn(k);
        EXPECT_NEAR(left[64 + k], x * (10000.0f + k) + (1.0f - x) * (20000.0f + k), 0.05) << k;
    }
    EXPECT_FLOAT_EQ(left[192], 10128.0f);
}

TEST_F(OutputEngineRender, LoopWrapAtABlockEndCrossfadesInTheNextBlock) {
    ASSERT_TRUE(transport->trySetLoop(10000, 20000));
    playFrom(19872 - 256, kIndex);
    renderOffline(384);
    EXPECT_FLOAT_EQ(left[383], 19999.0f);
    left.clear();
    renderOffline(128);
    for (std::uint32_t k : {0u, 127u}) {
        const float x = fadeIn(k);
        EXPECT_NEAR(left[k], x * (10000.0f + k) + (1.0f - x) * (20000.0f + k), 0.05) << k;
    }
}

TEST_F(OutputEngineRender, CountInKeepsTheTimelineSilentThenFadesItIn) {
    publishGrid(24000.0);
    metronome->setLevel(0.0f);
    publishTracks(1);
    publishClips(1, kOnes);
    ASSERT_TRUE(transport->trySeek(10000));
    ASSERT_TRUE(transport->tryPlayWithCountIn(256));
    engine->beginOffline();
    renderOffline(384);
    EXPECT_TRUE(std::all_of(left.begin(), left.begin() + 256, [](float v) { return v == 0.0f; }));
    EXPECT_FLOAT_EQ(left[256], fadeIn(0));
    EXPECT_FLOAT_EQ(left[383], 1.0f);
}

// The click joins after the master fader and the meters: it sounds with the master at
// -144 dB, and the master meter does not see it.
TEST_F(OutputEngineRender, ClickBypassesTheMasterFaderAndTheMeters) {
    publishGrid(24000.0);
    metronome->setEnabled(true);
    metronome->setLevel(0.5f);
    publishTracks(1, -144.0);
    publishClips(1, kOnes);
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(512);
    const float peak = *std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(std::fabs(peak), 0.05f);
    quorl::audio::MeterSnapshot meter;
    float masterPeak = 0.0f;
    while (runtime->tryPopMeter(meter)) masterPeak = std::max(masterPeak, meter.masterPeakLeft);
    EXPECT_LT(masterPeak, 1e-6f);
}

struct TransportCase {
    std::uint64_t position;
    double quarters;
    double barStart;
};

class PluginTransportSixEight : public OutputEngineRender, public ::testing::WithParamInterface<TransportCase> {};

// 6/8 with 12000 frames per eighth: a quarter is 24000 frames, 2880000/24000 = 120 per minute.
TEST_P(PluginTransportSixEight, ReportsQuarterNotesBarsAndTheLoop) {
    const TransportCase c = GetParam();
    publishGrid(12000.0, 6, 8);
    ASSERT_TRUE(transport->trySetLoop(48000, 96000));
    ASSERT_TRUE(transport->trySeek(c.position));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(128);
    const auto* t = engine->pluginTransport();
    EXPECT_DOUBLE_EQ(t->tempo, 120.0);
    EXPECT_DOUBLE_EQ(t->position, c.quarters);
    EXPECT_DOUBLE_EQ(t->barStart, c.barStart);
    EXPECT_EQ(t->numerator, 6u);
    EXPECT_EQ(t->denominator, 8u);
    EXPECT_EQ(t->playing, 1u);
    EXPECT_EQ(t->looping, 1u);
    EXPECT_DOUBLE_EQ(t->loopStart, 2.0);
    EXPECT_DOUBLE_EQ(t->loopEnd, 4.0);
    EXPECT_EQ(t->samplePosition, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginTransportSixEight,
                         ::testing::Values(TransportCase{0, 0.0, 0.0}, TransportCase{36000, 1.5, 0.0},
                                           TransportCase{90000, 3.75, 3.0}));

// A project with fades, a loop, a seek and a bad sample, rendered with 1 and with 5 threads.
// The slot jobs must each run exactly once per block: a skipped job would let the NaN through
// and a doubled one would count it twice.
TEST_F(OutputEngineRender, OutputIsBitIdenticalWithOneAndSeveralRenderThreads) {
    quorl::timeline::AudioAsset bad;
    bad.number = 777;
    bad.sampleRate = 48000.0;
    bad.left.assign(5000, 0.25f);
    bad.left[2500] = std::nanf("");
    ASSERT_TRUE(store.add(std::move(bad)));

    auto renderProject = [&](std::uint32_t threads, std::uint64_t& nonFinite, std::vector<float>& l,
                             std::vector<float>& r) {
        build();
        engine->setRenderThreads(threads);
        publishTracks(12);
        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        for (std::uint32_t t = 1; t <= 12; ++t) {
            auto& c = plan->clips[plan->count++];
            c.trackKey = t;
            c.asset = t == 3 ? 777u : (t % 2 == 0 ? kIndex : kOnes);
            c.start = 100 * t;
            c.length = 3000 + 200 * t;
            c.sourceOffset = 10 * t;
            c.fadeIn = 300;
            c.fadeOut = 500;
            c.gain = 0.1f * static_cast<float>(t);
            c.loop = t % 4 == 0 ? 1 : 0;
        }
        publishPlan(*plan);
        ASSERT_TRUE(transport->trySetLoop(0, 9000));
        ASSERT_TRUE(transport->tryPlay());
        engine->beginOffline();
        renderOffline(4096, 256);
        ASSERT_TRUE(transport->trySeek(2000));
        renderOffline(8192, 512);
        engine->endOffline();
        nonFinite = engine->nonFiniteSamples();
        l = left;
        r = right;
    };
    std::uint64_t nanSingle = 0;
    std::uint64_t nanMany = 0;
    std::pair<std::vector<float>, std::vector<float>> single, many;
    renderProject(1, nanSingle, single.first, single.second);
    renderProject(5, nanMany, many.first, many.second);
    ASSERT_EQ(single.first.size(), many.first.size());
    EXPECT_EQ(std::memcmp(single.first.data(), many.first.data(), single.first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(single.second.data(), many.second.data(), single.second.size() * sizeof(float)), 0);
    EXPECT_GT(nanSingle, 0u);
    EXPECT_EQ(nanSingle, nanMany);
    EXPECT_TRUE(std::all_of(single.first.begin(), single.first.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_EQ(engine->renderThreads(), 5u);
}

} // namespace

namespace {

// 39 tracks (two whole groups of the mix and a short one: parts of uneven size on 2 threads,
// one group each on 4 and 9) with their own gains and pans, clips with fades and gains on a
// ramp, so that summing the tracks in another order, twice or not at all changes the bits;
// blocks of sizes that keep sending the thread choice back to sharing. Every thread count plays the
// same samples as one thread: with no chains, and with a chain on the master only (as a
// loaded project plays, each track's fader and mix in its own job). One track's source holds
// a sample that is not a number every 1500 frames, which must play as silence, counted as
// often as on one thread, wherever a block of that track is rendered.
TEST_F(OutputEngineRender, ThreadCountsOneTwoFourNineAndAutomaticPlayTheSameSamples) {
    constexpr std::uint32_t kTracks = 39;
    constexpr std::uint32_t kBadAsset = 778;
    quorl::timeline::AudioAsset bad;
    bad.number = kBadAsset;
    bad.sampleRate = 48000.0;
    bad.left.assign(30000, 0.25f);
    for (std::size_t k = 700; k < bad.left.size(); k += 1500) bad.left[k] = std::nanf("");
    ASSERT_TRUE(store.add(std::move(bad)));
    quorl::test::GainEffect masterGain(0.5f);
    bool masterChain = false;
    std::uint64_t nonFinite = 0;
    auto renderProject = [&](std::uint32_t threads, std::vector<float>& l, std::vector<float>& r) {
        build();
        engine->setRenderThreads(threads);
        if (masterChain) {
            auto chains = std::make_unique<quorl::engine::InsertPlan>();
            chains->generation = 1;
            chains->inserts = {{quorl::engine::InsertPlan::kMasterTarget, &masterGain}};
            for (std::uint32_t t = 1; t <= kTracks; ++t) chains->nodes.push_back(quorl::test::node(t));
            feed->inserts(std::move(chains));
        }
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = kTracks;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = -9.0 + 0.7 * t;
            graph.tracks[t].pan = -1.0 + 2.0 * t / (kTracks - 1);
        }
        ASSERT_TRUE(feed->graph(graph));
        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        for (std::uint32_t t = 1; t <= kTracks; ++t) {
            auto& c = plan->clips[plan->count++];
            c.trackKey = t;
            c.asset = t == 5 ? kBadAsset : (t % 3 == 0 ? kOnes : kIndex);
            c.start = 37 * t;
            c.length = 20000 + 311 * t;
            c.sourceOffset = 13 * t;
            c.fadeIn = 200 + 10 * t;
            c.fadeOut = 900;
            c.gain = 0.013f * static_cast<float>(t) + 0.1f;
        }
        publishPlan(*plan);
        ASSERT_TRUE(transport->tryPlay());
        engine->beginOffline();
        for (const std::uint32_t block : {512u, 64u, 1024u, 128u, 4096u, 32u, 700u, 2048u, 96u, 4096u})
            renderOffline(4 * block, block);
        engine->endOffline();
        nonFinite = engine->nonFiniteSamples();
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return std::isfinite(v); }));
        if (threads > 1) {
            EXPECT_EQ(engine->renderThreads(), threads);
        }
        l = left;
        r = right;
    };
    for (const bool chain : {false, true}) {
        masterChain = chain;
        std::vector<float> oneLeft, oneRight;
        renderProject(1, oneLeft, oneRight);
        const std::uint64_t oneNonFinite = nonFinite;
        // Without chains the fader counts them; a track's chain silences its block first.
        if (!chain) {
            EXPECT_GT(oneNonFinite, 0u);
        }
        ASSERT_FALSE(oneLeft.empty());
        ASSERT_TRUE(std::any_of(oneLeft.begin(), oneLeft.end(), [](float v) { return v != 0.0f; }));
        for (const std::uint32_t threads : {2u, 4u, 9u, 0u}) {
            std::vector<float> l, r;
            renderProject(threads, l, r);
            ASSERT_EQ(l.size(), oneLeft.size()) << threads << " threads, master chain " << chain;
            EXPECT_EQ(std::memcmp(l.data(), oneLeft.data(), l.size() * sizeof(float)), 0)
                << threads << " threads, master chain " << chain;
            EXPECT_EQ(std::memcmp(r.data(), oneRight.data(), r.size() * sizeof(float)), 0)
                << threads << " threads, master chain " << chain;
            EXPECT_EQ(nonFinite, oneNonFinite) << threads << " threads, master chain " << chain;
        }
    }
}

} // namespace
