#include "core/audio/AudioRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <sstream>
#include <vector>

using quorl::audio::AudioGraphSnapshot;
using quorl::audio::AudioRuntime;
using quorl::audio::MeterSnapshot;
using quorl::realtime::RuntimeCommitBatch;
using quorl::realtime::RuntimeParameter;
using Accumulate = AudioRuntime::Accumulate;

namespace {

double db(double linear) { return 20.0 * std::log10(linear); }

// A block's sum of squares as the fader makes it: the frames taken four at a time go to
// sixteen lanes (frame k to lane k % 16), folded to four as (0 + 4) + (8 + 12), then totalled
// in double after the frames left over.
struct SquareSum {
    float lanes[16] = {};
    float tail = 0.0f;
    void add(std::uint32_t k, std::uint32_t n, float square) {
        (k < n - n % 4 ? lanes[k % 16] : tail) += square;
    }
    double total() const {
        double sum = tail;
        for (int j = 0; j < 4; ++j) sum += (lanes[j] + lanes[4 + j]) + (lanes[8 + j] + lanes[12 + j]);
        return sum;
    }
};

struct Entry {
    std::uint32_t target;
    double gainDb = 0.0;
    double pan = 0.0;
    bool muted = false;
};

AudioGraphSnapshot graph(std::uint64_t revision, std::initializer_list<Entry> entries, double masterDb = 0.0) {
    AudioGraphSnapshot g;
    g.revision = revision;
    g.masterGainDb = masterDb;
    for (const Entry& e : entries) {
        auto& t = g.tracks[g.trackCount++];
        t.target = e.target;
        t.gainDb = e.gainDb;
        t.pan = e.pan;
        t.muted = e.muted ? 1 : 0;
    }
    return g;
}

// How the faders start a block: new records at their targets, at rest after a block that
// reached them (the fader's shorter way), or ramping to new targets.
enum class Start { Fresh, AtRest, Ramp };

const char* nameOf(Start start) {
    return start == Start::Fresh ? "fresh" : start == Start::AtRest ? "at rest" : "ramp";
}

// One block of n silent frames for every track, its meter read: the faders then rest at their
// targets for the next block, which begins.
void settle(AudioRuntime& runtime, std::uint32_t n) {
    std::vector<float> quiet(n, 0.0f), outL(n), outR(n);
    for (std::uint32_t t = 0; t < runtime.trackCount(); ++t)
        runtime.renderTrack(t, quiet.data(), quiet.data(), outL.data(), outR.data(), AudioRuntime::Accumulate::Replace, n);
    AudioRuntime::BlockResult result;
    runtime.endBlock(outL.data(), outR.data(), n, result);
    MeterSnapshot meter;
    while (runtime.tryPopMeter(meter)) {
    }
    runtime.beginBlock(nullptr, {}, n);
}

RuntimeCommitBatch batch(std::uint64_t revision, std::initializer_list<quorl::realtime::RuntimeChange> changes) {
    RuntimeCommitBatch b;
    b.revision = revision;
    for (const auto& c : changes) b.changes[b.count++] = c;
    return b;
}

// A runtime, the graph handed to its next block, and stereo buffers of one block.
class Runtime : public ::testing::Test {
protected:
    // As the engine does, a block with frames takes the graph handed over; one without leaves
    // it for the next.
    AudioRuntime::BlockResult begin(std::uint32_t frames, std::initializer_list<RuntimeCommitBatch> batches = {}) {
        std::vector<RuntimeCommitBatch> list(batches);
        const AudioRuntime::BlockResult result = runtime->beginBlock(pending.get(), list, frames);
        if (frames > 0) pending.reset();
        return result;
    }
    // Renders track `index` fed with a constant on both sides; leaves the result in left/right.
    void render(std::uint32_t index, std::uint32_t frames, float value = 1.0f) {
        in.assign(frames, value);
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        runtime->renderTrack(index, in.data(), in.data(), left.data(), right.data(), Accumulate::Replace, frames);
    }
    void publish(const AudioGraphSnapshot& g) { pending = std::make_unique<AudioGraphSnapshot>(g); }

    std::unique_ptr<AudioRuntime> runtime = std::make_unique<AudioRuntime>();
    std::unique_ptr<AudioGraphSnapshot> pending;
    std::vector<float> in, left, right;
};

} // namespace

TEST_F(Runtime, NewTrackStartsAtItsTargetAndAKeptTrackRampsFromWhereItWas) {
    publish(graph(1, {{1, 0.0}}));
    begin(512);
    render(0, 512);
    EXPECT_FLOAT_EQ(left[0], 1.0f);

    publish(graph(2, {{2, db(0.5)}, {1, db(0.5)}}));
    const auto result = begin(512);
    EXPECT_EQ(result.graphsInstalled, 1u);
    render(0, 512);  // track 2, new: no ramp
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(left[511], 0.5f);
    render(1, 512);  // track 1, kept: from 1.0 to 0.5, frame k (from 1) at 1 - k * 0.5 / 512
    EXPECT_FLOAT_EQ(left[0], static_cast<float>(1.0 - 0.5 / 512));
    EXPECT_FLOAT_EQ(left[255], 0.75f);
    EXPECT_FLOAT_EQ(left[511], 0.5f);
}

