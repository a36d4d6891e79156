// The host window with a real editor: the zam CLAP compressor in the host program, driven by
// the studio's proxy, on an X server (CTest runs these under xvfb-run; without a display they
// skip). Keys are typed with xdotool through the X server, as a person's would arrive.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    explicit RealEditor(std::string bundle = kBundle, std::string id = "com.zamaudio.ZamCompX2",
                        std::string name = "ZamCompX2") {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DISPLAY")[0] == '\0') {
            skip = "no X display: run under xvfb-run";
            return;
        }
        if (!fs::exists(bundle)) {
            skip = "zam-plugins is not installed (no " + bundle + ")";
            return;
        }
        RemotePlugin::LaunchOptions options;
        options.path = QUORL_PLUGIN_HOST;
        options.format = "clap";
        options.bundle = bundle;
        options.pluginId = id;
        options.name = name;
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

#define QUORL_REAL_EDITOR(f, ...)                               \
    RealEditor f{__VA_ARGS__};                                  \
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

    // Ctrl+W hides the window even over the plug-in's window; Ctrl+Shift+W does not.
    ASSERT_EQ(xdotool({"key", "ctrl+shift+w"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+w"}), 0);
    const auto closing = f.eventsUntil([](const WindowEvent& e) { return e.kind == WindowEvent::kHidden; });
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back().kind, WindowEvent::kHidden);
    EXPECT_TRUE(eventually([&] { return !f.plugin->editorVisible(); }));
}

std::vector<std::string> resultLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The drag check with a real embedded X11 editor that stretches: the drag reaches its target,
// the plug-in's own window takes the size, nothing moves after the mouse is up, and the frame
// saved before the check is the one saved after it.
TEST(HostWindowXvfb, DragCheckStretchesAnEmbeddedEditorAndLeavesTheFrameAlone) {
    QUORL_REAL_EDITOR(f, QUORL_RESIZABLE_FIXTURE, "org.quorl.fixture.resizable", "Resizable Fixture");
    const fs::path settings = f.scratch.path / "Quorl" / "QuorlPluginHost.ini";
    fs::create_directories(settings.parent_path());
    const std::string before = "[General]\nwindow.clap.org.quorl.fixture.resizable=@ByteArray(not a frame)\n";
    std::ofstream(settings) << before;

    f.plugin->showEditor("Resizable Fixture");
    const fs::path drag = f.scratch.path / "drag.txt";
    ASSERT_TRUE(eventually([&] { return fs::exists(drag); }));
    const auto got = resultLines(test::readFile(drag));
    ASSERT_EQ(got.size(), 4u) << test::readFile(drag);
    EXPECT_EQ(got[0].rfind("drag 480x320 to 680x440: ", 0), 0u) << got[0];
    EXPECT_EQ(got[1], "PASS resizesStopAfterDrag");
    EXPECT_EQ(got[2], "PASS editorTakesDraggedSize");
    EXPECT_EQ(got[3], "SKIP windowFollowsEditor (this format asks for sizes; its view doesn't set them)");
    EXPECT_EQ(test::readFile(settings), before);
}

} // namespace
} // namespace quorl::pluginhost
