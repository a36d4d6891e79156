#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"

using quorl::timeline::AssetStore;
using quorl::timeline::AudioAsset;
using quorl::timeline::PlaybackPlan;
using quorl::timeline::Renderer;
using quorl::timeline::TrackOutput;

namespace {

constexpr std::uint32_t kOnes = 100;     // 4000 frames of 1.0
constexpr std::uint32_t kIndex = 101;    // 1000 frames whose value is their index
constexpr std::uint32_t kShort = 102;    // 200 frames whose value is their index
constexpr std::uint32_t kStereo = 103;   // left 0.5, right -0.5

// A clip of track 1.
PlaybackPlan::Clip trackOneClip(std::uint32_t asset, std::uint64_t start, std::uint64_t length,
                                std::uint64_t offset = 0, std::uint64_t fadeIn = 0, float gain = 1.0f) {
    PlaybackPlan::Clip c{};
    c.trackKey = 1;
    c.asset = asset;
    c.start = start;
    c.length = length;
    c.sourceOffset = offset;
    c.fadeIn = fadeIn;
    c.gain = gain;
    return c;
}

// A store with a few recognisable assets, two tracks (keys 1 and 2) and a renderer that
// renders whole stretches of the timeline into long buffers.
class TimelineFixture : public ::testing::Test {
protected:
    TimelineFixture() {
        add(kOnes, std::vector<float>(4000, 1.0f), {});
        std::vector<float> index(1000);
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<float>(i);
        add(kIndex, index, {});
        add(kShort, std::vector<float>(index.begin(), index.begin() + 200), {});
        add(kStereo, std::vector<float>(1000, 0.5f), std::vector<float>(1000, -0.5f));
        renderer = std::make_unique<Renderer>(store);
        plan = std::make_unique<PlaybackPlan>();
    }

    void add(std::uint32_t number, std::vector<float> left, std::vector<float> right) {
        AudioAsset a;
        a.number = number;
        a.sampleRate = 48000.0;
        a.left = std::move(left);
        a.right = std::move(right);
        ASSERT_TRUE(store.add(std::move(a)));
    }

    PlaybackPlan::Clip& clip(std::uint32_t track, std::uint32_t asset, std::uint64_t start, std::uint64_t length) {
        PlaybackPlan::Clip& c = plan->clips[plan->count++];
        c = PlaybackPlan::Clip{};
        c.trackKey = track;
        c.asset = asset;
        c.start = start;
        c.length = length;
        return c;
    }

    // Hands a copy of the plan, indexed, to the next block, as a render plan carries it.
    void publish() {
        plan->generation = ++generation;
        handed = std::make_unique<PlaybackPlan>(*plan);
        quorl::timeline::indexByTime(*handed);
        waiting = handed.get();
    }
    // The plan handed over since the last block (null: none); the block takes it.
    const PlaybackPlan* take() { return std::exchange(waiting, nullptr); }

    // Renders [from, from + frames) in blocks of `block` frames into left/right of both tracks.
    Renderer::Result renderSpan(std::uint64_t from, std::uint32_t frames, std::uint32_t block = 512) {
        for (auto* v : {&left1, &right1, &left2, &right2}) v->assign(frames, 0.0f);
        Renderer::Result total;
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(block, frames - done);
            const TrackOutput outs[2] = {{1, left1.data() + done, right1.data() + done},
                                         {2, left2.data() + done, right2.data() + done}};
            const auto r = renderer->render(take(), from + done, n, outs);
            total.plansTaken += r.plansTaken;
            total.clipsRendered += r.clipsRendered;
            total.missingAssets += r.missingAssets;
            total.invalidOutput |= r.invalidOutput;
            done += n;
        }
        return total;
    }

    AssetStore store;
    std::unique_ptr<PlaybackPlan> handed;
    const PlaybackPlan* waiting = nullptr;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<PlaybackPlan> plan;
    std::uint64_t generation = 0;
    std::vector<float> left1, right1, left2, right2;
};

