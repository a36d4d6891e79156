#include "core/audio/Metronome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/audio/ClickGrid.h"
#include "core/transport/TransportRuntime.h"

using quorl::audio::ClickGrid;
using quorl::audio::Metronome;
using quorl::transport::DeviceTiming;
using quorl::transport::TransportRuntime;

namespace {

std::unique_ptr<ClickGrid> grid(std::vector<ClickGrid::Segment> segments, std::uint32_t beatsPerBar = 4,
                                std::uint32_t beatUnit = 4) {
    auto g = std::make_unique<ClickGrid>();
    g->segments = std::move(segments);
    g->beatsPerBar = beatsPerBar;
    g->beatUnit = beatUnit;
    return g;
}

std::unique_ptr<ClickGrid> steady(double framesPerBeat, std::uint32_t beatsPerBar = 4) {
    return grid({{0.0, 0.0, framesPerBeat}}, beatsPerBar);
}

struct Heard {
    std::uint64_t frame;
    bool accent;
    bool operator==(const Heard&) const = default;
    friend void PrintTo(const Heard& h, std::ostream* os) { *os << h.frame << (h.accent ? " accent" : ""); }
};

// The metronome and a transport driven block by block, the way the render callback does.
class Click : public ::testing::Test {
protected:
    // The grid of the render plan that the next blocks play; every grid given stays alive, as
    // a plan keeps the grid that its blocks may still read.
    void publishGrid(std::unique_ptr<ClickGrid> grid) { grids.push_back(std::move(grid)); }
    void beginBlock() { metronome->beginBlock(*transport, grids.empty() ? nullptr : grids.back().get()); }

    // Plays [0, end) in blocks of `frames`; returns the beat clicks scheduled before `end`.
    std::vector<Heard> play(std::uint64_t end, std::uint32_t frames) {
        std::vector<Heard> heard;
        for (std::uint64_t start = 0; start < end; start += frames) {
            beginBlock();
            metronome->schedule(start, frames, 0);
            for (std::uint32_t i = 0; i < metronome->clickCount(); ++i) {
                const std::uint64_t frame = start + metronome->click(i).offset;
                if (frame < end) heard.push_back({frame, metronome->click(i).accent != 0});
            }
        }
        return heard;
    }

    std::unique_ptr<Metronome> metronome = std::make_unique<Metronome>();
    std::unique_ptr<TransportRuntime> transport = std::make_unique<TransportRuntime>();
    std::vector<std::unique_ptr<ClickGrid>> grids;
};

class BeatClicks : public Click, public ::testing::WithParamInterface<std::uint32_t> {};

} // namespace

TEST_P(BeatClicks, SoundOncePerBeatWithTheBarAccentedAtAnyBlockSize) {
    metronome->setEnabled(true);
    publishGrid(steady(24000.0));  // 120 BPM in 4/4 at 48000
    EXPECT_EQ(play(100000, GetParam()),
              (std::vector<Heard>{{0, true}, {24000, false}, {48000, false}, {72000, false}, {96000, true}}));
}

// 1000 puts every beat exactly on a block boundary; 1 makes every frame a boundary.
INSTANTIATE_TEST_SUITE_P(BlockSizes, BeatClicks, ::testing::Values(1u, 37u, 512u, 1000u, 4096u));

// A beat whose exact frame lies less than half a frame before a block boundary rounds onto
// that boundary: it belongs to the block that starts there and must not fall between the two.
struct BoundaryCase {
    double framesPerBeat;
    std::uint32_t blockFrames;
    friend void PrintTo(const BoundaryCase& c, std::ostream* os) {
        *os << c.framesPerBeat << " frames per beat in blocks of " << c.blockFrames;
    }
};

class BeatsNearABoundary : public Click, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(BeatsNearABoundary, EachSoundOnceAtItsRoundedFrame) {
    const BoundaryCase c = GetParam();
    metronome->setEnabled(true);
    publishGrid(steady(c.framesPerBeat));
    std::vector<Heard> expected;
    for (int beat = 0; beat < 12; ++beat) {
        expected.push_back({static_cast<std::uint64_t>(std::llround(beat * c.framesPerBeat)), beat % 4 == 0});
    }
    EXPECT_EQ(play(expected.back().frame + 1, c.blockFrames), expected);
}

// 1023.7 puts beat 1 at 1023.7, which rounds onto the boundary at 1024; 22153.846 (130 BPM)
// puts beat 3 at 66461.54, which rounds onto 66462 = 2 × 33231.
INSTANTIATE_TEST_SUITE_P(Cases, BeatsNearABoundary,
                         ::testing::Values(BoundaryCase{1023.7, 1024}, BoundaryCase{1023.7, 512},
                                           BoundaryCase{22153.846153846152, 33231}));

