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
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/audio/OutputRamp.h"
#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/PlanHandoff.h"
#include "core/audio/RenderPlan.h"
#include "core/domain/ProjectState.h"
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
        metronome->setEnabled(true);
        transport->tryPlayWithCountIn(3000);
        transport->trySetLoop(0, 200000);
    }

    // [control-thread] Between blocks: a render plan with fader changes, a new graph every
    // third commit and a new tempo every other one, a preview, and a plan of the unit's own.
    void controlStep(std::uint64_t revision) {
        using quorl::realtime::RuntimeParameter;
        auto next = std::make_unique<quorl::audio::RenderPlan>(rendered);
        next->revision = revision;
        next->mixer = {};
        next->mixer.revision = revision;
        const auto target = [](std::uint64_t n) { return static_cast<std::uint32_t>(n % kTracks + 1); };
        next->mixer.changes[next->mixer.count++] = {target(revision), RuntimeParameter::Gain,
                                                    -static_cast<double>(revision % 12)};
        next->mixer.changes[next->mixer.count++] = {target(revision + 1), RuntimeParameter::SoloSilenced,
                                                    revision % 2 == 0 ? 1.0 : 0.0};
        next->mixer.changes[next->mixer.count++] = {0, RuntimeParameter::MasterGain, -1.0};
        if (revision % 3 == 0 || !next->graph) {
            auto graph = std::make_shared<quorl::audio::AudioGraphSnapshot>();
            graph->revision = revision;
            graph->trackCount = kTracks;
            for (std::uint32_t i = 0; i < kTracks; ++i) graph->tracks[i].target = i + 1 + (revision % 6 == 0 ? 100 : 0);
            next->graph = std::move(graph);
        }
        if (revision % 2 == 0 || !next->clickGrid) {
            auto grid = std::make_shared<quorl::audio::ClickGrid>();
            grid->segments = {{0.0, 0.0, revision % 4 == 0 ? 24000.0 : 12000.0}};
            next->clickGrid = std::move(grid);
        }
        rendered = *next;
        if (auto unseen = renders.reclaim()) (void)quorl::audio::foldUnseenMixer(*unseen, *next);
        renders.publish(std::move(next));
        bridge->tryPublishPreview(state.tracks[0].id, quorl::realtime::RuntimeParameter::Pan, 0.25, revision);
        plans.publish(std::make_unique<Plan>(Plan{std::vector<float>(kTracks, 1.0f)}));
    }

    // [audio-thread] One block of n frames.
    void renderBlock(std::uint32_t n) {
        bool gridTaken = false;
        const quorl::audio::RenderPlan* current = renders.current();
        const quorl::audio::RenderPlan* taken =
            renders.take([&](const quorl::audio::RenderPlan*, const quorl::audio::RenderPlan* next) noexcept {
                metronome->beginBlock(*transport, next->clickGrid.get());
                gridTaken = true;
            });
        if (!gridTaken) metronome->beginBlock(*transport, taken != nullptr ? taken->clickGrid.get() : nullptr);
        const auto state = transport->beginBlock(quorl::transport::DeviceTiming{48000.0, n, 1, sampleTime});
        sampleTime += n;
        const Plan* plan = plans.take();
        std::uint32_t planned = 0;
        const quorl::audio::AudioGraphSnapshot* graph = nullptr;
        if (taken != current && taken != nullptr) {
            batches[planned++] = taken->mixer;
            if (taken->graph.get() != installedGraph) graph = taken->graph.get();
            installedGraph = taken->graph.get();
        }
        const auto drained = bridge->drain(std::span(batches).subspan(planned));
        auto result = runtime->beginBlock(
            graph, std::span<const quorl::realtime::RuntimeCommitBatch>(batches.data(), planned + drained.count),
            n);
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
    std::unique_ptr<quorl::engine::PreviewSlotsAndTargets> bridge =
        std::make_unique<quorl::engine::PreviewSlotsAndTargets>();
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport =
        std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    quorl::audio::PlanHandoff<Plan> plans;
    quorl::audio::PlanHandoff<quorl::audio::RenderPlan> renders;
    quorl::audio::RenderPlan rendered;  // control side: the parts of the last plan
    const void* installedGraph = nullptr;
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
