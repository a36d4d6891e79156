/*
 * Drives TransactionalRealtimeBridge from both ends: the control side registers targets, prepares
 * and commits project changes or publishes previews, and the audio side drains the resulting
 * batches. A transaction is the difference between two ProjectState values, reserved by prepare
 * and queued by commit under the reserved id. Previews take a separate path that keeps the latest
 * value for each target and parameter, and drain hands them out after the queued commits.
 * Publishing must be switched on before anything is queued. Most cases use one thread with a
 * shared fixture; the last two run a writer against a draining thread.
 */
#include "core/engine/TransactionalRealtimeBridge.h"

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

#include "core/audio/AudioGraphExchange.h"
#include "core/audio/AudioRuntime.h"

using quorl::adapters::TransactionalRealtimeBridge;
using quorl::domain::ProjectState;
using quorl::domain::Track;
using quorl::foundation::EntityId;
using quorl::realtime::RuntimeCommitBatch;
using quorl::realtime::RuntimeParameter;
using Status = TransactionalRealtimeBridge::PreviewStatus;

namespace {

EntityId id(const std::string& text) { return EntityId(text); }

Track track(const std::string& name) {
    Track t;
    t.id = id(name);
    t.name = name;
    return t;
}

// Returns a reference into state.tracks, so it must not be kept across a push_back on that vector.
// An unknown name throws, which ends the test as a failure instead of letting it edit the wrong
// track.
Track& trackOf(ProjectState& state, const std::string& name) {
    for (Track& t : state.tracks) {
        if (t.id.value() == name) return t;
    }
    throw std::logic_error("no track " + name);
}

// Three registered tracks a, b, c (targets 1, 2, 3) and a running engine.
class Bridge : public ::testing::Test {
protected:
    // Keys start at 1 because 0 is refused as a key and appears as the target of master gain
    // changes. Publishing starts off in a new bridge, so without the last call the batches
    // expected by the tests would never be queued.
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) before.tracks.push_back(track(name));
        ASSERT_TRUE(bridge->registerTarget(id("a"), 1));
        ASSERT_TRUE(bridge->registerTarget(id("b"), 2));
        ASSERT_TRUE(bridge->registerTarget(id("c"), 3));
        bridge->setPublishingEnabled(true);
    }

    // Prepares and commits before -> after as one transaction; returns the prepare answer.
    quorl::application::PrepareResult transact(const ProjectState& after, std::uint64_t revision) {
        // `before` is left as it was, even after a successful commit. A test that makes several
        // edits in a row has to move `before` forward itself, or the next batch again carries
        // every earlier difference.
        auto result = bridge->prepare(before, after, revision);
        if (result.status == 0) bridge->commit(result.preparedId);
        return result;
    }

    // Empties the bridge in the order the audio side would receive the batches, 64 at a time. With
    // 257 waiting it takes several rounds; with nothing waiting the first drain reports a count of
    // 0 and the result is empty.
    std::vector<RuntimeCommitBatch> drainAll() {
        std::vector<RuntimeCommitBatch> all;
        std::vector<RuntimeCommitBatch> block(64);
        for (;;) {
            const auto r = bridge->drain(block);
            // Only the first r.count entries belong to this round; those behind them may still
            // hold batches from the round before.
            all.insert(all.end(), block.begin(), block.begin() + r.count);
            if (!r.morePending) return all;
        }
    }

    std::unique_ptr<TransactionalRealtimeBridge> bridge = std::make_unique<TransactionalRealtimeBridge>();
    ProjectState before;
};

// Comparable copy of one batch entry. The defaulted equality compares the doubles exactly, so
// expected values must be computed the same way as the published ones.
struct Change {
    std::uint32_t target;
    RuntimeParameter parameter;
    double value;
    bool operator==(const Change&) const = default;
};

// Copies only the first `count` entries, since the slots of the fixed array beyond it are not part
// of the batch.
std::vector<Change> changesOf(const RuntimeCommitBatch& batch) {
    std::vector<Change> out;
    for (std::uint32_t i = 0; i < batch.count; ++i) {
        out.push_back({batch.changes[i].target, batch.changes[i].parameter, batch.changes[i].value});
    }
    return out;
}

} // namespace

