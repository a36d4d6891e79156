// One render call on the shared block and the loop around it, with a processor that records
// what it is handed.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <thread>

#include "pluginhost/RenderLoop.h"
#include "tests/pluginhost/RecordingProcessor.h"

namespace quorl::pluginhost {
namespace {

namespace remote = platform::remote;
using test::RecordingProcessor;

// Returns a block on the heap with 9.0 in each auxiliary sample. The marks go in after
// prepareBlock, so they hold whatever that call leaves in the channels.
std::unique_ptr<remote::Block> preparedBlock() {
    auto block = std::make_unique<remote::Block>();
    remote::prepareBlock(*block);
    // Every auxiliary sample marked, so a clear shows how far it went.
    for (auto& pair : block->aux)
        for (auto& channel : pair) std::fill(std::begin(channel), std::end(channel), 9.0f);
    return block;
}

// The first row of numbers goes into the block's header, the second is what the processor must be
// handed. Pairs become single channels on the way, two per pair, so 20 pairs are cut to 15 and
// seen as 30 channels.
struct CallCase {
    const char* name;
    std::uint32_t frames, events, pairs, sidechain;
    std::uint32_t seenFrames, seenEvents, seenChannels;
};

class ServeCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(ServeCall, CutsCountsToTheRoomAndClearsOnlyTheBlocksSamples) {
    const auto& c = GetParam();
    auto block = preparedBlock();
    block->call = static_cast<std::uint32_t>(remote::Call::Process);
    block->frames = c.frames;
    block->eventCount = c.events;
    block->auxPairs = c.pairs;
    block->hasSidechain = c.sidechain;
    block->transport.tempo = 97.5;
    RecordingProcessor plugin;
    instrument::PluginTransport transport;
    plugin.transport = &transport;
    AuxChannels channels{};
    serveCall(*block, plugin, transport, channels);

    EXPECT_EQ(plugin.processCalls.load(), 1u);
    EXPECT_EQ(plugin.seenFrames, c.seenFrames);
    EXPECT_EQ(plugin.seenEvents, c.seenEvents);
    EXPECT_EQ(plugin.seenAuxCount, c.seenChannels);
    // The processor gets the caller's own pointer array, not a copy, so the entries checked below
    // are the ones it saw.
    EXPECT_EQ(plugin.seenAux, channels.data());
    EXPECT_EQ(plugin.seenTempo, 97.5);  // the transport was copied before the call
    for (std::uint32_t k = 0; k < c.seenChannels; ++k) {
        // Channel k is side k % 2 of pair k / 2: channel 3 is aux[1][1].
        EXPECT_EQ(channels[k], block->aux[k / 2][k % 2]);
        // With no frames there is no last sample to look at. The next check then reads index 0,
        // which must still hold its mark.
        if (c.seenFrames != 0) {
            EXPECT_EQ(channels[k][c.seenFrames - 1], 0.0f) << "channel " << k;
        }
        // The sample just after the block proves the clear stopped in time. A block of kMaxFrames
        // has no such sample.
        if (c.seenFrames < remote::kMaxFrames) {
            EXPECT_EQ(channels[k][c.seenFrames], 9.0f) << "channel " << k;
        }
    }
    // Channels beyond those handed over keep their samples.
    if (c.seenChannels < 30) {
        // The first channel that was not handed over: with one pair, 2 / 2 and 2 % 2 give
        // aux[1][0]. At 30 channels the pair index would be 15, beyond the fifteen pairs, hence
        // the condition.
        EXPECT_EQ(block->aux[c.seenChannels / 2][c.seenChannels % 2][0], 9.0f);
    }
    if (c.sidechain != 0) {
        // The processor must be pointed at the block's own side-chain samples; without the flag it
        // gets two null pointers.
        EXPECT_EQ(plugin.seenSidechain[0], block->sidechainLeft);
        EXPECT_EQ(plugin.seenSidechain[1], block->sidechainRight);
    } else {
        EXPECT_EQ(plugin.seenSidechain[0], nullptr);
        EXPECT_EQ(plugin.seenSidechain[1], nullptr);
    }
}

// Each oversized case breaks one limit alone: 5000 frames become 4096, 600 events become 512, 20
// pairs become 15. NoFrames must still reach the processor once. The last argument turns the name
// into the test's suffix, so names have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Headers, ServeCall, ::testing::Values(
    CallCase{"Plain", 128, 3, 1, 0, 128, 3, 2},
    CallCase{"TooManyFrames", 5000, 0, 0, 0, 4096, 0, 0},
    CallCase{"TooManyEvents", 64, 600, 0, 0, 64, 512, 0},
    CallCase{"TooManyPairs", 64, 0, 20, 0, 64, 0, 30},
    CallCase{"NoFrames", 0, 0, 2, 0, 0, 0, 4},
    CallCase{"Sidechain", 64, 0, 0, 1, 64, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServeCallPoints, AppliesAtMost512InBlockOrderBeforeTheCall) {
    auto block = preparedBlock();
    block->frames = 64;
    block->pointCount = 600;
    // 600 points go into 512 slots, so the last 88 overwrite the first ones. Slot 5 gets point 5
    // and then point 517, whose frame is 517 % 64 = 5. The ids thus show both the cut and the
    // order of the slots.
    for (std::uint32_t i = 0; i < 600; ++i) block->points[i % remote::kMaxPoints] = {i, i % 64, i * 0.001};
    RecordingProcessor plugin;
    instrument::PluginTransport transport;
    AuxChannels channels{};
    serveCall(*block, plugin, transport, channels);
    ASSERT_EQ(plugin.pointCount, 512u);
    for (std::uint32_t i = 0; i < 512; ++i) {
        const std::uint32_t expected = i < 88 ? 512 + i : i;  // points 512 to 599 wrapped onto 0 to 87
        EXPECT_EQ(plugin.points[i].id, expected);
        EXPECT_EQ(plugin.points[i].frame, expected % 64);
    }
}

// A value that is NaN or infinite is skipped without ending the walk: point 4 comes after two bad
// ones and must still arrive, as the second point recorded.
TEST(ServeCallPoints, LeavesOutValuesThatAreNotFinite) {
    auto block = preparedBlock();
    block->frames = 64;
    block->pointCount = 4;
    block->points[0] = {1, 0, 0.5};
    block->points[1] = {2, 1, std::nan("")};
    block->points[2] = {3, 2, std::numeric_limits<double>::infinity()};
    block->points[3] = {4, 3, 1.0};
    RecordingProcessor plugin;
    instrument::PluginTransport transport;
    AuxChannels channels{};
    serveCall(*block, plugin, transport, channels);
    ASSERT_EQ(plugin.pointCount, 2u);
    EXPECT_EQ(plugin.points[0].id, 1u);
    EXPECT_EQ(plugin.points[1].id, 4u);
}

TEST(ServeCallNotes, NeverTouchesTheChannelsAndAlwaysRewritesTheCount) {
    // No events, a few, and more than the block has room for.
    for (std::uint32_t events : {0u, 3u, 600u}) {
        auto block = preparedBlock();
        block->call = static_cast<std::uint32_t>(remote::Call::ProcessNotes);
        block->frames = 64;
        block->eventCount = events;
        // A stale count that none of the cases expects, so a count left unwritten shows up, even
        // with no events.
        block->outputEventCount = 77;
        block->left[0] = 0.25f;
        // All slots are filled whatever the count says, so the cut at 512 meets real events up to
        // the last slot.
        for (std::uint32_t i = 0; i < remote::kMaxEvents; ++i) block->events[i] = {i % 64, instrument::MidiEvent::kNoteOn, 0, 60, 100, 0};
        RecordingProcessor plugin;
        instrument::PluginTransport transport;
        AuxChannels channels{};
        serveCall(*block, plugin, transport, channels);
        EXPECT_EQ(plugin.noteCalls.load(), 1u);
        EXPECT_EQ(plugin.processCalls.load(), 0u);
        // The expected count is that of the events after the cut: 0 gives 0, 3 gives 3 and 600
        // gives 512.
        EXPECT_EQ(block->outputEventCount, std::min(events, 512u)) << events;
        EXPECT_EQ(block->left[0], 0.25f);
        EXPECT_EQ(block->aux[0][0][0], 9.0f);
    }
}

// The loop: a request made twice before the thread looks is served once, under the newer
// number; the stop flag ends the loop at its next look.
TEST(RenderLoopThread, ServesTwoBumpsOnceAndStops) {
    auto block = preparedBlock();
    // The kind of call stays as preparedBlock leaves it; the count of process calls at the end
    // shows that this renders audio.
    block->frames = 32;
    RecordingProcessor plugin;
    instrument::PluginTransport transport;
    std::atomic<bool> stop{false};
    // Stored before the thread exists, so the loop, told that 0 was the last number seen, finds
    // the request two ahead at its first look.
    remote::storeRelease(block->request, 2);
    std::thread loop([&] { runRenderLoop(*block, plugin, transport, stop, 0); });
    const std::uint64_t deadline = remote::hostTicks() + remote::ticksForSeconds(20);
    ASSERT_TRUE(remote::waitChange(block->done, 0, deadline));
    // The answer carries the request's own number. A loop that counted its calls would have
    // written 1.
    EXPECT_EQ(remote::loadAcquire(block->done), 2u);

    // The system keeps 15 bytes of the thread's name.
    bool named = false;
    // The name is looked for only after the first answer, so the loop must have set it before
    // serving. All tasks of the process are searched because the test doesn't know the thread's
    // system id.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "Quorl plug-in r";
    }
    EXPECT_TRUE(named);