TEST_F(TimelineFixture, EdgeRampsSilenceTheFirstAndLastFramesAndShortClipsNeverReachFullGain) {
    clip(1, kOnes, 0, 1);
    clip(2, kOnes, 10, 100);
    publish();
    renderSpan(0, 200);
    EXPECT_EQ(left1[0], 0.0f) << "a 1-frame clip is silent";
    EXPECT_EQ(left2[10], 0.0f);
    EXPECT_FLOAT_EQ(left2[10 + 25], 0.5f);  // ramps of 50 frames: E/50
    EXPECT_FLOAT_EQ(left2[10 + 50], 49.0f / 50.0f);
    EXPECT_EQ(left2[10 + 99], 0.0f);
    EXPECT_LT(*std::max_element(left2.begin(), left2.end()), 1.0f);
    EXPECT_EQ(left2[110], 0.0f);
}

TEST_F(TimelineFixture, ClipLongerThanItsAssetStopsAtTheAssetEndWithARamp) {
    clip(1, kIndex, 0, 3000).gain = 0.5f;
    publish();
    renderSpan(0, 3000);
    EXPECT_FLOAT_EQ(left1[500], 250.0f);
    EXPECT_EQ(left1[999], 0.0f) << "the last frame of the effective length is silent";
    EXPECT_FLOAT_EQ(left1[999 - 32], 0.5f * 967.0f * 32.0f / 64.0f);
    EXPECT_TRUE(std::all_of(left1.begin() + 1000, left1.end(), [](float v) { return v == 0.0f; }));
}

struct LoopCase {
    std::uint32_t asset;
    std::uint64_t frame;  // clip frame, away from the clip's edge ramps
    double expected;
};

class LoopedClip : public TimelineFixture, public ::testing::WithParamInterface<LoopCase> {};

// A 1000-frame region: the first pass plays 0..999, later passes 128..999; the last 128
// frames of every pass blend into frames 0..127 (v + (early - v)·w, w = (i - 872)/127).
// A 200-frame region wraps plainly.
TEST_P(LoopedClip, RepeatsTheRegionWithASeamlessBlend) {
    const LoopCase c = GetParam();
    clip(1, c.asset, 0, 3000).loop = 1;
    publish();
    renderSpan(0, 3000);
    EXPECT_NEAR(left1[c.frame], c.expected, 1e-3) << "frame " << c.frame;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopedClip,
    ::testing::Values(LoopCase{kIndex, 500, 500.0}, LoopCase{kIndex, 871, 871.0},
                      LoopCase{kIndex, 900, 900.0 + (28.0 - 900.0) * 28.0 / 127.0},
                      LoopCase{kIndex, 999, 127.0}, LoopCase{kIndex, 1000, 128.0}, LoopCase{kIndex, 1500, 628.0},
                      LoopCase{kIndex, 1871, 127.0}, LoopCase{kIndex, 1872, 128.0}, LoopCase{kShort, 250, 50.0},
                      LoopCase{kShort, 399, 199.0}, LoopCase{kShort, 400, 0.0}));

TEST_F(TimelineFixture, RaisedCosineFadesAreMeasuredAgainstTheClipLength) {
    auto& c = clip(1, kOnes, 0, 2000);
    c.fadeIn = 400;
    c.fadeOut = 400;
    publish();
    renderSpan(0, 2000);
    EXPECT_NEAR(left1[200], 0.5, 1e-6);
    EXPECT_NEAR(left1[100], 0.5 - 0.5 * std::cos(std::numbers::pi * 0.25), 1e-6);
    EXPECT_NEAR(left1[1000], 1.0, 1e-6);
    EXPECT_NEAR(left1[1800], 0.5, 1e-6);  // (2000 - 1800)/400 = 0.5
}

