// Start-up of the studio: a snapshot launch as a user starts it, timed beside the smallest Qt
// program that shows and grabs one window; the idle processor load of the studio showing the
// demo song and the demo project, stopped, each beside a bare Qt window left open; and the
// cursor decision views take on every pointer move.
#include <benchmark/benchmark.h>

#include "bench/StudioProcess.h"
#include "studio/ui/support/SystemPatches.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quorl::bench::offscreen;
using quorl::bench::processSeconds;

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
    std::vector<double> studio, peer, opening, ratios;
    timeRun(QUORL_MAC_PATH, {"--snapshot", shot}, home); // warm-up: caches and fonts
    timeRun(QUORL_PEER_PATH, {shot}, home);
    // Interleaved rounds, so a busy moment of the machine weighs on both sides alike.
    for (int i = 0; i < 5; ++i) {
        studio.push_back(timeRun(QUORL_MAC_PATH, {"--snapshot", shot}, home));
        peer.push_back(timeRun(QUORL_PEER_PATH, {shot}, home));
        if (studio.back() > 0 && peer.back() > 0) ratios.push_back(studio.back() / peer.back());
        // The same launch with the opening up over the studio (held still for the picture).
        opening.push_back(timeRun(QUORL_MAC_PATH, {"--opening", "--snapshot", shot}, home));
    }
    const double s = median(studio), p = median(peer), o = median(opening);
    std::printf("snapshot launch as started by a user: studio %.3f s, minimal Qt program %.3f s, median ratio %.2f "
                "over %zu rounds (target 3.00 or less)\n",
                s, p, ratios.empty() ? 0.0 : median(ratios), ratios.size());
    std::printf("with the opening shown: %.3f s, %+.3f s beside the launch without it\n", o, o - s);
}

// The shared libraries a running program has mapped, by file name.
std::set<std::string> mappedLibraries(qint64 pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
        names.insert(line.substr(slash + 1));
    }
    return names;
}

// One program left open for the idle load, and its processor seconds when the measure began.
struct IdleRun {
    QProcess process;
    double before = -1;
};

// The names of a running program's threads.
std::set<std::string> threadNames(qint64 pid) {
    std::set<std::string> names;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(tasks.filePath(task + "/comm").toStdString());
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

// `what` names the project shown ("the demo song", "the demo project"); `argument` opens it.
void idleLoad(const char* what, const QString& argument) {
    QTemporaryDir home, peerHome;
    IdleRun studio, bare;
    studio.process.setProcessEnvironment(offscreen(home));
    bare.process.setProcessEnvironment(offscreen(peerHome));
    // The project shown and stopped, beside a bare window left open, over the same seconds.
    studio.process.start(QUORL_MAC_PATH, {argument});
    bare.process.start(QUORL_PEER_PATH, {"--stay"});
    if (!studio.process.waitForStarted(10000) || !bare.process.waitForStarted(10000)) return;
    // Past start-up, the opening and the post-launch work: what is left is the window at rest.
    QThread::sleep(4);
    // What start-up mapped: the media libraries come only with the first file that needs them.
    const auto studioLibraries = mappedLibraries(studio.process.processId());
    int media = 0;
    for (const std::string& name : studioLibraries)
        for (const char* prefix : {"libavcodec.", "libavformat.", "libavutil.", "libswresample."})
            if (name.rfind(prefix, 0) == 0) ++media;
    std::printf("shared libraries mapped after start: studio %zu (FFmpeg %d), bare Qt window %zu\n",
                studioLibraries.size(), media, mappedLibraries(bare.process.processId()).size());
    studio.before = processSeconds(studio.process.processId());
    bare.before = processSeconds(bare.process.processId());
    QThread::sleep(10);
    const double s = (processSeconds(studio.process.processId()) - studio.before) * 10.0;
    const double b = (processSeconds(bare.process.processId()) - bare.before) * 10.0;
    // Outside the timing, that the figure is the studio at rest over its project: still running,
    // its start-up far above the bare window's (the project was built and drawn), and its audio
    // output started as a user's launch starts it.
    const bool running = studio.process.state() == QProcess::Running;
    const bool built = studio.before > 2 * bare.before;
    const bool output = threadNames(studio.process.processId()).count("Quorl null out") != 0;
    for (IdleRun* run : {&studio, &bare}) {
        run->process.kill();
        run->process.waitForFinished(10000);
    }
    if (!running || !built || !output) {
        std::printf("idle studio with %s: NOT MEASURED (running %d, start-up %.2f s beside %.2f s, audio output %d)\n",
                    what, running, studio.before, bare.before, output);
        return;
    }
    std::printf("idle studio with %s, stopped: %.2f %% of a core over 10 s; bare Qt window %.2f %%; "
                "difference %.2f points (target 0.5 %% or less)\n",
                what, s, b, s - b);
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
    idleLoad("the demo song", "--demo-song");
    // The demo project: its arpeggio track's note effects at rest let the output rest too.
    idleLoad("the demo project", "--demo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