// A render that starts afresh takes every fader and the master at its target in its first
// block, whatever they stood at before; later changes ramp as ever.
TEST_F(Runtime, SettledFadersStartTheNextBlockAtTheirTargets) {
    publish(graph(1, {{1, 0.0}, {2, 0.0}}));
    begin(256);
    render(0, 256);
    render(1, 256);
    runtime->settleFaders();
    begin(0); // a block without frames leaves the request waiting
    publish(graph(2, {{1, db(0.5)}, {2, 0.0, 0.0, true}}, db(0.25)));
    begin(256);
    render(0, 256);
    EXPECT_FLOAT_EQ(left[0], 0.5f) << "no ramp from the old gain";
    render(1, 256);
    EXPECT_FLOAT_EQ(left[0], 0.0f) << "a mute from before is silent at once";
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    AudioRuntime::BlockResult result;
    runtime->endBlock(l.data(), r.data(), 256, result);
    EXPECT_FLOAT_EQ(l[0], 0.25f);

    publish(graph(3, {{1, 0.0}, {2, 0.0}}, db(0.25)));
    begin(256);
    render(0, 256);
    EXPECT_FLOAT_EQ(left[127], 0.75f) << "only the one block is settled";
}

class MuteRamp : public Runtime, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(MuteRamp, ReachesSilenceOnTheLastFrameOfExactlyOneBlock) {
    const std::uint32_t n = GetParam();
    publish(graph(1, {{7, 0.0}}));
    begin(n);
    render(0, n);
    begin(n, {batch(1, {{7, RuntimeParameter::Mute, 1.0}})});
    render(0, n);
    EXPECT_EQ(left[n - 1], 0.0f);
    EXPECT_EQ(right[n - 1], 0.0f);
    if (n > 1) {
        EXPECT_GT(left[n - 2], 0.0f);
        EXPECT_NEAR(left[0], 1.0 - 1.0 / n, 1e-6);
    }
    begin(n);
    render(0, n);
    EXPECT_EQ(left[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, MuteRamp, ::testing::Values(1u, 37u, 512u, 4096u));

struct PanCase {
    double pan;
    double left;
    double right;
    friend void PrintTo(const PanCase& c, std::ostream* os) { *os << "pan " << c.pan; }
};

class PanLaw : public Runtime, public ::testing::WithParamInterface<PanCase> {};

TEST_P(PanLaw, CentreIsUnattenuatedAndAHardPanSilencesTheOtherSide) {
    const auto [pan, l, r] = GetParam();
    const double g = 0.5;
    publish(graph(1, {{1, db(g), pan}}));
    begin(64);
    render(0, 64);
    EXPECT_NEAR(left[63], l * g, 1e-7);
    EXPECT_NEAR(right[63], r * g, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Pans, PanLaw,
                         ::testing::Values(PanCase{1.0, 0.0, 1.0}, PanCase{-0.5, 1.0, 0.5}, PanCase{0.0, 1.0, 1.0},
                                           PanCase{-1.0, 1.0, 0.0}, PanCase{0.25, 0.75, 1.0}));

TEST_F(Runtime, BatchOlderThanTheAppliedRevisionIsSkippedWhole) {
    publish(graph(5, {{1, 0.0}}));
    const auto result = begin(64, {batch(4, {{1, RuntimeParameter::Gain, -6.0}, {0, RuntimeParameter::MasterGain, -6.0}}),
                                   batch(5, {{1, RuntimeParameter::Pan, 0.5}})});
    EXPECT_EQ(result.staleBatches, 1u);
    EXPECT_EQ(result.batchesApplied, 1u);
    EXPECT_EQ(runtime->track(0).gainDb, 0.0);
    EXPECT_EQ(runtime->masterGainDb(), 0.0);
    EXPECT_EQ(runtime->track(0).pan, 0.5);

    const auto later = begin(64, {batch(9, {}), batch(6, {{1, RuntimeParameter::Gain, -6.0}})});
    EXPECT_EQ(later.revisionApplied, 9u);
    EXPECT_EQ(later.staleBatches, 1u);
    EXPECT_EQ(runtime->activeProjectRevision(), 9u);
}

TEST_F(Runtime, BadChangesAreRejectedOneByOneWithoutHarmingTheRest) {
    publish(graph(1, {{1, 0.0}}));
    const auto result = begin(64, {batch(1, {{99, RuntimeParameter::Gain, -6.0},
                                              {1, RuntimeParameter::Mute, 0.5},
                                              {1, RuntimeParameter::Trim, 200.0},
                                              {1, RuntimeParameter::Gain, std::nan("")},
                                              {0, RuntimeParameter::MasterGain, 25.0},
                                              {1, static_cast<RuntimeParameter>(17), 1.0},
                                              {1, RuntimeParameter::Pan, -0.5},
                                              {0, RuntimeParameter::MasterGain, 24.0}})});
    EXPECT_EQ(result.rejectedChanges, 5u);  // the unknown parameter is ignored, not counted
    EXPECT_EQ(runtime->track(0).pan, -0.5);
    EXPECT_FALSE(runtime->track(0).muted);
    EXPECT_EQ(runtime->track(0).gainDb, 0.0);
    EXPECT_EQ(runtime->masterGainDb(), 24.0);
}

// The trim device in the chain applies the trim; the fader must not add it again.
TEST_F(Runtime, TrimChangeInABatchDoesNotMoveTheFader) {
    publish(graph(1, {{1, 0.0}}));
    begin(64);
    render(0, 64);
    const auto result = begin(64, {batch(2, {{1, RuntimeParameter::Trim, 6.0}})});
    EXPECT_EQ(result.rejectedChanges, 0u);
    render(0, 64);
    EXPECT_FLOAT_EQ(left[63], 1.0f);
}

// A fader left at rest for blocks still ramps to whatever moves it, reaches it on the block's
// last frame and rests there; what does not move it leaves it where it was.
TEST_F(Runtime, AFaderAtRestFollowsEveryChangeThatMovesIt) {
    struct Case {
        RuntimeParameter parameter;
        double value;
        float left;
        float right;
    };
    const float half = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    for (const Case c : {Case{RuntimeParameter::Gain, -6.0, half, half}, Case{RuntimeParameter::Pan, 1.0, 0.0f, 1.0f},
                         Case{RuntimeParameter::Mute, 1.0, 0.0f, 0.0f},
                         Case{RuntimeParameter::SoloSilenced, 1.0, 0.0f, 0.0f},
                         Case{RuntimeParameter::Trim, 6.0, 1.0f, 1.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.parameter));
        runtime = std::make_unique<AudioRuntime>();
        publish(graph(1, {{7, 0.0}}));
        for (int b = 0; b < 3; ++b) {
            begin(32);
            render(0, 32);
            ASSERT_FLOAT_EQ(left[31], 1.0f);
        }
        begin(32, {batch(2, {{7, c.parameter, c.value}})});
        render(0, 32);
        EXPECT_NEAR(left[31], c.left, 1e-6);
        EXPECT_NEAR(right[31], c.right, 1e-6);
        begin(32);
        render(0, 32);
        EXPECT_NEAR(left[0], c.left, 1e-6);
        EXPECT_NEAR(right[0], c.right, 1e-6);
    }
}

TEST_F(Runtime, ZeroFrameBlockChangesNothingAndLeavesGraphsQueued) {
    publish(graph(3, {{1, 0.0}}));
    const auto empty = begin(0, {batch(3, {{0, RuntimeParameter::MasterGain, -6.0}})});
    EXPECT_EQ(empty.noFrames, 1);
    EXPECT_EQ(empty.graphsInstalled, 0u);
    EXPECT_EQ(runtime->trackCount(), 0u);
    EXPECT_EQ(runtime->masterGainDb(), 0.0);
    EXPECT_EQ(begin(16).graphsInstalled, 1u);
    EXPECT_EQ(runtime->trackCount(), 1u);
}

TEST_F(Runtime, AutomationReplacesGainAndPanForOneBlockOnly) {
    publish(graph(1, {{1, 0.0}, {2, 0.0}}));
    begin(64);
    render(0, 64);
    const AudioRuntime::AutomationOverride overrides[] = {{1, 1, db(0.25), 1, 1.0}, {42, 1, -6.0, 0, 0.0}};
    runtime->setAutomationOverrides(overrides, 2, true, db(0.5));
    begin(64);
    render(0, 64);
    EXPECT_NEAR(left[63], 0.0, 1e-7);
    EXPECT_NEAR(right[63], 0.25, 1e-6);
    std::vector<float> outL(64, 1.0f), outR(64, 1.0f);
    AudioRuntime::BlockResult result;
    runtime->endBlock(outL.data(), outR.data(), 64, result);
    EXPECT_NEAR(outL[63], 0.5, 1e-6);

    begin(64);  // overrides gone: back to the fader's own values
    render(0, 64);
    EXPECT_NEAR(left[63], 1.0, 1e-6);
    std::fill(outL.begin(), outL.end(), 1.0f);
    std::fill(outR.begin(), outR.end(), 1.0f);
    runtime->endBlock(outL.data(), outR.data(), 64, result);
    EXPECT_NEAR(outL[63], 1.0, 1e-6);
}

TEST_F(Runtime, FirstGraphSetsTheMasterAtOnceAndLaterChangesRamp) {
    publish(graph(1, {}, db(0.5)));
    begin(128);
    std::vector<float> l(128, 1.0f), r(128, 1.0f);
    AudioRuntime::BlockResult result;
    runtime->endBlock(l.data(), r.data(), 128, result);
    EXPECT_FLOAT_EQ(l[0], 0.5f);
    EXPECT_FLOAT_EQ(runtime->masterGainPerFrame()[0], 0.5f);

    begin(128, {batch(2, {{0, RuntimeParameter::MasterGain, 0.0}})});
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    runtime->endBlock(l.data(), r.data(), 128, result);
    EXPECT_FLOAT_EQ(l[63], 0.75f);
    EXPECT_FLOAT_EQ(l[127], 1.0f);
    EXPECT_FLOAT_EQ(runtime->masterGainPerFrame()[63], 0.75f);
}

TEST_F(Runtime, ApplyFaderSilencesATrackThatIsNotInstalled) {
    publish(graph(1, {{3, db(0.5)}}));
    begin(32);
    std::vector<float> l(32, 1.0f), r(32, 1.0f);
    EXPECT_TRUE(runtime->applyFader(3, l.data(), r.data(), 32));
    EXPECT_FLOAT_EQ(l[31], 0.5f);
    std::fill(l.begin(), l.end(), 1.0f);
    EXPECT_FALSE(runtime->applyFader(4, l.data(), r.data(), 32));
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(r[31], 0.0f);
}

TEST_F(Runtime, MetersReadPeakAndRmsOfAFullScaleSine) {
    constexpr std::uint32_t n = 512;
    publish(graph(1, {{1, 0.0}}));
    begin(n);
    std::vector<float> sine(n);
    for (std::uint32_t i = 0; i < n; ++i) sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 64.0));
    left.assign(n, 0.0f);
    right.assign(n, 0.0f);
    runtime->renderTrack(0, sine.data(), sine.data(), left.data(), right.data(), Accumulate::Replace, n);
    AudioRuntime::BlockResult result;
    runtime->endBlock(left.data(), right.data(), n, result);
    MeterSnapshot meter;
    ASSERT_TRUE(runtime->tryPopMeter(meter));
    EXPECT_EQ(meter.trackCount, 1u);
    EXPECT_EQ(meter.tracks[0].target, 1u);
    EXPECT_NEAR(meter.tracks[0].peak, 1.0f, 1e-6);
    EXPECT_NEAR(meter.tracks[0].rms, std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(meter.masterPeakLeft, 1.0f, 1e-6);
    EXPECT_EQ(meter.blockSequence, 1u);
    EXPECT_EQ(meter.clippedSamples, 0u);
}


// A snapshot holds only what its own block metered: a track left unrendered reads silence, not
// the levels of the block before, and the entries past a graph that shrank read as empty.
TEST_F(Runtime, EachSnapshotMetersOnlyItsOwnBlock) {
    constexpr std::uint32_t n = 128;
    std::vector<float> mix(n);
    AudioRuntime::BlockResult result;
    MeterSnapshot meter;
    auto block = [&](std::initializer_list<std::uint32_t> rendered) {
        begin(n);
        for (const std::uint32_t index : rendered) render(index, n, 0.5f);
        std::fill(mix.begin(), mix.end(), 0.0f);
        runtime->endBlock(mix.data(), mix.data(), n, result);
        EXPECT_TRUE(runtime->tryPopMeter(meter));
    };
    publish(graph(1, {{1}, {2}, {3}}));
    block({0, 1, 2});
    for (std::uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(meter.tracks[t].target, t + 1);
        EXPECT_GT(meter.tracks[t].peak, 0.4f);
        EXPECT_GT(meter.tracks[t].rms, 0.4f);
    }
    block({1});
    EXPECT_EQ(meter.tracks[0].peak, 0.0f);
    EXPECT_EQ(meter.tracks[0].rms, 0.0f);
    EXPECT_GT(meter.tracks[1].rms, 0.4f);
    EXPECT_EQ(meter.tracks[2].peak, 0.0f);
    EXPECT_EQ(meter.tracks[2].rms, 0.0f);
    publish(graph(2, {{2}}));
    block({0});
    EXPECT_EQ(meter.trackCount, 1u);
    EXPECT_EQ(meter.tracks[0].target, 2u);
    EXPECT_GT(meter.tracks[0].rms, 0.4f);
    for (std::uint32_t t = 1; t < 3; ++t) {
        EXPECT_EQ(meter.tracks[t].target, 0u);
        EXPECT_EQ(meter.tracks[t].peak, 0.0f);
        EXPECT_EQ(meter.tracks[t].rms, 0.0f);
    }
}
TEST_F(Runtime, OnlySamplesAboveFullScaleCountAsClipped) {
    begin(4);
    std::vector<float> l{1.0f, -1.0f, 1.0001f, 0.5f}, r{1.0f, 0.2f, -1.0001f, 0.5f};
    AudioRuntime::BlockResult result;
    runtime->endBlock(l.data(), r.data(), 4, result);
    MeterSnapshot meter;
    ASSERT_TRUE(runtime->tryPopMeter(meter));
    EXPECT_EQ(meter.clippedSamples, 2u);
    begin(1);
    std::vector<float> one{2.0f}, quiet{0.0f};
    runtime->endBlock(one.data(), quiet.data(), 1, result);
    ASSERT_TRUE(runtime->tryPopMeter(meter));
    EXPECT_EQ(meter.clippedSamples, 3u);  // a running total
}

TEST_F(Runtime, FullMeterRingDropsTheBlocksReadingUntilOneIsRead) {
    std::vector<float> l(8, 0.0f), r(8, 0.0f);
    AudioRuntime::BlockResult result;
    for (int i = 0; i < 256; ++i) {
        result = begin(8);
        runtime->endBlock(l.data(), r.data(), 8, result);
        ASSERT_EQ(result.meterDropped, 0) << "block " << i;
    }
    result = begin(8);
    runtime->endBlock(l.data(), r.data(), 8, result);
    EXPECT_EQ(result.meterDropped, 1);
    MeterSnapshot meter;
    ASSERT_TRUE(runtime->tryPopMeter(meter));
    EXPECT_EQ(meter.blockSequence, 1u);
    result = begin(8);
    runtime->endBlock(l.data(), r.data(), 8, result);
    EXPECT_EQ(result.meterDropped, 0);
}

// However the fader runs (vectors of any width, a steady gain or a ramp, written or added,
// its inputs tested or known finite), each sample is (c + k·step)·x in float and the meter's
// sum of squares is made in sixteen lanes then totalled, so every block length gives the bits
// of that reckoning one frame at a time.
TEST_F(Runtime, EveryWayOfRunningTheFaderGivesTheBitsOfOneFrameAtATime) {
    using Samples = AudioRuntime::Samples;
    for (const std::uint32_t n : {1u, 3u, 4u, 7u, 8u, 9u, 13u, 16u, 29u, 37u, 48u, 128u, 131u}) {
        for (const Start start : {Start::Fresh, Start::AtRest, Start::Ramp}) {
            for (const Accumulate way : {Accumulate::Replace, Accumulate::Add}) {
                for (const Samples samples : {Samples::Unchecked, Samples::Finite}) {
                    SCOPED_TRACE(::testing::Message() << n << " frames, " << nameOf(start) << ", add "
                                                      << (way == Accumulate::Add) << ", finite "
                                                      << (samples == Samples::Finite));
                    const bool ramp = start == Start::Ramp;
                    AudioRuntime fader;
                    std::vector<RuntimeCommitBatch> none;
                    const AudioGraphSnapshot first = graph(1, {{1, -6.0, 0.3}});
                    fader.beginBlock(&first, none, n);
                    if (start == Start::AtRest) settle(fader, n);
                    if (ramp) {
                        const AudioGraphSnapshot second = graph(2, {{1, -1.0, -0.2}});
                        fader.beginBlock(&second, none, n);
                    }
                    const double fromLeft = fader.track(0).currentLeft;
                    const double fromRight = fader.track(0).currentRight;
                    std::vector<float> l(n), r(n), outL(n, 0.25f), outR(n, -0.25f);
                    for (std::uint32_t k = 0; k < n; ++k) {
                        l[k] = static_cast<float>(0.8 * std::sin(0.37 * k));
                        r[k] = static_cast<float>(-0.6 * std::cos(0.23 * k));
                    }
                    const std::vector<float> baseL = outL, baseR = outR;
                    std::uint32_t bad = 99;
                    fader.renderTrack(0, l.data(), r.data(), outL.data(), outR.data(), way, n, &bad, samples);
                    EXPECT_EQ(bad, 0u);
                    const float cL = static_cast<float>(fromLeft);
                    const float cR = static_cast<float>(fromRight);
                    const auto stepL = static_cast<float>((fader.track(0).currentLeft - fromLeft) / n);
                    const auto stepR = static_cast<float>((fader.track(0).currentRight - fromRight) / n);
                    EXPECT_EQ(ramp, stepL != 0.0f);
                    float peak = 0.0f;
                    SquareSum squares;
                    for (std::uint32_t k = 0; k < n; ++k) {
                        const float g = static_cast<float>(k + 1);
                        const float yL = (cL + g * stepL) * l[k];
                        const float yR = (cR + g * stepR) * r[k];
                        const float wantL = way == Accumulate::Add ? baseL[k] + yL : yL;
                        const float wantR = way == Accumulate::Add ? baseR[k] + yR : yR;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(outL[k]), std::bit_cast<std::uint32_t>(wantL)) << k;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(outR[k]), std::bit_cast<std::uint32_t>(wantR)) << k;
                        peak = std::max(peak, std::max(std::fabs(yL), std::fabs(yR)));
                        squares.add(k, n, yL * yL + yR * yR);
                    }
                    const double total = squares.total();
                    std::vector<float> master(n, 0.0f);
                    AudioRuntime::BlockResult result;
                    fader.endBlock(master.data(), master.data(), n, result);
                    MeterSnapshot meter;
                    ASSERT_TRUE(fader.tryPopMeter(meter));
                    EXPECT_EQ(meter.tracks[0].peak, peak);
                    EXPECT_EQ(meter.tracks[0].rms, static_cast<float>(std::sqrt(0.5 * total / n)));
                }
            }
        }
    }
}

