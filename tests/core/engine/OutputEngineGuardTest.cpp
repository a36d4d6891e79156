// The output engine's whole block (timeline, render threads, fader, delay lines, click and
// ramp) under the allocation and lock guard, while the control side publishes between blocks.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/Metronome.h"
#include "core/audio/RenderPlan.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/RenderWorkers.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"
#include "core/engine/SourceLayout.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace {

// The output engine with every collaborator, four render threads (built by one offline
// block) and an instrument bank, on a scripted device. Assets 10001.. of 30000 frames.
struct GuardedEngine {
    // Asset a is a constant level of 0.1 * a on the left. Even numbers also get a right channel at
    // -0.1, while odd ones leave it empty, so a rig with two or more assets covers both shapes.
    // Asset 10001 therefore holds 0.1 throughout, which makes the level of a mix easy to predict.
    explicit GuardedEngine(std::uint32_t assets) {
        for (std::uint32_t a = 1; a <= assets; ++a) {
            quorl::timeline::AudioAsset asset;
            asset.number = 10000 + a;
            asset.sampleRate = 48000.0;
            asset.left.assign(30000, 0.1f * static_cast<float>(a));
            if (a % 2 == 0) asset.right.assign(30000, -0.1f);
            EXPECT_TRUE(store.add(std::move(asset)));
        }
        renderer = std::make_unique<quorl::timeline::Renderer>(store);
        // The engine gets references to the objects the members own, so those must exist by now:
        // runtime, bridge, transport and metronome come from their member initializers, which run
        // before this body, and the renderer is made just above.
        engine = std::make_unique<quorl::engine::OutputEngine>(
            *runtime, *bridge, *transport, *renderer, *metronome,
            std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);
        engine->setRenderThreads(4);
        engine->setInstrumentBank(bank.get());
        metronome->setEnabled(true);
        buffers.count = 2;
        buffers.data[0] = left.data();
        buffers.data[1] = right.data();
        // This block runs before a test takes its first guard, so what the engine builds on its
        // first block is not counted. It covers 64 frames, which is why the first two tests start
        // their sample time at 64.0.
        engine->beginOffline();
        engine->renderOffline(64, left.data(), right.data(), 0.0);
        engine->endOffline();
    }

    // Members are destroyed in reverse order, so the feed goes first of the engine parts, then the
    // engine, and only then the bank, metronome, transport, bridge, runtime, renderer and store
    // they were given. Keep the engine below what it refers to and the feed below the engine.
    quorl::timeline::AssetStore store;
    std::unique_ptr<quorl::timeline::Renderer> renderer;
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    std::unique_ptr<quorl::engine::PreviewSlotsAndTargets> bridge =
        std::make_unique<quorl::engine::PreviewSlotsAndTargets>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport =
        std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    std::unique_ptr<quorl::instrument::InstrumentBank> bank = std::make_unique<quorl::instrument::InstrumentBank>();
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
    // The buffer list holds raw pointers into these two vectors, so they must not be resized. 4096
    // frames is also the largest block the tests render.
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);
    quorl::platform::AudioBufferList buffers;
};

} // namespace