// A fade's gains are reckoned several frames at a time where a block allows and one at a time
// where it does not: whatever the blocks, every frame has the same bits.
TEST_F(TimelineFixture, FadeGainsHaveTheSameBitsWhateverTheBlocks) {
    auto& c = clip(1, kOnes, 0, 2000);
    c.fadeIn = 400;
    c.fadeOut = 600;
    c.gain = 0.8f;
    clip(2, kOnes, 30, 97).fadeOut = 50;  // short: its edge ramps meet, and it fades out
    publish();
    renderSpan(0, 2000, 512);
    const std::vector<float> wholeOne = left1, wholeTwo = left2;
    for (const std::uint32_t block : {1u, 3u, 7u, 130u}) {
        SCOPED_TRACE(block);
        renderer = std::make_unique<Renderer>(store);  // the plan's first block again, no crossfade
        publish();
        renderSpan(0, 2000, block);
        for (std::size_t k = 0; k < wholeOne.size(); ++k) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left1[k]), std::bit_cast<std::uint32_t>(wholeOne[k])) << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left2[k]), std::bit_cast<std::uint32_t>(wholeTwo[k])) << k;
        }
    }
    EXPECT_GT(wholeOne[1000], 0.79f);
    EXPECT_GT(wholeTwo[60], 0.0f);
}

TEST_F(TimelineFixture, MonoAssetsPlayOnBothChannelsAndStereoKeepsItsSides) {
    clip(1, kOnes, 0, 1000);
    clip(2, kStereo, 0, 1000);
    publish();
    renderSpan(0, 1000);
    EXPECT_EQ(left1[500], 1.0f);
    EXPECT_EQ(right1[500], 1.0f);
    EXPECT_EQ(left2[500], 0.5f);
    EXPECT_EQ(right2[500], -0.5f);
}

TEST_F(TimelineFixture, ClipsOnOneTrackSumAndMissingAssetsOrTracksAreSilent) {
    clip(1, kOnes, 0, 1000);
    clip(1, kOnes, 0, 1000).gain = 0.25f;
    clip(1, 999, 0, 1000);   // missing asset
    clip(7, kOnes, 0, 1000);  // a track nobody renders
    publish();
    const auto r = renderSpan(0, 1000, 1000);
    EXPECT_FLOAT_EQ(left1[500], 1.25f);
    EXPECT_EQ(r.missingAssets, 1u);
    EXPECT_EQ(r.clipsRendered, 2u);
    EXPECT_EQ(r.plansTaken, 1u);
}

TEST_F(TimelineFixture, NullOutputBufferIsReportedAndRendersNothing) {
    clip(1, kOnes, 0, 1000);
    publish();
    std::vector<float> l(64, 7.0f);
    const TrackOutput outs[1] = {{1, l.data(), nullptr}};
    const auto r = renderer->render(take(), 100, 64, outs);
    EXPECT_EQ(r.invalidOutput, 1u);
    EXPECT_EQ(r.plansTaken, 1u);
    EXPECT_EQ(l[0], 7.0f);
}

TEST_F(TimelineFixture, IdenticalPlanDoesNotCrossfadeAndAChangedGainCrossfadesEveryTrack) {
    clip(1, kOnes, 0, 4000);
    clip(2, kOnes, 0, 4000);
    publish();
    renderSpan(100, 256);
    publish();  // same clips, new generation
    renderSpan(356, 256);
    EXPECT_TRUE(std::all_of(left1.begin(), left1.end(), [](float v) { return v == 1.0f; }));
    EXPECT_EQ(renderer->oldestAudibleGeneration(), 2u);

    plan->clips[0].gain = 0.5f;
    publish();
    renderSpan(612, 100);
    EXPECT_EQ(renderer->oldestAudibleGeneration(), 2u) << "the previous plan still sounds";
    renderSpan(712, 400, 100);
    // Frames j of the fade: x = (j + 1)/256, out = new·x + old·(1 - x), over 256 frames.
    EXPECT_FLOAT_EQ(left1[0], 0.5f * 101.0f / 256.0f + (1.0f - 101.0f / 256.0f));
    EXPECT_FLOAT_EQ(left1[155], 0.5f);
    EXPECT_EQ(left2[0], 1.0f) << "an unchanged track crossfades between equal sounds";
    EXPECT_EQ(renderer->oldestAudibleGeneration(), 3u);
}

