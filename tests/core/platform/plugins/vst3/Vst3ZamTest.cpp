// The VST3 host against real plug-ins: the zam-plugins bundles of /usr/lib/vst3 are described,
// loaded, processed, automated, saved and restored; each test skips with a message when the
// package is missing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

namespace fs = std::filesystem;
// Runs the host against installed effect bundles and judges levels, reported facts and restored
// values rather than exact samples. loadZam describes a bundle and loads its class; run then feeds
// sines through the plug-in block by block and returns the levels that the sound tests compare.
// The last test rebuilds a .vstpreset from the two blocks of a saved state and loads it into a
// fresh instance. Each test makes its own instances, so no plug-in object is shared between tests.
constexpr std::uint32_t kFrames = 512;

struct Zam {
    std::unique_ptr<Vst3Plugin> plugin;
    Vst3Class info;
};

// The bundle is expected to describe exactly one class. With none, an empty Zam comes back, whose
// null plugin the caller catches before use.
Zam loadZam(const std::string& bundle, const std::vector<std::string>& roots = {}) {
    std::string error;
    const auto classes = describeVst3Bundle(bundle, error);
    EXPECT_EQ(classes.size(), 1u) << error;
    if (classes.empty()) return {};
    Zam zam{Vst3Plugin::load(bundle, classes[0].id, error, roots), classes[0]};
    EXPECT_TRUE(zam.plugin) << error;
    return zam;
}

std::uint32_t idOf(const Vst3Plugin& plugin, const std::string& title) {
    for (const auto& parameter : plugin.parameters())
        if (parameter.title == title) return parameter.id;
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

// The caller keeps phase, counted in samples, so the next block goes on where this one stopped:
// after 512 frames at 440 Hz the wave is about 4.7 cycles in, and a restart would click.
void sine(std::vector<float>& out, double amplitude, double hz, std::uint64_t& phase) {
    for (float& sample : out) sample = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * double(phase++) / 48000.0));
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// Runs `blocks` blocks of a sine into the plug-in; returns the RMS of each output channel over
// the last block.
struct Levels {
    double left = 0, right = 0;
    // Covers the samples of all blocks, while left and right describe the last block alone.
    bool finite = true;
};
// Processing is in place: the vectors go in as input and come out as output, so both are refilled
// before each block. The callback runs after that and just before process, which is where a test
// queues the block's automation.
Levels run(Vst3Plugin& plugin, int blocks, double leftAmplitude, double rightAmplitude,
           const std::vector<float>* sidechain = nullptr, std::function<void()> beforeBlock = {}) {
    std::vector<float> left(kFrames), right(kFrames);
    std::uint64_t phaseLeft = 0, phaseRight = 0;
    Levels levels;
    for (int b = 0; b < blocks; ++b) {
        sine(left, leftAmplitude, 440, phaseLeft);
        sine(right, rightAmplitude, 660, phaseRight);
        plugin.sidechainBuffers[0] = {sidechain ? sidechain->data() : nullptr, sidechain ? sidechain->data() : nullptr};
        if (beforeBlock) beforeBlock();
        plugin.process({}, left.data(), right.data(), kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i)
            levels.finite = levels.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
    }
    // Earlier blocks give the plug-in time to settle: 20 blocks are 10240 frames, about 213 ms at
    // 48 kHz.
    levels.left = rms(left);
    levels.right = rms(right);
    return levels;
}

TEST(Vst3Zam, DescribesABundle) {
    // The macro declares bundle and returns from the test when the package is missing, so it has
    // to stand in the test body itself.
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    std::string error;
    const auto classes = describeVst3Bundle(bundle, error);
    ASSERT_EQ(classes.size(), 1u) << error;
    EXPECT_EQ(classes[0].name, "ZamCompX2");
    EXPECT_EQ(classes[0].vendor, "Damien Zammit");
    EXPECT_EQ(classes[0].id.size(), 32u);
    EXPECT_NE(classes[0].subCategories.find("Fx"), std::string::npos);
    EXPECT_EQ(classes[0].instrument, 0);
    EXPECT_EQ(classes[0].noteEffect, 0);
}