// Runs 40 rounds of four block sizes, 160 blocks in all. In each one the control side publishes
// new state through the feed, bank, bridge, transport and audition, then a guard is opened around
// the render call alone. The counts are summed over the whole run and checked at the end.
TEST(RenderGuard, OutputEngineBlocksNeitherAllocateNorFreeNorLock) {
    GuardedEngine rig(4);
    auto& engine = rig.engine;
    auto& feed = rig.feed;
    auto& bank = rig.bank;
    auto& bridge = rig.bridge;
    auto& transport = rig.transport;
    auto& runtime = rig.runtime;
    auto& buffers = rig.buffers;
    bridge->setPublishingEnabled(true);
    auto grid = std::make_shared<quorl::audio::ClickGrid>();
    grid->segments = {{0.0, 0.0, 12000.0}};
    ASSERT_TRUE(feed->clickGrid(std::move(grid)));
    ASSERT_TRUE(transport->trySetLoop(0, 40000));
    ASSERT_TRUE(transport->tryPlayWithCountIn(2000));
    // One plan object is refilled for every block: the count goes back to zero and each clip field
    // used here is written again, so nothing depends on what the round before left behind.
    auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();

    std::uint64_t allocations = 0, frees = 0, locks = 0;
    double sampleTime = 64.0;
    const std::vector<float> tone(2 * 1024, 0.1f);
    std::uint64_t audition = 0;
    for (std::uint64_t round = 1; round <= 40; ++round) {
        // From a single frame, through a length that is no power of two, to 4096, the longest
        // block that fits the rig's buffers.
        for (std::uint32_t n : {1u, 37u, 512u, 4096u}) {
            // Control side between blocks: a graph and layout, a clip plan, a preview, a seek.
            quorl::audio::AudioGraphSnapshot graph;
            graph.revision = round;
            graph.trackCount = 8;
            // Every third round shifts the targets by one while the clips keep keys 1 to 8. In
            // round 3 the tracks are 2 to 9, so the clip with key 1 has no track and track 9 has
            // no clip.
            for (std::uint32_t i = 0; i < 8; ++i) graph.tracks[i].target = i + 1 + (round % 3 == 0 ? 1 : 0);
            feed->graph(graph);
            plan->count = 0;
            for (std::uint32_t i = 0; i < 8; ++i) {
                auto& c = plan->clips[plan->count++];
                c.trackKey = i + 1;
                // The asset moves on by one each round and wraps after four: track key 1 gets
                // 10002 in round 1, 10003 in round 2 and 10001 in round 4. This needs the four
                // assets the rig was made with.
                c.asset = 10001 + (i + round) % 4;
                c.start = 1000 * i;
                // Shorter than the 30000 frames of an asset, so a clip does not run out of source
                // even without looping.
                c.length = 20000;
                c.fadeIn = 500;
                c.fadeOut = 700;
                c.loop = i % 2;
                c.gain = round % 2 == 0 ? 1.0f : 0.5f;
            }
            plan->generation = round;
            feed->timeline(*plan);
            auto midi = std::make_unique<quorl::instrument::MidiPlaybackPlan>();
            midi->slotCount = 8;
            for (std::uint16_t j = 0; j < 8; ++j) {
                midi->slotKeys[j] = j + 1u;
                // Notes start 900 frames apart but last 1500, so neighbours on a slot overlap at
                // the same pitch: slot 1 has 37 to 1537, then 937 to 2437. Each slot gets 45
                // notes, pushed slot by slot, so the list is not in time order when finish()
                // receives it.
                for (std::uint64_t f = 0; f < 40000; f += 900)
                    midi->notes.push_back({f + j * 37, f + j * 37 + 1500, j, 0, static_cast<std::uint8_t>(40 + j), 90});
                midi->controllers.push_back({round * 50, j, 7, 80});
            }
            midi->finish();
            feed->midi(std::move(midi));
            bank->pushAudition({1, 72, 100, static_cast<std::uint8_t>(round % 2), -1, 0, 0, 0});
            // The round doubles as the revision of the preview. That is what lets the check on the
            // active project revision at the end show that published values did reach the runtime.
            bridge->tryPublishMasterPreview(-static_cast<double>(round % 6), round);
            if (round % 7 == 0) transport->trySeek(round * 100);
            // The library's audition: a new one now and then, its frames, its end, a stop.
            if (round % 5 == 1) audition = engine->audition().start();
            if (round % 11 == 0) engine->audition().stop();
            engine->audition().write(audition, tone.data(), 1024, double(round * 1024), round % 5 == 0);

            // Opened only after the control side's work, which allocates freely, and read before
            // it goes out of scope, so the counts belong to the render call.
            quorl::test::RealtimeGuard guard;
            engine->render(quorl::realtime::RenderTimeStamp{1, sampleTime, 0}, n, buffers);
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
            sampleTime += n;
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    // Zero counts would also come from blocks that did nothing. This and the thread count show
    // that the blocks took published state and that the four threads were still in place.
    EXPECT_GT(runtime->activeProjectRevision(), 0u);
    EXPECT_EQ(engine->renderThreads(), 4u);
}

// The same blocks fed by render plans: taking a plan, installing the parts it changed and
// letting the last one go never allocates, frees or locks on the audio thread; the control
// side frees what the blocks retired.
TEST(RenderGuard, OutputEngineBlocksTakingRenderPlansNeitherAllocateNorFreeNorLock) {
    GuardedEngine rig(1);
    auto& engine = rig.engine;
    auto& bank = rig.bank;
    // The run renders 185840 frames without a seek, so the playhead passes the loop end at 40000
    // four times.
    ASSERT_TRUE(rig.transport->trySetLoop(0, 40000));
    ASSERT_TRUE(rig.transport->tryPlay());

    quorl::audio::RenderPlan last;
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    double sampleTime = 64.0;
    for (std::uint64_t round = 1; round <= 40; ++round) {
        for (std::uint32_t n : {1u, 37u, 512u, 4096u}) {
            const std::uint64_t revision = round * 4 + n % 4;
            // Starting from a copy of the last plan keeps the same graph, layout and click grid
            // objects unless they are replaced below, so the engine meets plans in which only some
            // parts are new.
            auto plan = std::make_unique<quorl::audio::RenderPlan>(last);
            plan->revision = revision;
            // The copy brings the last plan's mixer changes along. They are cleared so that this
            // plan carries just its own gain change.
            plan->mixer = {};
            plan->mixer.revision = revision;
            plan->mixer.changes[plan->mixer.count++] = {1, quorl::realtime::RuntimeParameter::Gain,
                                                        -static_cast<double>(round % 12)};
            // True in round 1, so the very first plan has a graph and layout; rounds 2 and 3
            // inherit them, and round 4 builds the next pair. Both are replaced together because
            // the layout's keys match the graph's targets index by index.
            if (round % 3 == 1) {
                auto graph = std::make_shared<quorl::audio::AudioGraphSnapshot>();
                graph->revision = revision;
                graph->trackCount = 8;
                auto layout = std::make_shared<quorl::engine::SourceLayout>();
                layout->count = 8;
                for (std::uint32_t i = 0; i < 8; ++i) {
                    graph->tracks[i].target = i + 1 + (round % 2);
                    layout->keys[i] = graph->tracks[i].target;
                }
                plan->graph = std::move(graph);
                plan->layout = std::move(layout);
            }
            // A fresh object each time, not a refilled one: the plan published before still shares
            // the old clips with the engine.
            auto clips = std::make_shared<quorl::timeline::PlaybackPlan>();
            for (std::uint32_t i = 0; i < 8; ++i) {
                auto& c = clips->clips[clips->count++];
                c.trackKey = i + 1;
                c.asset = 10001;
                c.start = 1000 * i;
                c.length = 20000;
                c.gain = round % 2 == 0 ? 1.0f : 0.5f;
            }
            clips->generation = revision;
            // Called once all clips are filled in and before the plan is shared; a clip changed
            // afterwards would no longer match the index.
            quorl::timeline::indexByTime(*clips);
            plan->timeline = std::move(clips);
            auto midi = std::make_shared<quorl::instrument::MidiPlaybackPlan>();
            midi->revision = revision;
            midi->slotCount = 8;
            for (std::uint16_t j = 0; j < 8; ++j) {
                midi->slotKeys[j] = j + 1u;
                for (std::uint64_t f = 0; f < 40000; f += 900)
                    midi->notes.push_back({f + j * 37, f + j * 37 + 1500, j, 0, static_cast<std::uint8_t>(40 + j), 90});
            }
            midi->finish();
            plan->midi = std::move(midi);
            // Odd rounds keep the grid of the round before, and even rounds alternate between
            // 6000.0 (round 2) and 12000.0 (round 4).
            if (round % 2 == 0) {
                auto grid = std::make_shared<quorl::audio::ClickGrid>();
                grid->segments = {{0.0, 0.0, round % 4 == 0 ? 12000.0 : 6000.0}};
                plan->clickGrid = std::move(grid);
            }
            // Copied here because the publish below moves the plan away. The copy also keeps a
            // share in every part, so the control side still owns them when the engine lets its
            // plan go.
            last = *plan;
            // A plan handed back before a block took it still holds mixer changes that were not
            // applied. They are folded into the new plan, which has to happen before that plan is
            // moved into the engine.
            if (auto unseen = engine->reclaimRenderPlan()) (void)quorl::audio::foldUnseenMixer(*unseen, *plan);
            ASSERT_TRUE(engine->publishRenderPlan(std::move(plan)));

            quorl::test::RealtimeGuard guard;
            engine->render(quorl::realtime::RenderTimeStamp{1, sampleTime, 0}, n, rig.buffers);
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
            sampleTime += n;
            // The first block after a publish must already play that plan, not a later one.
            EXPECT_EQ(engine->renderedPlanRevision(), revision);
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    // Compares addresses: the bank plays from the plan's own MIDI object, not from a copy. The
    // share held by `last` keeps that object alive for the comparison.
    EXPECT_EQ(bank->blockPlan(), last.midi.get());
}

// A plan with more tracks than the first one, published while the stream's blocks render:
// the blocks that take it play every track, and neither they nor the blocks before allocate,
// free or lock (the buffers of the tracks it adds are made ready at the publish).
TEST(RenderGuard, APlanWithMoreTracksThanTheFirstPlaysWithoutAllocatingOnTheAudioThread) {
    GuardedEngine rig(1);
    auto& engine = rig.engine;
    ASSERT_TRUE(rig.transport->tryPlay());
    ASSERT_EQ(engine->start(), 0);
    // Builds a plan whose tracks all play the same constant asset. The clips loop and are far
    // longer than the frames rendered here, so each track adds the same steady level to every
    // block and the output depends only on the number of tracks.
    const auto planFor = [](std::uint32_t tracks, std::uint64_t revision) {
        auto plan = std::make_unique<quorl::audio::RenderPlan>();
        plan->revision = revision;
        auto graph = std::make_shared<quorl::audio::AudioGraphSnapshot>();
        graph->revision = revision;
        graph->trackCount = tracks;
        auto layout = std::make_shared<quorl::engine::SourceLayout>();
        layout->count = tracks;
        auto clips = std::make_shared<quorl::timeline::PlaybackPlan>();
        for (std::uint32_t i = 0; i < tracks; ++i) {
            graph->tracks[i].target = i + 1;
            layout->keys[i] = i + 1;
            auto& c = clips->clips[clips->count++];
            c.trackKey = i + 1;
            c.asset = 10001;
            c.length = 1ull << 40;
            c.loop = 1;
        }
        clips->generation = revision;
        quorl::timeline::indexByTime(*clips);
        plan->graph = std::move(graph);
        plan->layout = std::move(layout);
        plan->timeline = std::move(clips);
        return plan;
    };

    std::uint64_t allocations = 0, frees = 0, locks = 0;
    double sampleTime = 0.0;
    // Renders the blocks under a guard each and returns the last left sample of the final one.
    // Four blocks are 2048 frames, well past the 128 frames over which the timeline fades in, so
    // the value is the settled level.
    const auto blocks = [&](int count) {
        for (int b = 0; b < count; ++b) {
            quorl::test::RealtimeGuard guard;
            engine->render(quorl::realtime::RenderTimeStamp{1, sampleTime, 0}, 512, rig.buffers);
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
            sampleTime += 512;
        }
        return rig.left[511];
    };
    ASSERT_TRUE(engine->publishRenderPlan(planFor(2, 1)));
    const float two = blocks(4);
    // Published outside the guards, so getting ready for the 62 added tracks may allocate here but
    // not in the blocks that follow.
    ASSERT_TRUE(engine->publishRenderPlan(planFor(64, 2)));
    const float all = blocks(4);

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(engine->renderedPlanRevision(), 2u);
    // Without this, silence in both readings would satisfy the comparison below.
    EXPECT_GT(two, 0.0f);
    // 64 tracks against 2 gives the factor 32. One missing track would give 31.5, about 1.6
    // percent off, while the tolerance is 0.01 percent.
    EXPECT_NEAR(all, 32.0f * two, 1e-4f * all);  // every track sounds, at the two tracks' level
    (void)engine->stop();
}

// The pool's side of a block as the audio thread sees it: posting the wake-up, taking jobs
// beside the render threads and spinning for the last one; never a lock or a wait, whether
// the threads were asleep, sent to sleep by the run before, or still spinning from it.
TEST(RenderGuard, RenderThreadsShareJobsWithoutLockOrWaitOnTheCallingThread) {
    quorl::engine::RenderWorkers workers(4, 128, 48000.0, 0);
    // One counter per job, all starting at zero. They are atomic because any of the threads may
    // run a given job.
    std::array<std::atomic<std::uint32_t>, 64> done{};
    // Captures nothing, so it can be passed as a plain function; the counters come in through the
    // context pointer. It is noexcept, so an index outside the 64 would make at() end the program
    // instead of passing unnoticed.
    auto job = [](void* context, std::uint32_t index, std::uint32_t) noexcept {
        static_cast<std::array<std::atomic<std::uint32_t>, 64>*>(context)->at(index).fetch_add(1);
    };
    std::uint64_t allocations = 0, locks = 0;
    for (std::uint32_t round = 0; round < 200; ++round) {
        // The pause comes before the guard is opened, so it is not part of what is measured. It
        // happens in rounds 49, 99, 149 and 199.
        if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let them fall asleep
        quorl::test::RealtimeGuard guard;
        // Every seventh run sends the threads to sleep at once, so the next one wakes them.
        workers.run(64, job, &done,
                    round % 7 == 0 ? quorl::engine::RenderWorkers::AfterRun::Sleep
                                   : quorl::engine::RenderWorkers::AfterRun::Spin);
        allocations += guard.allocations();
        locks += guard.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // Exactly one call per job and run: a job skipped once would leave 199, and one run twice
    // would leave 201.
    for (const auto& d : done) EXPECT_EQ(d.load(), 200u);
}
