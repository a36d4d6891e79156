// Automation application under the guard that counts every allocation, free and mutex lock
// on the audio thread.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/audio/AutomationPlan.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"

namespace {

using quorl::audio::AutomationPlan;
using namespace quorl::test;

class AutomationGuard : public EngineFixture {};

// The guarded blocks call the engine directly because the fixture's own renderOffline makes
// vectors and grows left and right, which the guard would count. For the same reason the buffers
// are sized before the loops, and sampleTime is advanced by hand.
TEST_F(AutomationGuard, ApplyingEveryKindNeitherAllocatesNorFreesNorLocks) {
    publishTracks(4);
    publishClips(4, kOnes);
    AutomationRecorder recorder;
    auto plan = [&](double to) {
        auto p = std::make_unique<AutomationPlan>();
        // More envelopes than the track overrides, send gains and parameter cache hold.
        for (std::uint32_t i = 0; i < 700; ++i) {
            // Seven kinds and four targets share no factor, so in 700 envelopes each kind meets
            // each target 25 times.
            AutomationPlan::Envelope e;
            e.kind = static_cast<std::uint8_t>(i % 7);  // 6 is a kind that drives nothing
            e.target = i % 4 + 1;
            e.parameter = i % 6;
            e.processor = &recorder;
            e.points = {{0, 0.0, 0.3}, {4096, to, -2.0}, {100000, 0.0, 0.0}};
            p->envelopes.push_back(std::move(e));
        }
        return p;
    };
    feed->automation(plan(1.0));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    // One block outside any guard, so that first-use set-up is not counted.
    renderOffline(128);
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    std::vector<float> l(4096), r(4096);
    for (int round = 0; round < 3; ++round) {
        // Building a plan allocates, so it is published before the guard exists.
        feed->automation(plan(0.5 + round));
        for (std::uint32_t frames : {128u, 4096u, 37u}) {
            recorder.count = 0;
            RealtimeGuard guard;
            engine->renderOffline(frames, l.data(), r.data(), sampleTime);
            engine->applyAutomation(false, static_cast<std::uint64_t>(sampleTime), static_cast<std::uint64_t>(sampleTime),
                                    frames);
            sampleTime += frames;
            // Only added up here; the checks wait until no guard is alive.
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
        }
    }
    engine->endOffline();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    // The count restarts before every block, so this covers the last 37 frames alone: zeros above
    // mean nothing if no parameter was sent.
    EXPECT_GT(recorder.count, 0u);
}

} // namespace