TEST(Vst3Zam, AMonoEffectHearsTheLeftChannelAndFillsBoth) {
    QUORL_REQUIRE_ZAM(bundle, "ZamTube");
    Zam zam = loadZam(bundle);
    ASSERT_TRUE(zam.plugin);
    EXPECT_EQ(zam.plugin->role(), instrument::PluginProcessor::Role::AudioEffect);
    // Only the left channel carries sound: a mono bus left silent would give silence.
    const Levels levels = run(*zam.plugin, 8, 0.5, 0.0);
    EXPECT_TRUE(levels.finite);
    EXPECT_GT(levels.left, 0.01);
    EXPECT_DOUBLE_EQ(levels.right, levels.left);  // the mono output on both sides
}

TEST(Vst3Zam, AStereoEffectKeepsTwoChannels) {
    QUORL_REQUIRE_ZAM(bundle, "ZamHeadX2");
    Zam zam = loadZam(bundle);
    ASSERT_TRUE(zam.plugin);
    // Unequal inputs make a mix-down visible: it would give the same level on both sides.
    const Levels levels = run(*zam.plugin, 8, 0.5, 0.1);
    EXPECT_TRUE(levels.finite);
    EXPECT_GT(levels.left, 0.01);
    EXPECT_GT(levels.right, 0.001);
    EXPECT_NE(levels.left, levels.right);
}

TEST(Vst3Zam, TheSidechainCompressorTakesItsSidechainBus) {
    // The compressor's auxiliary input bus becomes the sidechain and is fed every block. (The
    // plug-in framework these bundles are built with reads only its main input bus, so what the
    // sidechain carries cannot be heard in its output; the feeding itself is checked on the test
    // bundles.)
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    Zam zam = loadZam(bundle);
    ASSERT_TRUE(zam.plugin);
    EXPECT_TRUE(zam.plugin->acceptsSidechain());
    EXPECT_EQ(zam.plugin->sidechainInputs(), 1u);
    zam.plugin->setNormalized(idOf(*zam.plugin, "Sidechain"), 1.0);
    std::vector<float> key(kFrames, 0.9f);
    const Levels levels = run(*zam.plugin, 20, 0.25, 0.25, &key);
    EXPECT_TRUE(levels.finite);
    EXPECT_GT(levels.left, 0.05);
    EXPECT_GT(levels.right, 0.05);
}

TEST(Vst3Zam, TheMaximisersLatencyIsReported) {
    QUORL_REQUIRE_ZAM(bundle, "ZaMaximX2");
    Zam zam = loadZam(bundle);
    ASSERT_TRUE(zam.plugin);
    // 480 frames are 10 ms at 48 kHz. Nothing has changed since loading, so the refresh is
    // expected to find no new latency.
    EXPECT_EQ(zam.plugin->latencyFrames(), 480u);
    EXPECT_FALSE(zam.plugin->refreshLatency());
}

TEST(Vst3Zam, AutomationChangesTheSound) {
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    Zam plain = loadZam(bundle);
    // A second instance lets the automated run start from the same fresh state as the plain one.
    Zam automated = loadZam(bundle);
    ASSERT_TRUE(plain.plugin && automated.plugin);
    const std::uint32_t makeup = idOf(*automated.plugin, "Makeup");
    const Levels before = run(*plain.plugin, 20, 0.1, 0.1);
    const Levels after = run(*automated.plugin, 20, 0.1, 0.1, nullptr, [&] {
        // Sixteen points a block, at offsets 0, 32 and so on up to 480, hold the parameter at its
        // top value.
        for (std::uint32_t offset = 0; offset < kFrames; offset += 32)
            automated.plugin->automate(makeup, 1.0, offset);
    });
    EXPECT_GT(after.left, before.left * 2);
}

