#pragma once

// What the benches that run the studio program itself share: the environment of an
// off-screen run in a home of its own, and the processor time a running program has used.

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quorl::bench {

// Off-screen, without the snapshot delay, with `home` as the home and every XDG folder in it.
inline QProcessEnvironment offscreen(const QTemporaryDir& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    // Run under tests/xvfb-window-manager.sh (which names its window manager in the
    // environment), the studio shows real windows on that X server: they paint more.
    env.insert("QT_QPA_PLATFORM", env.contains("QUORL_TEST_WINDOW_MANAGER") ? "xcb" : "offscreen");
    env.remove("QUORL_SNAPSHOT_DELAY");
    env.insert("HOME", home.path());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(v, home.filePath(v));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    return env;
}

// User and system seconds of the process so far (0 when it cannot be read).
inline double processSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace quorl::bench
