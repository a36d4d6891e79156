#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include <sys/resource.h>

#include "core/platform/AudioBufferList.h"
#include "core/realtime/FreshPages.h"
#include "tests/core/engine/EngineFixture.h"

namespace {

using quorl::platform::AudioDeviceIdentity;
using quorl::engine::OutputEngine;
using quorl::platform::DeviceStatus;
namespace device_status = quorl::platform::device_status;
using quorl::test::EngineFixture;

const AudioDeviceIdentity kFirst{"scripted", "Scripted output"};
const AudioDeviceIdentity kSecond{"scripted", "Second output"};

class OutputEngineDevice : public EngineFixture {
protected:
    // One track playing a constant 1.0 (a looping clip that never ends, however many blocks
    // a slow run pumps), the engine started and the output settled at 1.
    void startPlaying() {
        publishTracks(1);
        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        plan->count = 1;
        plan->clips[0].trackKey = 1;
        plan->clips[0].asset = kOnes;
        plan->clips[0].length = 1ull << 40;
        plan->clips[0].loop = 1;
        publishPlan(*plan);
        ASSERT_TRUE(transport->tryPlay());
        ASSERT_EQ(engine->start(), device_status::kOk);
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(device->pump(64).has_value());
        ASSERT_EQ(device->recordedLeft().back(), 1.0f);
        device->clearRecording();
    }

    // Runs `change`, lets the engine poll and handle it while another thread keeps the device
    // pumping (a switch waits for the callback to fade out), then pumps four blocks more.
    void handleWhilePumping(const std::function<void()>& change) {
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> pumped{0};
        std::thread pumper([&] {
            while (!done.load(std::memory_order_acquire)) {
                if (device->pump(64)) pumped.fetch_add(1, std::memory_order_release);
                std::this_thread::yield();  // lets the switch take the device between blocks
            }
        });
        change();
        engine->pollDevices();
        engine->waitForDeviceWork();
        const std::uint64_t after = pumped.load(std::memory_order_acquire);
        while (engine->running() && pumped.load(std::memory_order_acquire) < after + 4) std::this_thread::yield();
        done.store(true, std::memory_order_release);
        pumper.join();
    }

