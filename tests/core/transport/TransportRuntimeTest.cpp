/*
 * Drives a TransportRuntime one audio block at a time and checks what it reports. Requests such as
 * seek, play, stop and loop are queued by the try calls and take effect when the next beginBlock
 * runs, so a case queues, begins a block and only then looks. The BlockState that comes back
 * describes the block just begun, position() tells where the transport stands after it, and a
 * Snapshot carries the counters that run on from block to block.
 */
#include "core/transport/TransportRuntime.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using quorl::transport::BlockState;
using quorl::transport::DeviceTiming;
using quorl::transport::Snapshot;
using quorl::transport::TransportRuntime;

namespace {

DeviceTiming block(std::uint32_t frames) { return DeviceTiming{48000.0, frames, 0, 0.0}; }

// Sample times count frames, so after a 512-frame block at 0.0 the next one is due at 512.0. The
// third field is 1 here and 0 in block(), whose cases do not depend on a device clock.
DeviceTiming timed(std::uint32_t frames, double sampleTime, double rate = 48000.0) {
    return DeviceTiming{rate, frames, 1, sampleTime};
}

// GoogleTest builds a new fixture for each case, so a case starts with a stopped transport at 0,
// nothing queued and its counters at zero.
class Transport : public ::testing::Test {
protected:
    std::unique_ptr<TransportRuntime> transport = std::make_unique<TransportRuntime>();
};

} // namespace

TEST_F(Transport, StoppedTransportDoesNotMove) {
    const BlockState a = transport->beginBlock(block(512));
    EXPECT_EQ(a.playing, 0);
    EXPECT_EQ(a.position, 0u);
    EXPECT_EQ(transport->position(), 0u);
}

TEST_F(Transport, PlayAdvancesByEachBlockOfAnySize) {
    ASSERT_TRUE(transport->tryPlay());
    std::uint64_t expected = 0;
    for (std::uint32_t frames : {512u, 1u, 37u, 4096u}) {
        const BlockState s = transport->beginBlock(block(frames));
        EXPECT_EQ(s.playing, 1);
        // The state holds the position at the start of its block: 0, 512, 513 and 550 for these
        // sizes. The getter after the loop gives the end of the last one, 4646.
        EXPECT_EQ(s.position, expected);
        EXPECT_EQ(s.timelineFrames, frames);
        EXPECT_EQ(s.wrapped, 0);
        expected += frames;
    }
    EXPECT_EQ(transport->position(), expected);
}

TEST_F(Transport, CountInComesFirstAndThenTheTimelineStartsMidBlock) {
    ASSERT_TRUE(transport->trySeek(5000));
    ASSERT_TRUE(transport->tryPlayWithCountIn(1000));
    const BlockState first = transport->beginBlock(block(512));
    EXPECT_EQ(first.countInFrames, 512u);
    EXPECT_EQ(first.countInElapsed, 0u);
    EXPECT_EQ(first.timelineFrames, 0u);
    EXPECT_EQ(transport->position(), 5000u);

    const BlockState second = transport->beginBlock(block(512));
    // The 1000 frames of count-in split as 512 + 488, which leaves 512 - 488 = 24 frames of this
    // block for the timeline. The position stays at 5000 until those 24 frames run.
    EXPECT_EQ(second.countInFrames, 488u);
    EXPECT_EQ(second.countInElapsed, 512u);
    EXPECT_EQ(second.timelineFrames, 24u);
    EXPECT_EQ(second.position, 5000u);
    EXPECT_EQ(transport->position(), 5024u);

    const BlockState third = transport->beginBlock(block(512));
    EXPECT_EQ(third.countInFrames, 0u);
    EXPECT_EQ(third.timelineFrames, 512u);
}

