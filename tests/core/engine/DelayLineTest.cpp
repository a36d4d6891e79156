/*
 * Checks which samples a DelayLine puts out and how DelayLinePool lends lines to keys. The fixture
 * feeds a ramp in which each sample names its own frame, so an output value shows how far back it
 * was read. Its clock runs on from one call to the next, which lets a test build up a past and
 * then change the delay. The pool counts time in blocks: advanceBlock comes before the claims of a
 * block, and a line that goes a whole block without use may pass to another key.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/engine/DelayLine.h"
#include "core/engine/DelayLinePool.h"

using quorl::engine::DelayLine;
using quorl::engine::DelayLinePool;

namespace {

// Feeds a line the signal v(t) = t + 1 (never 0, so silence is visible) block by block.
class DelayLineFixture : public ::testing::Test {
protected:
    DelayLineFixture() : pool(std::make_unique<DelayLinePool>()) {}

    // Claims the line for key 1 in a new block and processes `frames` frames at `delay`.
    std::vector<float> run(std::uint32_t frames, std::uint32_t delay) {
        // One new block per call keeps key 1 in use without a gap, so successive calls get the
        // same line with its past.
        pool->advanceBlock();
        DelayLine* line = pool->claim(1);
        EXPECT_NE(line, nullptr);
        std::vector<float> l(frames), r(frames);
        for (std::uint32_t k = 0; k < frames; ++k) l[k] = r[k] = static_cast<float>(t + k + 1);
        // The line works in place. Both channels carry the same ramp, and only the left is
        // returned.
        line->process(l.data(), r.data(), frames, delay);
        t += frames;
        return l;
    }

    // The values are small whole numbers that a float holds exactly, so unfaded samples can be
    // compared with EXPECT_EQ. The frame is unsigned: a test must have run at least as many frames
    // as the delay it subtracts.
    static float v(std::uint64_t t) { return static_cast<float>(t + 1); }

    std::unique_ptr<DelayLinePool> pool;
    std::uint64_t t = 0;
};

TEST_F(DelayLineFixture, ZeroDelayPassesTheInputThrough) {
    const auto out = run(512, 0);
    EXPECT_EQ(out[0], v(0));
    EXPECT_EQ(out[511], v(511));
}

// The line ran at 0 and holds the past: raising the delay crossfades from the undelayed to
// the delayed sound, both audible, so there is no gap.
TEST_F(DelayLineFixture, RaisingADelayOnARunningLineCrossfadesWithoutAGap) {
    run(2048, 0);
    const std::uint64_t t0 = t;
    const auto out = run(512, 1000);
    for (std::uint32_t k : {0u, 127u, 255u}) {
        // At k = 127 the weight is 128 / 256 = 0.5. With t0 = 2048 the result is halfway between
        // v(1175) = 1176 and v(2175) = 2176, which is 1676.
        const float f = static_cast<float>(k + 1) / 256.0f;
        EXPECT_NEAR(out[k], f * v(t0 + k - 1000) + (1.0f - f) * v(t0 + k), 0.01) << k;
    }
    EXPECT_EQ(out[300], v(t0 + 300 - 1000));
}

// A fresh line has nothing to play yet: the undelayed sound fades out over 256 frames, then
// the delayed sound fades in over 256 frames once 1000 frames have passed.
TEST_F(DelayLineFixture, NewLineFadesOutTheDirectSoundAndFadesInTheDelayedOneWhenFilled) {
    const auto out = run(1600, 1000);
    // Frame 99 holds 100 and is the 100th of the fade, so 100 * (1 - 100 / 256) = 60.94 remains.
    EXPECT_NEAR(out[99], (1.0f - 100.0f / 256.0f) * v(99), 0.01);
    EXPECT_EQ(out[300], 0.0f);
    EXPECT_EQ(out[999], 0.0f);
    // Frame 1099 reads input frame 99, the 100th to arrive after the wait, so 100 * 100 / 257 =
    // 38.9.
    EXPECT_NEAR(out[1099], (100.0f / 257.0f) * v(99), 0.01);  // j = 1100, tap of 1000
    EXPECT_EQ(out[1300], v(300));
}

TEST_F(DelayLineFixture, ChangingBetweenTwoDelaysCrossfadesTheTaps) {
    // 4000 frames of past are enough for the later 2000-frame tap to read real input from its
    // first frame.
    run(4000, 1000);
    const std::uint64_t t0 = t;
    const auto out = run(512, 2000);
    const float f = 128.0f / 256.0f;
    EXPECT_NEAR(out[127], f * v(t0 + 127 - 2000) + (1.0f - f) * v(t0 + 127 - 1000), 0.01);
    EXPECT_EQ(out[256], v(t0 + 256 - 2000));
}

// The second change comes 100 frames into the first crossfade, before its half: the fade
// goes on from the first delay (0), not from the intermediate one (1000).
TEST_F(DelayLineFixture, SecondChangeWithinHalfACrossfadeStartsFromTheFirstDelay) {
    run(4000, 0);
    run(100, 1000);
    const std::uint64_t t0 = t;
    const auto out = run(256, 2000);
    const float f = 128.0f / 256.0f;
    // Here t0 = 4100, so the result is halfway between 2228 and 4228, which is 3228. A fade
    // starting from the 1000-frame tap would give 2728.
    EXPECT_NEAR(out[127], f * v(t0 + 127 - 2000) + (1.0f - f) * v(t0 + 127), 0.01);
}

TEST_F(DelayLineFixture, DelaysAboveTheRingActAs16383) {
    // Fills the ring and lets the fades finish, so the next call, at the same delay, puts out
    // plain delayed samples.
    run(20000, 20000);
    const std::uint64_t t0 = t;
    const auto out = run(16, 20000);
    EXPECT_EQ(out[0], v(t0 - 16383));
}

TEST_F(DelayLineFixture, LineMadeInTheFirstBlockOfPlaybackSkipsItsRampIn) {
    pool->setJustStarted(true);
    pool->advanceBlock();
    DelayLine* line = pool->claim(9);
    std::vector<float> l(2000, 1.0f), r(2000, 1.0f);
    line->process(l.data(), r.data(), 2000, 1000);
    // Frame 1000 is the first to read delayed input. It must have full level already, where an
    // ordinary new line would be at the start of its fade-in.
    EXPECT_EQ(l[1000], 1.0f) << "the delayed signal is heard as soon as it arrives";
}

TEST(DelayLinePool, LineUnusedForAWholeBlockGoesToAnotherKeyAndTheOldKeyStartsFresh) {
    auto pool = std::make_unique<DelayLinePool>();
    pool->advanceBlock();
    DelayLine* a = pool->claim(1);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    a->process(l.data(), r.data(), 64, 10);
    pool->advanceBlock();
    EXPECT_EQ(pool->claim(1), a) << "used in the previous block: still its key's";
    pool->advanceBlock();
    // The line was last claimed in block 2. Block 3 passes without a claim, so in block 4 it is
    // free for key 2.
    pool->advanceBlock();
    DelayLine* b = pool->claim(2);
    EXPECT_EQ(b, a) << "free after a whole block without use";
    DelayLine* again = pool->claim(1);
    EXPECT_NE(again, a);
    // The old line had been run at a delay of 10; key 1 now gets a different one that starts from
    // zero.
    EXPECT_EQ(again->currentDelay(), 0u);
}

TEST(DelayLinePool, FullPoolLeavesFurtherPathsUndelayed) {
    auto pool = std::make_unique<DelayLinePool>();
    pool->advanceBlock();
    for (std::uint64_t key = 1; key <= DelayLinePool::kLines; ++key) ASSERT_NE(pool->claim(key), nullptr);
    EXPECT_EQ(pool->claim(DelayLinePool::kLines + 1), nullptr);
    EXPECT_NE(pool->claim(5), nullptr) << "a key in use finds its own line";
}

TEST(DelayLinePool, WaitingLineAtZeroDelayLivesUntilItHasCrossfadedDown) {
    auto pool = std::make_unique<DelayLinePool>();
    const std::uint64_t key = DelayLinePool::inputDelayKey(4);
    std::vector<float> l(512, 1.0f), r(512, 1.0f);
    pool->advanceBlock();
    EXPECT_EQ(pool->waitingLineFor(key, 0), nullptr) << "no delay, no line";
    DelayLine* line = pool->waitingLineFor(key, 300);
    ASSERT_NE(line, nullptr);
    line->process(l.data(), r.data(), 512, 300);
    pool->advanceBlock();
    DelayLine* down = pool->waitingLineFor(key, 0);
    ASSERT_EQ(down, line) << "still delaying: kept to crossfade down";
    // 512 frames are more than the 256-frame crossfade, so the line has reached zero delay when
    // the next block asks.
    down->process(l.data(), r.data(), 512, 0);
    pool->advanceBlock();
    EXPECT_EQ(pool->waitingLineFor(key, 0), nullptr);
    pool->advanceBlock();
    EXPECT_NE(pool->claim(77), nullptr);
}

} // namespace

TEST(DelayLinePool, LinesLeftUnusedReturnToThePoolAndServeNewKeys) {
    auto pool = std::make_unique<DelayLinePool>();
    pool->advanceBlock();
    for (std::uint64_t key = 1; key <= DelayLinePool::kLines; ++key) ASSERT_NE(pool->claim(key), nullptr);
    EXPECT_EQ(pool->freeLines(), 0u);
    // Two blocks are needed: in the first, the other lines still count as used in the previous
    // block; in the second, they have been idle for a whole one. Key 1 is claimed in both and
    // keeps its line.
    for (int block = 0; block < 2; ++block) {
        pool->advanceBlock();
        ASSERT_NE(pool->claim(1), nullptr);
    }
    EXPECT_EQ(pool->freeLines(), DelayLinePool::kLines - 1);
    for (std::uint64_t key = 1000; key < 1000 + DelayLinePool::kLines - 1; ++key) {
        DelayLine* line = pool->claim(key);
        ASSERT_NE(line, nullptr) << key;
        // If the repeated claim took a second line, the pool would run out before the loop ended.
        EXPECT_EQ(pool->claim(key), line) << "a claimed key finds its line again";
    }
    EXPECT_EQ(pool->claim(5000), nullptr);
    // Clearing frees every line at once, even those claimed in the current block.
    pool->clear();
    EXPECT_EQ(pool->freeLines(), DelayLinePool::kLines);
}