    // The recording falls from 1 to 0 over 64 frames and later rises back over 64.
    void expectFadeOutThenIn() {
        const std::vector<float> rec = device->recordedLeft();
        std::size_t down = 0;
        while (down < rec.size() && rec[down] == 1.0f) ++down;
        ASSERT_LT(down + 64, rec.size());
        EXPECT_FLOAT_EQ(rec[down], 63.0f / 64.0f);
        EXPECT_EQ(rec[down + 63], 0.0f);
        std::size_t up = down + 64;
        while (up < rec.size() && rec[up] == 0.0f) ++up;
        ASSERT_LT(up + 64, rec.size());
        EXPECT_FLOAT_EQ(rec[up], 1.0f / 64.0f);
        EXPECT_FLOAT_EQ(rec[up + 63], 1.0f);
    }
};

// Nobody pumps the device here, so the stop finds it stalled: the fade-out wait gives up
// (after 100 ms) instead of hanging, and the stream is stopped at once.
TEST_F(OutputEngineDevice, StartAndStopFollowTheDeviceAndTheBridgePublishingSwitch) {
    EXPECT_FALSE(bridge->publishingEnabled());
    ASSERT_EQ(engine->start(), device_status::kOk);
    EXPECT_TRUE(engine->running());
    EXPECT_TRUE(device->started());
    EXPECT_TRUE(bridge->publishingEnabled());
    EXPECT_EQ(engine->currentDevice(), kFirst);
    EXPECT_EQ(engine->start(), device_status::kOk);
    EXPECT_EQ(device->openCount(), 1u) << "starting a running engine does nothing";

    EXPECT_EQ(engine->stop(), device_status::kOk);
    EXPECT_FALSE(engine->running());
    EXPECT_FALSE(device->started());
    EXPECT_TRUE(device->isOpen()) << "the stream stays open until the next start";
    EXPECT_FALSE(bridge->publishingEnabled());
}

struct StartFailure {
    std::string_view what;
    std::function<void(quorl::platform::ScriptedAudioDevice&)> script;
    DeviceStatus status;
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.what; }

class OutputEngineStartFailure : public EngineFixture, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(OutputEngineStartFailure, LeavesTheEngineStoppedWithTheStatusAndPublishingOff) {
    GetParam().script(*device);
    bridge->setPublishingEnabled(true);
    EXPECT_EQ(engine->start(), GetParam().status);
    EXPECT_EQ(engine->status(), GetParam().status);
    EXPECT_FALSE(engine->running());
    EXPECT_FALSE(bridge->publishingEnabled());
    EXPECT_FALSE(device->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputEngineStartFailure,
    ::testing::Values(
        StartFailure{"no default device", [](auto& d) { d.setDefaultOutput(std::nullopt); }, device_status::kBadDevice},
        StartFailure{"open refused", [](auto& d) { d.failNextOpen(device_status::kUnsupportedFormat); },
                     device_status::kUnsupportedFormat},
        StartFailure{"start refused", [](auto& d) { d.failNextStart(device_status::kDriverError); },
                     device_status::kDriverError}));

TEST_F(OutputEngineDevice, RenderThreadSettingIsCappedAndOneMeansTheAudioThreadAlone) {
    engine->setRenderThreads(20);
    EXPECT_EQ(engine->renderThreads(), 9u);
    engine->setRenderThreads(1);
    ASSERT_EQ(engine->start(), device_status::kOk);
    EXPECT_EQ(engine->renderThreads(), 1u);
    engine->dispose();
    engine->setRenderThreads(3);
    ASSERT_EQ(engine->start(), device_status::kOk);
    EXPECT_EQ(engine->renderThreads(), 3u);
}

TEST_F(OutputEngineDevice, NewDefaultDeviceFadesOutSwitchesAndFadesBackIn) {
    startPlaying();
    handleWhilePumping([&] { device->setDefaultOutput(kSecond); });
    EXPECT_TRUE(engine->running());
    EXPECT_EQ(device->openCount(), 2u);
    EXPECT_EQ(engine->currentDevice(), kSecond);
    EXPECT_TRUE(bridge->publishingEnabled());
    expectFadeOutThenIn();
}

TEST_F(OutputEngineDevice, SameDefaultDeviceAgainDoesNothing) {
    ASSERT_EQ(engine->start(), device_status::kOk);
    device->setDefaultOutput(kSecond);
    device->setDefaultOutput(kFirst);  // a change is reported, but it is the same device
    engine->pollDevices();
    engine->waitForDeviceWork();
    EXPECT_EQ(device->openCount(), 1u);
    EXPECT_TRUE(device->started());
}

TEST_F(OutputEngineDevice, RateChangeRestartsOnTheSameDevice) {
    startPlaying();
    handleWhilePumping([&] { device->emitRateChange(); });
    EXPECT_EQ(device->openCount(), 2u);
    EXPECT_EQ(engine->currentDevice(), kFirst);
    expectFadeOutThenIn();
}

TEST_F(OutputEngineDevice, UnpluggedDeviceSwitchesToTheNewDefault) {
    startPlaying();
    handleWhilePumping([&] {
        device->emitDeviceGone();
        device->setDefaultOutput(kSecond);
    });
    EXPECT_TRUE(engine->running());
    EXPECT_EQ(engine->currentDevice(), kSecond);
}

TEST_F(OutputEngineDevice, FailedSwitchStopsTheEngineAndSwitchesPublishingOff) {
    startPlaying();
    handleWhilePumping([&] {
        device->failNextOpen(device_status::kBadDevice);
        device->setDefaultOutput(kSecond);
    });
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(engine->status(), device_status::kBadDevice);
    EXPECT_FALSE(bridge->publishingEnabled());
}

TEST_F(OutputEngineDevice, LoadIsMeasuredPerTrackSlotOnlineButNotOffline) {
    publishTracks(2);
    engine->beginOffline();
    renderOffline(256);
    std::array<OutputEngine::TrackLoad, 64> loads{};
    EXPECT_EQ(engine->trackLoads(loads), 0u);
    engine->endOffline();

    ASSERT_EQ(engine->start(), device_status::kOk);
    ASSERT_TRUE(device->pump(128).has_value());
    ASSERT_EQ(engine->trackLoads(loads), 2u);
    EXPECT_EQ(loads[0].key, 1u);
    EXPECT_EQ(loads[1].key, 2u);
    EXPECT_GE(loads[0].load, 0.0f);
    EXPECT_GT(engine->totalLoad(), 0.0f);
    EXPECT_EQ(engine->trackLoads(std::span(loads.data(), 1)), 1u);
}

// What an open makes for the render (the clip renderer's plans and scratch, the meter ring, the
// engine's render buffers) is left unwritten then and mapped in as the stream starts: the
// stream's first blocks, past a full meter ring, take next to no page faults in it (counted on
// this thread, which pumps them).
TEST_F(OutputEngineDevice, AStreamsFirstBlocksTakeNoPageFaultsInTheBuffersMadeAtTheOpen) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's shadow takes some faults a block";
#endif
    {
        const quorl::realtime::FreshPages probe(4096);
        if (!quorl::realtime::populate(probe.data(), probe.size())) GTEST_SKIP() << "the kernel cannot populate pages";
    }
    std::array<float, 64> left{}, right{};
    quorl::platform::AudioBufferList out;
    out.count = 2;
    out.data[0] = left.data();
    out.data[1] = right.data();
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    long taken = 0;
    const auto play = [&] {
        engine->setRenderThreads(1);  // every block's writes on this thread
        publishTracks(4);
        publishClips(4, kOnes);
        ASSERT_TRUE(transport->tryPlay());
        ASSERT_EQ(engine->start(), device_status::kOk);
        const long before = faults();
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(device->pumpWith(64, out).has_value());
        taken = faults() - before;
    };
    play();  // the code in
    build();
    play();
    EXPECT_EQ(left[63], 4.0f);
    // Some 100 when nothing is mapped in; what is left is the sanitizer's shadow of the pages.
    EXPECT_LE(taken, 40);
}

} // namespace
