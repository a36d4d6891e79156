/*
 * Checks how parameter previews travel from the control side to the audio side. A track id is
 * first registered under a numeric target; a published preview is then checked, stored under that
 * target and handed out by drain() as part of a commit batch. The tests cover coalescing, the
 * order of the checks, the ownership of targets and a reader thread running against a writer. One
 * test carries the drained batches on into an AudioRuntime to see what reaches the sound.
 * Publishing has to be enabled before previews are sent, because a new bridge starts with it off.
 */
#include "core/engine/PreviewSlotsAndTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/AudioRuntime.h"

using quorl::engine::PreviewSlotsAndTargets;
using quorl::foundation::EntityId;
using quorl::realtime::RuntimeCommitBatch;
using quorl::realtime::RuntimeParameter;
using Status = PreviewSlotsAndTargets::PreviewStatus;

namespace {

EntityId id(const std::string& text) { return EntityId(text); }

// Three registered track ids a, b, c (targets 1, 2, 3) and a running engine.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridge->registerTarget(id("a"), 1));
        ASSERT_TRUE(bridge->registerTarget(id("b"), 2));
        ASSERT_TRUE(bridge->registerTarget(id("c"), 3));
        bridge->setPublishingEnabled(true);
    }

    // Calls drain() until nothing more is pending. The block is reused between rounds, so only its
    // first r.count entries belong to the current round; the rest may be left from an earlier one.
    // With nothing queued the result is empty.
    std::vector<RuntimeCommitBatch> drainAll() {
        std::vector<RuntimeCommitBatch> all;
        std::vector<RuntimeCommitBatch> block(64);
        for (;;) {
            const auto r = bridge->drain(block);
            all.insert(all.end(), block.begin(), block.begin() + r.count);
            if (!r.morePending) return all;
        }
    }

    std::unique_ptr<PreviewSlotsAndTargets> bridge = std::make_unique<PreviewSlotsAndTargets>();
};

struct Change {
    std::uint32_t target;
    RuntimeParameter parameter;
    double value;
    // Compares the doubles exactly. That holds in these tests because the expected values are
    // computed with the same expressions as the published ones.
    bool operator==(const Change&) const = default;
};

// Only the first count entries of a batch are meaningful, so the copy stops there.
std::vector<Change> changesOf(const RuntimeCommitBatch& batch) {
    std::vector<Change> out;
    for (std::uint32_t i = 0; i < batch.count; ++i) {
        out.push_back({batch.changes[i].target, batch.changes[i].parameter, batch.changes[i].value});
    }
    return out;
}

} // namespace

TEST(BridgeLifecycle, PublishingStartsOffBecauseNoEngineTakesPreviewsYet) {
    PreviewSlotsAndTargets bridge;
    EXPECT_FALSE(bridge.publishingEnabled());
}

// Nothing drains the ring while the engine is stopped: if every transaction still queued
// a batch, the 257th edit and all after it would be refused as "queue full".
// Live previews while the audio thread is slow fill nothing: each track and parameter
// keeps its latest value only.
TEST_F(Bridge, AFloodOfPreviewsCoalescesIntoTheLatestValues) {
    // Odd rounds go to a and even rounds to b, so a ends at i = 4999 and b at 4998. c ends at (199
    // - 100) / 100 = 0.99. The 15000 calls must leave four values in a single batch.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(bridge->tryPublishPreview(id(i % 2 ? "a" : "b"), RuntimeParameter::Gain, -0.01 * i, 0),
                  Status::Queued) << i;
        ASSERT_EQ(bridge->tryPublishPreview(id("c"), RuntimeParameter::Pan, (i % 200 - 100) / 100.0, 0),
                  Status::Queued) << i;
        ASSERT_EQ(bridge->tryPublishMasterPreview(-0.001 * i, 0), Status::Queued) << i;
    }
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<Change> previews = changesOf(batches[0]);
    // The order of changes inside a batch is not part of what is tested. Each target occurs once
    // here, so sorting by target gives one definite order; the master has target 0.
    std::sort(previews.begin(), previews.end(),
              [](const Change& x, const Change& y) { return x.target < y.target; });
    EXPECT_EQ(previews, (std::vector<Change>{{0, RuntimeParameter::MasterGain, -0.001 * 4999},
                                             {1, RuntimeParameter::Gain, -0.01 * 4999},
                                             {2, RuntimeParameter::Gain, -0.01 * 4998},
                                             {3, RuntimeParameter::Pan, (4999 % 200 - 100) / 100.0}}));
    EXPECT_EQ(batches[0].revision, 0u);
    EXPECT_TRUE(drainAll().empty()) << "taken once";
}