// The runs found for the slots are kept while neither the plan nor the slots' tracks change;
// slots that trade tracks, or fewer slots, play the tracks they now hold.
TEST_F(TimelineFixture, SlotsThatTradeTracksBetweenBlocksPlayTheirNewTracks) {
    clip(1, kOnes, 0, 4000);
    clip(2, kOnes, 0, 4000).gain = 0.5f;
    publish();
    std::vector<float> aL(64), aR(64), bL(64), bR(64);
    const TrackOutput first[2] = {{1, aL.data(), aR.data()}, {2, bL.data(), bR.data()}};
    renderer->render(take(), 1000, 64, first);
    renderer->render(take(), 1064, 64, first);
    EXPECT_EQ(aL[10], 1.0f);
    EXPECT_EQ(bL[10], 0.5f);
    const TrackOutput traded[2] = {{2, aL.data(), aR.data()}, {1, bL.data(), bR.data()}};
    renderer->render(take(), 1128, 64, traded);
    EXPECT_EQ(aL[10], 0.5f);
    EXPECT_EQ(bL[10], 1.0f);
    const TrackOutput fewer[1] = {{1, aL.data(), aR.data()}};
    renderer->render(take(), 1192, 64, fewer);
    EXPECT_EQ(aL[10], 1.0f);
}

TEST_F(TimelineFixture, ForgetPlanMakesTheNextPlanPlayWithoutAFade) {
    clip(1, kOnes, 0, 4000);
    publish();
    renderSpan(100, 64);
    renderer->forgetPlan();
    plan->clips[0].gain = 0.5f;
    publish();
    renderSpan(200, 64);
    EXPECT_EQ(left1[0], 0.5f);
}

TEST_F(TimelineFixture, ContinuationRendersTheCurrentPlanElsewhereWithoutTakingPlans) {
    clip(1, kIndex, 0, 1000);
    publish();
    renderSpan(0, 64);
    plan->clips[0].gain = 0.0f;
    publish();
    std::vector<float> l(16), r(16);
    const TrackOutput outs[1] = {{1, l.data(), r.data()}};
    renderer->renderContinuation(500, 16, outs);
    EXPECT_EQ(l[0], 500.0f);
    renderSpan(600, 1);
    EXPECT_LT(left1[0], 600.0f) << "the changed plan was still waiting for render";
}

// A track's first clip writes its block over whatever the buffer held before, so every
// arrangement must leave the samples of a render added into cleared buffers (the
// continuation's way), to the bit, over buffers that held other samples or NaN.
TEST_F(TimelineFixture, EveryArrangementWritesItsWholeBlockOverEarlierSamples) {
    struct Case {
        const char* what;
        std::vector<PlaybackPlan::Clip> clips;
    };
    auto make = [](std::uint32_t asset, std::uint64_t start, std::uint64_t length, std::uint64_t offset = 0,
                   std::uint64_t fadeIn = 0, float gain = 1.0f) {
        return trackOneClip(asset, start, length, offset, fadeIn, gain);
    };
    // The block is [300, 556).
    const std::vector<Case> cases = {
        {"no clip", {}},
        {"a clip over the whole block", {make(kIndex, 0, 1000, 0, 0, 0.5f)}},
        {"a clip in its fade-in", {make(kIndex, 200, 800, 0, 500)}},
        {"a clip starting inside the block", {make(kIndex, 400, 500)}},
        {"a clip ending inside the block", {make(kStereo, 0, 420)}},
        {"a clip whose asset is missing, then one that plays", {make(999, 0, 1000), make(kOnes, 0, 1000)}},
        {"a clip past its asset's end", {make(kShort, 0, 1000, 300)}},
        {"a clip that plays and one inside the block", {make(kIndex, 0, 1000), make(kOnes, 350, 100, 0, 0, 0.25f)}},
    };
    constexpr std::uint64_t kAt = 300;
    constexpr std::uint32_t kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const float earlier : {7.0f, std::numeric_limits<float>::quiet_NaN()}) {
            Renderer fresh(store);
            auto p = std::make_unique<PlaybackPlan>();
            for (const PlaybackPlan::Clip& each : c.clips) p->clips[p->count++] = each;
            p->generation = 1;
            quorl::timeline::indexByTime(*p);
            std::vector<float> l(kFrames, earlier), r(kFrames, earlier), cl(kFrames), cr(kFrames);
            const TrackOutput outs[1] = {{1, l.data(), r.data()}};
            fresh.render(p.get(), kAt, kFrames, outs);
            const TrackOutput cleared[1] = {{1, cl.data(), cr.data()}};
            fresh.renderContinuation(kAt, kFrames, cleared);
            EXPECT_EQ(std::memcmp(l.data(), cl.data(), kFrames * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(r.data(), cr.data(), kFrames * sizeof(float)), 0);
        }
    }
}