// The master and the tracks' RMS are reckoned several frames and tracks at a time; at every
// block length, at unity, at rest below it and ramping, each gives the bits of the plain
// reckoning: g = c + (k + 1)·step in double per frame, peaks that pass over what is not a
// number, and each track's RMS the root of half its mean square.
TEST_F(Runtime, TheMasterAndEveryTracksRmsGiveTheBitsOfOneFrameAtATime) {
    constexpr std::uint32_t kTracks = 6;  // more than one vector of roots, and some left over
    for (const std::uint32_t n : {1u, 4u, 7u, 8u, 13u, 37u, 128u, 131u}) {
        for (const double toDb : {0.0, -6.0}) {
            for (const bool ramp : {false, true}) {
                SCOPED_TRACE(::testing::Message() << n << " frames, to " << toDb << " dB, ramp " << ramp);
                AudioRuntime fader;
                std::vector<RuntimeCommitBatch> none;
                const double fromDb = ramp ? 3.0 : toDb;
                const AudioGraphSnapshot first =
                    graph(1, {{1, -6.0, 0.3}, {2}, {3, -3.0}, {4, 1.0, -1.0}, {5, -20.0}, {6, 0.0, 0.5}}, fromDb);
                AudioGraphSnapshot second = first;
                second.revision = 2;
                second.masterGainDb = toDb;
                fader.beginBlock(&first, none, n);
                fader.beginBlock(&second, none, n);
                std::vector<float> mixL(n, 0.0f), mixR(n, 0.0f);
                std::vector<float> rms(kTracks);
                for (std::uint32_t t = 0; t < kTracks; ++t) {
                    std::vector<float> l(n), r(n);
                    for (std::uint32_t k = 0; k < n; ++k) {
                        l[k] = static_cast<float>(0.9 * std::sin(0.29 * k + t));
                        r[k] = static_cast<float>(0.7 * std::cos(0.41 * k * (t + 1)));
                    }
                    fader.renderTrack(t, l.data(), r.data(), l.data(), r.data(), Accumulate::Replace, n);
                    SquareSum squares;
                    for (std::uint32_t k = 0; k < n; ++k) {
                        squares.add(k, n, l[k] * l[k] + r[k] * r[k]);
                        mixL[k] += l[k];
                        mixR[k] += r[k];
                    }
                    const double total = squares.total();
                    rms[t] = static_cast<float>(std::sqrt(0.5 * total / n));
                }
                mixL[n - 1] = std::numeric_limits<float>::quiet_NaN();
                mixR[n / 2] = 3.0f;  // clipped at every gain here
                const std::vector<float> inL = mixL, inR = mixR;
                AudioRuntime::BlockResult result;
                fader.endBlock(mixL.data(), mixR.data(), n, result);
                MeterSnapshot meter;
                ASSERT_TRUE(fader.tryPopMeter(meter));
                const double c = std::pow(10.0, fromDb / 20.0);
                const double step = (std::pow(10.0, toDb / 20.0) - c) / n;
                float peakL = 0.0f;
                float peakR = 0.0f;
                std::uint64_t clipped = 0;
                for (std::uint32_t k = 0; k < n; ++k) {
                    const double g = c + (k + 1) * step;
                    const auto wantL = static_cast<float>(inL[k] * g);
                    const auto wantR = static_cast<float>(inR[k] * g);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(mixL[k]), std::bit_cast<std::uint32_t>(wantL)) << k;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(mixR[k]), std::bit_cast<std::uint32_t>(wantR)) << k;
                    ASSERT_EQ(fader.masterGainPerFrame()[k], static_cast<float>(g)) << k;
                    if (std::fabs(wantL) > peakL) peakL = std::fabs(wantL);
                    if (std::fabs(wantR) > peakR) peakR = std::fabs(wantR);
                    clipped += (std::fabs(wantL) > 1.0f ? 1 : 0) + (std::fabs(wantR) > 1.0f ? 1 : 0);
                }
                EXPECT_EQ(meter.masterPeakLeft, peakL);
                EXPECT_EQ(meter.masterPeakRight, peakR);
                EXPECT_EQ(meter.clippedSamples, clipped);
                for (std::uint32_t t = 0; t < kTracks; ++t) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(meter.tracks[t].rms), std::bit_cast<std::uint32_t>(rms[t]))
                        << t;
                }
                // The next block at rest: every frame's gain is the one reached (1 at unity,
                // after a ramp that wrote others).
                std::vector<float> next(n, 0.5f);
                fader.beginBlock(nullptr, none, n);
                fader.endBlock(next.data(), next.data(), n, result);
                const auto reached = static_cast<float>(std::pow(10.0, toDb / 20.0));
                for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(fader.masterGainPerFrame()[k], reached) << k;
            }
        }
    }
}