struct PreviewCase {
    const char* track;
    RuntimeParameter parameter;
    double value;
    Status status;
    // GoogleTest finds this through argument-dependent lookup and prints a failing case in
    // readable form instead of as raw bytes.
    friend void PrintTo(const PreviewCase& c, std::ostream* os) {
        *os << c.track << " parameter " << static_cast<int>(c.parameter) << " value " << c.value;
    }
};

class BridgePreview : public ::testing::TestWithParam<PreviewCase> {};

// A refused preview must leave nothing to drain, and an accepted one must come out under the
// registered target 5, with its value and the revision 9 unchanged.
TEST_P(BridgePreview, ChecksTheValueThenTheTarget) {
    const auto [name, parameter, value, status] = GetParam();
    PreviewSlotsAndTargets bridge;
    bridge.setPublishingEnabled(true);
    ASSERT_TRUE(bridge.registerTarget(id("a"), 5));
    EXPECT_EQ(bridge.tryPublishPreview(id(name), parameter, value, 9), status);
    // Room for two batches, so that an unexpected second one would show up in the count.
    RuntimeCommitBatch out[2];
    const auto drained = bridge.drain(out);
    ASSERT_EQ(drained.count, status == Status::Queued ? 1u : 0u);
    if (drained.count == 1) {
        EXPECT_EQ(out[0].revision, 9u);
        EXPECT_EQ(out[0].count, 1u);
        EXPECT_EQ(out[0].changes[0].target, 5u);
        EXPECT_EQ(out[0].changes[0].value, value);
    }
}

// The last case fixes the order of the checks: zz is unknown and 2.0 is out of range for Pan, and
// the value error wins over NoTarget. MasterGain is refused here even at 0.0, since the master has
// a call of its own. A pan of 1.0 is accepted, so that limit is inclusive.
INSTANTIATE_TEST_SUITE_P(
    Values, BridgePreview,
    ::testing::Values(PreviewCase{"a", RuntimeParameter::Pan, 1.0, Status::Queued},
                      PreviewCase{"a", RuntimeParameter::Pan, 1.5, Status::InvalidValue},
                      PreviewCase{"a", RuntimeParameter::Mute, 0.5, Status::InvalidValue},
                      PreviewCase{"a", RuntimeParameter::Gain, std::numeric_limits<double>::quiet_NaN(),
                                  Status::InvalidValue},
                      PreviewCase{"a", RuntimeParameter::Gain, -30.0, Status::Queued},
                      PreviewCase{"a", RuntimeParameter::MasterGain, 0.0, Status::InvalidValue},
                      PreviewCase{"zz", RuntimeParameter::Gain, -30.0, Status::NoTarget},
                      PreviewCase{"zz", RuntimeParameter::Pan, 2.0, Status::InvalidValue}));

// No target is registered, as the master needs none. The limit of 24 dB is inclusive, and minus
// infinity, which means silence in decibels, is refused like any other invalid value.
TEST(BridgeMasterPreview, AcceptsUpToPlusTwentyFourDecibels) {
    PreviewSlotsAndTargets bridge;
    bridge.setPublishingEnabled(true);
    EXPECT_EQ(bridge.tryPublishMasterPreview(25.0, 1), Status::InvalidValue);
    EXPECT_EQ(bridge.tryPublishMasterPreview(24.0, 1), Status::Queued);
    EXPECT_EQ(bridge.tryPublishMasterPreview(-std::numeric_limits<double>::infinity(), 1), Status::InvalidValue);
}

// Repeating the same pair succeeds, but an id cannot move to another key, nor can a second id take
// a key in use. The refused attempt for b leaves no entry behind. Once a is unregistered, key 4 is
// free and b can have it.
TEST(BridgeTargets, KeysBelongToOneIdAndZeroIsNoKey) {
    PreviewSlotsAndTargets bridge;
    EXPECT_FALSE(bridge.registerTarget(id("a"), 0));
    EXPECT_TRUE(bridge.registerTarget(id("a"), 4));
    EXPECT_TRUE(bridge.registerTarget(id("a"), 4));
    EXPECT_FALSE(bridge.registerTarget(id("a"), 5));
    EXPECT_FALSE(bridge.registerTarget(id("b"), 4));
    EXPECT_EQ(bridge.targetFor(id("a")), 4u);
    EXPECT_EQ(bridge.targetFor(id("b")), std::nullopt);
    EXPECT_TRUE(bridge.unregisterTarget(id("a")));
    EXPECT_FALSE(bridge.unregisterTarget(id("a")));
    EXPECT_TRUE(bridge.registerTarget(id("b"), 4));
}