TEST(Vst3Zam, AParameterlessPluginLoadsProcessesAndSaves) {
    // ZamAutoSat publishes only its hidden, read-only host facts.
    QUORL_REQUIRE_ZAM(bundle, "ZamAutoSat");
    Zam zam = loadZam(bundle);
    ASSERT_TRUE(zam.plugin);
    for (const auto& parameter : zam.plugin->parameters()) EXPECT_FALSE(parameter.writable && !parameter.hidden);
    EXPECT_TRUE(run(*zam.plugin, 4, 0.5, 0.5).finite);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(zam.plugin->state(state));
    // Twelve bytes are the least this layout can take: the magic and two size fields, with both
    // blocks empty.
    ASSERT_GE(state.size(), 12u);
    EXPECT_EQ(std::memcmp(state.data(), "QR3S", 4), 0);
}

TEST(Vst3Zam, StateAndAPresetFileMadeFromItRestoreAParameter) {
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    Zam source = loadZam(bundle);
    ASSERT_TRUE(source.plugin);
    const std::uint32_t threshold = idOf(*source.plugin, "Threshold");
    source.plugin->setNormalized(threshold, 0.3);
    run(*source.plugin, 1, 0.1, 0.1);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(source.plugin->state(state));

    Zam restored = loadZam(bundle);
    ASSERT_TRUE(restored.plugin);
    // A fresh instance starts at 1.0, so the 0.3 below has to come from the restored state.
    EXPECT_NEAR(restored.plugin->normalized(threshold), 1.0, 1e-6);
    ASSERT_TRUE(restored.plugin->setState(state.data(), state.size()));
    EXPECT_NEAR(restored.plugin->normalized(threshold), 0.3, 1e-3);

    // A .vstpreset made of the same two blocks, found under the vendor's and class's folders.
    std::uint32_t c = 0, k = 0;
    std::memcpy(&c, state.data() + 4, 4);
    // The controller's size follows the component block. With c = 100 and k = 20 the component is
    // at 8 to 107, this field at 108 and the controller from 112; in the preset file the blocks
    // land at 48 and 148, with the list at 168.
    std::memcpy(&k, state.data() + 8 + c, 4);
    std::vector<std::uint8_t> file = {'V', 'S', 'T', '3', 1, 0, 0, 0};
    file.insert(file.end(), source.info.id.begin(), source.info.id.end());
    const std::uint64_t listOffset = 48 + std::uint64_t{c} + k;
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(listOffset >> (8 * i)));
    file.insert(file.end(), state.begin() + 8, state.begin() + 8 + c);
    file.insert(file.end(), state.begin() + 12 + c, state.begin() + 12 + c + k);
    const auto entry = [&](const char* id, std::uint64_t offset, std::uint64_t size) {
        file.insert(file.end(), id, id + 4);
        for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    };
    file.insert(file.end(), {'L', 'i', 's', 't', 2, 0, 0, 0});
    entry("Comp", 48, c);
    entry("Cont", 48 + c, k);
    const fs::path root = fs::temp_directory_path() / ("quorl-zam-presets-" + std::to_string(::getpid()));
    // Presets are looked for under root, vendor and class name, so both names come from the class
    // description.
    const fs::path folder = root / source.info.vendor / source.info.name;
    fs::create_directories(folder);
    {
        // The stream closes at the end of this scope, which flushes the file before the next load
        // can read it.
        std::ofstream out(folder / "Low Threshold.vstpreset", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    Zam withPreset = loadZam(bundle, {root.string()});
    ASSERT_TRUE(withPreset.plugin);
    const auto presets = withPreset.plugin->presets();
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(presets.back(), (ControllablePlugin::Preset{"Low Threshold", 0}));
    EXPECT_TRUE(withPreset.plugin->loadPreset(presets.size() - 1));
    EXPECT_NEAR(withPreset.plugin->normalized(threshold), 0.3, 1e-3);
    // Masked, so that other flags a real plug-in may raise do not fail the test.
    EXPECT_EQ(withPreset.plugin->takeRestartFlags() & ControllablePlugin::kRestartParameters,
              ControllablePlugin::kRestartParameters);
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
} // namespace quorl::platform
