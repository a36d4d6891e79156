// The plug-in host program through the studio's own proxy: RemotePlugin launches it with real
// zam-plugins bundles (CLAP and VST3, stereo builds) and drives it as the engine would.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/plugins/remote/RemotePlugin.h"
#include "core/platform/plugins/vst3/Vst3Class.h"
#include "tests/pluginhost/HostTestSupport.h"

namespace quorl::pluginhost {
namespace {

namespace fs = std::filesystem;
using platform::ControllablePlugin;
using platform::RemotePlugin;
using Role = instrument::PluginProcessor::Role;

#define QUORL_REQUIRE_BUNDLE(path)                                                              \
    if (!fs::exists(path)) GTEST_SKIP() << "zam-plugins is not installed (no " << (path) << ")"

RemotePlugin::LaunchOptions hostLaunch(const std::string& format, const std::string& bundle, const std::string& id,
                                       std::vector<std::string> environment = {}) {
    RemotePlugin::LaunchOptions options;
    options.path = QUORL_PLUGIN_HOST;
    options.format = format;
    options.bundle = bundle;
    options.pluginId = id;
    options.name = fs::path(bundle).stem().string();
    options.role = Role::AudioEffect;
    options.environment = std::move(environment);
    return options;
}

template <typename Condition>
bool eventually(Condition condition) {
    // The limit only ends a test whose state never comes; the outcome never depends on timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Launches and waits until the plug-in has loaded or failed, with its parameters installed;
// offline, so that no block comes back late however slow the build.
std::unique_ptr<RemotePlugin> launchReady(const RemotePlugin::LaunchOptions& options) {
    std::string error;
    auto plugin = RemotePlugin::launch(options, error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin == nullptr) return nullptr;
    if (!eventually([&] { return plugin->status() != RemotePlugin::kLoading; })) return nullptr;
    plugin->takeStatusChange();
    if (plugin->status() == RemotePlugin::kReady) plugin->setOffline(true);
    return plugin;
}

// One block of quiet noise through the plug-in: a VST3 plug-in takes a value set from the
// control side into its processor (and so into its state) during the next block.
void runBlock(RemotePlugin& plugin) {
    std::vector<float> left(256, 0.01f), right(256, -0.01f);
    plugin.process({}, left.data(), right.data(), 256);
}

// The socket and the block are two channels: a request answered after a value was sent means
// the host has handled the value before the next block starts.
void settle(RemotePlugin& plugin, std::uint32_t id) {
    double plain = 0.0;
    EXPECT_TRUE(plugin.toPlain(id, 0.5, plain));
}

std::string vst3Id(const std::string& bundle) {
    std::string error;
    const auto classes = platform::describeVst3Bundle(bundle, error);
    return classes.empty() ? std::string() : classes[0].id;
}

std::uint32_t idOf(const RemotePlugin& plugin, const std::string& title) {
    for (const auto& parameter : plugin.parameters())
        if (parameter.title == title) return parameter.id;
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

// The maximiser delays everything by its reported latency: an impulse comes out that many
// frames later, on the channel it went in on.
TEST(HostThroughProxy, ClapMaximiserReportsItsLatencyAndDelaysAnImpulseByIt) {
    const std::string bundle = "/usr/lib/clap/ZaMaximX2.clap";
    QUORL_REQUIRE_BUNDLE(bundle);
    auto plugin = launchReady(hostLaunch("clap", bundle, "com.zamaudio.ZaMaximX2"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->status(), RemotePlugin::kReady) << plugin->statusText();
    EXPECT_EQ(plugin->latencyFrames(), 480u);
    EXPECT_FALSE(plugin->parameters().empty());
    plugin->setRendering(true);

    constexpr std::uint32_t kBlock = 128;
    std::vector<float> left(kBlock), right(kBlock);
    instrument::PluginTransport transport;
    plugin->transport = &transport;
    std::int64_t peakFrame = -1;
    float peak = 0.0f;
    float rightPeak = 0.0f;
    for (std::uint32_t b = 0; b < 8; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (b == 0) left[0] = 0.5f;
        plugin->process({}, left.data(), right.data(), kBlock);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            if (std::fabs(left[i]) > peak) {
                peak = std::fabs(left[i]);
                peakFrame = static_cast<std::int64_t>(b * kBlock + i);
            }
            rightPeak = std::max(rightPeak, std::fabs(right[i]));
        }
    }
    EXPECT_EQ(plugin->lateBlocks(), 0u);
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(peakFrame, 480);
    EXPECT_LT(rightPeak, 1e-4f);
}

// What a VST3 compressor reports on loading, a value set through the proxy, its state read from
// one host and restored into a second, which then reports the value back.
TEST(HostThroughProxy, Vst3CompressorValuesAndStateRoundTrip) {
    const std::string bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    QUORL_REQUIRE_BUNDLE(bundle);
    const std::string id = vst3Id(bundle);
    auto source = launchReady(hostLaunch("vst3", bundle, id));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->status(), RemotePlugin::kReady) << source->statusText();
    EXPECT_TRUE(source->acceptsSidechain());
    EXPECT_EQ(source->auxiliaryOutputPairs(), 0u);
    const std::uint32_t threshold = idOf(*source, "Threshold");
    EXPECT_FALSE(source->display(threshold, 0.5).empty());
    double plain = 0.0;
    EXPECT_TRUE(source->toPlain(threshold, 0.0, plain));

    source->setNormalized(threshold, 0.3);
    settle(*source, threshold);
    runBlock(*source);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(source->state(state));
    ASSERT_FALSE(state.empty());

    auto restored = launchReady(hostLaunch("vst3", bundle, id));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->status(), RemotePlugin::kReady);
    EXPECT_NEAR(restored->normalized(threshold), 1.0, 1e-6);
    ASSERT_TRUE(restored->setState(state.data(), state.size()));
    EXPECT_TRUE(eventually([&] { return std::fabs(restored->normalized(threshold) - 0.3) < 1e-3; }))
        << restored->normalized(threshold);
}

// A preset file under the user's VST3 preset folder is listed by the host and loads; the host
// then reports every value.
TEST(HostThroughProxy, Vst3PresetIsListedAndLoads) {
    const std::string bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    QUORL_REQUIRE_BUNDLE(bundle);
    const std::string id = vst3Id(bundle);
    auto source = launchReady(hostLaunch("vst3", bundle, id));
    ASSERT_NE(source, nullptr);
    const std::uint32_t threshold = idOf(*source, "Threshold");
    source->setNormalized(threshold, 0.3);
    settle(*source, threshold);
    runBlock(*source);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(source->state(state));
    ASSERT_GE(state.size(), 12u);

    // A .vstpreset made of the state's two blocks (component and controller).
    std::uint32_t c = 0, k = 0;
    std::memcpy(&c, state.data() + 4, 4);
    std::memcpy(&k, state.data() + 8 + c, 4);
    std::vector<std::uint8_t> file = {'V', 'S', 'T', '3', 1, 0, 0, 0};
    file.insert(file.end(), id.begin(), id.end());
    const std::uint64_t listOffset = 48 + std::uint64_t{c} + k;
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(listOffset >> (8 * i)));
    file.insert(file.end(), state.begin() + 8, state.begin() + 8 + c);
    file.insert(file.end(), state.begin() + 12 + c, state.begin() + 12 + c + k);
    const auto entry = [&](const char* chunk, std::uint64_t offset, std::uint64_t size) {
        file.insert(file.end(), chunk, chunk + 4);
        for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    };
    file.insert(file.end(), {'L', 'i', 's', 't', 2, 0, 0, 0});
    entry("Comp", 48, c);
    entry("Cont", 48 + c, k);
    test::ScratchFolder home;
    const fs::path folder = home.path / ".vst3" / "presets" / "Damien Zammit" / "ZamCompX2";
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "Low Threshold.vstpreset", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    auto withPreset = launchReady(hostLaunch("vst3", bundle, id, {"HOME=" + home.path.string()}));
    ASSERT_NE(withPreset, nullptr);
    ASSERT_EQ(withPreset->status(), RemotePlugin::kReady);
    const auto presets = withPreset->presets();
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(presets.back(), (ControllablePlugin::Preset{"Low Threshold", 0}));
    EXPECT_NEAR(withPreset->normalized(threshold), 1.0, 1e-6);
    ASSERT_TRUE(withPreset->loadPreset(presets.size() - 1));
    EXPECT_TRUE(eventually([&] { return std::fabs(withPreset->normalized(threshold) - 0.3) < 1e-3; }))
        << withPreset->normalized(threshold);
}

// A host that fails to load reports why through the proxy.
TEST(HostThroughProxy, ALoadFailureReachesTheProxyWithItsReason) {
    auto plugin = launchReady(hostLaunch("au", "/b", "aufx:abcd:Qrl1"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->status(), RemotePlugin::kFailed);
    EXPECT_EQ(plugin->statusText(), "The Audio Unit isn't installed");
}

// ---- hosts that stop answering

bool hostRuns(pid_t pid) { return ::kill(pid, 0) == 0; }

// The render thread never returns from the plug-in: the engine keeps asking, each block plays
// dry, and after a run of missed blocks the proxy ends the host and reports it stopped, as a
// crash; a reload starts a host that loads again.
TEST(HostThroughProxy, AHostStuckInProcessIsStoppedAfterARunOfMissedBlocksAndReloads) {
    std::string error;
    auto plugin = RemotePlugin::launch(hostLaunch("clap", QUORL_HANG_FIXTURE, "org.quorl.hang.process"), error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(eventually([&] { return plugin->status() != RemotePlugin::kLoading; }));
    ASSERT_EQ(plugin->status(), RemotePlugin::kReady) << plugin->statusText();
    const pid_t pid = plugin->processID();
    ASSERT_GT(pid, 0);

    std::vector<float> left(256), right(256);
    bool dry = true;
    const bool stopped = eventually([&] {
        std::fill(left.begin(), left.end(), 0.25f);
        std::fill(right.begin(), right.end(), -0.25f);
        plugin->process({}, left.data(), right.data(), 256);
        dry = dry && left[255] == 0.25f && right[255] == -0.25f;
        return plugin->status() != RemotePlugin::kReady;
    });
    ASSERT_TRUE(stopped) << "the stuck host was never stopped";
    EXPECT_TRUE(dry) << "a block the host never finished must play dry";
    EXPECT_EQ(plugin->status(), RemotePlugin::kStopped);
    EXPECT_EQ(plugin->statusText(), "The plug-in stopped responding");
    EXPECT_TRUE(plugin->takeStatusChange());
    EXPECT_TRUE(eventually([&] { return plugin->processID() == -1; }));
    EXPECT_FALSE(hostRuns(pid));

    ASSERT_TRUE(plugin->relaunch(error)) << error;
    ASSERT_TRUE(eventually([&] { return plugin->status() != RemotePlugin::kLoading; }));
    EXPECT_EQ(plugin->status(), RemotePlugin::kReady) << plugin->statusText();
    EXPECT_GT(plugin->processID(), 0);
}

// The host never reports the plug-in loaded: past the load deadline the proxy ends it and
// reports it stopped; a device removed while its host is stuck takes the host with it.
TEST(HostThroughProxy, AHostStuckLoadingIsStoppedAtTheLoadDeadlineAndEndsWithItsDevice) {
    auto options = hostLaunch("clap", QUORL_HANG_FIXTURE, "org.quorl.hang.activate");
    options.loadDeadline = std::chrono::milliseconds(500);
    std::string error;
    auto plugin = RemotePlugin::launch(options, error);
    ASSERT_NE(plugin, nullptr) << error;
    const pid_t pid = plugin->processID();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return plugin->status() != RemotePlugin::kLoading; }))
        << "the host stuck loading was never stopped";
    EXPECT_EQ(plugin->status(), RemotePlugin::kStopped);
    EXPECT_EQ(plugin->statusText(), "The plug-in stopped responding");
    EXPECT_TRUE(eventually([&] { return plugin->processID() == -1; }));
    EXPECT_FALSE(hostRuns(pid));

    options.loadDeadline = std::chrono::minutes(10);
    auto removed = RemotePlugin::launch(options, error);
    ASSERT_NE(removed, nullptr) << error;
    const pid_t stuck = removed->processID();
    ASSERT_GT(stuck, 0);
    removed.reset();
    EXPECT_FALSE(hostRuns(stuck));
}

} // namespace
} // namespace quorl::pluginhost
