// The CLAP host against real plug-ins: the zam-plugins bundles in /usr/lib/clap. Every test
// skips with a message when the package is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/platform/plugins/clap/ClapPlugin.h"

namespace quorl::platform {
namespace {

// The trailing slash matters, because the tests append bundle names directly. They push sine
// blocks through a loaded plug-in in place and compare RMS levels, so each carries one running
// phase from block to block.
const std::string kZam = "/usr/lib/clap/";

// This is a macro because GTEST_SKIP and ASSERT_NE return from the function they stand in; inside
// a helper they would end only the helper. It expands to several statements and leaves var and its
// error string in the test's scope.
#define LOAD_ZAM(var, bundle, id)                                                                   \
    if (!std::filesystem::exists(kZam + bundle))                                                   \
        GTEST_SKIP() << "zam-plugins is not installed (no " << kZam << bundle << ")";              \
    std::string var##Error;                                                                        \
    auto var = ClapPlugin::load(kZam + bundle, id, var##Error);                                    \
    ASSERT_NE(var, nullptr) << var##Error

// At 48000 Hz a block of 512 frames lasts about 10.7 ms, so the usual run of 8 blocks covers 4096
// frames, or about 85 ms.
constexpr std::uint32_t kBlock = 512;

struct Signal {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    // The caller's phase counts frames across blocks. A 1000 Hz period is 48 frames and 512 is no
    // multiple of that, so restarting at zero would put a jump at each block edge.
    void sine(double amplitude, double hz, std::uint64_t& phase) {
        for (std::uint32_t i = 0; i < kBlock; ++i, ++phase) {
            left[i] = right[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(phase) / 48000.0));
        }
    }
};

// Needs at least one sample. A sine of amplitude 0.1 gives about 0.0707, its amplitude over the
// square root of two.
double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

bool finite(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

// The output level of `blocks` blocks of a sine through `plugin`, measured over the last block.
double level(ClapPlugin& plugin, double amplitude, int blocks, std::uint64_t& phase, Signal* last = nullptr) {
    // The blocks before the last give the plug-in time to settle. With zero blocks the buffers
    // stay silent and the level is 0.
    Signal signal;
    for (int b = 0; b < blocks; ++b) {
        signal.sine(amplitude, 1000.0, phase);
        // The output replaces the input in these buffers, so the sine has to be written afresh for
        // the next block.
        plugin.process({}, signal.left.data(), signal.right.data(), kBlock);
    }
    // The level comes from the left side alone, so a bad sample on the right would go unseen
    // without this check.
    EXPECT_TRUE(finite(signal.left) && finite(signal.right));
    if (last != nullptr) *last = signal;
    return rms(signal.left);
}

// A missing title records a failure but does not stop the test, which then carries on with id 0.
std::uint32_t idOf(const ClapPlugin& plugin, const std::string& title) {
    for (const auto& parameter : plugin.parameters())
        if (parameter.title == title) return parameter.id;
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

TEST(ClapZam, DescribesTheStereoCompressor) {
    if (!std::filesystem::exists(kZam + "ZamCompX2.clap")) GTEST_SKIP() << "zam-plugins is not installed";
    std::string error;
    const auto list = describeClapBundle(kZam + "ZamCompX2.clap", error);
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(list.size(), 1u) << error;
    EXPECT_EQ(list[0].id, "com.zamaudio.ZamCompX2");
    EXPECT_EQ(list[0].name, "ZamCompX2");
    EXPECT_FALSE(list[0].vendor.empty());
    EXPECT_EQ(list[0].features, "audio-effect compressor stereo");
    EXPECT_EQ(list[0].role, instrument::PluginProcessor::Role::AudioEffect);
}

// A mono equaliser's master gain, set live while not rendering (a flush on the control thread),
// while rendering (through the value ring) and by automation.
TEST(ClapZam, MonoEffectFollowsLiveValuesAndAutomation) {
    LOAD_ZAM(plugin, "ZamEQ2.clap", "com.zamaudio.ZamEQ2");
    const std::uint32_t gain = idOf(*plugin, "Master Gain");
    std::uint64_t phase = 0;
    Signal out;
    const double neutral = level(*plugin, 0.1, 8, phase, &out);
    // Expects 0.0707, so anything from about 0.061 to 0.081 passes as unchanged gain.
    EXPECT_NEAR(neutral, 0.1 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(out.left, out.right);  // a mono output feeds both sides

    plugin->setNormalized(gain, 1.0);
    EXPECT_NEAR(plugin->normalized(gain), 1.0, 1e-9);
    const double loud = level(*plugin, 0.1, 8, phase);
    EXPECT_GT(loud, neutral * 1.5);

    plugin->setRendering(true);
    plugin->setNormalized(gain, 0.0);
    const double quiet = level(*plugin, 0.1, 8, phase);
    EXPECT_LT(quiet, neutral / 1.5);

    for (int b = 0; b < 8; ++b) {
        plugin->automate(gain, 1.0, 0);
        level(*plugin, 0.1, 1, phase);
    }
    // This block gets no automation of its own, so the last automated value has to hold. It must
    // land within 5 percent of the level the control-side setting gave.
    EXPECT_NEAR(level(*plugin, 0.1, 1, phase), loud, loud * 0.05);
    plugin->setRendering(false);
}

TEST(ClapZam, MaximiserReportsItsLatencyAndKeepsTheSidesApart) {
    LOAD_ZAM(plugin, "ZaMaximX2.clap", "com.zamaudio.ZaMaximX2");
    // 480 frames are 10 ms at 48000 Hz. The first block therefore holds at most 32 frames of
    // delayed signal, which is why only the last of the 8 blocks counts below.
    EXPECT_EQ(plugin->latencyFrames(), 480u);
    EXPECT_FALSE(plugin->refreshLatency());
    std::uint64_t phase = 0;
    Signal signal;
    double left = 0.0, right = 0.0;
    for (int b = 0; b < 8; ++b) {
        signal.sine(0.1, 1000.0, phase);
        // With the right input silent, whatever appears on the right output has leaked from the
        // left.
        std::fill(signal.right.begin(), signal.right.end(), 0.0f);
        plugin->process({}, signal.left.data(), signal.right.data(), kBlock);
        left = rms(signal.left);
        right = rms(signal.right);
    }
    EXPECT_GT(left, 0.01);
    EXPECT_LT(right, 1e-4);
    for (const auto& parameter : plugin->parameters()) {
        const bool meter = parameter.title == "Gain Reduction" || parameter.title == "Output Level";
        EXPECT_EQ(parameter.writable, !meter) << parameter.title;
    }
}

// A stereo compressor keyed from its sidechain: a loud key pushes a quiet signal down, and the
// read-only gain-reduction meter reaches the control side as a change.
TEST(ClapZam, SidechainCompressorListensToItsKey) {
    LOAD_ZAM(plugin, "ZamCompX2.clap", "com.zamaudio.ZamCompX2");
    ASSERT_TRUE(plugin->acceptsSidechain());
    const std::uint32_t reduction = idOf(*plugin, "Gain Reduction");
    for (const auto& parameter : plugin->parameters()) {
        const bool meter = parameter.title == "Gain Reduction" || parameter.title == "Output Level";
        EXPECT_EQ(parameter.writable, !meter) << parameter.title;
    }
    plugin->setNormalized(idOf(*plugin, "Sidechain"), 1.0);
    plugin->setNormalized(idOf(*plugin, "Threshold"), 0.0);
    plugin->setNormalized(idOf(*plugin, "Ratio"), 1.0);
    plugin->setNormalized(idOf(*plugin, "Makeup"), 0.0);

    std::uint64_t phase = 0;
    // The baseline runs with the same settings but no key buffer attached. Its 40 blocks are about
    // 0.43 s, time for the gain to settle.
    const double unkeyed = level(*plugin, 0.05, 40, phase);
    // Drops the changes of the baseline run, so a meter change found later comes from the keyed
    // blocks.
    plugin->takeChanges();

    std::vector<float> key(kBlock);
    // Both key channels share one buffer. The plug-in holds raw pointers to it, so the vector is
    // refilled in place and never resized.
    plugin->sidechainBuffers[0] = {key.data(), key.data()};
    Signal signal;
    for (int b = 0; b < 40; ++b) {
        // Runs before sine() advances the phase, so key and signal cover the same frames.
        for (std::uint32_t i = 0; i < kBlock; ++i)
            key[i] = float(0.9 * std::sin(2.0 * std::numbers::pi * 200.0 * double(phase + i) / 48000.0));
        signal.sine(0.05, 1000.0, phase);
        plugin->process({}, signal.left.data(), signal.right.data(), kBlock);
    }
    const double keyed = rms(signal.left);
    EXPECT_LT(keyed, unkeyed / 2.0) << "unkeyed " << unkeyed;
    const auto changes = plugin->takeChanges();
    const auto meter = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.id == reduction; });
    ASSERT_NE(meter, changes.end());
    EXPECT_GT(meter->value, 0.0);
}

TEST(ClapZam, APluginWithoutParametersStillProcesses) {
    LOAD_ZAM(plugin, "ZamAutoSat.clap", "com.zamaudio.ZamAutoSat");
    EXPECT_TRUE(plugin->parameters().empty());
    // With no parameters, id 0 is unknown: it reads as 0.0 and cannot be converted to a plain
    // value.
    EXPECT_EQ(plugin->normalized(0), 0.0);
    double plain = 0.0;
    EXPECT_FALSE(plugin->toPlain(0, 0.5, plain));
    std::uint64_t phase = 0;
    Signal out;
    EXPECT_GT(level(*plugin, 0.8, 4, phase, &out), 0.1);
    EXPECT_TRUE(plugin->takeChanges().empty());
    EXPECT_TRUE(plugin->presets().empty());
}

} // namespace
} // namespace quorl::platform
