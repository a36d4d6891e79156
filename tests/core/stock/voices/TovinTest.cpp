#include <gtest/gtest.h>

#include <cmath>

#include "core/stock/tovin/Tovin.h"
#include "tests/core/stock/voices/VoicesFixture.h"

namespace quorl::stock::test::voices {
namespace tovin_test {

using Stage = stock::voices::Envelope::Stage;

std::unique_ptr<Tovin> makeTovin() {
    auto device = makeDevice("stock:instrument:tovin");
    EXPECT_NE(dynamic_cast<Tovin*>(device.get()), nullptr);
    return std::unique_ptr<Tovin>(static_cast<Tovin*>(device.release()));
}

// A sustained tone with the gate fully open: no ping, the envelope at 100 %.
void sustained(Tovin& tovin) {
    set(tovin, "ping", 0);
    set(tovin, "sustain", 100);
}

struct VelocityCase {
    double amount;
    std::uint8_t velocity;
    double gain;
};

class TovinVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(TovinVelocity, GainFollowsTheAmount) {
    const auto [amount, velocity, gain] = GetParam();
    auto tovin = makeTovin();
    set(*tovin, "velocity", amount);
    block(*tovin, 16, {on(0, 60, velocity)});
    EXPECT_DOUBLE_EQ(tovin->voice(0).velocityGain, gain);
}

INSTANTIATE_TEST_SUITE_P(Amounts, TovinVelocity,
                         ::testing::Values(VelocityCase{100, 64, 64.0 / 127.0}, VelocityCase{0, 1, 1.0},
                                           VelocityCase{100, 127, 1.0}, VelocityCase{50, 0x40, 1.0 - 0.5 * 63.0 / 127.0}));

TEST(Tovin, VoicesSitAtTheirFixedPans) {
    auto tovin = makeTovin();
    const double pans[12] = {-0.12, 0.12, -0.24, 0.24, -0.36, 0.36, -0.12, 0.12, -0.24, 0.24, -0.36, 0.36};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(tovin->voice(i).pan, pans[i]) << i;
    sustained(*tovin);
    const Stereo out = play(*tovin, 24000, {on(0, 57)});
    EXPECT_NEAR(rms(tail(out.left, 12000)) / rms(tail(out.right, 12000)), 1.12 / 0.88, 1e-4) << "voice 0 leans left";
}

// With the folder at its minimum (no timbre, no index) the principal sine passes nearly
// unchanged, so its pitch is the note's for the whole keyboard.
TEST(Tovin, PrincipalPitchIsWithinOneCentForEveryNote) {
    auto tovin = makeTovin();
    sustained(*tovin);
    set(*tovin, "timbre", 0);
    set(*tovin, "index", 0);
    set(*tovin, "lpgmode", 1);
    for (int note = 0; note <= 127; ++note) {
        SCOPED_TRACE(note);
        const auto n = static_cast<std::uint8_t>(note);
        const Stereo out = play(*tovin, 48000, {on(0, n), off(43200, n)});
        const double hz = crossingHz(std::span<const float>(out.left).subspan(14400, 28800));
        EXPECT_LT(std::abs(cents(hz, midiHz(note))), 1.0) << hz;
        tovin->reset();
    }
}

// Driven hard at note 96 (2093 Hz), the folder's harmonics reach far past the Nyquist
// frequency; its antiderivative form keeps what folds back below them at least 50 dB under the
// fundamental. Rendering the plain sin(u) instead fails this by a wide margin.
TEST(Tovin, DrivenFolderKeepsAliasesFiftyDecibelsDown) {
    auto tovin = makeTovin();
    sustained(*tovin);
    set(*tovin, "timbre", 52);
    set(*tovin, "envtimbre", 0);
    set(*tovin, "index", 0);
    set(*tovin, "lpgmode", 1);
    const Stereo out = play(*tovin, 48000, {on(0, 96)});
    const Spectrum s(tail(out.left, 16384));
    const double f0 = midiHz(96);
    const double fundamental = s.at(f0);
    double worst = -400.0, worstHz = 0.0;
    for (std::size_t k = 0; k < s.db.size(); ++k) {
        const double hz = static_cast<double>(k) * s.binHz;
        if (hz < 20.0 || hz > 20000.0) continue;
        const double harmonic = std::round(hz / f0) * f0;
        if (std::abs(hz - harmonic) < 8.0 * s.binHz) continue;
        if (s.db[k] > worst) {
            worst = s.db[k];
            worstHz = hz;
        }
    }
    EXPECT_LT(worst, fundamental - 50.0) << "at " << worstHz << " Hz";
    EXPECT_GT(s.at(3 * f0), fundamental - 40.0) << "the folder is driven";
}

TEST(Tovin, StrikeDrivesTheGateFor144FramesThenItFalls) {
    auto tovin = makeTovin();
    block(*tovin, 143, {on(0, 60, 1)});  // softly, so that the gate stays below its ceiling
    const double rising = tovin->voice(0).gate;
    EXPECT_EQ(tovin->voice(0).strike, 1);
    block(*tovin, 1);
    const double top = tovin->voice(0).gate;
    EXPECT_EQ(tovin->voice(0).strike, 0);
    block(*tovin, 1);
    EXPECT_GT(top, rising);
    EXPECT_LT(tovin->voice(0).gate, top);
    EXPECT_EQ(tovin->voice(0).envelope.stage, Stage::kDecay) << "the 3 ms attack has ended";

    // Held, the voice stays allocated after the strike has died away; released, it is free.
    play(*tovin, 48000 * 5);
    EXPECT_LT(tovin->voice(0).gate, 0.002);
    EXPECT_TRUE(tovin->voice(0).active);
    block(*tovin, 1, {off(0, 60)});
    EXPECT_FALSE(tovin->voice(0).active);
}

TEST(Tovin, WithoutPingTheGateFollowsTheEnvelope) {
    auto tovin = makeTovin();
    set(*tovin, "ping", 0);
    set(*tovin, "attack", 10);
    block(*tovin, 479, {on(0, 60, 127)});
    EXPECT_EQ(tovin->voice(0).envelope.stage, Stage::kAttack);
    block(*tovin, 2);  // the straight line may take one frame more by rounding
    EXPECT_EQ(tovin->voice(0).envelope.stage, Stage::kDecay);
    EXPECT_GT(tovin->voice(0).gate, 0.3);
    play(*tovin, 48000 * 5, {off(0, 60)});
    EXPECT_FALSE(tovin->voice(0).active);
}

// A settled gate reuses its filter coefficient; a new brightness must still close the filter.
TEST(Tovin, BrightnessMovedUnderASettledGateTakesEffect) {
    auto tovin = makeTovin();
    sustained(*tovin);
    set(*tovin, "timbre", 60);
    set(*tovin, "lpgmode", 0);
    const Stereo open = play(*tovin, 96000, {on(0, 48)});
    set(*tovin, "brightness", 0);
    const Stereo closed = play(*tovin, 48000);
    const Spectrum before(tail(open.left, 96000 - 32768)), after(tail(closed.left, 48000 - 32768));
    double high[2] = {0.0, 0.0};
    for (std::size_t k = before.bin(6000); k < before.bin(12000); ++k) {
        high[0] += std::pow(10.0, before.db[k] / 10.0);
        high[1] += std::pow(10.0, after.db[k] / 10.0);
    }
    EXPECT_LT(10.0 * std::log10(high[1] / high[0]), -20.0);
}

// Voices render whole runs between events, each frame summing them in voice order; the frames
// where a voice touches shared state (a steal ending in its queued note, a draw from the
// shared random source) run voice by voice. Any block split must then give the same output,
// bit for bit, as one frame at a time.
TEST(Tovin, BlockSplitsDoNotChangeTheSound) {
    const auto played = [](std::vector<std::uint32_t> blocks) {
        auto tovin = makeTovin();
        set(*tovin, "voices", 4);
        set(*tovin, "randomrate", 13);
        set(*tovin, "randompitch", 40);
        set(*tovin, "randomtimbre", 60);
        set(*tovin, "glide", 30);
        Rig rig;
        rig.blocks = std::move(blocks);
        // Notes in pairs 15 frames apart, so that two voices draw within one run.
        for (std::uint8_t i = 0; i < 16; ++i) {
            const std::uint32_t frame = (i / 2u) * 1700u + (i % 2u) * 15u + 7u;
            rig.events.push_back(on(frame, static_cast<std::uint8_t>(40 + 3 * i)));
            if (i % 2 == 1) rig.events.push_back(off(frame + 2500u, static_cast<std::uint8_t>(40 + 3 * (i - 1))));
        }
        std::stable_sort(rig.events.begin(), rig.events.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
        return render(*tovin, Stereo(48000), rig);
    };
    const Stereo frameByFrame = played({1});
    EXPECT_GT(peak(frameByFrame.left), 0.01f);
    for (const auto& blocks : {std::vector<std::uint32_t>{128}, std::vector<std::uint32_t>{37, 300, 5, 64}}) {
        const Stereo split = played(blocks);
        EXPECT_EQ(split.left, frameByFrame.left) << blocks.size();
        EXPECT_EQ(split.right, frameByFrame.right) << blocks.size();
    }
}

TEST(Tovin, AConstantOffsetDoesNotReachTheOutput) {
    auto tovin = makeTovin();
    sustained(*tovin);
    set(*tovin, "symmetry", 60);
    const Stereo out = play(*tovin, 96000, {on(0, 60)});
    double mean = 0.0;
    for (float v : tail(out.left, 48000)) mean += v;
    mean /= 48000.0;
    EXPECT_LT(std::abs(mean), 1e-3 * rms(tail(out.left, 48000)));
}

TEST(Tovin, ScopeShowsTheLast512OutputSamplesOldestFirst) {
    auto tovin = makeTovin();
    sustained(*tovin);
    Rig rig;
    rig.blocks = {128, 40, 300};
    rig.events = {on(0, 45)};
    const Stereo out = render(*tovin, Stereo(1500), rig);
    std::vector<float> scope(600);
    ASSERT_EQ(tovin->visualize(scope), 512u);
    for (std::size_t i = 0; i < 512; ++i) {
        const std::size_t at = 1500 - 512 + i;
        ASSERT_EQ(scope[i], (out.left[at] + out.right[at]) / 2.0f) << i;
    }
}

} // namespace tovin_test
} // namespace quorl::stock::test::voices
