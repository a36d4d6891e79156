// The host window with a real editor: the zam CLAP compressor in the host program, driven by
// the studio's proxy, on an X server (CTest runs these under xvfb-run; without a display they
// skip). Keys are typed with xdotool through the X server, as a person's would arrive.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/plugins/remote/RemotePlugin.h"
#include "studio/model/input/KeyCodes.h"
#include "tests/pluginhost/HostTestSupport.h"

namespace quorl::pluginhost {
namespace {

namespace fs = std::filesystem;
namespace keys = studio::KeyCodes;
using platform::RemotePlugin;
using WindowEvent = RemotePlugin::WindowEvent;

const std::string kBundle = "/usr/lib/clap/ZamCompX2.clap";

template <typename Condition>
bool eventually(Condition condition) {
    // The limit only ends a test whose state never comes; the outcome never depends on timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool haveXdotool() { return test::runProgram({"sh", "-c", "command -v xdotool"}).status == 0; }

int xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::runProgram(command).status;
}

struct RealEditor {
    RealEditor() {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DISPLAY")[0] == '\0') {
            skip = "no X display: run under xvfb-run";
            return;
        }
        if (!fs::exists(kBundle)) {
            skip = "zam-plugins is not installed (no " + kBundle + ")";
            return;
        }
        RemotePlugin::LaunchOptions options;
        options.path = QUORL_PLUGIN_HOST;
        options.format = "clap";
        options.bundle = kBundle;
        options.pluginId = "com.zamaudio.ZamCompX2";
        options.name = "ZamCompX2";
        options.environment = {"QUORL_PLUGIN_WINDOW_SNAPSHOT=" + scratch.path.string(),
                               "QUORL_PLUGIN_WINDOW_DRAG=" + (scratch.path / "drag.txt").string(),
                               "XDG_CONFIG_HOME=" + scratch.path.string(), "QT_QPA_PLATFORM=xcb"};
        std::string error;
        plugin = RemotePlugin::launch(options, error);
        if (plugin == nullptr) return;
        eventually([&] { return plugin->status() != RemotePlugin::kLoading; });
        plugin->takeStatusChange();
    }
    // The window events up to and including the first that `stop` accepts.
    std::vector<WindowEvent> eventsUntil(const std::function<bool(const WindowEvent&)>& stop) {
        std::vector<WindowEvent> got;
        eventually([&] {
            for (const auto& e : plugin->takeWindowEvents()) {
                got.push_back(e);
                if (stop(e)) return true;
            }
            return false;
        });
        return got;
    }
    static std::vector<WindowEvent> keysOf(const std::vector<WindowEvent>& events) {
        std::vector<WindowEvent> out;
        for (const auto& e : events)
            if (e.kind == WindowEvent::kKey) out.push_back(e);
        return out;
    }

    test::ScratchFolder scratch;
    std::string skip;
    std::unique_ptr<RemotePlugin> plugin;
};

#define QUORL_REAL_EDITOR(f)                                    \
    RealEditor f;                                               \
    if (!f.skip.empty()) GTEST_SKIP() << f.skip;                \
    ASSERT_NE(f.plugin, nullptr);                               \
    ASSERT_EQ(f.plugin->status(), RemotePlugin::kReady) << f.plugin->statusText()

TEST(HostWindowXvfb, ZamCompressorEmbedsFixedAt800By107AndShowsItsPixels) {
    QUORL_REAL_EDITOR(f);
    f.plugin->showEditor("ZamCompX2");
    const auto shown = f.eventsUntil([](const WindowEvent& e) { return e.kind == WindowEvent::kShown; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, WindowEvent::kShown);

    const fs::path drag = f.scratch.path / "drag.txt";
    ASSERT_TRUE(eventually([&] { return fs::exists(drag); }));
    EXPECT_EQ(test::readFile(drag), "SKIP the editor doesn't stretch\n");

    const fs::path picture = f.scratch.path / "ZamCompX2.png";
    ASSERT_TRUE(eventually([&] { return fs::exists(picture); }));
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    // The strip of 22 above the editor's 800 × 107.
    EXPECT_EQ(image.size(), QSize(800, 107 + 22));
    // The editor draws its own panel: many colours where a blank area would have one.
    std::set<QRgb> colours;
    for (int y = 22; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
}

TEST(HostWindowXvfb, KeysOverTheEditorReachTheStudioAsTheyShould) {
    QUORL_REAL_EDITOR(f);
    if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    f.plugin->setMusicalKeys({keys::a});
    f.plugin->showEditor("ZamCompX2");
    f.eventsUntil([](const WindowEvent& e) { return e.kind == WindowEvent::kShown; });
    // The pointer over the plug-in's own X11 window, which would take the keys without the grabs.
    ASSERT_EQ(xdotool({"search", "--sync", "--name", "^ZamCompX2$", "mousemove", "--window", "%1", "400", "70"}), 0);

    ASSERT_EQ(xdotool({"key", "ctrl+space"}), 0);
    ASSERT_EQ(xdotool({"key", "space"}), 0);
    auto got = RealEditor::keysOf(
        f.eventsUntil([](const WindowEvent& e) { return e.kind == WindowEvent::kKey && e.b == 0; }));
    // Ctrl+Space was not forwarded: the first key the studio hears is the plain space.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].a, 49u);
    EXPECT_EQ(got[0].b, 1);
    EXPECT_EQ(got[0].flags & keys::commandFlag, 0u);
    EXPECT_EQ(got[0].character, static_cast<std::uint32_t>(' '));
    EXPECT_EQ(got[1].b, 0);

    // A musical key held long enough for the server to repeat it, Caps Lock on; then a space
    // marks the end.
    ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
    ASSERT_EQ(xdotool({"keydown", "a", "sleep", "1", "keyup", "a"}), 0);
    ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
    ASSERT_EQ(xdotool({"key", "space"}), 0);
    got = RealEditor::keysOf(
        f.eventsUntil([](const WindowEvent& e) { return e.kind == WindowEvent::kKey && e.a == 49 && e.b == 0; }));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].a, static_cast<std::uint32_t>(keys::a));
    EXPECT_EQ(got[0].b, 1);
    EXPECT_NE(got[0].flags & keys::capsLockFlag, 0u);
    EXPECT_EQ(got[1].a, static_cast<std::uint32_t>(keys::a));
    EXPECT_EQ(got[1].b, 0);
    EXPECT_EQ(got[2].a, 49u);
}

} // namespace
} // namespace quorl::pluginhost
