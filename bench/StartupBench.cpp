// Start-up of the studio: a snapshot launch with no delay, timed beside the smallest Qt
// program that shows and grabs one window; the idle processor load of a shown studio window;
// and the cursor decision views take on every pointer move.
#include <benchmark/benchmark.h>

#include "studio/ui/support/SystemPatches.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

QProcessEnvironment offscreen(const QTemporaryDir& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORL_SNAPSHOT_DELAY", "0");
    env.insert("HOME", home.path());
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(v, home.filePath(v));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    return env;
}

// Seconds from start to exit of one run; negative when it failed.
double timeRun(const QString& program, const QStringList& arguments, const QTemporaryDir& home) {
    QProcess process;
    process.setProcessEnvironment(offscreen(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return -1;
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void launches() {
    QTemporaryDir home;
    const QString shot = home.filePath("s.png");
    std::vector<double> studio, peer, opening;
    timeRun(QUORL_MAC_PATH, {"--snapshot", shot}, home); // warm-up: caches and fonts
    timeRun(QUORL_PEER_PATH, {shot}, home);
    for (int i = 0; i < 5; ++i) {
        studio.push_back(timeRun(QUORL_MAC_PATH, {"--snapshot", shot}, home));
        peer.push_back(timeRun(QUORL_PEER_PATH, {shot}, home));
        // The same launch with the opening up over the studio (held still for the picture).
        opening.push_back(timeRun(QUORL_MAC_PATH, {"--opening", "--snapshot", shot}, home));
    }
    const double s = median(studio), p = median(peer);
    std::printf("snapshot launch (delay 0, 0.6 s of it fixed): studio %.3f s, minimal Qt program %.3f s, "
                "ratio %.2f (target under 2.5 s in all)\n",
                s, p, p > 0 ? s / p : 0.0);
    std::printf("studio before its fixed 0.6 s wait: %.3f s (target under 1 s to the first frame)\n", s - 0.6);
    const double o = median(opening);
    std::printf("with the opening shown: %.3f s before the wait, %+.3f s beside the launch without it\n", o - 0.6, o - s);
}

double processSeconds(qint64 pid) {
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

void idleLoad() {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(offscreen(home));
    process.start(QUORL_MAC_PATH, {});
    if (!process.waitForStarted(10000)) return;
    // Past start-up, the opening (it lifts 2.3 s after it begins and is gone half a second
    // later) and the post-launch work: what is left is the window at rest.
    QThread::sleep(4);
    const double before = processSeconds(process.processId());
    QThread::sleep(10);
    const double after = processSeconds(process.processId());
    process.kill();
    process.waitForFinished(10000);
    std::printf("idle studio window: %.2f %% of a core over 10 s (target under 2 %%)\n", (after - before) * 10.0);
}

void CursorDecisionRepeat(benchmark::State& state) {
    quorl::studio::CursorDecision decision([] { return std::chrono::steady_clock::now(); });
    const quorl::studio::CursorDecision::Identity arrow{0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(decision.shouldSet(arrow, arrow));
}
BENCHMARK(CursorDecisionRepeat);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    launches();
    idleLoad();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