namespace {

// Track 0 of both runtimes starting a block of n frames alike.
void startAlike(AudioRuntime& a, AudioRuntime& b, std::uint32_t n, Start start) {
    std::vector<RuntimeCommitBatch> none;
    const AudioGraphSnapshot first = graph(1, {{1, -6.0, 0.3}, {2, 0.0, -0.4}});
    const AudioGraphSnapshot second = graph(2, {{1, 2.0, -0.3}, {2, 0.0, -0.4}});
    for (AudioRuntime* r : {&a, &b}) {
        r->beginBlock(&first, none, n);
        if (start == Start::AtRest) settle(*r, n);
        if (start == Start::Ramp) r->beginBlock(&second, none, n);
    }
}

void scaledSource(std::uint32_t n, std::vector<float>& l, std::vector<float>& r) {
    l.resize(n);
    r.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        l[k] = static_cast<float>(0.8 * std::sin(0.37 * k));
        r[k] = static_cast<float>(-0.6 * std::cos(0.23 * k));
    }
}

// The two mixes bit for bit, then track 0's gains reached and the meters its block gives.
void expectSameTrack(AudioRuntime& got, std::vector<float>& gotL, std::vector<float>& gotR, AudioRuntime& want,
                     std::vector<float>& wantL, std::vector<float>& wantR) {
    const auto n = static_cast<std::uint32_t>(gotL.size());
    for (std::uint32_t k = 0; k < n; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gotL[k]), std::bit_cast<std::uint32_t>(wantL[k])) << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gotR[k]), std::bit_cast<std::uint32_t>(wantR[k])) << k;
    }
    EXPECT_EQ(got.track(0).currentLeft, want.track(0).currentLeft);
    EXPECT_EQ(got.track(0).currentRight, want.track(0).currentRight);
    MeterSnapshot gotMeter;
    MeterSnapshot wantMeter;
    AudioRuntime::BlockResult result;
    got.endBlock(gotL.data(), gotR.data(), n, result);
    want.endBlock(wantL.data(), wantR.data(), n, result);
    ASSERT_TRUE(got.tryPopMeter(gotMeter));
    ASSERT_TRUE(want.tryPopMeter(wantMeter));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gotMeter.tracks[0].peak), std::bit_cast<std::uint32_t>(wantMeter.tracks[0].peak));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gotMeter.tracks[0].rms), std::bit_cast<std::uint32_t>(wantMeter.tracks[0].rms));
}

} // namespace

