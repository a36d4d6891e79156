// A real plug-in editor embedded into a plain X11 window made by the test. Needs an X display:
// CTest runs it under xvfb-run (label "xvfb"); without a display it skips.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"

namespace quorl::platform {
namespace {

// Counts the direct children of a window. A failed query counts as none, and the list that Xlib
// allocates has to be released with XFree even though only its length is wanted.
unsigned int childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return count;
}

TEST(Vst3EditorXvfb, AZamEditorEmbedsIntoAnX11WindowAndLeavesOnClose) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display: run under xvfb-run";
    QUORL_REQUIRE_ZAM(bundle, "ZamCompX2");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "the X display cannot be opened";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow(display, parent);
    // Waits until the server has handled the requests, so the window exists before the plug-in,
    // which may use a connection of its own, is given its id.
    XSync(display, False);

    ManualEventLoop loop;
    // Set before the plug-in is loaded and cleared only after the inner block has destroyed it, so
    // the plug-in never outlives the loop it registers with.
    setPluginEventLoop(&loop);
    {
        std::string error;
        const auto classes = describeVst3Bundle(bundle, error);
        ASSERT_EQ(classes.size(), 1u) << error;
        auto plugin = Vst3Plugin::load(bundle, classes[0].id, error, {});
        ASSERT_TRUE(plugin) << error;
        ASSERT_TRUE(plugin->hasEditor());
        std::uint32_t width = 0, height = 0;
        // An X11 window is a number, not an object, so the id itself is carried in the pointer
        // argument; nothing may dereference it.
        ASSERT_TRUE(plugin->openEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), width, height));
        EXPECT_GT(width, 1u);
        EXPECT_GT(height, 1u);
        // The editor keeps itself alive through the host's loop.
        EXPECT_GE(loop.timerCount() + loop.fdWatchCount(), 1u);
        // The loop runs only when told to, so the editor's timers get their turn here and not in
        // the background.
        loop.advance(200);
        XSync(display, False);
        EXPECT_GE(childrenOf(display, parent), 1u);
        plugin->closeEditor();
        // Closing must remove every timer and watch, or the loop would later call into an editor
        // that no longer exists.
        EXPECT_EQ(loop.timerCount() + loop.fdWatchCount(), 0u);
        // Another sync, so the count is taken after the server has processed what came before on
        // this connection.
        XSync(display, False);
        EXPECT_EQ(childrenOf(display, parent), 0u);
    }
    setPluginEventLoop(nullptr);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
} // namespace quorl::platform