TEST_F(Bridge, ChangeWithNothingForTheMixerStillQueuesAnEmptyBatchWithItsRevision) {
    ProjectState after = before;
    trackOf(after, "a").name = "Renamed";
    // The added track has no registered target, yet the transaction passes, unlike an existing
    // track without a target whose gain changes.
    after.tracks.push_back(track("new"));  // a new track comes with the graph snapshot
    const auto result = transact(after, 7);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.message, "Realtime batch reserved");
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].revision, 7u);
    EXPECT_EQ(batches[0].count, 0u);
}

TEST_F(Bridge, ChangedValuesOfOneTrackComeInTheFixedOrderAndUnchangedOnesAreLeftOut) {
    ProjectState after = before;
    // Pan is set before mute, but mute is expected first: the order in the batch comes from the
    // bridge and not from the order of the edits. Master gain comes last with target 0, and a true
    // flag travels as 1.0.
    trackOf(after, "b").pan = -0.25;
    trackOf(after, "b").muted = true;
    after.masterGainDB = -3.0;
    ASSERT_EQ(transact(after, 2).status, 0);
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(changesOf(batches[0]), (std::vector<Change>{{2, RuntimeParameter::Mute, 1.0},
                                                          {2, RuntimeParameter::Pan, -0.25},
                                                          {0, RuntimeParameter::MasterGain, -3.0}}));
}

// Solo is sent as its effect on the other tracks. Soloing a yields SoloSilenced 1.0 for targets 2
// and 3 and no entry for target 1, so one edit on one track can take up several places in a batch.
TEST_F(Bridge, SoloingOneTrackSilencesTheOthersAndUnsoloingRestoresThem) {
    ProjectState soloed = before;
    trackOf(soloed, "a").soloed = true;
    ASSERT_EQ(transact(soloed, 1).status, 0);
    auto batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(changesOf(batches[0]), (std::vector<Change>{{2, RuntimeParameter::SoloSilenced, 1.0},
                                                          {3, RuntimeParameter::SoloSilenced, 1.0}}));
    // After the swap `before` holds the soloed state and `soloed` the plain one, so the second
    // transaction runs the same edit backwards and must send 0.0 to both tracks.
    std::swap(before, soloed);
    ASSERT_EQ(transact(soloed, 2).status, 0);
    batches = drainAll();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(changesOf(batches[0]), (std::vector<Change>{{2, RuntimeParameter::SoloSilenced, 0.0},
                                                          {3, RuntimeParameter::SoloSilenced, 0.0}}));
}

TEST_F(Bridge, SixtyFourChangesPassAndSixtyFiveRefuseTheWholeTransaction) {
    before.tracks.clear();
    for (int i = 0; i < 64; ++i) {
        before.tracks.push_back(track("t" + std::to_string(i)));
        // Keys 100 to 163 stay clear of 1 to 3, which the fixture has already given to a, b and c;
        // a key held by another id would be refused.
        ASSERT_TRUE(bridge->registerTarget(before.tracks.back().id, static_cast<std::uint32_t>(100 + i)));
    }
    ProjectState after = before;
    for (Track& t : after.tracks) t.gainDB = -1.0;
    ASSERT_EQ(transact(after, 1).status, 0);
    EXPECT_EQ(drainAll().at(0).count, 64u);

    // `before` still has the original gains, so the 64 gain differences count again and the master
    // gain makes 65. The whole transaction is refused, and no shortened batch is queued.
    after.masterGainDB = 2.0;
    const auto refused = transact(after, 2);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.message, "Transaction exceeds the bounded realtime batch size");
    EXPECT_TRUE(drainAll().empty());
    // Track 0 now equals its value in `before`, which leaves 63 track gains plus the master gain,
    // exactly 64. Had the refused prepare kept its reservation, this call would return status 4.
    after.tracks[0].gainDB = 0.0;  // back to 64 changes: the refusal left no reservation open
    EXPECT_EQ(transact(after, 3).status, 0);
}

TEST_F(Bridge, ChangedTrackWithoutRuntimeTargetIsRefusedByName) {
    // The track stays in the project and only its key is removed, so the difference is found but
    // has nowhere to go. The message names the track id.
    ASSERT_TRUE(bridge->unregisterTarget(id("c")));
    ProjectState after = before;
    trackOf(after, "c").gainDB = -6.0;
    const auto refused = transact(after, 1);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.message, "Changed track has no registered runtime target: c");
    EXPECT_TRUE(drainAll().empty());
}

