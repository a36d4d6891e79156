/*
 * Runs the output engine on devices whose blocks come from a timer thread, and checks that it
 * plays, rests when silent, wakes and stops. Test and timer thread run side by side, so the tests
 * poll a condition with a time limit and read recorded samples after the engine has stopped. To
 * prove that resting loses nothing, the same commands are given to a second engine on a device
 * pumped by hand, and the two recordings are compared sample for sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio/AudioRuntime.h"
#include "core/audio/AutomationPlan.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/Metronome.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/platform/NullAudioDevice.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

// The tests on a clocked device: the null output's timer thread drives the real callback on a
// headless machine. They wait for blocks the clock delivers, bounded by a generous limit.
TEST(NullDeviceSmoke, EngineRunsOnTheNullDeviceAndStops) {
    quorl::timeline::AssetStore store;
    quorl::timeline::Renderer renderer(store);
    auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::engine::PreviewSlotsAndTargets bridge;
    auto transport = std::make_unique<quorl::transport::TransportRuntime>();
    quorl::audio::Metronome metronome;
    auto device = std::make_unique<quorl::platform::NullAudioDevice>();
    // The engine takes over the device, so this plain pointer is kept for reading the block count;
    // it is valid as long as the engine lives.
    auto* null = device.get();
    quorl::engine::OutputEngine engine(*runtime, bridge, *transport, renderer, metronome,
                                         std::move(device));

    // Play is handed over before the engine starts, so the command is already waiting when the
    // first block is rendered.
    ASSERT_TRUE(transport->tryPlay());
    ASSERT_EQ(engine.start(), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (null->blocksRendered() < 4 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // The loop above also ends when the time runs out, so the count is checked again here.
    EXPECT_GE(null->blocksRendered(), 4u);
    EXPECT_EQ(engine.currentDevice(), quorl::platform::NullAudioDevice::identity());
    EXPECT_EQ(engine.stop(), 0);
    EXPECT_FALSE(engine.running());
    quorl::transport::Snapshot snapshot;
    ASSERT_TRUE(transport->tryReadLatest(snapshot));
    EXPECT_GT(snapshot.position, 0u) << "the clocked blocks advanced the transport";
}

namespace {

using quorl::platform::AudioBufferList;
using quorl::platform::AudioDeviceIdentity;
using quorl::platform::DeviceEvents;
using quorl::platform::DeviceStatus;
using quorl::platform::IAudioDevice;
using quorl::platform::NullAudioDevice;
using quorl::platform::RenderCallback;
using quorl::realtime::RenderTimeStamp;

// Frames in a block. The tests turn block counts into sample positions with it, and the pumped
// device is given blocks of the same size so that both recordings line up.
constexpr std::uint32_t kBlock = 512;

// The null output keeping every block it renders, to set beside a device that never rests.
// The kept samples are read only after the engine has stopped the timer thread.
class KeptNullOutput final : public IAudioDevice {
public:
    // Room is taken up front because the blocks are appended on the timer thread, where growing a
    // vector would allocate memory in the middle of a render.
    explicit KeptNullOutput(std::size_t frames) {
        left.reserve(frames);
        right.reserve(frames);
    }

    std::optional<AudioDeviceIdentity> defaultOutput() override { return inner.defaultOutput(); }
    std::optional<AudioDeviceIdentity> defaultInput() override { return std::nullopt; }
    DeviceStatus open(const AudioDeviceIdentity& device, std::uint32_t frames, RenderCallback callback,
                      void* context) override {
        // The engine's callback and context are stored before the inner device opens, since keep()
        // calls them; the inner device is given keep() and this object in their place.
        callback_ = callback;
        context_ = context;
        return inner.open(device, frames, &KeptNullOutput::keep, this);
    }
    DeviceStatus start() override { return inner.start(); }
    DeviceStatus stop() override { return inner.stop(); }
    DeviceStatus abort() override { return inner.abort(); }
    DeviceStatus close() override { return inner.close(); }
    std::uint32_t bufferFrames() const override { return inner.bufferFrames(); }
    std::uint32_t latencyFrames() const override { return 0; }
    double nominalRateHz() const override { return inner.nominalRateHz(); }
    bool alive() const override { return inner.alive(); }
    std::string name() const override { return inner.name(); }
    int callbackPriority() const override { return 0; }
    DeviceEvents poll() override { return {}; }
    // Passed on so that the inner device can rest; the tests watch for that through inner.
    void mayRest() noexcept override { inner.mayRest(); }

    NullAudioDevice inner;
    std::vector<float> left, right;

private:
    // Lets the engine fill the buffers first, then copies both channels and hands the engine's
    // status back unchanged.
    static int keep(void* context, const RenderTimeStamp& time, std::uint32_t n, const AudioBufferList& buffers) noexcept {
        auto* self = static_cast<KeptNullOutput*>(context);
        const int status = self->callback_(self->context_, time, n, buffers);
        // A block that would not fit the reserved room is left out whole, so the vectors never
        // reallocate here. The 384000 frames reserved by the test hold 750 blocks of 512.
        if (self->left.size() + n <= self->left.capacity()) {
            self->left.insert(self->left.end(), buffers.data[0], buffers.data[0] + n);
            self->right.insert(self->right.end(), buffers.data[1], buffers.data[1] + n);
        }
        return status;
    }

    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
};

// The output engine's parts around one device, with the click on: playing makes sound from
// the first frame without any media.
struct ClickRig {
    // The click is set up before the engine exists, and the grid follows through the feed, which
    // needs the engine.
    explicit ClickRig(std::unique_ptr<IAudioDevice> device) {
        metronome.setLevel(0.5f);
        metronome.setEnabled(true);
        engine = std::make_unique<quorl::engine::OutputEngine>(runtime, bridge, transport, renderer,
                                                                 metronome, std::move(device));
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);
        EXPECT_TRUE(feed->clickGrid(std::make_shared<quorl::audio::ClickGrid>(
            quorl::audio::ClickGrid{{quorl::audio::ClickGrid::Segment{0.0, 0.0, 24000.0}}, 4, 4})));
    }
    // Members are destroyed in reverse order, which would drop the feed before the engine.
    // Resetting the engine first ends it while the feed and all the parts it was built on still
    // exist.
    ~ClickRig() { engine.reset(); }

    // The order of these members matters: the renderer is built on the store, and the engine and
    // the feed come after the parts they refer to.
    quorl::timeline::AssetStore store;
    quorl::timeline::Renderer renderer{store};
    quorl::audio::AudioRuntime runtime;
    quorl::engine::PreviewSlotsAndTargets bridge;
    quorl::transport::TransportRuntime transport;
    quorl::audio::Metronome metronome;
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
};

// Waits, bounded by a generous limit, for what the timer thread does.
template <typename Done>
bool within10s(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // Asks once more, so a condition that came true just as the time ran out still counts.
    return done();
}

} // namespace

TEST(RestingRender, StoppedSilenceRestsAndPlayResumesInTheNextBlockWithTheSamplesOfOneThatNeverRested) {
    auto owned = std::make_unique<KeptNullOutput>(std::size_t{48000} * 8);
    KeptNullOutput& kept = *owned;
    ClickRig resting(std::move(owned));
    ASSERT_EQ(resting.engine->start(), 0);
    ASSERT_TRUE(within10s([&] { return kept.inner.resting(); })) << "a stopped, silent output rests";
    // Read while the device rests, so the number stands still until play wakes it. It fixes the
    // block at which play begins, and the second run below repeats exactly that many.
    const std::uint64_t restedAfter = kept.inner.blocksRendered();
    // A second of silence comes first, so no compensating delay still holds sound.
    EXPECT_GE(restedAfter * kBlock, quorl::engine::OutputEngine::kRestAfterFrames);
    EXPECT_TRUE(resting.engine->outputQuiet()) << "what it shows stays as it is";
    ASSERT_TRUE(resting.transport.tryPlay());
    EXPECT_FALSE(resting.engine->outputQuiet()) << "handed a command, until a block has taken it";
    ASSERT_TRUE(within10s([&] { return kept.inner.blocksRendered() >= restedAfter + 8; }));
    EXPECT_FALSE(resting.engine->outputQuiet());
    ASSERT_EQ(resting.engine->stop(), 0);

    // Frames rendered before play: 94 blocks, for instance, would make 48128.
    const std::size_t played = restedAfter * kBlock;
    ASSERT_GE(kept.left.size(), played + 8 * kBlock);
    const auto loud = [&](std::size_t from, std::size_t to) {
        // A sample other than exactly zero in either channel counts as sound, so silence here
        // means true zeros and not merely a low level.
        for (std::size_t k = from; k < to; ++k)
            if (kept.left[k] != 0.0f || kept.right[k] != 0.0f) return true;
        return false;
    };
    EXPECT_FALSE(loud(0, played));
    EXPECT_TRUE(loud(played, played + kBlock)) << "the first block after the rest already plays";

    // The same blocks on a device that is pumped and never rests.
    auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
    quorl::platform::ScriptedAudioDevice& pumped = *scripted;
    ClickRig awake(std::move(scripted));
    ASSERT_EQ(awake.engine->start(), 0);
    // Play has to fall on the same block boundary as in the first run, or the click would start at
    // another sample and the comparison would fail.
    for (std::uint64_t b = 0; b < restedAfter; ++b) ASSERT_TRUE(pumped.pump(kBlock).has_value());
    ASSERT_TRUE(awake.transport.tryPlay());
    for (int b = 0; b < 8; ++b) ASSERT_TRUE(pumped.pump(kBlock).has_value());
    const std::vector<float> left = pumped.recordedLeft(), right = pumped.recordedRight();
    ASSERT_EQ(left.size(), played + 8 * kBlock);
    // The timer went on rendering until the stop, so the kept recording may be longer. The
    // comparison covers the pumped length, which the size check further up has shown to be there.
    EXPECT_TRUE(std::equal(left.begin(), left.end(), kept.left.begin()));
    EXPECT_TRUE(std::equal(right.begin(), right.end(), kept.right.begin()));
    EXPECT_EQ(awake.engine->stop(), 0);
}

TEST(RestingRender, EveryProducerWakesARestingOutputAndStopEndsTheRest) {
    auto owned = std::make_unique<NullAudioDevice>();
    NullAudioDevice& null = *owned;
    ClickRig rig(std::move(owned));
    ASSERT_EQ(rig.engine->start(), 0);
    struct Producer {
        const char* name;
        std::function<void()> hand;
    };
    // None of these starts playback, so the output falls silent again after each one and can rest
    // before the next is tried.
    const Producer producers[] = {
        {"transport command", [&] { ASSERT_TRUE(rig.transport.trySeek(4800)); }},
        {"render plan", [&] { ASSERT_TRUE(rig.feed->inserts(nullptr)); }},
        {"click level", [&] { rig.metronome.setLevel(0.25f); }},
        {"click switch", [&] { rig.metronome.setEnabled(false); }},
    };
    for (const Producer& p : producers) {
        // An assertion that fails inside a lambda leaves only that lambda, so the ones that decide
        // the test stand here in its body.
        ASSERT_TRUE(within10s([&] { return null.resting(); })) << p.name;
        // Taken at rest, so a higher count afterwards shows that the producer woke the device.
        const std::uint64_t blocks = null.blocksRendered();
        p.hand();
        EXPECT_TRUE(within10s([&] { return null.blocksRendered() > blocks; })) << p.name;
    }
    ASSERT_TRUE(within10s([&] { return null.resting(); }));
    const std::uint64_t blocks = null.blocksRendered();
    // The stop's fade-out is rendered, not waited out, and the thread ends.
    EXPECT_EQ(rig.engine->stop(), 0);
    // More blocks than at rest: the stop had to wake the thread to render its fade-out.
    EXPECT_GT(null.blocksRendered(), blocks);
    EXPECT_FALSE(null.resting());
}
