#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/stock/Reverb.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

Reverb& asReverb(Device& d) { return static_cast<Reverb&>(d); }

TEST(Reverb, KeepsTheStoredKeysAndRestsOnlyAfterTheLatestFirstReflection) {
    auto reverb = makeEffect("stock:effect:reverb");
    const std::vector<std::string> keys{"mix",   "predelay",  "size",     "decay", "diffusion", "damping",
                                        "bass",  "crossover", "early",    "earlysize", "modrate", "moddepth",
                                        "width", "lowcut",    "highcut", "ducking", "freeze"};
    ASSERT_EQ(reverb->parameters().size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(reverb->parameters()[i].key, keys[i]) << i;
    EXPECT_EQ(reverb->parameters()[3].unit, "s");
    EXPECT_EQ(reverb->parameters()[6].unit, "x");
    EXPECT_EQ(reverb->display(16, 1.0), "On");
    // 12000 frames of rest, after the longest pre-delay (12000 frames) and the latest early
    // reflection at the widest early size (74.9 ms x 1.6 = 5752.32 frames).
    EXPECT_EQ(reverb->restFrames(), 12000u + 12000u + 5753u);
}

struct ShapeCase {
    const char* what;
    std::function<void(Device&)> setup;
    // (line or stage, expected): late-line lengths and diffusion delays in frames, loop gains
    std::vector<std::pair<std::size_t, double>> lengths, stages, decayGains, bassGains;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }

class ReverbShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ReverbShape, LinesStagesAndLoopGainsFollowSizeAndDecay) {
    const ShapeCase& c = GetParam();
    auto device = makeEffect("stock:effect:reverb");
    c.setup(*device);
    render(*device, Stereo(1));
    const Reverb& r = asReverb(*device);
    const auto near = [](double actual, double expected) { EXPECT_NEAR(actual, expected, 1e-4 * expected); };
    for (auto [k, frames] : c.lengths) near(r.lateLength(k), frames);
    for (auto [k, frames] : c.stages) near(r.stageDelay(k), frames);
    for (auto [k, g] : c.decayGains) near(r.decayGain(k), g);
    for (auto [k, g] : c.bassGains) near(r.bassGain(k), g);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReverbShape,
    ::testing::Values(
        // Size 60 is a scale of 1.34; decay 2.2 s is 105600 frames, the bass decay 1.1 times it.
        ShapeCase{"Defaults", [](Device&) {},
                  {{0, 1910.304}, {1, 2386.272}, {2, 2643.552}, {3, 2810.784}, {4, 3428.256}, {5, 3981.408},
                   {6, 4508.832}, {7, 5100.576}},
                  {{0, 306.806}, {1, 230.909}, {2, 818.794}, {3, 598.176}},
                  {{0, 0.8825}},
                  {{0, 0.8926}}},
        ShapeCase{"SmallestSize", [](Device& d) { set(d, "size", 0); }, {{0, 498.96}}, {}, {}, {}},
        // The stages stop growing at a scale of 1.4.
        ShapeCase{"LargestSizeLongestBass",
                  [](Device& d) {
                      set(d, "size", 100);
                      set(d, "decay", 20);
                      set(d, "bass", 2);
                  },
                  {{7, 7612.8}},
                  {{0, 320.544}, {1, 241.248}, {2, 855.456}, {3, 624.96}},
                  {},
                  {{7, 0.9730}}}));

// The decay time by Schroeder's backward integration of the impulse response: twice the time
// from -5 dB to -35 dB.
double rt60(const std::vector<float>& h) {
    std::vector<double> energy(h.size() + 1, 0.0);
    for (std::size_t i = h.size(); i-- > 0;) energy[i] = energy[i + 1] + static_cast<double>(h[i]) * h[i];
    const auto when = [&](double db) {
        for (std::size_t i = 0; i < h.size(); ++i)
            if (10.0 * std::log10(energy[i] / energy[0]) <= db) return static_cast<double>(i) / kRate;
        return static_cast<double>(h.size()) / kRate;
    };
    return 2.0 * (when(-35.0) - when(-5.0));
}