TEST_F(Bridge, OnlyOneReservationIsOpenAtATime) {
    ProjectState after = before;
    trackOf(after, "a").gainDB = -2.0;
    const auto first = bridge->prepare(before, after, 1);
    ASSERT_EQ(first.status, 0);
    const auto second = bridge->prepare(before, after, 1);
    EXPECT_EQ(second.status, 4);
    EXPECT_EQ(second.message, "A realtime batch is already prepared");
    // Cancel acts only on the id that is open. The prepare that follows still gets status 4, which
    // shows that the reservation survived the wrong id.
    bridge->cancel(first.preparedId + 1);  // another id does nothing
    EXPECT_EQ(bridge->prepare(before, after, 1).status, 4);
    bridge->cancel(first.preparedId);
    EXPECT_TRUE(drainAll().empty());  // a cancelled reservation never queues
    const auto third = bridge->prepare(before, after, 1);
    EXPECT_EQ(third.status, 0);
    // Ids keep growing after a cancel, so a late cancel or commit with the first id cannot match
    // the third reservation.
    EXPECT_GT(third.preparedId, first.preparedId);
}

// While publishing is off, callers still get their success codes: prepare returns 0 and previews
// return Queued, although nothing is kept. Status 0 or Queued alone is therefore no proof that the
// audio side will see a value.
TEST_F(Bridge, DormantPublishingReservesButQueuesNothing) {
    bridge->setPublishingEnabled(false);
    ProjectState after = before;
    trackOf(after, "a").gainDB = -2.0;
    const auto result = transact(after, 1);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.message, "Realtime publication is dormant");
    EXPECT_EQ(bridge->tryPublishPreview(id("a"), RuntimeParameter::Gain, -3.0, 1), Status::Queued);
    EXPECT_EQ(bridge->tryPublishMasterPreview(-3.0, 1), Status::Queued);
    EXPECT_TRUE(drainAll().empty());
}

TEST(BridgeLifecycle, PublishingStartsOffBecauseNoEngineDrainsTheRingYet) {
    TransactionalRealtimeBridge bridge;
    EXPECT_FALSE(bridge.publishingEnabled());
}

// Nothing drains the ring while the engine is stopped: if every transaction still queued
// a batch, the 257th edit and all after it would be refused as "queue full".
TEST_F(Bridge, EditsWhileTheEngineIsStoppedNeverFillTheRing) {
    bridge->setPublishingEnabled(false);
    ProjectState after = before;
    for (std::uint64_t r = 1; r <= 600; ++r) {
        // r % 40 differs between neighbouring revisions, so each edit carries a real gain change.
        // Each commit must also close its reservation while dormant, or the second edit would
        // already fail with status 4.
        trackOf(after, "a").gainDB = -static_cast<double>(r % 40);
        ASSERT_EQ(transact(after, r).status, 0) << "edit " << r;
        before = after;
    }
    // Switching publishing on before draining shows that the 600 edits were dropped and not held
    // back for later delivery.
    bridge->setPublishingEnabled(true);
    EXPECT_TRUE(drainAll().empty());
}

// The publishing flag counts at commit as well as at prepare. A batch reserved while the engine
// ran is dropped if publishing is switched off before the commit.
TEST_F(Bridge, AStoppedEngineBetweenPrepareAndCommitQueuesNothing) {
    ProjectState after = before;
    trackOf(after, "a").gainDB = -2.0;
    const auto result = bridge->prepare(before, after, 1);
    ASSERT_EQ(result.status, 0);
    bridge->setPublishingEnabled(false);
    bridge->commit(result.preparedId);
    EXPECT_TRUE(drainAll().empty());
}