// The chain's trim device applies a trim; when the fader took a trim too, a +6 dB trim
// played at +12 dB.
TEST_F(Bridge, AStrayTrimPreviewDoesNotReachTheFader) {
    // The preview is accepted and queued; what the test demands is that it has no effect later, in
    // the render.
    ASSERT_EQ(bridge->tryPublishPreview(id("a"), RuntimeParameter::Trim, 6.0, 2), Status::Queued);

    auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::audio::AudioGraphSnapshot graph;
    graph.revision = 1;
    graph.trackCount = 1;
    graph.tracks[0].target = 1;  // trim 0: the device carries it
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);

    constexpr std::uint32_t kFrames = 512;
    // 6 dB is a factor of about 1.995, so the input is about 0.499. A fader that applied the trim
    // again would bring it to about 0.995, far outside the tolerance.
    const float device = static_cast<float>(std::pow(10.0, 6.0 / 20.0));  // what the trim device did
    std::vector<float> in(kFrames, 0.25f * device), left(kFrames), right(kFrames);
    // The drained batch enters at the start of the block and so must come before renderTrack. The
    // track is mono (no right input), yet both outputs are expected at the input level.
    runtime->beginBlock(&graph, batches, kFrames);
    runtime->renderTrack(0, in.data(), nullptr, left.data(), right.data(),
                         quorl::audio::AudioRuntime::Accumulate::Replace, kFrames);
    // Both ends of the block are checked, because a gain that ramps in would still look right in
    // the first frame.
    EXPECT_NEAR(left[0], 0.25f * device, 1e-6);
    EXPECT_NEAR(left[kFrames - 1], 0.25f * device, 1e-6);
    EXPECT_NEAR(right[kFrames - 1], 0.25f * device, 1e-6);
}

// The audio thread takes previews while the control thread writes them: every value it
// hears was written, and the last one written is the last one heard.
TEST(BridgeThreads, PreviewsReadWhileWrittenAreWholeAndEndAtTheLatest) {
    constexpr int kPreviews = 20000;
    PreviewSlotsAndTargets bridge;
    bridge.setPublishingEnabled(true);
    ASSERT_TRUE(bridge.registerTarget(id("a"), 1));
    std::atomic<bool> written{false};
    // Both threads wait here, so that reading and writing begin together and really overlap.
    std::latch start(2);
    // No preview is positive, so a final value of 1.0 would mean that nothing was ever drained.
    double last = 1.0;
    std::uint64_t torn = 0;
    std::thread audio([&] {
        start.arrive_and_wait();
        RuntimeCommitBatch block[8];
        for (bool finalPass = false;;) {
            // Read before the drain: once this is true, every publish has already happened, so the
            // drain after it cannot miss the last value for being too early. The loop then makes
            // one further pass before it ends.
            const bool done = written.load(std::memory_order_acquire);
            const auto r = bridge.drain(block);
            for (std::uint32_t i = 0; i < r.count; ++i) {
                for (std::uint32_t c = 0; c < block[i].count; ++c) {
                    const auto& change = block[i].changes[c];
                    // Value and revision are written together: value -revision / 1000.
                    if (change.target != 1 || change.value != -static_cast<double>(block[i].revision) / 1000.0) ++torn;
                    last = change.value;
                }
            }
            if (finalPass) break;
            finalPass = done;
        }
    });
    start.arrive_and_wait();
    for (int i = 1; i <= kPreviews; ++i)
        ASSERT_EQ(bridge.tryPublishPreview(id("a"), RuntimeParameter::Gain, -i / 1000.0, static_cast<std::uint64_t>(i)),
                  Status::Queued);
    // The release pairs with the acquire in the reader, which makes all earlier publishes visible
    // once the flag is seen.
    written.store(true, std::memory_order_release);
    audio.join();
    // torn and last are plain variables written by the audio thread alone; they may be read here
    // because join() has ordered those writes before this point.
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(last, -kPreviews / 1000.0);
}