TEST_F(Click, CountInBeatJustBeforeABlockBoundarySoundsOnce) {
    // Beat 1 of the count-in lies at 1023.7, which rounds onto the boundary at 1024.
    publishGrid(steady(1023.7));
    std::vector<Heard> heard;
    for (std::uint64_t elapsed = 0; elapsed < 4096; elapsed += 1024) {
        beginBlock();
        metronome->scheduleCountIn(elapsed, 1024, 0);
        for (std::uint32_t i = 0; i < metronome->clickCount(); ++i) {
            heard.push_back({elapsed + metronome->click(i).offset, metronome->click(i).accent != 0});
        }
    }
    EXPECT_EQ(heard, (std::vector<Heard>{{0, true}, {1024, false}, {2047, false}, {3071, false}, {4095, true}}));
}

TEST_F(Click, BeatsFollowEachTempoSegment) {
    metronome->setEnabled(true);
    // 120 BPM for one bar, then 240 BPM from beat 4 at frame 96000.
    publishGrid(grid({{0.0, 0.0, 24000.0}, {96000.0, 4.0, 12000.0}}));
    EXPECT_EQ(play(150000, 512),
              (std::vector<Heard>{{0, true},
                                  {24000, false},
                                  {48000, false},
                                  {72000, false},
                                  {96000, true},
                                  {108000, false},
                                  {120000, false},
                                  {132000, false},
                                  {144000, true}}));
}

TEST_F(Click, AccentFollowsTheBarLengthAndNoBarMeansOnlyTheFirstBeat) {
    metronome->setEnabled(true);
    publishGrid(steady(1000.0, 3));
    std::vector<bool> accents;
    for (const Heard& h : play(7000, 512)) accents.push_back(h.accent);
    EXPECT_EQ(accents, (std::vector<bool>{true, false, false, true, false, false, true}));

    publishGrid(steady(1000.0, 0));
    accents.clear();
    for (const Heard& h : play(3000, 512)) accents.push_back(h.accent);
    EXPECT_EQ(accents, (std::vector<bool>{true, false, false}));
}

TEST_F(Click, NothingIsScheduledWhileOffOrWithoutAGrid) {
    metronome->setEnabled(true);
    EXPECT_TRUE(play(50000, 512).empty());
    publishGrid(steady(24000.0));
    metronome->setEnabled(false);
    EXPECT_TRUE(play(50000, 512).empty());
}