// A block one clip plays whole in its body is offered as a span of the clip's samples and
// its gain, and renderSlot writes 0 + gain·x of it, to the bit; any other block is not (an
// edge, a fade, a loop, a second clip, a missing asset, the asset's end, a plan crossfade).
TEST_F(TimelineFixture, OnlyABlockOneClipPlaysWholeAtItsConstantGainIsAFlatSpan) {
    struct Case {
        const char* what;
        std::vector<PlaybackPlan::Clip> clips;
        bool flat;
    };
    auto make = [](std::uint32_t asset, std::uint64_t start, std::uint64_t length, std::uint64_t offset = 0,
                   float gain = 1.0f) { return trackOneClip(asset, start, length, offset, 0, gain); };
    auto fadeIn = [](PlaybackPlan::Clip c, std::uint64_t frames) { return c.fadeIn = frames, c; };
    auto fadeOut = [](PlaybackPlan::Clip c, std::uint64_t frames) { return c.fadeOut = frames, c; };
    auto looped = [](PlaybackPlan::Clip c) { return c.loop = 1, c; };
    // The block is [300, 556).
    const std::vector<Case> cases = {
        {"a clip over the whole block", {make(kIndex, 0, 1000, 0, 0.37f)}, true},
        {"into its asset", {make(kIndex, 100, 900, 50, 0.5f)}, true},
        {"a clip that has ended, then one that plays", {make(kOnes, 0, 200), make(kIndex, 0, 1000)}, true},
        {"in its fade-in", {fadeIn(make(kIndex, 200, 800), 500)}, false},
        {"in its fade-out", {fadeOut(make(kIndex, 0, 1000), 500)}, false},
        {"in its rise", {make(kIndex, 250, 700)}, false},
        {"ending inside the block", {make(kStereo, 0, 420)}, false},
        {"two clips", {make(kIndex, 0, 1000), make(kOnes, 350, 100)}, false},
        {"looping", {looped(make(kIndex, 0, 1000))}, false},
        {"its asset missing", {make(999, 0, 1000)}, false},
        {"past its asset's end", {make(kShort, 0, 1000, 150)}, false},
    };
    constexpr std::uint64_t kAt = 300;
    constexpr std::uint32_t kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Renderer fresh(store);
        auto p = std::make_unique<PlaybackPlan>();
        for (const PlaybackPlan::Clip& each : c.clips) p->clips[p->count++] = each;
        p->generation = 1;
        quorl::timeline::indexByTime(*p);
        std::vector<float> l(kFrames), r(kFrames);
        const TrackOutput outs[1] = {{1, l.data(), r.data()}};
        fresh.beginBlock(p.get(), outs);
        const Renderer::Pass pass = fresh.pass(kFrames);
        Renderer::FlatSpan span;
        ASSERT_EQ(fresh.flatSpan(pass, 0, kAt, kFrames, span), c.flat);
        fresh.renderSlot(pass, 0, kAt, kFrames, l.data(), r.data());
        if (!c.flat) continue;
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            const float wantL = 0.0f + span.gain * span.left[k];
            const float wantR = 0.0f + span.gain * span.right[k];
            ASSERT_EQ(std::memcmp(&l[k], &wantL, sizeof(float)), 0) << k;
            ASSERT_EQ(std::memcmp(&r[k], &wantR, sizeof(float)), 0) << k;
        }
        EXPECT_NE(span.left[0], span.left[1]) << "the samples of the block, not one";
    }
    // While one plan fades into the next, its blocks are the two plans'.
    clip(1, kIndex, 0, 1000);
    publish();
    renderSpan(0, 64);
    plan->clips[0].gain = 0.5f;
    publish();
    std::vector<float> l(kFrames), r(kFrames);
    const TrackOutput outs[1] = {{1, l.data(), r.data()}};
    renderer->beginBlock(take(), outs);
    Renderer::FlatSpan span;
    EXPECT_FALSE(renderer->flatSpan(renderer->pass(kFrames), 0, kAt, kFrames, span));
    EXPECT_TRUE(renderer->flatSpan(renderer->pass(kFrames), 0, kAt + kFrames, kFrames, span)) << "the fade is over";
}