TEST_F(Bridge, FullRingRefusesMixerChangesButNotEditsWithoutThem) {
    // Only commits fill the ring: 256 of them that the audio thread has not taken.
    ProjectState after = before;
    for (std::uint64_t r = 1; r <= 256; ++r) {
        // The gain differs on each pass and `before` follows it, so each of the 256 commits holds
        // one change and takes one place in the ring.
        trackOf(after, "b").gainDB = -static_cast<double>(r);
        ASSERT_EQ(transact(after, r).status, 0) << r;
        before = after;
    }
    EXPECT_EQ(bridge->tryPublishMasterPreview(-1.0, 256), Status::Queued) << "previews have their own path";

    ProjectState renamed = before;
    trackOf(renamed, "a").name = "Lead";
    // With room in the ring such an edit queues an empty batch to carry its revision; with the
    // ring full that batch is left out. The total of 257 batches further down confirms that none
    // was added here.
    EXPECT_EQ(transact(renamed, 257).status, 0);  // nothing for the mixer: not refused, nothing queued

    ProjectState louder = before;
    trackOf(louder, "a").gainDB = 3.0;
    const auto refused = transact(louder, 258);
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.message, "Realtime commit queue is full");

    // A span of one batch frees a single place, which is enough for the refused edit to pass on
    // its second try. The preview published earlier takes no place in the ring and is still
    // waiting.
    RuntimeCommitBatch one[1];
    const auto drained = bridge->drain(one);
    EXPECT_EQ(drained.count, 1u);
    EXPECT_TRUE(drained.morePending);
    EXPECT_EQ(transact(louder, 258).status, 0);
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 257u);  // 255 commits, the committed gain change, the preview
    // Indexes 0 to 254 are the remaining old commits, 255 is the gain change that was refused at
    // first, and 256 is the preview. The preview was published before that commit but is drained
    // after it.
    EXPECT_EQ(changesOf(batches[255]), (std::vector<Change>{{1, RuntimeParameter::Gain, 3.0}}));
    EXPECT_EQ(changesOf(batches.back()), (std::vector<Change>{{0, RuntimeParameter::MasterGain, -1.0}}));
}

// Live previews while the audio thread is slow must never refuse an edit: each track and
// parameter keeps its latest value only, and the commit ring stays free for commits.
TEST_F(Bridge, AFloodOfPreviewsCoalescesAndNeverFillsTheCommitRing) {
    // Each pass publishes three previews, 15000 in all, against a ring of 256 places. Odd passes
    // write to a and even ones to b, so their final values come from i = 4999 and i = 4998. Pan
    // runs from -1.0 to 0.99 and stays within its range.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(bridge->tryPublishPreview(id(i % 2 ? "a" : "b"), RuntimeParameter::Gain, -0.01 * i, 0),
                  Status::Queued) << i;
        ASSERT_EQ(bridge->tryPublishPreview(id("c"), RuntimeParameter::Pan, (i % 200 - 100) / 100.0, 0),
                  Status::Queued) << i;
        ASSERT_EQ(bridge->tryPublishMasterPreview(-0.001 * i, 0), Status::Queued) << i;
    }
    ProjectState louder = before;
    trackOf(louder, "a").gainDB = 3.0;
    ASSERT_EQ(transact(louder, 1).status, 0);

    const auto batches = drainAll();
    // The flood shrinks to one batch behind the commit, with four entries: master, a, b and c.
    // Track a appears in both batches, 3.0 from the commit and then -49.99 from its latest
    // preview.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(changesOf(batches[0]), (std::vector<Change>{{1, RuntimeParameter::Gain, 3.0}}));
    std::vector<Change> previews = changesOf(batches[1]);
    // Sorting by target makes the comparison independent of the order of entries in a preview
    // batch. Each target occurs once here, so the sorted order is unique.
    std::sort(previews.begin(), previews.end(),
              [](const Change& x, const Change& y) { return x.target < y.target; });
    EXPECT_EQ(previews, (std::vector<Change>{{0, RuntimeParameter::MasterGain, -0.001 * 4999},
                                             {1, RuntimeParameter::Gain, -0.01 * 4999},
                                             {2, RuntimeParameter::Gain, -0.01 * 4998},
                                             {3, RuntimeParameter::Pan, (4999 % 200 - 100) / 100.0}}));
    EXPECT_EQ(batches[1].revision, 0u);
    EXPECT_TRUE(drainAll().empty()) << "taken once";
}

// One preview call and the status it must return. GoogleTest finds PrintTo through the type and
// uses it to describe a failing case in readable form.
struct PreviewCase {
    const char* track;
    RuntimeParameter parameter;
    double value;
    Status status;
    friend void PrintTo(const PreviewCase& c, std::ostream* os) {
        *os << c.track << " parameter " << static_cast<int>(c.parameter) << " value " << c.value;
    }
};

class BridgePreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(BridgePreview, ChecksTheValueThenTheTarget) {
    const auto [name, parameter, value, status] = GetParam();
    TransactionalRealtimeBridge bridge;
    bridge.setPublishingEnabled(true);
    // Only a is registered, so the cases named zz reach a track without a key. Key 5 must come
    // back as the target of the drained change.
    ASSERT_TRUE(bridge.registerTarget(id("a"), 5));
    EXPECT_EQ(bridge.tryPublishPreview(id(name), parameter, value, 9), status);
    // Room for two batches, so a second one queued by mistake would show up in the count. A
    // refused preview must leave nothing to drain.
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

// The last case is wrong in both ways, unknown track and pan 2.0, and expects InvalidValue; this
// fixes the order of the two checks. MasterGain is refused for a track even at 0.0, because the
// master has its own call.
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

// The upper limit is inclusive: 24.0 is queued and 25.0 is refused. Minus infinity is refused too,
// so silence on the master cannot be sent as an infinite decibel value.
TEST(BridgeMasterPreview, AcceptsUpToPlusTwentyFourDecibels) {
    TransactionalRealtimeBridge bridge;
    bridge.setPublishingEnabled(true);
    EXPECT_EQ(bridge.tryPublishMasterPreview(25.0, 1), Status::InvalidValue);
    EXPECT_EQ(bridge.tryPublishMasterPreview(24.0, 1), Status::Queued);
    EXPECT_EQ(bridge.tryPublishMasterPreview(-std::numeric_limits<double>::infinity(), 1), Status::InvalidValue);
}

// Ids and keys map one to one. Repeating the same pair succeeds, while a second key for a or a
// second owner for key 4 is refused and leaves the first pair in place. Unregistering a frees key
// 4 for b, and doing it twice returns false.
TEST(BridgeTargets, KeysBelongToOneIdAndZeroIsNoKey) {
    TransactionalRealtimeBridge bridge;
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

// The chain's trim device applies a trim; when the batch carried it too, the fader added it
// again and a +6 dB trim played at +12 dB.
TEST_F(Bridge, TrimGainReachesTheAudioOnce) {
    quorl::domain::ProcessorInstance trim;
    trim.id = id("trim-1");
    trim.trackId = id("a");
    trim.kind = quorl::domain::kProcessorKindTrim;
    trim.name = "Trim";
    trim.parameters.push_back({id("trim-1-gain"), "gain_db", 0.0});
    before.processors.push_back(trim);
    ProjectState after = before;
    // The trim parameter goes from 0 to 6 dB in the project. The transaction must succeed with an
    // empty batch, since this value is applied by the device in the chain.
    after.processors[0].parameters[0].value = 6.0;
    ASSERT_EQ(transact(after, 2).status, 0);
    // A stray trim preview must not reach the fader either.
    ASSERT_EQ(bridge->tryPublishPreview(id("a"), RuntimeParameter::Trim, 6.0, 2), Status::Queued);

    auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::audio::AudioGraphExchange graphs;
    quorl::audio::AudioGraphSnapshot graph;
    graph.revision = 1;
    graph.trackCount = 1;
    // Target 1 is the key of track a, so the batches drained below address the track that is
    // rendered here as index 0.
    graph.tracks[0].target = 1;  // trim 0: the device carries it
    ASSERT_TRUE(graphs.tryPublish(graph));
    const auto batches = drainAll();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].count, 0u);

    constexpr std::uint32_t kFrames = 512;
    // 6 dB is a factor of about 1.995, so the input is already at about 0.499. If the runtime
    // applied the trim again, the output would be near 0.995, far outside the tolerance of 1e-6.
    const float device = static_cast<float>(std::pow(10.0, 6.0 / 20.0));  // what the trim device did
    std::vector<float> in(kFrames, 0.25f * device), left(kFrames), right(kFrames);
    // beginBlock receives the graph and both batches before the track is rendered, so the stray
    // trim preview has its chance to affect this block.
    runtime->beginBlock(graphs, batches, kFrames);
    runtime->renderTrack(0, in.data(), nullptr, left.data(), right.data(),
                         quorl::audio::AudioRuntime::Accumulate::Replace, kFrames);
    EXPECT_NEAR(left[0], 0.25f * device, 1e-6);
    // The last frame is checked as well as the first, so a gain that moved gradually towards the
    // trim during the block would also be caught.
    EXPECT_NEAR(left[kFrames - 1], 0.25f * device, 1e-6);
    EXPECT_NEAR(right[kFrames - 1], 0.25f * device, 1e-6);
}

