// The plug-in editors' timers and descriptor watches on the program's Qt main loop: they fire,
// stop when removed (also from inside their own callback), and a watch reports what it waits for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

#include "pluginhost/QtEventLoop.h"

namespace quorl::pluginhost {
namespace {

void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "quorl_pluginhost_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) static QCoreApplication application(argc, argv);
}

// Runs the Qt loop until `done`; the limit only ends a test whose event never comes.
bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer limit(20000);
    while (!done()) {
        if (limit.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

TEST(QtEventLoop, TimersFireUntilRemovedEvenFromTheirOwnCallback) {
    ensureQtApplication();
    QtEventLoop loop;
    int fired = 0;
    platform::PluginEventLoop::Id timer = 0;
    timer = loop.addTimer(1, [&] {
        if (++fired == 3) loop.removeTimer(timer);
    });
    ASSERT_NE(timer, 0u);
    int other = 0;
    const auto second = loop.addTimer(1, [&] { ++other; });
    ASSERT_TRUE(runUntil([&] { return fired == 3 && other >= 5; }));
    loop.removeTimer(second);
    const int otherAtRemoval = other;
    int marker = 0;
    const auto third = loop.addTimer(5, [&] { ++marker; });
    ASSERT_TRUE(runUntil([&] { return marker >= 2; }));
    loop.removeTimer(third);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(other, otherAtRemoval);
    loop.removeTimer(9999);  // unknown: nothing happens
}

TEST(QtEventLoop, WatchesReportReadableAndCanBeRemovedWhileReporting) {
    ensureQtApplication();
    QtEventLoop loop;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(loop.addFdWatch(-1, platform::PluginEventLoop::Readable, [](std::uint32_t) {}), 0u);
    std::uint32_t seen = 0;
    int calls = 0;
    platform::PluginEventLoop::Id watch = 0;
    watch = loop.addFdWatch(ends[0], platform::PluginEventLoop::Readable, [&](std::uint32_t flags) {
        seen |= flags;
        ++calls;
        loop.removeFdWatch(watch);
    });
    ASSERT_NE(watch, 0u);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    EXPECT_EQ(seen, platform::PluginEventLoop::Readable);
    EXPECT_FALSE(loop.modifyFdWatch(watch, platform::PluginEventLoop::Writable));

    // A watch changed to writable reports the pipe's free room.
    std::uint32_t writable = 0;
    const auto second = loop.addFdWatch(ends[1], 0, [&](std::uint32_t flags) { writable |= flags; });
    ASSERT_TRUE(loop.modifyFdWatch(second, platform::PluginEventLoop::Writable));
    ASSERT_TRUE(runUntil([&] { return writable != 0; }));
    EXPECT_EQ(writable, platform::PluginEventLoop::Writable);
    loop.removeFdWatch(second);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace quorl::pluginhost
