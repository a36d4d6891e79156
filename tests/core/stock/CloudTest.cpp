#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/stock/Cloud.h"
#include "tests/core/stock/EffectHarness.h"
#include "tests/core/stock/TapeCloudFixture.h"

namespace quorl::stock::cloudtest {
namespace {

using namespace test;
using namespace test::tapecloud;

constexpr double kN = Cloud::kMemoryFrames;

std::unique_ptr<Device> makeCloud() { return makeEffect("stock:effect:cloud"); }

Cloud& asCloud(Device& device) {
    auto* cloud = dynamic_cast<Cloud*>(&device);
    EXPECT_NE(cloud, nullptr);
    return *cloud;
}

std::size_t activeGrains(const Cloud& cloud) {
    return static_cast<std::size_t>(std::count_if(cloud.grains().begin(), cloud.grains().end(),
                                                  [](const Cloud::Grain& g) { return g.active == 1; }));
}

// Semitones of a grain's rate.
double shiftOf(const Cloud::Grain& grain) { return 12.0 * std::log2(std::abs(grain.step)); }

struct Settings {
    double pitch = 0, pitchspread = 0, intervals = 0, size = 120, reverse = 0, position = 120, spray = 150;
};

void apply(Device& device, const Settings& s) {
    set(device, "pitch", s.pitch);
    set(device, "pitchspread", s.pitchspread);
    set(device, "intervals", s.intervals);
    set(device, "size", s.size);
    set(device, "reverse", s.reverse);
    set(device, "position", s.position);
    set(device, "spray", s.spray);
}

// Fills the pool by spawning directly, `rounds` times over (a reset empties it between rounds
// and keeps the random sequence going), and hands each new grain to `check` with the write
// position it started from.
template <class Check>
void spawnRounds(Cloud& cloud, int rounds, Check check) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < Cloud::kGrains; ++k) {
            cloud.spawn();
            check(cloud.grains()[k], static_cast<double>(cloud.writePosition()));
        }
        cloud.reset();
    }
}

TEST(Cloud, IsALatencyFreeEffectWithAFourSecondTailAndItsPresets) {
    auto device = makeCloud();
    EXPECT_EQ(device->latencyFrames(), 0u);
    EXPECT_EQ(device->restFrames(), 204000u);
    EXPECT_EQ(device->parameter("spread")->name, "Stereo");
    expectPresetsFit(*device, 8);
}

TEST(Cloud, TheLargestGeneratorStateDrawsExactlyOne) {
    // Why the interval lookup clamps: floor(5 x 1.0) would be one past the table.
    EXPECT_EQ(Cloud::uniformOf(0xffffffffu), 1.0f);
    EXPECT_EQ(Cloud::uniformOf(0x80000000u), 0.5f);
    EXPECT_GE(Cloud::uniformOf(1u), 0.0f);
    EXPECT_LT(Cloud::uniformOf(0xfffff000u), 1.0f);
}

struct ReachCase {
    const char* name;
    Settings settings;
    bool frozen;
    double earliestStart;  // the least distance behind the write head a grain may start at
    bool fullLength;       // no grain is shortened
};

std::ostream& operator<<(std::ostream& out, const ReachCase& c) { return out << c.name; }

class CloudReach : public ::testing::TestWithParam<ReachCase> {};

