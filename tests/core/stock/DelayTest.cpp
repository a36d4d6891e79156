/*
 * Renders known signals through a delay device made from its catalog id and finds the echoes by
 * frame index, level or spectrum. Parameters are set by key before the render, and the expected
 * frames rest on 48000 frames per second. Without a rig of its own a render is expected to echo at
 * 120 beats per minute. Mix is at 100 where the dry sound would get in the way of measuring the
 * echoes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "core/stock/Delay.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

// The first frame after `from` whose sample is not zero, or -1.
long firstSound(const std::vector<float>& x, std::size_t from = 1) {
    // Starting at 1 steps over frame 0, where the dry part of an impulse sits, so the result is
    // the first echo.
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return static_cast<long>(i);
    return -1;
}

TEST(Delay, KeepsTheIndicesTheSynthesiserSetsAndTheStoredKeys) {
    auto delay = makeEffect("stock:effect:delay");
    const std::vector<std::string> keys{"mix",    "mode",    "sync", "note",    "time",      "offset",  "feedback", "lowcut",
                                        "highcut", "drive", "wow",  "flutter", "diffusion", "ducking", "width"};
    // A wrong size stops the test here, so the loop below cannot index past the shorter list.
    ASSERT_EQ(delay->parameters().size(), keys.size());
    // The order counts as much as the keys, because rows are also addressed by index: below, 6 is
    // feedback, 14 is width and 3 is note.
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(delay->parameters()[i].key, keys[i]) << i;
    EXPECT_EQ(get(*delay, "sync"), 1.0) << "the synthesiser's echoes are synced by default";
    EXPECT_EQ(delay->parameters()[6].maximum, 110.0);
    EXPECT_EQ(delay->parameters()[14].maximum, 150.0);
    EXPECT_EQ(delay->restFrames(), 228000u);
    EXPECT_FALSE(delay->parameters()[7].description.empty());
    // Stepped rows show their choices; the note row its note names.
    EXPECT_EQ(delay->display(3, delay->normalizedOf(3, 11)), "1/4");
    EXPECT_EQ(delay->display(3, 1.0), "2 bars");
    EXPECT_EQ(delay->display(1, delay->normalizedOf(1, 1)), "Ping-Pong");
    EXPECT_EQ(Delay::noteNames().size(), 18u);
    // Lengths are counted in quarters, so two bars are 8. An index past the last note is held
    // there, which is why 99 gives 8 as well.
    EXPECT_EQ(Delay::noteQuarters(17), 8.0);
    EXPECT_EQ(Delay::noteQuarters(99), 8.0);
    EXPECT_DOUBLE_EQ(Delay::noteQuarters(9), 2.0 / 3.0);
}

// One row of the timing table. The setup runs after mix and feedback have been set, so it can
// override them.
struct TimingCase {
    const char* what;
    std::function<void(Device&)> setup;
    double tempo;        // the transport's; 0 or below also reads as 120
    bool attach;         // whether the device has a transport record
    long left, right;    // the frames of the first echo on each side
};

// gtest finds this by argument-dependent lookup and prints the case's name on a failure instead of
// the raw bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.what; }

class DelayTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(DelayTiming, FirstEchoComesAtTheAskedFrames) {
    const TimingCase& c = GetParam();
    auto delay = makeEffect("stock:effect:delay");
    set(*delay, "mix", 100);
    set(*delay, "feedback", 0);
    c.setup(*delay);
    Rig rig;
    rig.transport.tempo = c.tempo;
    rig.attachTransport = c.attach;
    // The input is as long as both delays together plus 64 frames, so the later echo still falls
    // inside it: 24000 + 12000 + 64 = 36064 frames for the halved right side.
    const Stereo out = render(*delay, signal::both(signal::impulse(static_cast<std::size_t>(c.left + c.right) + 64)), rig);
    EXPECT_EQ(firstSound(out.left), c.left);
    EXPECT_EQ(firstSound(out.right), c.right);
}

// A synced delay is quarters * 60 / tempo * 48000 frames. At 300 a quarter is 9600 frames, and
// note 0 is a sixteenth of it: 600. Two bars at 60 would need 384000 and are held at 215936. The
// offset is a percentage on the right side, and the limit applies after it: 192000 * 1.5 = 288000
// is held at 215936 too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelayTiming,
    ::testing::Values(TimingCase{"QuarterAt120", [](Device&) {}, 120, true, 24000, 24000},
                      TimingCase{"NoTempoReadsAs120", [](Device&) {}, 0, true, 24000, 24000},
                      TimingCase{"NoTransportReadsAs120", [](Device&) {}, 90, false, 24000, 24000},
                      TimingCase{"TwoBarsAt60HeldAtTheLongest", [](Device& d) { set(d, "note", 17); }, 60, true, 215936,
                                 215936},
                      TimingCase{"SixtyFourthAt300", [](Device& d) { set(d, "note", 0); }, 300, true, 600, 600},
                      TimingCase{"FreeOneMillisecond", [](Device& d) { set(d, "sync", 0); set(d, "time", 1); }, 120, true,
                                 48, 48},
                      TimingCase{"OffsetHalvesTheRight",
                                 [](Device& d) { set(d, "offset", -50); }, 120, true, 24000, 12000},
                      TimingCase{"OffsetStretchesTheRightToTheLongest",
                                 [](Device& d) { set(d, "note", 16); set(d, "offset", 50); }, 60, true, 192000, 215936},
                      // Mono hears the left line on both sides: the right offset changes nothing.
                      TimingCase{"MonoIgnoresTheOffset",
                                 [](Device& d) { set(d, "mode", 2); set(d, "offset", 30); }, 120, true, 24000, 24000}));

TEST(Delay, ImpulseAtTheDefaultsGivesTheDryAndTheEchoGains) {
    auto delay = makeEffect("stock:effect:delay");
    const Stereo out = render(*delay, signal::both(signal::impulse(24100)));
    // Mix 30: dry cos(0.15 pi), wet sin(0.15 pi); nothing between the sound and its echo.
    EXPECT_NEAR(out.left[0], 0.8910065, 1e-6);
    EXPECT_NEAR(out.left[24000], 0.4539905, 1e-6);
    EXPECT_NEAR(out.right[24000], 0.4539905, 1e-6);
    EXPECT_EQ(firstSound(out.left), 24000);
}

TEST(Delay, PingPongBouncesARightInputFromLeftToRight) {
    auto delay = makeEffect("stock:effect:delay");
    set(*delay, "mode", 1);
    set(*delay, "mix", 100);
    set(*delay, "feedback", 50);
    Stereo in(24000 * 3 + 100);
    in.right[0] = 1.0f;
    const Stereo out = render(*delay, in);
    const auto energy = [](const std::vector<float>& x, std::size_t from) {
        // Each window is one echo long and opens 10 frames before the echo it looks for. The one
        // from 47990 ends before frame 72000, where the third echo would be back on the left.
        return peak(std::span(x).subspan(from, 24000));
    };
    // The mono sum enters the left line; each line feeds the other.
    EXPECT_GT(energy(out.left, 23990), 0.4f);
    EXPECT_EQ(energy(out.right, 23990), 0.0f);
    EXPECT_GT(energy(out.right, 47990), 0.05f);
    EXPECT_EQ(energy(out.left, 47990), 0.0f) << "the second echo is on the right only";

    // At width 0 every echo is in the middle.
    auto narrow = makeEffect("stock:effect:delay");
    set(*narrow, "mode", 1);
    set(*narrow, "mix", 100);
    set(*narrow, "width", 0);
    const Stereo middle = render(*narrow, in);
    for (std::size_t i = 1; i < middle.frames(); ++i) ASSERT_EQ(middle.left[i], middle.right[i]) << i;
}

TEST(Delay, FeedbackPastOneHundredBuildsButTheSoftLimitHoldsIt) {
    auto delay = makeEffect("stock:effect:delay");
    set(*delay, "feedback", 110);
    set(*delay, "mix", 100);
    set(*delay, "note", 8);
    const std::size_t frames = 60 * 48000;
    Stereo in = signal::both(signal::silence(frames));
    // A tenth of a second of noise, then silence: whatever sounds later comes from the feedback
    // path alone.
    const auto burst = signal::noise(4800, 0.5);
    std::copy(burst.begin(), burst.end(), in.left.begin());
    std::copy(burst.begin(), burst.end(), in.right.begin());
    const Stereo out = render(*delay, in);
    EXPECT_LT(peak(out.left), 1.0f);
    EXPECT_LT(peak(out.right), 1.0f);
    const auto last = std::span(out.left).last(48000);
    // The last second of the minute is compared with frames 12000 to 23999, well after the burst
    // has ended.
    EXPECT_GT(rms(last), rms(std::span(out.left).subspan(12000, 12000))) << "the repeats grew";
}

TEST(Delay, HighCutHalvesThePowerOfTheSecondEchoAtItsFrequency) {
    auto delay = makeEffect("stock:effect:delay");
    set(*delay, "mix", 100);
    set(*delay, "feedback", 50);  // below the soft limit and without drive the path is linear
    const std::size_t n = 8192;
    // The render ends 8192 frames after the second echo starts, ahead of the third at 72000, so
    // the transform sees one echo only.
    const Stereo out = render(*delay, signal::both(signal::impulse(48000 + n, 0, 0.01f)));
    // The second echo is the first one passed once through the cuts, 48000 frames in.
    std::vector<float> echo(out.left.begin() + 48000, out.left.begin() + 48000 + static_cast<long>(n));
    // The filters answer from their first sample, so a zero here would mean that the window does
    // not start on the echo.
    ASSERT_NE(echo[0], 0.0f);
    stretch::RealFft fft(n);
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(echo.data(), bins.data());
    const auto level = [&](std::size_t k) { return std::abs(bins[k]); };
    const double hzPerBin = kRate / static_cast<double>(n);
    // A bin is 48000 / 8192 = 5.86 Hz wide, so 1 kHz falls in bin 170. Measuring against this
    // level cancels the feedback gain and the size of the impulse.
    const double passband = level(static_cast<std::size_t>(1000.0 / hzPerBin));
    double corner = 0.0;
    for (std::size_t k = static_cast<std::size_t>(2000.0 / hzPerBin); k + 1 < bins.size(); ++k) {
        const double a = level(k), b = level(k + 1), half = passband / std::sqrt(2.0);
        // The first fall through half power lies between two bins, and a straight line between
        // their levels gives the fraction. If no pair matches, corner stays 0 and the check below
        // fails.
        if (a >= half && b < half) {
            corner = (static_cast<double>(k) + (a - half) / (a - b)) * hzPerBin;
            break;
        }
    }
    EXPECT_NEAR(corner, 9000.0, 0.02 * 9000.0);
}

TEST(Delay, DiffusionAtZeroLeavesItsLinesAlone) {
    auto delay = makeEffect("stock:effect:delay");
    render(*delay, signal::both(signal::noise(30000, 0.5)));
    const auto untouched = [&] {
        for (std::size_t l = 2; l < Delay::kLineCount; ++l) {
            const auto& line = static_cast<Delay&>(*delay).line(l);
            if (line.position() != 0) return false;
            for (std::uint64_t age = 1; age <= line.capacity(); ++age)
                if (line.at(age) != 0.0f) return false;
        }
        return true;
    };
    EXPECT_TRUE(untouched());
    set(*delay, "diffusion", 85);
    render(*delay, signal::both(signal::noise(30000, 0.5)));
    EXPECT_FALSE(untouched());
}

TEST(Delay, DuckingSilencesTheEchoesUnderALoudInput) {
    auto delay = makeEffect("stock:effect:delay");
    set(*delay, "ducking", 100);
    set(*delay, "mix", 100);
    set(*delay, "note", 5);  // 6000 frames
    // A held tone at 0.5 keeps the envelope above 1/3: its echoes are not heard.
    const Stereo out = render(*delay, signal::both(signal::sine(24000, 440.0, 0.5)));
    // Only the second half is measured, two echo lengths after the start, when the envelope has
    // had time to rise.
    EXPECT_LT(peak(std::span(out.left).subspan(12000)), 1e-6f);
}

} // namespace
} // namespace quorl::stock