TEST_F(Click, CountInClicksOneBarWithTheMetronomeOffAndThenPlaybackStarts) {
    publishGrid(steady(24000.0));
    ASSERT_TRUE(transport->tryPlayWithCountIn(96000));
    std::vector<Heard> countIn;
    std::vector<Heard> beats;
    std::uint64_t elapsed = 0;
    bool started = false;
    for (int block = 0; block < 200; ++block) {
        beginBlock();
        const auto state = transport->beginBlock(DeviceTiming{48000.0, 512, 0, 0.0});
        if (state.countInFrames > 0) {
            metronome->scheduleCountIn(state.countInElapsed, state.countInFrames, state.position);
            for (std::uint32_t i = 0; i < metronome->clickCount(); ++i) {
                countIn.push_back({elapsed + metronome->click(i).offset, metronome->click(i).accent != 0});
            }
            elapsed += state.countInFrames;
        }
        if (state.timelineFrames > 0 && !started) {
            started = true;
            // 96000 = 187.5 blocks: block 187 counts in for 256 frames, then plays 256.
            EXPECT_EQ(block, 187);
            EXPECT_EQ(state.countInFrames, 256u);
            EXPECT_EQ(state.timelineFrames, 256u);
        }
        const std::uint32_t before = metronome->clickCount();
        metronome->schedule(state.position, state.timelineFrames, state.countInFrames);
        if (metronome->clickCount() != before) beats.push_back({state.position, false});
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(countIn, (std::vector<Heard>{{0, true}, {24000, false}, {48000, false}, {72000, false}}));
    EXPECT_TRUE(beats.empty());  // beat clicks need the metronome on
}

TEST_F(Click, ClickRingsOnAcrossBlocksForItsFullLength) {
    publishGrid(steady(24000.0));
    metronome->setEnabled(true);
    beginBlock();
    metronome->schedule(24000 - 412, 512, 0);  // the beat lands 100 frames before the block end
    ASSERT_EQ(metronome->clickCount(), 1u);
    ASSERT_EQ(metronome->click(0).offset, 412u);
    std::vector<float> left(512), right(512);
    metronome->render(left.data(), right.data(), 512, 48000.0);
    EXPECT_EQ(left[411], 0.0f);
    EXPECT_NE(left[413], 0.0f);
    // 2880 frames in all: 100 here, then 2780 more, so the last one is frame 219 of the
    // sixth following block (2780 = 5 * 512 + 220).
    for (int block = 1; block <= 6; ++block) {
        beginBlock();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        metronome->render(left.data(), right.data(), 512, 48000.0);
        if (block < 6) {
            EXPECT_NE(left[511], 0.0f) << "block " << block;
        }
    }
    EXPECT_NE(left[219], 0.0f);
    EXPECT_EQ(left[220], 0.0f);
    EXPECT_EQ(right[220], 0.0f);
}

TEST_F(Click, AccentIsHigherAndLouderThanAPlainBeat) {
    publishGrid(steady(24000.0));
    metronome->setEnabled(true);
    metronome->setLevel(1.0f);
    auto peakOf = [&](std::uint64_t start) {
        beginBlock();
        metronome->schedule(start, 512, 0);
        std::vector<float> l(512, 0.0f), r(512, 0.0f);
        metronome->render(l.data(), r.data(), 512, 48000.0);
        float peak = 0.0f;
        for (float s : l) peak = std::max(peak, std::fabs(s));
        return peak;
    };
    const float accent = peakOf(0);
    for (int i = 0; i < 10; ++i) peakOf(1000 + 512 * i);  // let the voice die away
    const float plain = peakOf(24000);
    EXPECT_NEAR(accent, 1.0f, 0.05f);
    EXPECT_NEAR(plain, 0.62f, 0.05f);
}

TEST_F(Click, LevelZeroIsSilentButStillSchedules) {
    publishGrid(steady(24000.0));
    metronome->setEnabled(true);
    metronome->setLevel(0.0f);
    beginBlock();
    metronome->schedule(0, 512, 0);
    EXPECT_EQ(metronome->clickCount(), 1u);
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    metronome->render(left.data(), right.data(), 512, 48000.0);
    for (float s : left) ASSERT_EQ(s, 0.0f);
}

TEST_F(Click, TempoChangeKeepsAPlayingPositionOnItsMusicalPosition) {
    publishGrid(steady(24000.0));
    ASSERT_TRUE(transport->trySeek(192000));  // 8 quarter notes at 120 BPM
    ASSERT_TRUE(transport->tryPlay());
    beginBlock();  // the first grid has nothing to re-map from
    transport->beginBlock(DeviceTiming{48000.0, 0, 0, 0.0});
    EXPECT_EQ(transport->position(), 192000u);
    const auto discontinuities = transport->discontinuities();

    publishGrid(steady(12000.0));  // double tempo
    beginBlock();
    EXPECT_EQ(transport->position(), 96000u);
    EXPECT_EQ(transport->discontinuities(), discontinuities + 1);
}

TEST_F(Click, TempoChangeKeepsALoopAtLeastTheMinimumLength) {
    publishGrid(steady(24000.0));
    ASSERT_TRUE(transport->trySetLoop(24000, 48000));
    beginBlock();
    transport->beginBlock(DeviceTiming{48000.0, 0, 0, 0.0});
    publishGrid(steady(6000.0));  // four times faster: the loop would be 6000 frames
    beginBlock();
    EXPECT_EQ(transport->loopStart(), 6000u);
    EXPECT_EQ(transport->loopEnd(), 6000u + 8192u);
    EXPECT_EQ(transport->position(), 0u);  // stopped: the position stays
}

TEST(ClickGridConversion, QuarterNotesFollowTheBeatUnitAndTheSegments) {
    ClickGrid sixEight;
    sixEight.segments = {{0.0, 0.0, 12000.0}};
    sixEight.beatsPerBar = 6;
    sixEight.beatUnit = 8;
    EXPECT_DOUBLE_EQ(quarterAt(sixEight, 24000.0), 1.0);  // two eighths
    EXPECT_DOUBLE_EQ(sampleAtQuarter(sixEight, 1.0), 24000.0);

    ClickGrid changing;
    changing.segments = {{0.0, 0.0, 24000.0}, {96000.0, 4.0, 12000.0}};
    EXPECT_DOUBLE_EQ(quarterAt(changing, 120000.0), 6.0);
    EXPECT_DOUBLE_EQ(sampleAtQuarter(changing, 6.0), 120000.0);
    EXPECT_DOUBLE_EQ(sampleAtQuarter(changing, 2.0), 48000.0);
    EXPECT_DOUBLE_EQ(quarterAt(changing, -24000.0), -1.0);  // before the first segment: its rate

    ClickGrid unitOne;
    unitOne.segments = {{0.0, 0.0, 1000.0}};
    unitOne.beatUnit = 1;  // below 2 counts as a quarter per beat
    EXPECT_DOUBLE_EQ(quarterAt(unitOne, 3000.0), 12.0);
}