    // The number is stored before the wake, so a loop that was asleep finds the new request when
    // it looks again.
    remote::storeRelease(block->request, 3);
    remote::wake(block->request);
    ASSERT_TRUE(remote::waitChange(block->done, 2, deadline));
    EXPECT_EQ(remote::loadAcquire(block->done), 3u);
    stop.store(true, std::memory_order_release);
    // The join orders the thread's writes before the plain reads below.
    loop.join();
    // One call for requests 1 and 2 together, one for request 3.
    EXPECT_EQ(plugin.processCalls.load(), 2u);
    // Index 31 is the last of the 32 frames, so the output reached the end of the block.
    EXPECT_EQ(block->left[31], 1.0f);
}

// A request made before the loop started (the application's, before it knew the plug-in) is
// not served.
TEST(RenderLoopThread, LeavesARequestFromBeforeItsStart) {
    auto block = preparedBlock();
    RecordingProcessor plugin;
    instrument::PluginTransport transport;
    std::atomic<bool> stop{false};
    remote::storeRelease(block->request, 5);
    // The last argument is the number the loop takes as already seen. Request 5 equals it and is
    // passed over. Request 6 differs from it whether it is stored before or after the thread's
    // first look, so the test doesn't depend on timing.
    std::thread loop([&] { runRenderLoop(*block, plugin, transport, stop, 5); });
    remote::storeRelease(block->request, 6);
    remote::wake(block->request);
    ASSERT_TRUE(remote::waitChange(block->done, 0, remote::hostTicks() + remote::ticksForSeconds(20)));
    EXPECT_EQ(remote::loadAcquire(block->done), 6u);
    stop.store(true, std::memory_order_release);
    loop.join();
    // A second call here would mean that request 5 was served as well.
    EXPECT_EQ(plugin.processCalls.load(), 1u);
}

} // namespace
} // namespace quorl::pluginhost