class ReverbDecay : public ::testing::TestWithParam<double> {};

TEST_P(ReverbDecay, ImpulseResponseFallsSixtyDecibelsInTheDecayTime) {
    const double decay = GetParam();
    auto reverb = makeEffect("stock:effect:reverb");
    set(*reverb, "decay", decay);
    set(*reverb, "mix", 100);
    const auto frames = static_cast<std::size_t>((decay * 1.5 + 0.5) * kRate);
    const Stereo out = render(*reverb, signal::both(signal::impulse(frames)));
    std::vector<float> h = out.left;
    h[0] = 0.0f;  // the dry residue of cos(pi/2) in 32-bit floats
    const double measured = rt60(h);
    RecordProperty("rt60", std::to_string(measured));
    EXPECT_GE(measured, 0.8 * decay);
    EXPECT_LE(measured, 1.05 * decay);
}

INSTANTIATE_TEST_SUITE_P(Decays, ReverbDecay, ::testing::Values(0.6, 2.2, 7.5));

TEST(Reverb, MixZeroPassesTheInputBitForBit) {
    auto reverb = makeEffect("stock:effect:reverb");
    set(*reverb, "mix", 0);
    Stereo in;
    in.left = signal::noise(20000, 0.8, 7);
    in.right = signal::noise(20000, 0.8, 11);
    const Stereo out = render(*reverb, in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(Reverb, FreezeHoldsTheTailUntilSwitchedOff) {
    auto reverb = makeEffect("stock:effect:reverb");
    set(*reverb, "mix", 100);
    // A held chord, as a pad is frozen. (Broad noise loses its top octaves slowly instead: every
    // pass through an interpolated read dulls the highs a little, which the freeze keeps.)
    std::vector<float> chord(48000, 0.0f);
    for (double hz : {220.0, 277.2, 329.6, 880.0}) {
        const auto tone = signal::sine(chord.size(), hz, 0.25);
        for (std::size_t i = 0; i < chord.size(); ++i) chord[i] += tone[i];
    }
    render(*reverb, signal::both(chord));
    set(*reverb, "freeze", 1);
    const Stereo out = render(*reverb, signal::both(signal::silence(static_cast<std::size_t>(6.5 * kRate))));
    // From 0.5 s on the freeze amount is within e^-12 of 1 and the pre-delay has emptied. One
    // second per reading averages out the beating of the held modes.
    const auto level = [&](double from) {
        return 20.0 * std::log10(rms(std::span(out.left).subspan(static_cast<std::size_t>(from * kRate), 48000)));
    };
    EXPECT_NEAR(level(5.5), level(0.5), 1.0);
    EXPECT_GT(level(5.5), -20.0);

    // Switched off, the tail fades at the decay again: 2.2 s for 60 dB.
    set(*reverb, "freeze", 0);
    const Stereo after = render(*reverb, signal::both(signal::silence(static_cast<std::size_t>(3.0 * kRate))));
    EXPECT_LT(rms(std::span(after.left).last(24000)), 0.05 * rms(std::span(after.left).first(24000)));
}

TEST(Reverb, EarlyReflectionsSitWhereTheEarlySizePutsThem) {
    struct Case {
        double earlysize;
        long first;  // the first tap's delay: its interpolation reaches the impulse up to 2 frames early
    };
    for (const Case c : {Case{0, 136}, Case{100, 545}}) {
        auto reverb = makeEffect("stock:effect:reverb");
        set(*reverb, "predelay", 0);
        set(*reverb, "mix", 100);
        set(*reverb, "early", 100);
        set(*reverb, "earlysize", c.earlysize);
        const Stereo out = render(*reverb, signal::both(signal::impulse(2000)));
        long at = -1;
        for (std::size_t i = 1; i < out.frames() && at < 0; ++i)
            if (out.left[i] != 0.0f) at = static_cast<long>(i);
        EXPECT_GE(at, c.first - 3) << c.earlysize;
        EXPECT_LE(at, c.first) << c.earlysize;
    }
}

} // namespace
} // namespace quorl::stock