TEST_F(Transport, StopDuringCountInCancelsItAndTheNextPlayHasNone) {
    // Far longer than one block, so the count-in is still running when the stop arrives.
    ASSERT_TRUE(transport->tryPlayWithCountIn(96000));
    transport->beginBlock(block(512));
    ASSERT_TRUE(transport->tryStop());
    // The stop is still queued; this block applies it and publishes the snapshot read below.
    transport->beginBlock(block(512));
    Snapshot snap;
    ASSERT_TRUE(transport->tryReadLatest(snap));
    EXPECT_EQ(snap.countInRemaining, 0u);
    ASSERT_TRUE(transport->tryPlay());
    const BlockState s = transport->beginBlock(block(512));
    EXPECT_EQ(s.countInFrames, 0u);
    EXPECT_EQ(s.timelineFrames, 512u);
}

TEST_F(Transport, LoopWrapsOnceWithTheFramesBeforeTheLoopEnd) {
    constexpr std::uint64_t kEnd = 48000;
    ASSERT_TRUE(transport->trySetLoop(0, kEnd));
    ASSERT_TRUE(transport->trySeek(kEnd - 100));
    ASSERT_TRUE(transport->tryPlay());
    const BlockState s = transport->beginBlock(block(512));
    EXPECT_EQ(s.wrapped, 1);
    // The seek put the block at 47900, so 100 frames fit before the end and timelineFrames counts
    // those alone. The other 412 play from the loop start, which is where position() ends up.
    EXPECT_EQ(s.timelineFrames, 100u);
    EXPECT_EQ(s.wrapPosition, 0u);
    EXPECT_EQ(transport->position(), 412u);
}

TEST_F(Transport, BlockEndingExactlyAtTheLoopEndWrapsWithAllItsFrames) {
    ASSERT_TRUE(transport->trySetLoop(1000, 1000 + 8192));
    // 8680 + 512 = 9192, the loop end itself. The end is exclusive: the transport then stands at
    // 1000 and never reports 9192, though no frame of this block was played from the loop start.
    ASSERT_TRUE(transport->trySeek(1000 + 8192 - 512));
    ASSERT_TRUE(transport->tryPlay());
    const BlockState s = transport->beginBlock(block(512));
    EXPECT_EQ(s.wrapped, 1);
    EXPECT_EQ(s.timelineFrames, 512u);
    EXPECT_EQ(transport->position(), 1000u);
}

TEST_F(Transport, PlayingPastTheLoopEndDoesNotWrap) {
    ASSERT_TRUE(transport->trySetLoop(0, 10000));
    ASSERT_TRUE(transport->trySeek(20000));
    ASSERT_TRUE(transport->tryPlay());
    const BlockState s = transport->beginBlock(block(512));
    EXPECT_EQ(s.wrapped, 0);
    EXPECT_EQ(transport->position(), 20512u);
}

struct LoopCase {
    std::uint64_t start;
    std::uint64_t end;
    bool accepted;
    // GoogleTest finds this friend by argument-dependent lookup and prints a failing case as "1000
    // to 9191" instead of raw bytes.
    friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.start << " to " << c.end; }
};

class LoopRange : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopRange, RefusesBackwardsAndShortLoops) {
    const auto [start, end, accepted] = GetParam();
    TransportRuntime transport;
    // A loop that is known to be accepted goes in first, so that a refusal can be seen to leave it
    // in place. The block after it makes it current before the second request.
    ASSERT_TRUE(transport.trySetLoop(100, 100 + 20000));
    transport.beginBlock(block(1));
    EXPECT_EQ(transport.trySetLoop(start, end), accepted);
    transport.beginBlock(block(1));
    if (accepted) {
        EXPECT_EQ(transport.loopStart(), start);
        EXPECT_EQ(transport.loopEnd(), end);
    } else {
        EXPECT_EQ(transport.loopStart(), 100u);  // the refused loop changed nothing
    }
}