// A source played at a gain straight into the mix gives the bits of its samples 0 + gain·x
// written first and then added by the fader: mix, meters, counts and the gains reached, with
// samples that are not numbers, a gain that overflows, at rest and ramping.
TEST_F(Runtime, AScaledSourceAddedGivesTheBitsOfItsSamplesWrittenAndThenAdded) {
    for (const std::uint32_t n : {1u, 7u, 8u, 13u, 32u, 131u}) {
        for (const Start start : {Start::Fresh, Start::AtRest, Start::Ramp}) {
            for (const float gain : {0.37f, 3.0e38f}) {
                SCOPED_TRACE(::testing::Message() << n << " frames, " << nameOf(start) << ", gain " << gain);
                AudioRuntime together;
                AudioRuntime apart;
                startAlike(together, apart, n, start);
                std::vector<float> l, r;
                scaledSource(n, l, r);
                l[n - 1] = std::numeric_limits<float>::quiet_NaN();
                r[n / 2] = std::numeric_limits<float>::infinity();
                std::vector<float> writtenL(n), writtenR(n);
                for (std::uint32_t k = 0; k < n; ++k) {
                    writtenL[k] = 0.0f + gain * l[k];
                    writtenR[k] = 0.0f + gain * r[k];
                }
                std::vector<float> mixL(n, 0.25f), mixR(n, -0.25f), wantL = mixL, wantR = mixR;
                std::uint32_t badTogether = 99;
                std::uint32_t badApart = 98;
                together.addScaledTrack(0, l.data(), r.data(), gain, mixL.data(), mixR.data(), n, &badTogether);
                apart.renderTrack(0, writtenL.data(), writtenR.data(), wantL.data(), wantR.data(), Accumulate::Add, n,
                                  &badApart);
                EXPECT_EQ(badTogether, badApart);
                EXPECT_GE(badApart, n == 1 ? 1u : 2u);
                expectSameTrack(together, mixL, mixR, apart, wantL, wantR);
            }
        }
    }
}

