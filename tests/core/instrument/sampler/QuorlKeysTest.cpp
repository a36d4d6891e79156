#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/instrument/QuorlKeys.h"
#include "tests/core/instrument/sampler/SamplerTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;

class QuorlKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys_ = new std::vector<float>(synthesizeQuorlKeys()); }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    static const std::vector<float>& keys() { return *keys_; }
    static SampleLookup lookup() {
        return [](std::string_view source) {
            return source == kQuorlKeysSource ? SampleView{keys_->data(), nullptr, keys_->size()} : SampleView{};
        };
    }
    // The sampler's level for a note of the keys patch at `velocity`: gain -4 dB, velocity
    // amount 1, centred.
    static float gainFor(int velocity) {
        const double g = static_cast<double>(static_cast<float>(std::pow(10.0, -4.0 / 20.0)));
        return centreGain((1.0 - (1.0 - velocity / 127.0)) * g);
    }
    // What the sampler writes for frame j of a note on the keys patch that started at frame 0
    // at `rate` times the sample's speed, the sample value given. The 1 ms attack rises 1/48 per
    // frame; the start fade over 32 frames; the end fade over the last 32 output frames.
    static double expected(double sample, std::size_t j, double attackLevel, double rate, float gain) {
        const double position = static_cast<double>(j) * rate;
        double fade = std::min((j + 1) / 32.0, 1.0);
        fade = std::max(std::min(fade, (static_cast<double>(kQuorlKeysFrames) - 1.0 - position) / (rate * 32.0)), 0.0);
        return static_cast<float>(sample * gain * (attackLevel * fade));
    }
    static std::vector<float>* keys_;
};

std::vector<float>* QuorlKeys::keys_ = nullptr;

TEST_F(QuorlKeys, SampleIsDeterministicWithItsOnsetAndPeak) {
    const auto& k = keys();
    ASSERT_EQ(k.size(), 172800u);
    EXPECT_EQ(k[0], 0.0f);
    float peak = 0.0f;
    for (const float v : k) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.55f, 1e-7f);
    EXPECT_EQ(synthesizeQuorlKeys(), k);
    EXPECT_GT(std::abs(k[4800]), 0.01f);
}

TEST_F(QuorlKeys, PatchIsTheSameAsItsText) {
    const PatchDescription d = quorlKeysPatch();
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d, parsePatch("v=1;gain=-4;velamp=1;amp=0.001,0,1,0.22;zone=src:@keys|root:60"));
    const Patch p = preparePatch(d, 120.0, lookup());
    ASSERT_EQ(p.zoneCount, 1);
    EXPECT_EQ(p.zones[0].left, keys().data());
    EXPECT_EQ(p.zones[0].frames, 172800u);
    EXPECT_EQ(p.zones[0].loopMode, 0);
    EXPECT_EQ(p.voices, 32);
}

struct KeysNote {
    std::uint8_t key;
    std::uint8_t velocity;
    double rate;
    std::size_t lastFrame;  // the last frame that sounds
};

void PrintTo(const KeysNote& c, std::ostream* os) { *os << "key " << int(c.key) << " velocity " << int(c.velocity); }

class QuorlKeysNotes : public QuorlKeys, public ::testing::WithParamInterface<KeysNote> {};

TEST_P(QuorlKeysNotes, PlayTheSampleAtThePitchRatioWithTheEnvelopeAndVelocityLaw) {
    const KeysNote c = GetParam();
    const Patch patch = preparePatch(quorlKeysPatch(), 120.0, lookup());
    Sampler s;
    s.setPatch(&patch);
    const std::uint32_t frames = static_cast<std::uint32_t>(c.lastFrame + 1000);
    const Rendered out = render(s, {noteOnAt(0, c.key, c.velocity)}, frames);
    const float gain = gainFor(c.velocity);
    double attack = 0.0;
    const auto& k = keys();
    std::size_t mismatches = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        attack = std::min(attack + 1.0 / (48000.0 * 0.001), 1.0);
        const double want = j <= c.lastFrame ? expected(k[static_cast<std::size_t>(j * c.rate)], j, attack, c.rate, gain) : 0.0;
        if (std::abs(out.left[j] - want) > 1e-7 || out.right[j] != out.left[j]) {
            if (++mismatches < 5) ADD_FAILURE() << "frame " << j << ": " << out.left[j] << " want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_NE(out.left[c.lastFrame], 0.0f);
    EXPECT_EQ(s.activeVoiceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Notes, QuorlKeysNotes, ::testing::Values(
    // Middle C plays the sample itself to its end (3.6 s, no loop).
    KeysNote{60, 127, 1.0, 172798},
    // An octave up plays at twice the rate and ends after 1.8 s.
    KeysNote{72, 127, 2.0, 86399},
    // Velocity 64 scales the level by 64/127.
    KeysNote{60, 64, 1.0, 172798}));

} // namespace
} // namespace quorl::instrument
