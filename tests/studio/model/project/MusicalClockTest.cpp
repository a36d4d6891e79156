/*
 * Checks the conversion between ticks, audio frames, bars and texts, and the grid and snapping
 * built on it. A clock turns its tempo changes into segments, each with a start tick, a start
 * frame and a constant number of frames per tick, and conversions read those segments. The numbers
 * here assume 960 ticks per quarter note and 48000 frames per second. The engine has a tempo map
 * of its own, and the two must agree exactly, or what is shown would drift from what is played.
 */
#include "studio/model/values/MusicalClock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <random>

#include "core/domain/TempoMap.h"
#include "studio/model/values/Grid.h"

namespace quorl::studio {
namespace {

MusicalClock clockWith(std::vector<TempoChange> changes, double tempo = 120.0, int numerator = 4,
                       int denominator = 4) {
    return MusicalClock(tempo, numerator, denominator, std::move(changes));
}

// Carries over the tempo and its changes but not the meter, which the segments do not depend on.
// Ticks become unsigned, so every change must lie at tick 0 or later; a negative tick would wrap
// to a huge one.
domain::MusicalClock engineClock(const MusicalClock& clock) {
    domain::MusicalClock out;
    out.tempo = clock.tempo();
    for (const TempoChange& c : clock.tempoChanges())
        out.tempoChanges.push_back({static_cast<std::uint64_t>(c.tick), c.tempo, c.ramp});
    return out;
}

TEST(MusicalClock, StandardClockHasOneSegmentAndBarOf96000Frames) {
    const MusicalClock& clock = MusicalClock::standard();
    ASSERT_EQ(clock.segments().size(), 1u);
    // At 120 BPM a quarter note lasts 24000 frames, and 24000 / 960 ticks = 25 frames per tick. A
    // 4/4 bar is 3840 ticks, so 96000 frames.
    EXPECT_DOUBLE_EQ(clock.segments()[0].samplesPerTick, 25.0);
    EXPECT_DOUBLE_EQ(clock.samplesPerBar(), 96000.0);
    EXPECT_EQ(clock, MusicalClock());
}

TEST(MusicalClock, JumpAndRampBuildTheDocumentedSegments) {
    const MusicalClock jump = clockWith({{1920, 60.0, false}});
    ASSERT_EQ(jump.segments().size(), 2u);
    // The first 1920 ticks take 1920 * 25 = 48000 frames, and 60 BPM doubles the frames per tick
    // to 50.
    EXPECT_EQ(jump.segments()[1], (MusicalClock::Segment{1920, 48000.0, 50.0}));
    // Frame 48025 is tick 1920.5, rounded away from zero.
    EXPECT_EQ(jump.ticksForSamples(48025), 1921);

    const MusicalClock ramp = clockWith({{3840, 60.0, true}});
    ASSERT_EQ(ramp.segments().size(), 65u); // 64 steps of 60 ticks, then the held tempo
    // A step runs at the tempo of its middle: the first of 64 steps from 120 down to 60 BPM has
    // 120 - 60 * 0.5 / 64 = 119.53125. The constant 2880000 is 48000 frames times 60 seconds.
    EXPECT_DOUBLE_EQ(ramp.segments()[0].samplesPerTick, 2880000.0 / (119.53125 * 960.0));
    EXPECT_EQ(ramp.segments()[1].tick, 60);
    EXPECT_EQ(ramp.segments().back().tick, 3840);
    EXPECT_DOUBLE_EQ(ramp.segments().back().samplesPerTick, 50.0);
    // A first ramp replaces the opening rate, so the bar length follows its first step.
    EXPECT_DOUBLE_EQ(ramp.samplesPerBar(), 3840.0 * ramp.segments()[0].samplesPerTick);
    // The tempo inside the ramp is exact, not the step's.
    EXPECT_DOUBLE_EQ(ramp.tempoAtTick(1920), 90.0);
    EXPECT_DOUBLE_EQ(ramp.tempoAtTick(5000), 60.0);
}

TEST(MusicalClock, RampStepCountFollowsSpan) {
    // A span of 1 to 60 ticks is one step at the mean tempo.
    const MusicalClock short1 = clockWith({{1000, 120.0, false}, {1040, 60.0, true}});
    ASSERT_EQ(short1.segments().size(), 3u);
    EXPECT_DOUBLE_EQ(short1.segments()[1].samplesPerTick, 2880000.0 / (90.0 * 960.0));

    // 300,000 ticks exceed 4096 * 60, so the steps are 73 or 74 ticks long.
    const MusicalClock longRamp = clockWith({{300000, 200.0, true}});
    // 4096 steps and the held tempo after them. 300000 / 4096 is about 73.24, so whole-tick
    // boundaries must alternate between two step lengths.
    ASSERT_EQ(longRamp.segments().size(), 4097u);
    for (std::size_t i = 1; i < longRamp.segments().size(); ++i) {
        const auto step = longRamp.segments()[i].tick - longRamp.segments()[i - 1].tick;
        EXPECT_TRUE(step == 73 || step == 74) << step;
    }
}

TEST(MusicalClock, ChangesAtOrBeforeTickZeroAreSkippedAndNegativePositionsExtrapolate) {
    const MusicalClock clock = clockWith({{0, 60.0, false}, {-5, 90.0, true}});
    EXPECT_EQ(clock.segments().size(), 1u);
    // With both changes skipped the clock stays at 120 BPM, and -2500 / 25 = -100 ticks.
    // Conversions carry on below zero, but a bar position stops at the first beat of bar 1.
    EXPECT_EQ(clock.ticksForSamples(-2500), -100);
    EXPECT_EQ(clock.samplesForTicks(-100), -2500);
    EXPECT_EQ(clock.positionOfTicks(-50), (MusicalClock::Position{1, 1, 1, 0}));
}

// Random tempo maps of jumps and ramps (some long enough for the 4096-step limit): the
// clock must place every segment where the engine's map does and convert alike.
TEST(MusicalClock, AgreesWithTheEngineTempoMapOnRandomMaps) {
    // A fixed seed repeats the same maps in each run with one standard library. Another library
    // may draw different numbers, since the distributions are not specified exactly.
    const unsigned seed = 20261217;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<std::int64_t> gap(1, 400000);
    std::uniform_real_distribution<double> tempo(20.0, 400.0);
    std::bernoulli_distribution ramp(0.5);
    for (int round = 0; round < 200; ++round) {
        std::vector<TempoChange> changes;
        std::int64_t tick = 0;
        const int n = count(random);
        for (int i = 0; i < n; ++i) {
            // The added 1 keeps the ticks strictly rising. Every third gap may reach 400000 ticks
            // and the others 3000; a ramp longer than 4096 * 60 = 245760 ticks runs into the step
            // limit.
            tick += gap(random) % (i % 3 == 0 ? 400000 : 3000) + 1;
            changes.push_back({tick, tempo(random), ramp(random)});
        }
        const MusicalClock clock = clockWith(changes, tempo(random));
        const domain::TempoMap map(engineClock(clock), 48000.0);
        // Stops the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(clock.segments().size(), map.segments().size()) << "seed " << seed << " round " << round;
        for (std::size_t i = 0; i < map.segments().size(); ++i) {
            EXPECT_EQ(clock.segments()[i].tick, static_cast<std::int64_t>(map.segments()[i].tick));
            // Compared without tolerance: both sides must do the same floating-point arithmetic in
            // the same order, so reordering a formula in just one of them can fail here.
            EXPECT_EQ(clock.segments()[i].sample, map.segments()[i].sample);
            EXPECT_EQ(clock.segments()[i].samplesPerTick, map.segments()[i].samplesPerTick);
        }
        // Probes run past the last change, so the held tempo is covered too, and with no changes
        // at all there is still a range to draw from.
        std::uniform_int_distribution<std::int64_t> probe(0, tick + 10000);
        for (int i = 0; i < 50; ++i) {
            const std::int64_t t = probe(random);
            const std::int64_t frames = clock.samplesForTicks(t);
            EXPECT_EQ(static_cast<std::uint64_t>(frames), map.sampleAt(static_cast<std::uint64_t>(t)));
            // Half as many frames again usually lands between two ticks, so this checks the
            // rounding rather than only undoing the conversion above. The frames are not negative,
            // so the unsigned casts keep their value.
            EXPECT_EQ(static_cast<std::uint64_t>(clock.ticksForSamples(frames * 3 / 2)),
                      map.tickAt(static_cast<std::uint64_t>(frames * 3 / 2)));
        }
    }
}

TEST(MusicalClock, EqualityCoversMeterAndChanges) {
    EXPECT_NE(clockWith({}, 120, 3, 4), clockWith({}));
    EXPECT_NE(clockWith({{960, 90, false}}), clockWith({{960, 90, true}}));
    MusicalClock copy = clockWith({{960, 90, false}});
    copy.setTempoChanges({});
    EXPECT_EQ(copy, MusicalClock::standard()); // the segments were rebuilt too
}

// One tick count read in two ways: as a position, which counts from 1, and as a length, which
// counts from 0.
struct LabelCase {
    int numerator;
    int denominator;
    std::int64_t ticks;
    const char* position;
    const char* length;
};

class ClockLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ClockLabels, PositionAndLengthTexts) {
    const LabelCase c = GetParam();
    const MusicalClock clock = clockWith({}, 120, c.numerator, c.denominator);
    EXPECT_EQ(clock.barsBeatsLabel(c.ticks), c.position);
    EXPECT_EQ(clock.lengthLabel(c.ticks), c.length);
}

// In 6/8 a bar is 2880 ticks and a beat 480, so 4800 ticks is one bar and 1920 / 480 = 4 beats. In
// 4/4, 2400 ticks is 2.5 beats, and the half beat is the third sixteenth of beat 3. Negative ticks
// read as zero, and a 0/0 meter acts as 4/4.
INSTANTIATE_TEST_SUITE_P(Meters, ClockLabels,
                         ::testing::Values(LabelCase{4, 4, 4800, "2.2.1", "1 bar 1 beat"},
                                           LabelCase{6, 8, 4800, "2.5.1", "1 bar 4 beats"},
                                           LabelCase{4, 4, 3840, "2.1.1", "1 bar"},
                                           LabelCase{4, 4, 7680, "3.1.1", "2 bars"},
                                           LabelCase{4, 4, 2400, "1.3.3", "2.50 beats"},
                                           LabelCase{4, 4, 1920, "1.3.1", "2 beats"},
                                           LabelCase{4, 4, 960, "1.2.1", "1 beat"},
                                           LabelCase{4, 4, 0, "1.1.1", "0 beats"},
                                           LabelCase{4, 4, -960, "1.1.1", "0 beats"},
                                           LabelCase{0, 0, 3840, "2.1.1", "1 bar"}));

// A German-style global C++ locale and, where installed, a C locale with a decimal comma
// must not reach any number text.
TEST(ClockLabels, TextsIgnoreTheProcessLocale) {
    // Writes 1234.5 as 1.234,5; the string "\3" asks for groups of three digits.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet and deletes it. The global locale belongs to the
    // whole process, so the earlier one is kept and put back at the end, or later tests would run
    // with commas.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Where a German C locale is installed, printf would also write a decimal comma.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const MusicalClock clock;
    // 3132000 / 48000 = 65.25 seconds. Minutes do not carry into hours, so two hours read as 120
    // minutes.
    EXPECT_EQ(MusicalClock::timeLabel(3132000), "1:05.250");
    EXPECT_EQ(MusicalClock::timeLabel(-10), "0:00.000");
    EXPECT_EQ(MusicalClock::timeLabel(48000LL * 3600 * 2), "120:00.000");
    EXPECT_EQ(clock.lengthLabel(2400), "2.50 beats");
    EXPECT_EQ(clock.barsBeatsLabel(3840 * 1234), "1235.1.1");
    EXPECT_EQ(Pitch::cents(0.125), "+13¢");
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
}

TEST(GridDivision, RawValuesReadBackAndStepsFollowTheMeter) {
    // Reading a raw value back must match it exactly, including case, and an unknown text gives no
    // division.
    for (GridDivision d : allGridDivisions) EXPECT_EQ(gridDivisionFromRaw(rawValue(d)), d);
    EXPECT_FALSE(gridDivisionFromRaw("quarter"));
    EXPECT_FALSE(gridDivisionFromRaw("Bar"));
    EXPECT_EQ(title(GridDivision::eighthTriplet), "1/8 T");
    EXPECT_EQ(title(GridDivision::smart), "Smart");

    const MusicalClock sixEight = clockWith({}, 120, 6, 8);
    // Bar and beat follow the meter, while note values do not: a sixteenth is 240 ticks, and its
    // triplet two thirds of that, 160. Off and smart have no step of their own without a zoom.
    EXPECT_EQ(ticks(GridDivision::bar, sixEight), 2880);
    EXPECT_EQ(ticks(GridDivision::beat, sixEight), 480);
    EXPECT_EQ(ticks(GridDivision::sixteenthTriplet, sixEight), 160);
    EXPECT_FALSE(ticks(GridDivision::off, sixEight));
    EXPECT_FALSE(ticks(GridDivision::smart, sixEight));
}

TEST(GridDivision, SmartResolvesByZoom) {
    const MusicalClock clock;
    struct Case { double pixelsPerTick; std::int64_t step; };
    // Smart takes the finest step that is at least 14 pixels wide, so 14 / 240 pixels per tick
    // just allows 240 ticks. It goes no finer than 120 ticks in the first case, and stops at
    // 61440, 16 bars, however far the view is zoomed out.
    for (Case c : {Case{1.0, 120}, Case{14.0 / 240.0, 240}, Case{14.0 / 960.0, 960}, Case{14.0 / 3840.0, 3840},
                   Case{14.0 / 30720.0, 30720}, Case{1e-9, 61440}})
        EXPECT_EQ(resolvedTicks(GridDivision::smart, clock, c.pixelsPerTick, 14.0), c.step) << c.pixelsPerTick;
    EXPECT_EQ(resolvedTicks(GridDivision::beat, clock, 1e-9, 14.0), 960);
    EXPECT_FALSE(resolvedTicks(GridDivision::off, clock, 1.0, 14.0));
}

TEST(Snap, RoundsHalvesAwayAndNeverGoesBelowZero) {
    struct Case { std::int64_t tick; std::optional<std::int64_t> step; std::int64_t snapped; };
    // The halfway point between 960 and 1920 is 1440, which goes up. A step of 0 counts as no
    // step, and the floor at zero applies with or without one: -600 would round to -960.
    for (Case c : {Case{1439, 960, 960}, Case{1440, 960, 1920}, Case{1439, std::nullopt, 1439}, Case{1439, 0, 1439},
                   Case{-300, 960, 0}, Case{-600, 960, 0}, Case{-5, std::nullopt, 0}})
        EXPECT_EQ(Snap::ticks(c.tick, c.step), c.snapped) << c.tick;
}

TEST(Pitch, NamesCentsAndBlackKeys) {
    struct Case { int note; const char* name; bool black; };
    for (Case c : {Case{60, "C4", false}, Case{61, "C♯4", true}, Case{0, "C-1", false}, Case{127, "G9", false},
                   Case{70, "A♯4", true}, Case{-1, "B-1", false}})
        {
            EXPECT_EQ(Pitch::name(c.note), c.name);
            EXPECT_EQ(Pitch::isBlackKey(c.note), c.black) << c.note;
        }
    EXPECT_EQ(Pitch::cents(0.125), "+13¢");
    // The sign is the typographic minus U+2212, not a hyphen. It is chosen after rounding: -0.004
    // semitones is -0.4 cents, which rounds to zero and shows a plus.
    EXPECT_EQ(Pitch::cents(-0.05), "\u22125¢");
    EXPECT_EQ(Pitch::cents(0.0), "+0¢");
    EXPECT_EQ(Pitch::cents(-0.004), "+0¢");
}

} // namespace
} // namespace quorl::studio
