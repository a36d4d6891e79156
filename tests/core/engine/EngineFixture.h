#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/Metronome.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace quorl::test {

// The output engine with every collaborator, on a scripted device that the test pumps.
// Assets: kOnes (a constant 1.0) and kIndex (each frame's value is its index), both long.
class EngineFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kOnes = 10000;
    static constexpr std::uint32_t kIndex = 10001;
    static constexpr std::size_t kAssetFrames = 200000;

    EngineFixture() {
        timeline::AudioAsset ones;
        ones.number = kOnes;
        ones.sampleRate = 48000.0;
        ones.left.assign(kAssetFrames, 1.0f);
        store.add(std::move(ones));
        timeline::AudioAsset index;
        index.number = kIndex;
        index.sampleRate = 48000.0;
        index.left.resize(kAssetFrames);
        for (std::size_t i = 0; i < kAssetFrames; ++i) index.left[i] = static_cast<float>(i);
        store.add(std::move(index));
        build();
    }

    // Everything but the asset store made afresh: a second project on the same assets.
    void build() {
        feed.reset();
        engine.reset();
        renderer = std::make_unique<timeline::Renderer>(store);
        runtime = std::make_unique<audio::AudioRuntime>();
        bridge = std::make_unique<engine::PreviewSlotsAndTargets>();
        transport = std::make_unique<transport::TransportRuntime>();
        metronome = std::make_unique<audio::Metronome>();
        generation = 0;
        sampleTime = 0.0;
        left.clear();
        right.clear();
        auto scripted = std::make_unique<platform::ScriptedAudioDevice>();
        device = scripted.get();
        engine = std::make_unique<engine::OutputEngine>(
            *runtime, *bridge, *transport, *renderer, *metronome, std::move(scripted),
            engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        feed = std::make_unique<RenderPlanFeed>(*engine);
    }

    // Tracks with keys 1..n at 0 dB, centred, in the graph and the layout.
    void publishTracks(std::uint32_t n, double masterDb = 0.0) {
        audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = n;
        for (std::uint32_t i = 0; i < n; ++i) graph.tracks[i].target = i + 1;
        graph.masterGainDb = masterDb;
        ASSERT_TRUE(feed->graph(graph));
    }

    // One clip per track of the given asset, from frame 0 and as long as the asset.
    void publishClips(std::uint32_t tracks, std::uint32_t asset) {
        auto plan = std::make_unique<timeline::PlaybackPlan>();
        for (std::uint32_t i = 0; i < tracks; ++i) {
            auto& c = plan->clips[plan->count++];
            c.trackKey = i + 1;
            c.asset = asset;
            c.length = kAssetFrames;
        }
        publishPlan(*plan);
    }

    void publishPlan(timeline::PlaybackPlan& plan) {
        plan.generation = ++generation;
        ASSERT_TRUE(feed->timeline(plan));
    }

    void publishGrid(double framesPerBeat, std::uint32_t beatsPerBar = 4, std::uint32_t beatUnit = 4) {
        auto grid = std::make_shared<audio::ClickGrid>();
        grid->segments = {{0.0, 0.0, framesPerBeat}};
        grid->beatsPerBar = beatsPerBar;
        grid->beatUnit = beatUnit;
        ASSERT_TRUE(feed->clickGrid(std::move(grid)));
    }

    // Offline blocks of `block` frames, appended to left/right.
    void renderOffline(std::uint32_t frames, std::uint32_t block = 128) {
        std::vector<float> l(block), r(block);
        for (std::uint32_t done = 0; done < frames; done += block) {
            ASSERT_EQ(engine->renderOffline(block, l.data(), r.data(), sampleTime), 0);
            sampleTime += block;
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
    }

    timeline::AssetStore store;
    std::unique_ptr<timeline::Renderer> renderer;
    std::unique_ptr<audio::AudioRuntime> runtime;
    std::unique_ptr<engine::PreviewSlotsAndTargets> bridge;
    std::unique_ptr<transport::TransportRuntime> transport;
    std::unique_ptr<audio::Metronome> metronome;
    platform::ScriptedAudioDevice* device = nullptr;
    std::unique_ptr<engine::OutputEngine> engine;
    std::unique_ptr<RenderPlanFeed> feed;  // the engine's render plan, one part at a time
    std::uint64_t generation = 0;
    double sampleTime = 0.0;
    std::vector<float> left, right;
};

} // namespace quorl::test
