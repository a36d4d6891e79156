// The audio thread's units run here the way the render callback runs them, under a guard
// that counts every allocation, free and mutex lock. This program replaces the global
// operator new/delete and wraps pthread_mutex_lock, so it is a test executable of its own.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/audio/AudioGraphExchange.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/audio/OutputRamp.h"
#include "core/audio/PlanHandoff.h"
#include "core/engine/TransactionalRealtimeBridge.h"
#include "core/transport/TransportRuntime.h"
#include "tests/core/audio/RealtimeGuard.h"

using quorl::test::RealtimeGuard;

namespace {

struct Plan {
    std::vector<float> gains;
};

struct Violations {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t locks = 0;
};

// Every realtime unit, set up on the control side, and one render block that uses them all.
class Engine {
public:
    static constexpr std::uint32_t kTracks = 8;

    Engine() {
        for (std::uint32_t i = 0; i < kTracks; ++i) {
            quorl::domain::Track t;
            t.id = quorl::foundation::EntityId("track-" + std::to_string(i));
            t.name = "Track";
            state.tracks.push_back(t);
            bridge->registerTarget(t.id, i + 1);
        }
        bridge->setPublishingEnabled(true);
        left.resize(4096);
        right.resize(4096);
        input.assign(4096, 0.5f);
        batches.resize(64);
        auto grid = std::make_unique<quorl::audio::ClickGrid>();
        grid->segments = {{0.0, 0.0, 24000.0}};
        metronome->publishGrid(std::move(grid));
        metronome->setEnabled(true);
        transport->tryPlayWithCountIn(3000);
        transport->trySetLoop(0, 200000);
    }

    // [control-thread] Between blocks: a commit, a preview, a new graph, plan and tempo.
    void controlStep(std::uint64_t revision) {
        quorl::domain::ProjectState next = state;
        next.tracks[revision % kTracks].gainDB = -static_cast<double>(revision % 12);
        next.tracks[(revision + 1) % kTracks].soloed = revision % 2 == 0;
        next.masterGainDB = -1.0;
        const auto result = bridge->prepare(state, next, revision);
        if (result.status == 0) bridge->commit(result.preparedId);
        state = next;
        bridge->tryPublishPreview(state.tracks[0].id, quorl::realtime::RuntimeParameter::Pan, 0.25, revision);

        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = revision;
        graph.trackCount = kTracks;
        for (std::uint32_t i = 0; i < kTracks; ++i) graph.tracks[i].target = i + 1 + (revision % 3 == 0 ? 100 : 0);
        graphs.tryPublish(graph);
        plans.publish(std::make_unique<Plan>(Plan{std::vector<float>(kTracks, 1.0f)}));
        auto grid = std::make_unique<quorl::audio::ClickGrid>();
        grid->segments = {{0.0, 0.0, revision % 2 == 0 ? 24000.0 : 12000.0}};
        metronome->publishGrid(std::move(grid));
    }

    // [audio-thread] One block of n frames.
    void renderBlock(std::uint32_t n) {
        metronome->beginBlock(*transport);
        const auto state = transport->beginBlock(quorl::transport::DeviceTiming{48000.0, n, 1, sampleTime});
        sampleTime += n;
        const Plan* plan = plans.take();
        const auto drained = bridge->drain(batches);
        auto result = runtime->beginBlock(
            graphs, std::span<const quorl::realtime::RuntimeCommitBatch>(batches.data(), drained.count), n);
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        const float gain = plan != nullptr && !plan->gains.empty() ? plan->gains[0] : 1.0f;
        for (std::uint32_t i = 0; i < runtime->trackCount(); ++i) {
            std::fill_n(input.begin(), n, 0.5f * gain);
            runtime->renderTrack(i, input.data(), nullptr, left.data(), right.data(),
                                 quorl::audio::AudioRuntime::Accumulate::Add, n);
        }
        runtime->applyFader(4242, input.data(), input.data(), n);
        runtime->endBlock(left.data(), right.data(), n, result);
        if (state.countInFrames > 0) {
            metronome->scheduleCountIn(state.countInElapsed, state.countInFrames, state.position);
        }
        metronome->schedule(state.position, state.timelineFrames, state.countInFrames);
        if (state.wrapped != 0) {
            metronome->schedule(state.wrapPosition, n - state.countInFrames - state.timelineFrames,
                                state.countInFrames + state.timelineFrames);
        }
        metronome->render(left.data(), right.data(), n, 48000.0);
        ramp.setAudible(true);
        ramp.apply(left.data(), right.data(), n);
    }