// Over its whole flight a grain stays at least 4 frames behind the write head (the four-point
// read looks two ahead) and no further back than the memory less 16 frames (beyond, the
// recording has overwritten it): it never crosses the write head, from either side. Frozen,
// the head stands still, and the seam it leaves between the newest and the oldest frame is
// kept clear the same way. At high pitches and long sizes only a shortened grain can do both.
TEST_P(CloudReach, GrainsNeverCrossTheWriteHead) {
    const auto& [name, settings, frozen, earliestStart, fullLength] = GetParam();
    auto device = makeCloud();
    apply(*device, settings);
    set(*device, "freeze", frozen ? 1 : 0);
    const double head = frozen ? 0.0 : 1.0;  // frames the write head (or the frozen seam) moves a frame
    Cloud& cloud = asCloud(*device);
    const auto expectedLength = static_cast<std::uint32_t>(std::max(settings.size / 1000.0 * 48000.0, 64.0));
    int crossings = 0;
    spawnRounds(cloud, 4, [&](const Cloud::Grain& grain, double write) {
        ASSERT_EQ(grain.active, 1);
        const double start = write - grain.position;
        const double last = static_cast<double>(grain.length - 1);
        const double end = start - (grain.step - head) * last;
        if (std::min(start, end) < 4.0 || std::max(start, end) > kN - 16.0) ++crossings;
        EXPECT_GE(start, earliestStart) << name;
        if (fullLength) EXPECT_EQ(grain.length, expectedLength) << name;
        else EXPECT_LE(grain.length, expectedLength) << name;
    });
    EXPECT_EQ(crossings, 0) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Flights, CloudReach,
    ::testing::Values(
        ReachCase{"two octaves up, 500 ms", {24, 0, 0, 500, 0, 120, 150}, false, 72004, true},
        ReachCase{"two octaves up with fifths, 500 ms", {24, 100, 2, 500, 0, 120, 150}, false, 4, false},
        ReachCase{"an octave up with fifths, far back", {12, 100, 2, 500, 50, 2000, 1000}, false, 4, false},
        ReachCase{"reversed at the head", {0, 0, 0, 500, 100, 0, 0}, false, 4, true},
        ReachCase{"reversed, high and far back", {24, 100, 2, 500, 100, 2000, 1000}, false, 4, false},
        ReachCase{"two octaves down at the head", {-24, 0, 0, 500, 0, 0, 0}, false, 4, true},
        ReachCase{"frozen, an octave up near the seam", {12, 0, 0, 350, 0, 400, 800}, true, 33604, true},
        ReachCase{"frozen, reversed high and far back", {24, 100, 2, 500, 100, 2000, 1000}, true, 4, false},
        ReachCase{"defaults", {}, false, 5760, true}));

// The same as the cloud plays: frame by frame, every grain about to be read lies within
// [4, memory - 16] frames behind the head. A crossing in either direction would land in the
// excluded band, which is wider than a grain's largest step.
TEST(Cloud, HighFifthsOfLongGrainsStayBehindTheWriteHeadWhilePlaying) {
    auto device = makeCloud();
    apply(*device, {24, 100, 2, 500, 0, 120, 150});
    set(*device, "density", 80);
    Cloud& cloud = asCloud(*device);
    const std::vector<float> noise = signal::noise(48000, 0.3);
    int crossings = 0, checked = 0;
    for (std::size_t frame = 0; frame < noise.size(); ++frame) {
        float left = noise[frame], right = -noise[frame];
        device->process({}, &left, &right, 1);
        const double nextWrite = std::fmod(cloud.writePosition() + 1.0, kN);
        for (const Cloud::Grain& grain : cloud.grains()) {
            if (grain.active != 1) continue;
            double behind = std::fmod(nextWrite - grain.position, kN);
            if (behind < 0) behind += kN;
            ++checked;
            if (behind < 4.0 || behind > kN - 16.0) ++crossings;
        }
    }
    EXPECT_GT(checked, 48000);
    EXPECT_EQ(crossings, 0);
}

TEST(Cloud, ReversedGrainsAllPlayBackwardsFromAtLeastFourFramesBack) {
    auto device = makeCloud();
    set(*device, "reverse", 100);
    set(*device, "position", 0);
    set(*device, "spray", 0);
    spawnRounds(asCloud(*device), 1, [](const Cloud::Grain& grain, double write) {
        EXPECT_LT(grain.step, 0.0);
        EXPECT_EQ(write - grain.position, 4.0);
    });
}

struct IntervalCase {
    const char* name;
    double intervals, spread;
    std::vector<double> shifts;  // the only offsets allowed, each to be seen; empty: any within +-12 x spread
};

std::ostream& operator<<(std::ostream& out, const IntervalCase& c) { return out << c.name; }

class CloudIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CloudIntervals, GrainsTakeOnlyTheChosenIntervalsOnTopOfThePitch) {
    const auto& [name, intervals, spread, shifts] = GetParam();
    auto device = makeCloud();
    set(*device, "pitch", 3);
    set(*device, "intervals", intervals);
    set(*device, "pitchspread", spread);
    std::vector<int> seen(shifts.size(), 0);
    double lowest = 1e9, highest = -1e9;
    spawnRounds(asCloud(*device), 4, [&](const Cloud::Grain& grain, double) {
        const double shift = shiftOf(grain) - 3.0;
        lowest = std::min(lowest, shift);
        highest = std::max(highest, shift);
        if (shifts.empty()) return;
        const auto nearest = std::min_element(shifts.begin(), shifts.end(), [&](double a, double b) {
            return std::abs(a - shift) < std::abs(b - shift);
        });
        EXPECT_NEAR(shift, *nearest, 1e-9) << name;
        ++seen[static_cast<std::size_t>(nearest - shifts.begin())];
    });
    for (std::size_t i = 0; i < shifts.size(); ++i) EXPECT_GT(seen[i], 0) << name << " never took " << shifts[i];
    if (shifts.empty()) {
        EXPECT_GE(lowest, -12.0 * spread / 100.0 - 1e-9);
        EXPECT_LE(highest, 12.0 * spread / 100.0 + 1e-9);
        EXPECT_GT(highest - lowest, 12.0 * spread / 100.0);  // spread over the range, not one value
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CloudIntervals,
    ::testing::Values(IntervalCase{"any, no spread", 0, 0, {0}}, IntervalCase{"octaves, no spread", 1, 0, {0}},
                      IntervalCase{"fifths, no spread", 2, 0, {0}}, IntervalCase{"octaves", 1, 100, {-12, 12}},
                      IntervalCase{"fifths", 2, 100, {-12, -5, 7, 12, 19}},
                      IntervalCase{"any, half spread", 0, 50, {}}));

// Single grains at a time (density 1, 500 ms) over a recorded sine, each heard in its flat
// middle and measured by its zero crossings.
TEST(Cloud, FifthsShiftEachHeardGrainByOneOfItsIntervals) {
    auto device = makeCloud();
    set(*device, "intervals", 2);
    set(*device, "pitchspread", 100);
    set(*device, "density", 1);
    set(*device, "size", 500);
    set(*device, "shape", 100);
    set(*device, "spread", 0);
    set(*device, "mix", 100);
    set(*device, "tone", 20000);
    set(*device, "position", 500);
    set(*device, "spray", 0);
    const Cloud& cloud = asCloud(*device);
    constexpr double kHz = 300.0;
    constexpr std::uint32_t kBlock = 64;
    const std::vector<float> sine = signal::sine(48000 * 24, kHz, 0.5);
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<std::vector<float>> heard;  // the flat middle of each grain
    std::uint32_t lastAge = 0;
    for (std::size_t at = 0; at + kBlock <= sine.size(); at += kBlock) {
        std::copy_n(sine.begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
        right = left;
        device->process({}, left.data(), right.data(), kBlock);
        ASSERT_LE(activeGrains(cloud), 1u);
        const auto grain = std::find_if(cloud.grains().begin(), cloud.grains().end(),
                                        [](const Cloud::Grain& g) { return g.active == 1; });
        if (grain == cloud.grains().end() || at < 48000 * 4) continue;  // the memory fills first
        const double from = (static_cast<double>(grain->age) - kBlock) / grain->length;
        const double to = static_cast<double>(grain->age) / grain->length;
        if (grain->age < lastAge || heard.empty()) heard.emplace_back();
        lastAge = grain->age;
        if (from > 0.1 && to < 0.9) heard.back().insert(heard.back().end(), left.begin(), left.end());
    }
    const std::vector<double> allowed{-12, -5, 7, 12, 19};
    std::vector<bool> seen(allowed.size(), false);
    int measured = 0;
    for (const auto& middle : heard) {
        const auto crossings = risingCrossings(middle);
        if (crossings.size() < 40) continue;
        // Whole blocks join seamlessly, so the crossings span one grain.
        const double cents = 1200.0 * std::log2(crossingHz(crossings, 0, crossings.size() - 1) / kHz);
        const auto nearest = std::min_element(allowed.begin(), allowed.end(), [&](double a, double b) {
            return std::abs(100.0 * a - cents) < std::abs(100.0 * b - cents);
        });
        EXPECT_NEAR(cents, 100.0 * *nearest, 5.0);
        seen[static_cast<std::size_t>(nearest - allowed.begin())] = true;
        ++measured;
    }
    EXPECT_GE(measured, 10);
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 3);
}

struct LevelCase {
    double density, size;
    double normalisation;  // 1 / sqrt(max(expected overlap, 1))
};

class CloudLevel : public ::testing::TestWithParam<LevelCase> {};

// Over a constant memory, the cloud is its grains' summed windows times 1.4 times the
// normalisation. With shape 0 each window is a full Hann window, which the test computes on
// its own from each grain's progress.
TEST_P(CloudLevel, TheCloudIsNormalisedByTheExpectedOverlap) {
    const auto [density, size, normalisation] = GetParam();
    auto device = makeCloud();
    set(*device, "density", density);
    set(*device, "size", size);
    set(*device, "shape", 0);
    set(*device, "spread", 0);
    set(*device, "mix", 100);
    set(*device, "tone", 20000);
    const Cloud& cloud = asCloud(*device);
    std::vector<double> ratios;
    for (int frame = 0; frame < 48000 * 4; ++frame) {
        double windows = 0.0;
        for (const Cloud::Grain& g : cloud.grains())
            if (g.active == 1)
                windows += (1.0 - std::cos(2.0 * std::numbers::pi * g.age / g.length)) / 2.0 * g.leftGain;
        float left = 1.0f, right = 1.0f;
        device->process({}, &left, &right, 1);
        if (frame >= 48000 * 2 && windows > 0.5) ratios.push_back(left / windows);
    }
    ASSERT_GT(ratios.size(), 200u);
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], 1.4 * normalisation, 1e-3 * normalisation);
}

