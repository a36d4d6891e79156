// A real plug-in editor embedded into a plain X11 window made here, its timers served by the
// hand-driven plug-in event loop. Runs under Xvfb (ctest label "xvfb"); skips without a display
// or without zam-plugins.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/clap/ClapPlugin.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace quorl::platform {
namespace {

const std::string kBundle = "/usr/lib/clap/ZamCompX2.clap";

unsigned childCount(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return count;
}

TEST(ClapEditorXvfb, OpensAZamEditorIntoAPlainX11WindowAndClosesIt) {
    if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << "zam-plugins is not installed (no " << kBundle << ")";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display: run under xvfb-run";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    ManualEventLoop loop;
    setPluginEventLoop(&loop);
    std::string error;
    auto plugin = ClapPlugin::load(kBundle, "com.zamaudio.ZamCompX2", error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->hasEditor());
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), width, height));
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    EXPECT_GE(loop.timerCount(), 1u);  // the editor idles on the host's timer
    loop.advance(200);
    XSync(display, False);
    EXPECT_GE(childCount(display, parent), 1u);

    plugin->closeEditor();
    XSync(display, False);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(childCount(display, parent), 0u);
    plugin.reset();
    setPluginEventLoop(nullptr);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
} // namespace quorl::platform
