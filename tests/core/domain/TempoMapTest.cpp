/*
 * Checks how TempoMap turns a clock's tempo and tempo changes into segments of constant frames per
 * tick, and how it converts between ticks and frames through them. clockWith builds the clock, and
 * framesPerTick works out the expected rate independently of the map. Some tests look at the
 * segments, others at the conversions: sampleAt and tickAt give whole numbers, samplesAtTicks and
 * ticksAt keep fractions.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "core/domain/TempoMap.h"

using namespace quorl::domain;

namespace {

// At this rate 120 BPM gives exactly 25 frames per tick, so expected values can be worked out by
// hand.
constexpr double kRate = 48000.0;

MusicalClock clockWith(double tempo, std::vector<TempoChange> changes = {}) {
    MusicalClock clock;
    clock.tempo = tempo;
    clock.tempoChanges = std::move(changes);
    return clock;
}

// There are 960 ticks to a beat: 48000 * 60 / (120 * 960) = 25.
double framesPerTick(double bpm) { return kRate * 60.0 / (bpm * 960.0); }

std::vector<std::uint64_t> segmentTicks(const TempoMap& map) {
    std::vector<std::uint64_t> ticks;
    for (const auto& s : map.segments()) ticks.push_back(s.tick);
    return ticks;
}

// Every segment starts where the previous one ends.
void expectContinuous(const TempoMap& map) {
    const auto& segs = map.segments();
    // The checks below read the first element, so an empty list has to end the helper here.
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].tick, 0u);
    EXPECT_EQ(segs[0].sample, 0.0);
    for (std::size_t k = 1; k < segs.size(); ++k) {
        // Ticks are unsigned: if they did not increase, the subtraction in the next check would
        // wrap to a huge length.
        ASSERT_GT(segs[k].tick, segs[k - 1].tick);
        EXPECT_DOUBLE_EQ(segs[k].sample,
                         segs[k - 1].sample + static_cast<double>(segs[k].tick - segs[k - 1].tick) *
                                                  segs[k - 1].samplesPerTick);
    }
}

} // namespace

// Positions before zero extend the first segment backwards at its own rate: -100 frames / 25 = -4
// ticks.
TEST(TempoMap, ConstantTempoConvertsBothWaysWithRounding) {
    const TempoMap map(clockWith(120.0), kRate);
    ASSERT_EQ(map.segments().size(), 1u);
    EXPECT_EQ(map.segments()[0].samplesPerTick, 25.0);
    EXPECT_EQ(map.sampleAt(960), 24000u);
    EXPECT_EQ(map.tickAt(24000), 960u);
    EXPECT_EQ(map.tickAt(12), 0u); // 0.48 ticks
    EXPECT_EQ(map.tickAt(13), 1u); // 0.52 ticks
    EXPECT_DOUBLE_EQ(map.ticksAt(-100.0), -4.0);
    EXPECT_DOUBLE_EQ(map.samplesAtTicks(0.5), 12.5);
    EXPECT_DOUBLE_EQ(map.samplesAtTicks(-2.0), -50.0);
}

TEST(TempoMap, HalvesRoundAwayFromZero) {
    // 120 BPM at 4800 frames per second is 2.5 frames per tick; at 3840, 2 frames per tick.
    EXPECT_EQ(TempoMap(clockWith(120.0), 4800.0).sampleAt(1), 3u);
    EXPECT_EQ(TempoMap(clockWith(120.0), 4800.0).sampleAt(3), 8u);
    EXPECT_EQ(TempoMap(clockWith(120.0), 3840.0).tickAt(1), 1u);
    EXPECT_EQ(TempoMap(clockWith(120.0), 3840.0).tickAt(5), 3u);
}

TEST(TempoMap, SteppedChangeTakesEffectAtItsTick) {
    const TempoMap map(clockWith(120.0, {{960, 60.0, false}}), kRate);
    EXPECT_EQ(segmentTicks(map), (std::vector<std::uint64_t>{0, 960}));
    EXPECT_EQ(map.sampleAt(960), 24000u);
    EXPECT_EQ(map.sampleAt(1920), 72000u); // 24000 + 960 * 50
    EXPECT_EQ(map.tickAt(72000), 1920u);
    EXPECT_EQ(map.tickAt(24000), 960u);
    // 24000 frames past the change at 50 frames per tick are 480 ticks, added to 960.
    EXPECT_DOUBLE_EQ(map.ticksAt(48000.0), 1440.0);
    EXPECT_DOUBLE_EQ(map.samplesAtTicks(960.5), 24025.0);
}

// Going from 120 to 240 BPM over 960 ticks makes 16 steps, each 7.5 BPM apart and played at the
// tempo of its middle, so the first is 120 + 3.75. The 17th segment holds the target tempo from
// tick 960 on.
TEST(TempoMap, RampGlidesInSixtyTickStepsAtMidStepTempos) {
    const TempoMap map(clockWith(120.0, {{960, 240.0, true}}), kRate);
    std::vector<std::uint64_t> ticks;
    for (std::uint64_t i = 0; i <= 16; ++i) ticks.push_back(i * 60);
    EXPECT_EQ(segmentTicks(map), ticks);
    // The first step replaces the 120 BPM segment at tick 0: 123.75, 131.25, ... 236.25.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(map.segments()[i].samplesPerTick, framesPerTick(123.75 + 7.5 * static_cast<double>(i))) << i;
    }
    EXPECT_DOUBLE_EQ(map.segments()[16].samplesPerTick, framesPerTick(240.0));
    expectContinuous(map);
}

struct RampCase {
    const char* name;
    MusicalClock clock;
    std::vector<std::uint64_t> ticks; // expected segment starts, or empty to skip
    std::size_t segmentCount;
    std::vector<double> firstTempos;  // expected tempos of the first segments
};
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class TempoRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(TempoRamp, SplitsIntoTheExpectedSteps) {
    const RampCase& c = GetParam();
    const TempoMap map(c.clock, kRate);
    EXPECT_EQ(map.segments().size(), c.segmentCount);
    if (!c.ticks.empty()) {
        EXPECT_EQ(segmentTicks(map), c.ticks);
    }
    for (std::size_t i = 0; i < c.firstTempos.size(); ++i) {
        EXPECT_DOUBLE_EQ(map.segments()[i].samplesPerTick, framesPerTick(c.firstTempos[i])) << i;
    }
    expectContinuous(map);
}

// 61 ticks are one too many for a single step, and 61 / 2 is cut to 30 for the boundary. The step
// tempos go by step number, a quarter and three quarters of the way, not by the uneven lengths.
// RampAfterAStep counts one segment at 120 BPM, 16 steps from 60 to 120 and the final one, 18 in
// all.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TempoRamp,
    ::testing::Values(
        RampCase{"SixtyOneTicksMakeTwoSteps", clockWith(100.0, {{61, 200.0, true}}), {0, 30, 61}, 3, {125.0, 175.0, 200.0}},
        RampCase{"OneTickIsOneStepAtTheMean", clockWith(100.0, {{1, 200.0, true}}), {0, 1}, 2, {150.0, 200.0}},
        // The ramp starts at the previous change and replaces its tempo there.
        RampCase{"RampAfterAStep",
                 clockWith(120.0, {{960, 60.0, false}, {1920, 120.0, true}}),
                 {},
                 18,
                 {120.0, 61.875, 65.625}},
        // Unchecked clocks: a ramp whose tick does not pass the previous one steps.
        RampCase{"RampAtPreviousTickSteps", clockWith(120.0, {{0, 60.0, true}}), {0}, 1, {60.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Steps of 60 ticks would make 8192 of them here; the map is expected to use 4096 steps of double
// length, plus the closing segment.
TEST(TempoMap, LongRampStepsAreOneHundredTwentyTicks) {
    const TempoMap map(clockWith(100.0, {{8192 * 60, 200.0, true}}), kRate);
    const auto& segs = map.segments();
    ASSERT_EQ(segs.size(), 4097u);
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(segs[i].tick, i * 120) << i;
    EXPECT_EQ(segs[4096].tick, 8192u * 60u);
}

// Frames per tick stay above one at every legal tempo, so a tick survives the trip
// through frames, also around every step boundary of a ramp.
TEST(TempoMap, TicksSurviveTheRoundTripThroughFrames) {
    // The highest tempo here, 400 BPM, still has 7.5 frames per tick, so rounding to a whole frame
    // shifts a position by at most 1/15 of a tick and tickAt finds the same tick again.
    const TempoMap map(clockWith(20.0, {{1000, 400.0, true}, {2000, 37.0, false}, {2500, 400.0, true}}), kRate);
    for (std::uint64_t tick = 0; tick < 4000; ++tick) {
        ASSERT_EQ(map.tickAt(map.sampleAt(tick)), tick) << tick;
        ASSERT_NEAR(map.ticksAt(map.samplesAtTicks(static_cast<double>(tick) + 0.25)), static_cast<double>(tick) + 0.25,
                    1e-6);
    }
}

TEST(TempoMap, FarPositionsSaturateInsteadOfWrapping) {
    const TempoMap map(clockWith(120.0), kRate);
    // At 25 frames per tick the true result does not fit in 64 bits, so the largest value stands
    // in for it.
    EXPECT_EQ(map.sampleAt(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}
