/*
 * Checks automation envelopes first on their own, through valueAt, and then through the output
 * engine for track gain, plugin parameters and send gain. The engine tests publish a plan through
 * the fixture's feed, render offline blocks and read the result from the runtime's track, from a
 * recorder standing in for a plugin, or from the rendered samples. Envelopes hold a plain pointer
 * to their recorder, so it has to outlive the rendering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/audio/AutomationPlan.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"

namespace {

using quorl::audio::AutomationPlan;
using quorl::test::AutomationRecorder;

// Leaves parameter and processor as they are by default; tests of plugin parameters set them
// afterwards.
AutomationPlan::Envelope envelope(std::uint8_t kind, std::uint32_t target,
                                  std::vector<quorl::audio::AutomationBreakpoint> points) {
    AutomationPlan::Envelope e;
    e.kind = kind;
    e.target = target;
    e.points = std::move(points);
    return e;
}

class OutputEngineAutomation : public quorl::test::EngineFixture {
protected:
    void publish(std::vector<AutomationPlan::Envelope> envelopes) {
        auto plan = std::make_unique<AutomationPlan>();
        plan->envelopes = std::move(envelopes);
        feed->automation(std::move(plan));
    }
    void play() {
        ASSERT_TRUE(transport->tryPlay());
    }
};

TEST(AutomationEnvelope, ValueAtFollowsTheCurveShape) {
    struct Case {
        double curve;
        std::uint64_t frame;
        double expected;
    };
    // At position t of a segment, curve c gives expm1(6ct) / expm1(6c) of the way. Halfway, curve
    // 1 has covered about 0.047 and curve -1 about 0.953, so from 0 to 10 they stand near 0.47 and
    // 9.53.
    const double slow = std::expm1(6.0 * 0.5) / std::expm1(6.0);  // curve 1 at the middle
    const double fast = std::expm1(-6.0 * 0.5) / std::expm1(-6.0);
    const Case cases[] = {
        {0.0, 0, 0.0},      {0.0, 500, 5.0},    {0.0, 1000, 10.0}, {0.0, 5000, 10.0},
        {1.0, 500, 10.0 * slow}, {3.0, 500, 10.0 * slow},  // beyond 1 acts as 1
        {-1.0, 500, 10.0 * fast}, {1e-7, 500, 5.0},        // a curve this small is straight
        {0.5, 500, 10.0 * std::expm1(1.5) / std::expm1(3.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "curve " << c.curve << " at " << c.frame);
        // The first point's curve shapes the segment up to the second; frame 5000 lies past the
        // last point and keeps its value.
        const AutomationPlan::Envelope e = envelope(0, 1, {{0, 0.0, c.curve}, {1000, 10.0, 0.0}});
        EXPECT_NEAR(e.valueAt(c.frame), c.expected, 1e-12);
    }
    // Without points the value is 0; a single point holds on both sides of its frame.
    EXPECT_EQ(envelope(0, 1, {}).valueAt(10), 0.0);
    EXPECT_EQ(envelope(0, 1, {{700, -3.0, 0.0}}).valueAt(0), -3.0);
    EXPECT_EQ(envelope(0, 1, {{700, -3.0, 0.0}}).valueAt(9000), -3.0);
    // Between three points the segment containing the frame decides.
    EXPECT_DOUBLE_EQ(envelope(0, 1, {{0, 0.0, 0.0}, {100, 1.0, 0.0}, {200, 0.0, 0.0}}).valueAt(150), 0.5);
}

TEST_F(OutputEngineAutomation, GainEnvelopeSetsTheFaderToItsValueAtTheBlockEnd) {
    publishTracks(1);
    publishClips(1, kOnes);
    publish({envelope(AutomationPlan::kTrackGain, 1, {{0, 0.0, 0.0}, {48000, -12.0, 0.0}})});
    engine->beginOffline();
    play();
    // The helper renders whole blocks only. 120 divides 24000, whereas 128 would run on to 24064
    // and leave the gain at -6.016 dB.
    renderOffline(24000, 120);
    const auto& track = runtime->track(0);
    EXPECT_TRUE(track.hasAutomatedGain);
    EXPECT_DOUBLE_EQ(track.automatedGainDb, -6.0);
    // Frame 239 ends the second block (gain -12 · 240 / 48000 dB) and frame 23999 the block
    // ending at 24000 (-6 dB): the fader reaches each block's value at its last frame.
    const double ratio = left[23999] / left[239];
    // A ratio drops whatever gain both frames share. Frame 239 stands at -0.06 dB, so the expected
    // step is -5.94 dB, a factor of about 0.505.
    EXPECT_NEAR(ratio, std::pow(10.0, (-6.0 + 12.0 * 240.0 / 48000.0) / 20.0), 1e-4);
    engine->endOffline();
}

TEST_F(OutputEngineAutomation, PluginParametersGoOutEvery32FramesWhilePlayingAndOnlyWhenChanged) {
    AutomationRecorder recorder;
    auto e = envelope(AutomationPlan::kPluginParameter, 0, {{0, 0.0, 0.0}, {512, 1.0, 0.0}});
    e.processor = &recorder;
    e.parameter = 5;
    publish({e});
    engine->beginOffline();
    play();

    renderOffline(512, 512);
    auto calls = recorder.taken();
    // 512 frames in steps of 32 make 16 calls.
    ASSERT_EQ(calls.size(), 16u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].id, 5u);
        EXPECT_EQ(calls[i].offset, 32 * i);
        // Each step carries the value at its first frame, so the last one, at offset 480, sends
        // 0.9375. The end value 1.0 is first sent by the next block.
        EXPECT_DOUBLE_EQ(calls[i].value, 32.0 * static_cast<double>(i) / 512.0);
    }
    // Past the last point the value stands still: sent once, then never again.
    renderOffline(512, 512);
    calls = recorder.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_DOUBLE_EQ(calls[0].value, 1.0);
    renderOffline(1024, 512);
    EXPECT_TRUE(recorder.taken().empty());

    // A new plan sends every value once more, and so does the start of an offline render.
    publish({e});
    // Two blocks but one call: the second block finds the value unchanged.
    renderOffline(1024, 512);
    EXPECT_EQ(recorder.taken().size(), 1u);
    engine->endOffline();
    // No new plan this time: starting the offline render is enough to have the unchanged value
    // sent again.
    engine->beginOffline();
    renderOffline(512, 512);
    EXPECT_EQ(recorder.taken().size(), 1u);
    engine->endOffline();
}

TEST_F(OutputEngineAutomation, StoppedBlocksEvaluatePluginEnvelopesOnceAtThePlayPosition) {
    AutomationRecorder recorder;
    auto e = envelope(AutomationPlan::kPluginParameter, 0, {{0, 0.25, 0.0}, {512, 1.0, 0.0}});
    e.processor = &recorder;
    publish({e});
    engine->beginOffline();
    // The transport never plays, so both blocks evaluate frame 0. The first sends 0.25 once, not
    // every 32 frames, and the second has nothing new to send.
    renderOffline(1024, 512);
    const auto calls = recorder.taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_DOUBLE_EQ(calls[0].value, 0.25);
    engine->endOffline();
}

// The send's automated gain replaces the plan's; of two envelopes on one send, the later one.
TEST_F(OutputEngineAutomation, SendEnvelopesReplaceThePlannedGainAndTheLastOneWins) {
    // Starts from a fresh engine each time, so no gain carries over between renders, and returns
    // the last sample, well past the opening ramps. Only track 1 has a clip; track 2 is a bus that
    // sounds through the send alone.
    auto render = [&](float plannedGain, std::vector<AutomationPlan::Envelope> envelopes) {
        build();
        publishTracks(2);
        publishClips(1, kOnes);
        auto plan = std::make_unique<quorl::engine::InsertPlan>();
        plan->generation = 1;
        plan->nodes = {quorl::test::node(1), quorl::test::node(2)};
        plan->nodes[1].isBus = 1;
        plan->sends = {{7, 1, 2, plannedGain, 1, 0}};
        feed->inserts(std::move(plan));
        publish(std::move(envelopes));
        engine->beginOffline();
        play();
        renderOffline(2048, 256);
        engine->endOffline();
        return left.back();
    };
    // The direct track gives 1.0 and the send adds its gain, so the reference is 1.5. The later
    // envelope's -6.0206 dB is a factor of 0.5 and matches it; the planned gain of 1.0 or the
    // earlier envelope's 0 dB would give 2.0.
    const float reference = render(0.5f, {});
    const float automated = render(1.0f, {envelope(AutomationPlan::kSendGain, 7, {{0, 0.0, 0.0}}),
                                         envelope(AutomationPlan::kSendGain, 7, {{0, -6.0206, 0.0}})});
    EXPECT_NEAR(automated, reference, 1e-4);
    EXPECT_GT(std::fabs(render(1.0f, {}) - reference), 0.1f) << "the send must be heard for the test to mean anything";
}

} // namespace
