/*
 * Renders synthetic tones through the stretcher, the pitch shifter and the resampler and checks
 * length, silence, waveform and pitch. A test wraps its sample vectors in a Source, pairs it with
 * a TimeMap from output frame to source frame, and compares the result either sample by sample or
 * through crossingFrequency and spectralCentroid. The sample comparisons skip the edges and jumps,
 * where overlapping frames are incomplete or mixed.
 */
#include "core/stretch/Render.h"
#include "core/stretch/Resample.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "core/media/DecodeAudioFile.h"
#include "tests/core/stretch/Measure.h"
#include "tests/core/stretch/Signals.h"

using namespace quorl::stretch;
using quorl::testing::cents;
using quorl::testing::crossingFrequency;

namespace {

constexpr double rate = 48000.0;

// The second tone is no harmonic of the first and starts at another phase, and the sum stays
// within 0.6, so nothing clips.
std::vector<float> twoTones(std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        x[i] = float(0.4 * std::sin(2 * M_PI * 440.0 * i / rate) + 0.2 * std::sin(2 * M_PI * 1234.5 * i / rate + 1.0));
    }
    return x;
}

TimeMap identity() {
    return [](double t) { return t; };
}

// Used to size the margin that RenderIdentity leaves out, so it has to follow the frame length of
// each mode: half of it is 512 for Beats, 1024 for Balanced and 2048 for Tonal.
std::size_t frameSize(StretchMode mode) {
    return mode == StretchMode::Beats ? 1024 : mode == StretchMode::Tonal ? 4096 : 2048;
}

} // namespace

// The requested length need not match the source: Beats at 0.5 maps its last output frame, 12344,
// to 24688, past the 24000 source frames, and must still fill all 12345. Zero and one frame are
// the lower limits.
struct LengthCase {
    StretchMode mode;
    bool stereo;
    std::uint64_t outputFrames;
    double stretch;
};

class RenderLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RenderLengths, GiveExactlyTheRequestedFramesAndChannels) {
    const auto [mode, stereo, outputFrames, stretch] = GetParam();
    const auto left = twoTones(24000);
    const auto right = twoTones(24000);
    // Source is given bare pointers, so both vectors must outlive the renders. A null right
    // pointer means mono, for which the right output is expected to be empty rather than silent.
    const Source source{left.data(), stereo ? right.data() : nullptr, left.size()};
    const TimeMap map = [stretch](double t) { return t / stretch; };
    const Rendered out = render(source, map, outputFrames, nullptr, {mode, 1.0});
    EXPECT_EQ(out.left.size(), outputFrames);
    EXPECT_EQ(out.right.size(), stereo ? outputFrames : 0u);
    const Rendered shifted = renderShifted(source, map, outputFrames, 3.0, nullptr, mode, true);
    EXPECT_EQ(shifted.left.size(), outputFrames);
    EXPECT_EQ(shifted.right.size(), stereo ? outputFrames : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderLengths,
                         ::testing::Values(LengthCase{StretchMode::Balanced, false, 30000, 1.25},
                                           LengthCase{StretchMode::Beats, true, 12345, 0.5},
                                           LengthCase{StretchMode::Tonal, true, 48000, 2.0},
                                           LengthCase{StretchMode::Balanced, true, 0, 1.0},
                                           LengthCase{StretchMode::Tonal, false, 1, 1.0}));

class RenderIdentity : public ::testing::TestWithParam<StretchMode> {};

// With an identity map nothing resets after the first frame, so the locked phases must
// come out equal to the analysed ones and the Hann overlap-add gain (1.5) times 2/3 is 1.
TEST_P(RenderIdentity, ReproducesTheSourceAwayFromTheEdges) {
    const StretchMode mode = GetParam();
    const auto left = twoTones(48000);
    // The reversed copy differs from the left channel, so swapped or duplicated channels would
    // fail.
    std::vector<float> right(left.rbegin(), left.rend());
    const Source source{left.data(), right.data(), left.size()};
    const Rendered out = render(source, identity(), left.size(), nullptr, {mode, 1.0});
    // Near the ends fewer windows overlap and the gain is not yet 1. For Tonal this leaves frames
    // 2048 to 45951 to compare.
    const std::size_t edge = frameSize(mode) / 2;
    double worst = 0.0;
    for (std::size_t i = edge; i + edge < left.size(); ++i) {
        worst = std::max<double>(worst, std::abs(out.left[i] - left[i]));
        worst = std::max<double>(worst, std::abs(out.right[i] - right[i]));
    }
    // Against a peak of at most 0.6 this allows an error about 50 dB down.
    EXPECT_LT(worst, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderIdentity,
                         ::testing::Values(StretchMode::Balanced, StretchMode::Beats, StretchMode::Tonal));

// Two ways to have no input: a null pointer with a frame count, and a valid pointer with a count
// of zero. Comparing whole vectors checks the length along with the zeros.
TEST(Render, EmptyInputsGiveSilenceOfTheRequestedLength) {
    const auto left = twoTones(4800);
    const Rendered noLeft = render(Source{nullptr, nullptr, 4800}, identity(), 1000, nullptr);
    EXPECT_EQ(noLeft.left, std::vector<float>(1000, 0.0f));
    const Rendered noFrames = render(Source{left.data(), nullptr, 0}, identity(), 1000, nullptr);
    EXPECT_EQ(noFrames.left, std::vector<float>(1000, 0.0f));
}

TEST(Render, CancelledBeforeTheCallReturnsTheZeroFilledBuffers) {
    const auto left = twoTones(48000);
    std::atomic<bool> cancel{true};
    // The flag is already set on entry, so no audio may be written, yet both channels keep their
    // full length.
    const Rendered out = render(Source{left.data(), left.data(), left.size()}, identity(), 48000, &cancel);
    EXPECT_EQ(out.left, std::vector<float>(48000, 0.0f));
    EXPECT_EQ(out.right, std::vector<float>(48000, 0.0f));
}

// Frames mapped to NaN, infinity or outside the source are silent; the frames after
// them reset their phases and sound like the source again.
TEST(Render, FramesMappedOutsideTheSourceAreSilent) {
    const auto left = twoTones(96000);
    // NaN covers output frames 20000 to 39999, and 1e9, far past the 96000 source frames, covers
    // 40000 to 59999.
    const TimeMap map = [](double t) {
        if (t >= 20000 && t < 40000) return std::numeric_limits<double>::quiet_NaN();
        if (t >= 40000 && t < 60000) return 1e9;
        return t;
    };
    const Rendered out = render(Source{left.data(), nullptr, left.size()}, map, 96000, nullptr);
    // The check stays 2000 frames inside the gap because audible frames on either side overlap
    // into it. Later, 4000 frames are allowed for the sound to recover.
    for (std::size_t i = 22000; i < 58000; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    double worst = 0.0;
    for (std::size_t i = 64000; i < 94000; ++i) worst = std::max<double>(worst, std::abs(out.left[i] - left[i]));
    EXPECT_LT(worst, 2e-3);
}

// A jump back of more than a hop resets the phases: the output after the jump is the
// source from the new position, not a smear of the two.
TEST(Render, AJumpBackResetsPhasesAtTheJump) {
    const auto left = twoTones(96000);
    // Output frame 48000 reads source position 17999.3. The fraction is deliberate: the comparison
    // below uses a whole offset of 30001, so positions are expected to round to the nearest source
    // frame. Keeping the 0.3 frame would give errors up to about 0.017, well over the tolerance.
    const TimeMap map = [](double t) { return t < 48000 ? t : t - 30000.7; };
    const Rendered out = render(Source{left.data(), nullptr, left.size()}, map, 96000, nullptr);
    double worst = 0.0;
    for (std::size_t i = 52000; i < 90000; ++i) {
        worst = std::max<double>(worst, std::abs(out.left[i] - left[i - 30001]));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(Render, StretchKeepsThePitch) {
    const auto left = quorl::testing::sine(440.0, 2.0);
    // Two seconds are 96000 frames, and 1.25 times that is 120000. Plain slowing down would give
    // 352 Hz, some 386 cents flat, so a limit of 2 cents tells the two apart.
    const Rendered out = render(Source{left.data(), nullptr, left.size()}, [](double t) { return t / 1.25; },
                                120000, nullptr);
    EXPECT_NEAR(cents(crossingFrequency(out.left, 10000, 110000, rate), 440.0), 0.0, 2.0);
}

struct ShiftCase {
    double semitones;
    bool keepFormants;
};

class RenderShiftedPitch : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(RenderShiftedPitch, MovesASineByTheSemitones) {
    const auto [semitones, keep] = GetParam();
    const auto left = quorl::testing::sine(440.0, 2.0);
    const Rendered out = renderShifted(Source{left.data(), nullptr, left.size()}, identity(), left.size(), semitones,
                                       nullptr, StretchMode::Balanced, keep);
    const double expected = 440.0 * std::pow(2.0, semitones / 12.0);
    // Three semitones up expects 523.25 Hz, five down 329.63 Hz. Silent output cannot pass:
    // crossingFrequency returns 0, and its distance in cents is infinite.
    EXPECT_NEAR(cents(crossingFrequency(out.left, 8000, 88000, rate), expected), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Shifts, RenderShiftedPitch,
                         ::testing::Values(ShiftCase{12.0, false}, ShiftCase{3.0, false}, ShiftCase{3.0, true},
                                           ShiftCase{-5.0, false}, ShiftCase{-5.0, true}));

// Equality is exact, so a negligible or NaN shift must give the very samples of render, even with
// formants kept. It also ties render's default options to Balanced mode.
TEST(RenderShifted, BelowAMillionthOfASemitoneIsThePlainRender) {
    const auto left = twoTones(30000);
    const Source source{left.data(), nullptr, left.size()};
    const Rendered plain = render(source, identity(), 30000, nullptr);
    const Rendered tiny = renderShifted(source, identity(), 30000, 0.0000009, nullptr, StretchMode::Balanced, true);
    EXPECT_EQ(tiny.left, plain.left);
    const Rendered nan = renderShifted(source, identity(), 30000, std::nan(""), nullptr, StretchMode::Balanced, false);
    EXPECT_EQ(nan.left, plain.left);
}

// A harmonic tone under a fixed resonance near 1 kHz: shifting moves the resonance with
// the pitch unless the formants are kept.
TEST(RenderShifted, KeepingFormantsHoldsTheSpectralEnvelope) {
    std::vector<float> x(96000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        // Harmonics of 150 Hz up to 6000 Hz; the one at 1050 Hz is the strongest. Even shifted up
        // five semitones the highest stays near 8 kHz, clear of Nyquist.
        for (int h = 1; h <= 40; ++h) {
            const double hz = 150.0 * h;
            const double envelope = std::exp(-std::pow((hz - 1000.0) / 300.0, 2.0));
            v += envelope * std::sin(2 * M_PI * hz * i / rate);
        }
        x[i] = float(0.2 * v);
    }
    const Source source{x.data(), nullptr, x.size()};
    const double before = quorl::testing::spectralCentroid(x, 40000, rate);
    const Rendered moved = renderShifted(source, identity(), x.size(), 5.0, nullptr, StretchMode::Balanced, false);
    const Rendered kept = renderShifted(source, identity(), x.size(), 5.0, nullptr, StretchMode::Balanced, true);
    const double movedRatio = quorl::testing::spectralCentroid(moved.left, 40000, rate) / before;
    const double keptRatio = quorl::testing::spectralCentroid(kept.left, 40000, rate) / before;
    // Ideal ratios are 1.335 when the resonance moves and 1 when it is held, while the harmonics
    // move to about 200 Hz apart in both. The two limits leave a gap, so a half-corrected envelope
    // fails.
    EXPECT_GT(movedRatio, 1.25);  // 2^(5/12) = 1.335
    EXPECT_LT(keptRatio, 1.12);
}

// The ratio is the number of input frames advanced per output frame, so 2.0 turns 48000 frames
// into 24000 and raises the pitch an octave, while 1.189207 is three semitones up.
struct ResampleCase {
    double ratio;
    std::uint64_t count;
};

class ResampleSine : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(ResampleSine, ReadsRatioTimesTheOutputFrame) {
    const auto [ratio, count] = GetParam();
    const auto input = quorl::testing::sine(300.0, 1.0);
    const auto out = resample(input, ratio, count);
    ASSERT_EQ(out.size(), count);
    // Away from the edges the output is the input sine read at ratio·i.
    double worst = 0.0;
    // The margin of 100 frames applies to the output and to the input position. The second bound
    // matters once ratio times count exceeds the input; the present cases stay within it, 1.189207
    // times 40000 being about 47568 of 48000.
    for (std::size_t i = 100; i + 100 < count && ratio * double(i + 100) < double(input.size()); ++i) {
        const double expected = 0.5 * std::sin(2 * M_PI * 300.0 * ratio * double(i) / rate);
        worst = std::max(worst, std::abs(out[i] - expected));
    }
    EXPECT_LT(worst, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ResampleSine,
                         ::testing::Values(ResampleCase{1.0, 48000}, ResampleCase{2.0, 24000},
                                           ResampleCase{0.75, 60000}, ResampleCase{1.189207, 40000}));

// NaN fails every comparison, so it needs handling just as zero does; both must still return the
// ten frames asked for.
TEST(Resample, ARatioThatIsNotPositiveGivesSilence) {
    const auto input = quorl::testing::sine(300.0, 0.1);
    EXPECT_EQ(resample(input, 0.0, 10), std::vector<float>(10, 0.0f));
    EXPECT_EQ(resample(input, std::nan(""), 10), std::vector<float>(10, 0.0f));
}

// The same sine through the rubberband program and through ours, both shifted by +3
// semitones: each within a few cents of the expected 523.25 Hz.
TEST(RenderShiftedPeer, RubberbandAgreesOnAThreeSemitoneShift) {
    if (!quorl::testing::haveTool("rubberband")) GTEST_SKIP() << "the rubberband program is not installed";
    quorl::testing::TemporaryFolder folder;
    const auto input = quorl::testing::sine(440.0, 2.0);
    const auto in = folder.path() / "in.wav";
    const auto out = folder.path() / "out.wav";
    ASSERT_TRUE(quorl::testing::writeWav16(in, input, nullptr, 48000));
    ASSERT_TRUE(quorl::testing::runTool({"rubberband", "-q", "-p", "3", in.string(), out.string()}));
    const auto decoded = quorl::media::decodeAudioFile(out, 48000.0, 256);
    ASSERT_TRUE(decoded.ok) << decoded.message;
    const Rendered ours = renderShifted(Source{input.data(), nullptr, input.size()}, identity(), input.size(), 3.0,
                                        nullptr, StretchMode::Balanced, false);
    const double expected = 440.0 * std::pow(2.0, 3.0 / 12.0);
    const double theirs = crossingFrequency(decoded.wav.left, 8000, 88000, rate);
    const double mine = crossingFrequency(ours.left, 8000, 88000, rate);
    EXPECT_NEAR(cents(theirs, expected), 0.0, 5.0);
    // Ours is compared with the peer and not with the theoretical pitch, which RenderShiftedPitch
    // already holds to 3 cents.
    EXPECT_NEAR(cents(mine, theirs), 0.0, 5.0);
    // Checked separately because crossingFrequency stops at the end of the vector and would still
    // give a pitch for a shortened output.
    EXPECT_EQ(decoded.wav.left.size(), ours.left.size());
}
