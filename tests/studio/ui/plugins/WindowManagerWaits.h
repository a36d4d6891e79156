#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <functional>

// For the cases that run on the X server and window manager of scripts/x11-tests.sh.

// Whether a window manager has taken the screen: it sets _NET_SUPPORTING_WM_CHECK on the root
// window once it manages it.
inline bool windowManagerOwnsTheScreen() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return xprop.waitForFinished(10000) && QString::fromUtf8(xprop.readAllStandardOutput()).contains("window id");
}

// Runs the event loop until `done` holds or 10 s have passed: the window manager answers in
// its own time.
inline bool eventually(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