INSTANTIATE_TEST_SUITE_P(Overlaps, CloudLevel,
                         ::testing::Values(LevelCase{80, 500, 0.1581139}, LevelCase{1, 10, 1.0},
                                           LevelCase{18, 120, 0.6804138}));

TEST(Cloud, APoolOfNinetySixSkipsFurtherStarts) {
    auto device = makeCloud();
    Cloud& cloud = asCloud(*device);
    for (std::size_t k = 0; k < Cloud::kGrains; ++k) cloud.spawn();
    EXPECT_EQ(activeGrains(cloud), Cloud::kGrains);
    const std::vector<Cloud::Grain> full(cloud.grains().begin(), cloud.grains().end());
    cloud.spawn();
    for (std::size_t k = 0; k < Cloud::kGrains; ++k) {
        EXPECT_EQ(cloud.grains()[k].position, full[k].position);
        EXPECT_EQ(cloud.grains()[k].step, full[k].step);
    }
    // Sustained, the densest cloud still fits the pool: starts at least 300 frames apart for
    // grains of 24000.
    set(*device, "density", 80);
    set(*device, "size", 500);
    device->reset();
    Stereo in = signal::both(signal::noise(48000 * 3, 0.3));
    std::size_t most = 0;
    for (std::size_t at = 0; at < in.frames(); at += 128) {
        device->process({}, in.left.data() + at, in.right.data() + at, 128);
        most = std::max(most, activeGrains(cloud));
    }
    EXPECT_GT(most, 40u);
    EXPECT_LE(most, Cloud::kGrains);
}

TEST(Cloud, PublishesEveryGrainAndTheFreezeEvenForAnEmptyBlock) {
    auto device = makeCloud();
    const Cloud& cloud = asCloud(*device);
    std::vector<float> feed(Cloud::kVisualSize + 8);
    device->process({}, nullptr, nullptr, 0);
    ASSERT_EQ(device->visualize(feed), Cloud::kVisualSize);
    for (std::size_t k = 0; k < Cloud::kGrains; ++k) {
        EXPECT_EQ(feed[3 * k], -1.0f);
        EXPECT_EQ(feed[3 * k + 1], 0.0f);
        EXPECT_EQ(feed[3 * k + 2], 0.0f);
    }
    EXPECT_EQ(feed[288], 0.0f);
    set(*device, "freeze", 1);
    device->process({}, nullptr, nullptr, 0);
    ASSERT_EQ(device->visualize(feed), Cloud::kVisualSize);
    EXPECT_EQ(feed[288], 1.0f);

    set(*device, "freeze", 0);
    float left = 0.0f, right = 0.0f;
    device->process({}, &left, &right, 1);  // the first frame starts a grain
    ASSERT_EQ(device->visualize(feed), Cloud::kVisualSize);
    const Cloud::Grain& grain = cloud.grains()[0];
    ASSERT_EQ(grain.active, 1);
    // Defaults: 120 ms plus up to 150 ms back, one frame played.
    EXPECT_GE(feed[0] * 120000.0f, 5759.0f);
    EXPECT_LE(feed[0] * 120000.0f, 12960.0f);
    EXPECT_FLOAT_EQ(feed[1], 1.0f / 5760.0f);
    EXPECT_EQ(feed[2], grain.rightGain - grain.leftGain);
    EXPECT_EQ(feed[3], -1.0f);
}