// The limit lies at 8192 frames: 1000 to 9191 is 8191 long and refused, 1000 to 9192 is accepted.
// An empty range, 5 to 5, is accepted too. The backwards range matters because its length,
// computed in unsigned numbers, would wrap round to a huge value.
INSTANTIATE_TEST_SUITE_P(Loops, LoopRange,
                         ::testing::Values(LoopCase{1000, 9000, false}, LoopCase{1000, 9191, false},
                                           LoopCase{1000, 9192, true}, LoopCase{5, 5, true},
                                           LoopCase{9000, 1000, false}));

TEST_F(Transport, SeekCountsADiscontinuity) {
    ASSERT_TRUE(transport->trySeek(777));
    const BlockState s = transport->beginBlock(block(64));
    EXPECT_EQ(s.discontinuities, 1u);
    EXPECT_EQ(s.position, 777u);
}

TEST_F(Transport, DeviceJumpOfTwoFramesIsAGapAndOneFrameIsNot) {
    transport->beginBlock(timed(512, 0.0));
    transport->beginBlock(timed(512, 513.0));   // 1 frame late: no gap
    // Counted from the time reported last: 513 + 512 = 1025 was due.
    transport->beginBlock(timed(512, 1027.0));  // 2 frames late: one gap
    Snapshot snap;
    ASSERT_TRUE(transport->tryReadLatest(snap));
    EXPECT_EQ(snap.deviceGaps, 1u);
    // A gap counts as a discontinuity as well, so both counters read 1.
    EXPECT_EQ(snap.discontinuities, 1u);
    EXPECT_EQ(snap.blockCounter, 3u);
}

TEST_F(Transport, RateChangeIsADiscontinuityButNotAGap) {
    transport->beginBlock(timed(512, 0.0, 48000.0));
    transport->beginBlock(timed(512, 90000.0, 44100.0));  // far from the old expectation
    // 90000 + 512 = 90512, so this block is on time at the new rate and the single discontinuity
    // comes from the change.
    transport->beginBlock(timed(512, 90512.0, 44100.0));
    Snapshot snap;
    ASSERT_TRUE(transport->tryReadLatest(snap));
    EXPECT_EQ(snap.discontinuities, 1u);
    EXPECT_EQ(snap.deviceGaps, 0u);
    EXPECT_EQ(snap.sampleRate, 44100.0);
}

TEST_F(Transport, FullCommandRingRefusesTheSixtyFifthCommand) {
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(transport->trySeek(static_cast<std::uint64_t>(i)));
    EXPECT_FALSE(transport->tryPlay());
    transport->beginBlock(block(16));
    // One block drains all 64 seeks in order and the last one wins. The transport is stopped, so
    // the 16 frames add nothing.
    EXPECT_EQ(transport->position(), 63u);
    EXPECT_FALSE(transport->playing());  // the refused play was lost
    EXPECT_TRUE(transport->tryPlay());
}

TEST_F(Transport, ReadLatestKeepsTheNewestAndDropsBlocksBeyondTheRing) {
    Snapshot snap;
    EXPECT_FALSE(transport->tryReadLatest(snap));
    ASSERT_TRUE(transport->tryPlay());
    for (int i = 0; i < 300; ++i) transport->beginBlock(block(10));
    ASSERT_TRUE(transport->tryReadLatest(snap));
    // 256 snapshots fit; the 44 later blocks were dropped, so the newest read is block 256.
    EXPECT_EQ(snap.blockCounter, 256u);
    // 256 blocks of 10 frames: a snapshot's position is the one after its block, unlike
    // BlockState's.
    EXPECT_EQ(snap.position, 2560u);
    // A read empties the ring, so there is nothing new until another block runs.
    EXPECT_FALSE(transport->tryReadLatest(snap));
    transport->beginBlock(block(10));
    ASSERT_TRUE(transport->tryReadLatest(snap));
    // The counter also ran through the dropped blocks, so a reader sees 256 followed by 301.
    EXPECT_EQ(snap.blockCounter, 301u);
}
