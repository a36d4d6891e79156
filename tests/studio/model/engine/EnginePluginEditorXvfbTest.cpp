// A real plug-in editor embedded through the bridge into a plain X11 window made here, its
// timers served by the hand-driven plug-in event loop. Runs under Xvfb (ctest label "xvfb");
// skips without a display or without zam-plugins.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/platform/plugins/PluginEventLoop.h"
#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/ManualScheduler.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace quorl::studio {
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

TEST(EnginePluginEditorXvfb, EmbedsAZamEditorIntoAPlainX11WindowAndClosesIt) {
    if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << "zam-plugins is not installed (no " << kBundle << ")";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display: run under xvfb-run";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    platform::ManualEventLoop loop;
    platform::setPluginEventLoop(&loop);
    ManualScheduler scheduler;
    {
        auto made = Engine::init(scheduler);
        ASSERT_TRUE(made.ok()) << made.error().message;
        Engine engine = std::move(made).value();
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_clap(engine.handle(), "comp", kBundle.c_str(), "com.zamaudio.ZamCompX2", &result),
                  QUORL_STATUS_OK)
            << result.message;
        ASSERT_TRUE(engine.pluginHasEditor("comp"));
        const auto size = engine.openPluginEditor("comp", static_cast<std::uintptr_t>(parent));
        ASSERT_TRUE(size.has_value());
        EXPECT_GT(size->width, 0.0);
        EXPECT_GT(size->height, 0.0);
        loop.advance(200); // the editor idles on the host's timer
        XSync(display, False);
        EXPECT_GE(childCount(display, parent), 1u);

        engine.closePluginEditor("comp");
        engine.closePluginEditor("comp");
        XSync(display, False);
        EXPECT_EQ(childCount(display, parent), 0u);
        EXPECT_EQ(loop.timerCount(), 0u);
    }
    platform::setPluginEventLoop(nullptr);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
} // namespace quorl::studio