// Added only where every 0 + gain·x is finite: then the bits of those samples written and
// added untested; else nothing of the fader or meters moves (a ramp still to come, the next
// block's meters those of a runtime that never saw the block).
TEST_F(Runtime, AFiniteScaledSourceIsAddedWholeOrLeavesTheFaderAsItWas) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float gain;
        float hole;  // written at frame n - 1 of the left side; 0: none
        bool added;
    } cases[] = {{"finite", 0.37f, 0.0f, true},
                 {"large but finite", 3.0e38f, 1.0f / 3.0e38f, true},
                 {"not a number", 0.37f, nan, false},
                 {"overflowing gain", 3.0e38f, 2.0f, false}};
    for (const std::uint32_t n : {1u, 13u, 32u, 131u}) {
        for (const Start start : {Start::Fresh, Start::AtRest, Start::Ramp}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message() << n << " frames, " << nameOf(start) << ", " << c.what);
                AudioRuntime together;
                AudioRuntime apart;
                startAlike(together, apart, n, start);
                std::vector<float> l, r;
                scaledSource(n, l, r);
                if (c.hole != 0.0f) l[n - 1] = c.hole;
                std::vector<float> writtenL(n), writtenR(n);
                for (std::uint32_t k = 0; k < n; ++k) {
                    writtenL[k] = 0.0f + c.gain * l[k];
                    writtenR[k] = 0.0f + c.gain * r[k];
                }
                std::vector<float> mixL(n, 0.25f), mixR(n, -0.25f), wantL = mixL, wantR = mixR;
                ASSERT_EQ(together.addFiniteScaledTrack(0, l.data(), r.data(), c.gain, mixL.data(), mixR.data(), n),
                          c.added);
                if (c.added) {
                    apart.renderTrack(0, writtenL.data(), writtenR.data(), wantL.data(), wantR.data(),
                                      Accumulate::Add, n, nullptr, AudioRuntime::Samples::Finite);
                } else {
                    // The block the caller plays instead, on both.
                    std::fill(mixL.begin(), mixL.end(), 0.0f);
                    std::fill(mixR.begin(), mixR.end(), 0.0f);
                    std::fill(wantL.begin(), wantL.end(), 0.0f);
                    std::fill(wantR.begin(), wantR.end(), 0.0f);
                    together.renderTrack(0, r.data(), l.data(), mixL.data(), mixR.data(), Accumulate::Add, n);
                    apart.renderTrack(0, r.data(), l.data(), wantL.data(), wantR.data(), Accumulate::Add, n);
                }
                expectSameTrack(together, mixL, mixR, apart, wantL, wantR);
            }
        }
    }
}

