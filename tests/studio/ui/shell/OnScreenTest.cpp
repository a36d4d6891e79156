#include <gtest/gtest.h>

#include "studio/ui/app/Activation.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <unistd.h>

namespace {

using namespace quorl::studio;

// What only a real X server with a window manager shows: run under Xvfb, skipped elsewhere and
// when no window manager reports the active window.
TEST(OnScreenWindows, TheActiveWindowIsReadAsThisProcesssOwn) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
    auto source = systemActivationSource();
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) GTEST_SKIP() << "no window manager activates windows";
    const auto pid = source->activeProcess();
    if (!pid) GTEST_SKIP() << "no window manager reports the active window";
    EXPECT_EQ(*pid, static_cast<int>(::getpid()));
}

TEST(OnScreenWindows, OffTheXServerNothingCanBeTold) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "runs off the X server";
    EXPECT_FALSE(systemActivationSource()->activeProcess().has_value());
}

} // namespace