// A renderer that has played earlier blocks finds a block's flat span as a fresh one does,
// wherever the block falls among a track's clips and in whatever order blocks come: a clip
// that starts inside a long one, one that outlasts it, one that starts where another ends, a
// gap, one that lasts no frames.
TEST_F(TimelineFixture, AFlatSpanIsTheSameAfterAnyEarlierBlocks) {
    clip(1, kOnes, 0, 3000);
    clip(1, kIndex, 1200, 400);
    clip(1, kStereo, 2800, 600);
    clip(1, kIndex, 3300, 0);
    clip(1, kShort, 3400, 200);
    clip(1, kOnes, 3800, 100);
    publish();
    const PlaybackPlan* fresh = take();
    constexpr std::uint32_t kFrames = 128;
    std::vector<float> l(kFrames), r(kFrames);
    const TrackOutput outs[1] = {{1, l.data(), r.data()}};
    renderer->beginBlock(fresh, outs);
    std::vector<std::uint64_t> positions;
    for (std::uint64_t at = 0; at < 4000; at += 50) positions.push_back(at);
    for (std::uint64_t at = 4000; at >= 50; at -= 50) positions.push_back(at - 50);
    for (std::uint64_t at : {1000u, 2500u, 1150u, 1600u, 1590u, 2871u, 2872u, 900u, 3250u, 3300u, 3150u}) {
        positions.push_back(at);
    }
    for (const std::uint64_t at : positions) {
        SCOPED_TRACE(at);
        Renderer searched(store);
        searched.beginBlock(fresh, outs);
        Renderer::FlatSpan want;
        Renderer::FlatSpan got;
        const bool flat = searched.flatSpan(searched.pass(kFrames), 0, at, kFrames, want);
        ASSERT_EQ(renderer->flatSpan(renderer->pass(kFrames), 0, at, kFrames, got), flat);
        if (!flat) continue;
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.gain, want.gain);
        EXPECT_EQ(got.ahead, want.ahead);
    }
}

TEST_F(TimelineFixture, AFlatSpanReadsTheClipAndThePlanPlayingNow) {
    constexpr std::uint32_t kFrames = 256;
    std::vector<float> l(kFrames), r(kFrames);
    const TrackOutput outs[1] = {{1, l.data(), r.data()}};
    auto spanAt = [&](std::uint64_t at) {
        Renderer::FlatSpan span;
        EXPECT_TRUE(renderer->flatSpan(renderer->pass(kFrames), 0, at, kFrames, span)) << at;
        return span;
    };
    // One track's clips one after the other: each block reads the clip playing in it.
    clip(1, kIndex, 0, 1000);
    clip(1, kOnes, 1000, 3000).sourceOffset = 500;
    publish();
    renderer->beginBlock(take(), outs);
    EXPECT_EQ(spanAt(300).left, store.find(kIndex)->left.data() + 300);
    EXPECT_EQ(spanAt(1300).left, store.find(kOnes)->left.data() + 800);
    EXPECT_EQ(spanAt(300).left, store.find(kIndex)->left.data() + 300);
    // Plans that give the same clip other samples, in turn, past each one's crossfade: the
    // plans' buffers come round again every third plan, the third time with the other asset
    // than the block before the two looked at.
    const std::pair<std::uint32_t, bool> plans[] = {{kStereo, false}, {kIndex, false}, {kStereo, true}, {kIndex, true}};
    for (const auto& [asset, looked] : plans) {
        SCOPED_TRACE(asset);
        plan->clips[0].asset = asset;
        publish();
        renderer->beginBlock(take(), outs);
        renderer->pass(Renderer::kCrossfadeFrames);
        if (!looked) continue;
        const Renderer::FlatSpan span = spanAt(300);
        EXPECT_EQ(span.left, store.find(asset)->leftSamples() + 300);
        EXPECT_EQ(span.right, store.find(asset)->rightSamples() + 300);
    }
}

} // namespace