// The audio thread takes previews while the control thread writes them: every value it
// hears was written, and the last one written is the last one heard.
TEST(BridgeThreads, PreviewsReadWhileWrittenAreWholeAndEndAtTheLatest) {
    constexpr int kPreviews = 20000;
    TransactionalRealtimeBridge bridge;
    bridge.setPublishingEnabled(true);
    ASSERT_TRUE(bridge.registerTarget(id("a"), 1));
    std::atomic<bool> written{false};
    std::latch start(2);
    // Every published value is negative, so 1.0 left at the end would mean that no preview
    // arrived. `last` and `torn` are plain variables: only the audio thread touches them while it
    // runs, and the test reads them after join.
    double last = 1.0;
    std::uint64_t torn = 0;
    std::thread audio([&] {
        start.arrive_and_wait();
        RuntimeCommitBatch block[8];
        for (bool finalPass = false;;) {
            // The flag is read before draining. Its acquire load pairs with the release store
            // after the last publish, so once `done` is true the following drain can see all the
            // previews. Reading it after the drain could miss a value written in between.
            const bool done = written.load(std::memory_order_acquire);
            const auto r = bridge.drain(block);
            for (std::uint32_t i = 0; i < r.count; ++i) {
                for (std::uint32_t c = 0; c < block[i].count; ++c) {
                    // Preview 1500 carries revision 1500 and value -1.5. Both sides do the same
                    // division, so exact comparison holds, and a mismatch means that value and
                    // revision come from different writes. Skipped revisions are fine, because
                    // previews coalesce.
                    const auto& change = block[i].changes[c];
                    // Value and revision are written together: value -revision / 1000.
                    if (change.target != 1 || change.value != -static_cast<double>(block[i].revision) / 1000.0) ++torn;
                    last = change.value;
                }
            }
            if (finalPass) break;
            // Leaves the loop one full pass after the flag was first seen set.
            finalPass = done;
        }
    });
    start.arrive_and_wait();
    for (int i = 1; i <= kPreviews; ++i)
        ASSERT_EQ(bridge.tryPublishPreview(id("a"), RuntimeParameter::Gain, -i / 1000.0, static_cast<std::uint64_t>(i)),
                  Status::Queued);
    written.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(last, -kPreviews / 1000.0);
}

TEST(BridgeThreads, CommitsArriveInRevisionOrderWhileTheAudioThreadDrains) {
    constexpr std::uint64_t kCommits = 3000;
    TransactionalRealtimeBridge bridge;
    bridge.setPublishingEnabled(true);
    ASSERT_TRUE(bridge.registerTarget(id("a"), 1));
    ProjectState before;
    before.tracks.push_back(track("a"));
    std::latch start(2);
    std::uint64_t lastRevision = 0;
    std::uint64_t disorder = 0;
    std::uint64_t wrongValues = 0;
    std::uint64_t refusedOtherwise = 0;
    std::thread audio([&] {
        start.arrive_and_wait();
        RuntimeCommitBatch block[64];
        while (lastRevision < kCommits) {
            const auto r = bridge.drain(block);
            for (std::uint32_t i = 0; i < r.count; ++i) {
                // Revisions must rise strictly, so a batch that is repeated or overtaken by a
                // later one counts as disorder.
                if (block[i].revision <= lastRevision) ++disorder;
                lastRevision = block[i].revision;
                // Recomputes the gain from the revision: revision 250 gives -51.0. The control
                // thread uses the same formula, and its results run from -1 to -100 and differ
                // between neighbours, so each commit has exactly one change.
                const double expected = -static_cast<double>(block[i].revision % 100) - 1.0;
                if (block[i].count != 1 || block[i].changes[0].value != expected) ++wrongValues;
            }
            if (r.count == 0) std::this_thread::yield();
        }
    });
    std::thread control([&] {
        start.arrive_and_wait();
        ProjectState after = before;
        // r rises only after a commit. When the ring is full, status 3 leads to another try with
        // the same revision and gain, so no revision is skipped and the audio thread can wait for
        // the last one.
        for (std::uint64_t r = 1; r <= kCommits;) {
            after.tracks[0].gainDB = -static_cast<double>(r % 100) - 1.0;
            const auto result = bridge.prepare(before, after, r);
            if (result.status == 0) {
                bridge.commit(result.preparedId);
                // The next difference must start from what was just committed; this is done only
                // on success, so a retry compares the same two states again.
                before = after;
                ++r;
            } else if (result.status == 3) {
                std::this_thread::yield();  // the audio thread is behind: try again
            } else {
                ++refusedOtherwise;
                break;
            }
        }
    });
    control.join();
    audio.join();
    EXPECT_EQ(refusedOtherwise, 0u);
    EXPECT_EQ(disorder, 0u);
    EXPECT_EQ(wrongValues, 0u);
}