// While frozen, what comes in is never recorded: a cloud fed noise sounds as one fed silence,
// the feedback changes nothing, and the write position holds until the freeze ends.
TEST(Cloud, FreezeStopsTheRecordingAndResumesWhereItStopped) {
    const Stereo sine = signal::both(signal::sine(48000, 440.0, 0.5));
    const Stereo noise = signal::both(signal::noise(96000, 0.8));
    const Stereo quiet = signal::both(signal::silence(96000));
    auto fed = makeCloud();
    auto unfed = makeCloud();
    for (Device* d : {fed.get(), unfed.get()}) {
        set(*d, "mix", 100);
        set(*d, "feedback", 95);
        render(*d, sine);
        set(*d, "freeze", 1);
    }
    const std::uint32_t held = asCloud(*fed).writePosition();
    const Stereo a = render(*fed, noise);
    const Stereo b = render(*unfed, quiet);
    EXPECT_EQ(asCloud(*fed).writePosition(), held);
    EXPECT_GT(rms(a.left), 0.01);
    for (std::size_t i = 0; i < a.frames(); ++i) ASSERT_NEAR(a.left[i], b.left[i], 1e-6) << i;
    set(*fed, "freeze", 0);
    render(*fed, signal::both(signal::silence(100)));
    EXPECT_EQ(asCloud(*fed).writePosition(), held + 100);
}

struct DryCase {
    double outputDb;
    double gain;
};

class CloudDry : public ::testing::TestWithParam<DryCase> {};

TEST_P(CloudDry, MixZeroPassesTheInputThroughTheOutputLevel) {
    const auto [outputDb, gain] = GetParam();
    auto device = makeCloud();
    set(*device, "mix", 0);
    set(*device, "output", outputDb);
    const Stereo in = signal::both(signal::noise(48000, 0.5));
    const Stereo out = render(*device, in);
    for (std::size_t i = 24000; i < 48000; ++i) ASSERT_NEAR(out.left[i], in.left[i] * gain, 1e-7) << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, CloudDry, ::testing::Values(DryCase{0, 1.0}, DryCase{-6, 0.5011872336272722}));

// A reset silences at once but keeps the schedule and the random sequence: after silence, a
// reset cloud plays the same grains as one never reset.
TEST(Cloud, ResetSilencesButDoesNotReplayTheSameCloud) {
    auto reset = makeCloud();
    auto kept = makeCloud();
    const Stereo quiet = signal::both(signal::silence(48000));
    Stereo noise;
    noise.left = signal::noise(48000, 0.5, 21);
    noise.right = signal::noise(48000, 0.5, 22);
    render(*reset, quiet);
    render(*kept, quiet);
    reset->reset();
    const Stereo a = render(*reset, noise);
    const Stereo b = render(*kept, noise);
    EXPECT_GT(rms(a.left), 0.01);
    for (std::size_t i = 0; i < a.frames(); ++i) ASSERT_NEAR(a.left[i], b.left[i], 1e-5) << i;

    // Sound in the memory and in the grains is gone after a reset.
    render(*kept, noise);
    kept->reset();
    const Stereo after = render(*kept, signal::both(signal::silence(24000)));
    EXPECT_EQ(peak(after.left), 0.0f);
    EXPECT_EQ(peak(after.right), 0.0f);
}

TEST(Cloud, BlockSizesDoNotChangeTheSound) {
    const auto run = [](std::vector<std::uint32_t> blocks) {
        auto device = makeCloud();
        set(*device, "feedback", 50);
        set(*device, "pitchspread", 50);
        set(*device, "reverse", 30);
        Rig rig;
        rig.blocks = std::move(blocks);
        Stereo in;
        in.left = signal::noise(72000, 0.4, 8);
        in.right = signal::sine(72000, 330.0, 0.4);
        return render(*device, in, rig);
    };
    const Stereo a = run({128});
    const Stereo b = run({1, 17, 300, 5});
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// The tail of a burst ends within the rest the cloud reports, and nothing in it is subnormal.
TEST(Cloud, ASilentTailEndsWithinItsRestWithoutSubnormals) {
    auto device = makeCloud();
    std::vector<float> in = signal::noise(60 * 48000, 0.5, 4);
    std::fill(in.begin() + 48000, in.end(), 0.0f);
    const Stereo out = render(*device, signal::both(in));
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
    EXPECT_EQ(peak(part(out.left, 48000 + Cloud::kRestFrames, 60 * 48000)), 0.0f);
    EXPECT_EQ(peak(part(out.right, 48000 + Cloud::kRestFrames, 60 * 48000)), 0.0f);
}

} // namespace
} // namespace quorl::stock::cloudtest
