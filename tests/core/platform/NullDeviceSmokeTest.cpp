#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/adapters/TransactionalRealtimeBridge.h"
#include "core/audio/AudioGraphExchange.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/platform/CoreAudioPreview.h"
#include "core/platform/NullAudioDevice.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlanExchange.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"

// The one test on a clocked device: the null output's timer thread drives the real callback
// on a headless machine. It waits for blocks the clock delivers, bounded by a generous limit.
TEST(NullDeviceSmoke, EngineRunsOnTheNullDeviceAndStops) {
    quorl::timeline::AssetStore store;
    quorl::timeline::PlanExchange plans;
    quorl::timeline::Renderer renderer(store);
    auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::audio::AudioGraphExchange graphs;
    quorl::adapters::TransactionalRealtimeBridge bridge;
    auto transport = std::make_unique<quorl::transport::TransportRuntime>();
    quorl::audio::Metronome metronome;
    auto device = std::make_unique<quorl::platform::NullAudioDevice>();
    auto* null = device.get();
    quorl::platform::CoreAudioPreview engine(*runtime, graphs, bridge, *transport, renderer, plans, metronome,
                                             std::move(device));

    ASSERT_TRUE(transport->tryPlay());
    ASSERT_EQ(engine.start(), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (null->blocksRendered() < 4 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    EXPECT_GE(null->blocksRendered(), 4u);
    EXPECT_EQ(engine.currentDevice(), quorl::platform::NullAudioDevice::identity());
    EXPECT_EQ(engine.stop(), 0);
    EXPECT_FALSE(engine.running());
    quorl::transport::Snapshot snapshot;
    ASSERT_TRUE(transport->tryReadLatest(snapshot));
    EXPECT_GT(snapshot.position, 0u) << "the clocked blocks advanced the transport";
}