TEST_F(Runtime, SamplesThatAreNotNumbersPlayAsSilenceAndAreCountedAtEveryBlockLength) {
    for (const std::uint32_t n : {5u, 8u, 16u, 131u}) {
        SCOPED_TRACE(n);
        AudioRuntime fader;
        std::vector<RuntimeCommitBatch> none;
        const AudioGraphSnapshot only = graph(1, {{1, 0.0}});
        fader.beginBlock(&only, none, n);
        std::vector<float> l(n, 0.5f), r(n, 0.5f), outL(n), outR(n);
        l[n - 1] = std::numeric_limits<float>::quiet_NaN();
        r[n / 2] = std::numeric_limits<float>::infinity();
        l[0] = -std::numeric_limits<float>::infinity();
        std::uint32_t bad = 0;
        fader.renderTrack(0, l.data(), r.data(), outL.data(), outR.data(), Accumulate::Replace, n, &bad);
        EXPECT_EQ(bad, 3u);
        EXPECT_EQ(outL[n - 1], 0.0f);
        EXPECT_EQ(outR[n / 2], 0.0f);
        EXPECT_EQ(outL[0], 0.0f);
        EXPECT_EQ(outL[1], 0.5f);
    }
}

// A sample that is not a number, wherever it falls in a block (either side, any vector of the
// fader's rounds or the frames after them), plays exactly as a silent sample would: the same
// mix, gains reached and meters, bit for bit, and it alone is counted.
TEST_F(Runtime, ASampleThatIsNotANumberPlaysAsASilentOneWhereverItFalls) {
    for (const std::uint32_t n : {16u, 37u, 131u}) {
        for (const Start start : {Start::Fresh, Start::AtRest, Start::Ramp}) {
            for (const bool right : {false, true}) {
                for (std::uint32_t at = 0; at < n; ++at) {
                    SCOPED_TRACE(::testing::Message() << n << " frames, " << nameOf(start) << ", "
                                                      << (right ? "right" : "left") << " frame " << at);
                    AudioRuntime holed;
                    AudioRuntime silent;
                    startAlike(holed, silent, n, start);
                    std::vector<float> l, r;
                    scaledSource(n, l, r);
                    std::vector<float> quietL = l, quietR = r;
                    (right ? r : l)[at] = std::numeric_limits<float>::quiet_NaN();
                    (right ? quietR : quietL)[at] = 0.0f;
                    std::vector<float> mixL(n, 0.25f), mixR(n, -0.25f), wantL = mixL, wantR = mixR;
                    std::uint32_t bad = 0;
                    std::uint32_t none = 0;
                    holed.renderTrack(0, l.data(), r.data(), mixL.data(), mixR.data(), Accumulate::Add, n, &bad);
                    silent.renderTrack(0, quietL.data(), quietR.data(), wantL.data(), wantR.data(), Accumulate::Add, n,
                                       &none);
                    EXPECT_EQ(bad, 1u);
                    EXPECT_EQ(none, 0u);
                    expectSameTrack(holed, mixL, mixR, silent, wantL, wantR);
                }
            }
        }
    }
}