    Violations guardedBlock(std::uint32_t n) {
        Violations v;
        {
            RealtimeGuard guard;
            renderBlock(n);
            v = {guard.allocations(), guard.frees(), guard.locks()};
        }
        return v;
    }

    quorl::domain::ProjectState state;
    std::unique_ptr<quorl::adapters::TransactionalRealtimeBridge> bridge =
        std::make_unique<quorl::adapters::TransactionalRealtimeBridge>();
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::audio::AudioGraphExchange graphs;
    std::unique_ptr<quorl::transport::TransportRuntime> transport =
        std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    quorl::audio::PlanHandoff<Plan> plans;
    quorl::audio::OutputRamp ramp;
    std::vector<quorl::realtime::RuntimeCommitBatch> batches;
    std::vector<float> left, right, input;
    double sampleTime = 0.0;
};

} // namespace

TEST(RenderGuard, RenderPathNeitherAllocatesNorFreesNorLocks) {
    Engine engine;
    Violations total;
    std::uint64_t revision = 1;
    for (int round = 0; round < 40; ++round) {
        for (std::uint32_t n : {1u, 37u, 512u, 4096u}) {
            engine.controlStep(revision++);
            const Violations v = engine.guardedBlock(n);
            total.allocations += v.allocations;
            total.frees += v.frees;
            total.locks += v.locks;
        }
    }
    EXPECT_EQ(total.allocations, 0u);
    EXPECT_EQ(total.frees, 0u);
    EXPECT_EQ(total.locks, 0u);
    EXPECT_GT(engine.runtime->activeProjectRevision(), 0u);  // the blocks did take the commits
}

// The two cases below are registered with CTest as expected to fail: they prove that the
// guard still sees an allocation and a lock, so the test above cannot pass vacuously.
TEST(RenderGuardSelfCheck, DISABLED_AllocationInsideTheGuardIsCaught) {
    std::uint64_t allocations = 0;
    {
        RealtimeGuard guard;
        auto* p = new std::array<float, 64>();
        delete p;
        allocations = guard.allocations();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(RenderGuardSelfCheck, DISABLED_LockInsideTheGuardIsCaught) {
    std::mutex mutex;
    std::uint64_t locks = 0;
    {
        RealtimeGuard guard;
        std::lock_guard lock(mutex);
        locks = guard.locks();
    }
    EXPECT_EQ(locks, 0u);
}

// The engine may be a shared library: the guard must see what the library's own code does,
// not only what the test program's code does. An authorizer without grants takes its mutex and
// builds its refusal text inside the library.
TEST(RenderGuardSelfCheck, SeesLocksAndAllocationsMadeInsideTheEngine) {
    namespace application = quorl::application;
    quorl::adapters::InMemoryCapabilityAuthorizer authorizer;
    const application::AuthorizationRequest request{application::PrincipalId("guard"),
                                                    application::Capability::ProjectRead, {}};
    std::uint64_t locks = 0;
    std::uint64_t allocations = 0;
    {
        RealtimeGuard guard;
        const auto decision = authorizer.authorize(request);
        locks = guard.locks();
        allocations = guard.allocations();
        EXPECT_FALSE(decision.allowed);
    }
    EXPECT_GE(locks, 1u);
    EXPECT_GE(allocations, 1u);
}
