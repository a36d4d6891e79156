// The insert chains, mixing, sends, sidechains, stem taps and routed takes under the guard
// that counts every allocation, free and mutex lock on the audio thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/media/TakeWriter.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/engine/ChainTestKit.h"
#include "tests/core/engine/EngineFixture.h"

namespace {

using quorl::engine::InsertPlan;
using namespace quorl::test;

class ChainsGuard : public EngineFixture {};

TEST_F(ChainsGuard, ChainLevelsAndMixingNeitherAllocateNorFreeNorLock) {
    quorl::testing::TempFolder dir;
    engine->setRenderThreads(1);  // jobs on this thread, so the guard sees all of them
    publishTracks(6);
    publishClips(4, kOnes);
    GainEffect gain(0.5f);
    DelayEffect delay(300);
    Ducker ducker;
    TailEffect tail(512);
    NanEffect nan;
    auto plan = [&](std::uint64_t generation, bool extra) {
        auto p = std::make_unique<InsertPlan>();
        p->generation = generation;
        p->inserts = {{1, &delay}, {2, &gain}, {5, &ducker}, {6, &tail}, {InsertPlan::kMasterTarget, &gain}};
        if (extra) p->inserts.push_back({3, &nan});
        p->nodes = {node(1, 5), node(2, 5), node(3), node(4, 6), node(5, -1, 100), node(6, -1, 512)};
        p->nodes[0].inputDelay = 64;
        p->nodes[1].outputDelay = 32;
        p->sends = {{1, 3, 5, 0.5f, 1, 16}, {2, 4, 6, extra ? 0.1f : 0.9f, 0, 0}};
        p->sidechains = {{3, &ducker, 8, 0}};
        return p;
    };
    std::vector<float> tapL(4096), tapR(4096), preL(4096), preR(4096);
    const quorl::engine::StemTap taps[] = {{1, 0, tapL.data(), tapR.data()}, {5, 1, preL.data(), preR.data()}};
    engine->setTaps(taps);
    quorl::media::TakeWriter writer;
    std::string error;
    ASSERT_TRUE(writer.start(dir / "routed.wav", 48000.0, 2, error)) << error;
    auto set = std::make_unique<quorl::engine::RoutedTakeSet>();
    set->entries = {{5, &writer}};
    engine->publishRoutedTakes(std::move(set));
    feed->inserts(plan(1, false));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(128);  // builds the render-thread pool
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    std::vector<float> l(4096), r(4096);
    for (int round = 0; round < 4; ++round) {
        feed->inserts(plan(2 + round, round % 2 == 0));
        for (std::uint32_t frames : {128u, 4096u, 37u}) {
            RealtimeGuard guard;
            engine->renderOffline(frames, l.data(), r.data(), sampleTime);
            sampleTime += frames;
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
        }
    }
    engine->endOffline();
    ASSERT_TRUE(transport->tryStop());
    // Live blocks while stopped: chains rest, and a plan change fades.
    quorl::platform::AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = l.data();
    buffers.data[1] = r.data();
    feed->inserts(plan(10, true));
    for (int i = 0; i < 8; ++i) {
        RealtimeGuard guard;
        engine->render(quorl::realtime::RenderTimeStamp{1, sampleTime, 0}, 256, buffers);
        sampleTime += 256;
        allocations += guard.allocations();
        frees += guard.frees();
        locks += guard.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(engine->nonFiniteEvents(), 0u);
    EXPECT_GT(writer.finish(), 0u);
    engine->setTaps({});
}

// Without an insert plan nothing is routed into a track: its routed take records silence, so
// the file still spans every frame played, and feeding it stays free of allocations and locks.
TEST_F(ChainsGuard, RoutedTakeWithoutChainsRecordsSilenceForEveryPlayedFrame) {
    quorl::testing::TempFolder dir;
    engine->setRenderThreads(1);
    publishTracks(2);
    quorl::media::TakeWriter writer;
    std::string error;
    ASSERT_TRUE(writer.start(dir / "routed.wav", 48000.0, 2, error)) << error;
    auto set = std::make_unique<quorl::engine::RoutedTakeSet>();
    set->entries = {{2, &writer}, {9, &writer}};  // 9 names no track of the layout
    engine->publishRoutedTakes(std::move(set));
    ASSERT_TRUE(transport->tryPlay());
    engine->beginOffline();
    renderOffline(128);
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    std::vector<float> l(4096), r(4096);
    for (std::uint32_t frames : {256u, 4096u, 37u}) {
        RealtimeGuard guard;
        engine->renderOffline(frames, l.data(), r.data(), sampleTime);
        sampleTime += frames;
        allocations += guard.allocations();
        frees += guard.frees();
        locks += guard.locks();
    }
    engine->endOffline();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(writer.finish(), 128u + 256u + 4096u + 37u);
}

} // namespace