// The fader's two paths side by side, in every way it runs (written or added, a source at a
// gain, at rest or ramping, inputs tested with one that is not a number, or known finite): the
// plain path gives the bits of the one-frame-at-a-time reckoning, squares included; the fused
// path gives the same samples, peaks, counts and gains reached, and RMS readings within 1e-6 of
// the plain ones (the squares' second product and sum rounded once).
TEST_F(Runtime, TheFusedFaderMovesOnlyTheRmsAndThePlainOneKeepsItsBits) {
    using Samples = AudioRuntime::Samples;
    using Path = AudioRuntime::FaderPath;
    AudioRuntime probe;
    probe.setFaderPath(Path::Plain);
    EXPECT_EQ(probe.faderPath(), Path::Plain);
    probe.setFaderPath(Path::Fused);
    EXPECT_EQ(probe.faderPath() == Path::Fused, AudioRuntime::fusedFaderAvailable());
    double worst = 0.0;
    for (const std::uint32_t n : {5u, 16u, 37u, 128u, 131u, 512u}) {
        for (const Start start : {Start::Fresh, Start::AtRest, Start::Ramp}) {
            for (const Accumulate way : {Accumulate::Replace, Accumulate::Add}) {
                for (const int kind : {0, 1, 2}) {  // tested with a NaN, known finite, a source at a gain
                    SCOPED_TRACE(::testing::Message() << n << " frames, " << nameOf(start) << ", add "
                                                      << (way == Accumulate::Add) << ", kind " << kind);
                    struct Run {
                        std::vector<float> outL, outR;
                        std::uint32_t bad = 0;
                        MeterSnapshot meter;
                        double left = 0.0, right = 0.0;
                    };
                    std::vector<float> l(n), r(n);
                    for (std::uint32_t k = 0; k < n; ++k) {
                        l[k] = static_cast<float>(0.8 * std::sin(0.37 * k));
                        r[k] = static_cast<float>(-0.6 * std::cos(0.23 * k));
                    }
                    if (kind == 0) l[n / 2] = std::numeric_limits<float>::quiet_NaN();
                    const auto render = [&](Path path) {
                        AudioRuntime fader;
                        fader.setFaderPath(path);
                        const AudioGraphSnapshot first = graph(1, {{1, -6.0, 0.3}});
                        fader.beginBlock(&first, {}, n);
                        if (start == Start::AtRest) settle(fader, n);
                        if (start == Start::Ramp) {
                            const AudioGraphSnapshot second = graph(2, {{1, -1.0, -0.2}});
                            fader.beginBlock(&second, {}, n);
                        }
                        Run run;
                        run.outL.assign(n, 0.25f);
                        run.outR.assign(n, -0.25f);
                        if (kind == 2) {
                            fader.addScaledTrack(0, l.data(), r.data(), 0.7f, run.outL.data(), run.outR.data(), n,
                                                 &run.bad, Samples::Unchecked, way);
                        } else {
                            fader.renderTrack(0, l.data(), r.data(), run.outL.data(), run.outR.data(), way, n,
                                              &run.bad, kind == 1 ? Samples::Finite : Samples::Unchecked);
                        }
                        run.left = fader.track(0).currentLeft;
                        run.right = fader.track(0).currentRight;
                        std::vector<float> master(n, 0.0f);
                        AudioRuntime::BlockResult result;
                        fader.endBlock(master.data(), master.data(), n, result);
                        EXPECT_TRUE(fader.tryPopMeter(run.meter));
                        return run;
                    };
                    const Run plain = render(Path::Plain);
                    const Run fused = render(Path::Fused);
                    ASSERT_EQ(plain.bad, kind == 0 ? 1u : 0u);
                    EXPECT_EQ(fused.bad, plain.bad);
                    EXPECT_EQ(fused.left, plain.left);
                    EXPECT_EQ(fused.right, plain.right);
                    SquareSum squares;
                    for (std::uint32_t k = 0; k < n; ++k) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(fused.outL[k]), std::bit_cast<std::uint32_t>(plain.outL[k]))
                            << k;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(fused.outR[k]), std::bit_cast<std::uint32_t>(plain.outR[k]))
                            << k;
                        const float yL = plain.outL[k];
                        const float yR = plain.outR[k];
                        if (way == Accumulate::Replace) squares.add(k, n, yL * yL + yR * yR);
                    }
                    EXPECT_EQ(fused.meter.tracks[0].peak, plain.meter.tracks[0].peak);
                    if (way == Accumulate::Replace) {
                        // The plain path's RMS is the bits of the reckoning frame by frame.
                        EXPECT_EQ(plain.meter.tracks[0].rms, static_cast<float>(std::sqrt(0.5 * squares.total() / n)));
                    }
                    const double rms = plain.meter.tracks[0].rms;
                    ASSERT_GT(rms, 0.01);
                    const double moved = std::fabs(static_cast<double>(fused.meter.tracks[0].rms) - rms) / rms;
                    EXPECT_LE(moved, 1e-6);
                    worst = std::max(worst, moved);
                }
            }
        }
    }
    std::ostringstream largest;
    largest << std::scientific << worst;
    RecordProperty("largest_rms_change", largest.str());
}
