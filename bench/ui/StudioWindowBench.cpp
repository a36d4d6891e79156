// The studio window on a session with 64 tracks, offscreen at scale 2 (set QT_SCALE_FACTOR to
// measure another). Targets, each printed beside a baseline of the same run:
// - one pane-edge drag step and one dock drag step, from the event to the flushed frame, at most
//   4 ms with no construction of the big panes (`panes_made` must read 0), beside an idle turn;
// - a keystroke that shows or hides the library visible within one 16 ms frame;
// - a theme switch, the whole window rebuilt and painted, at most 250 ms;
// - the window shown, stopped and idle for 10 s under 2 % of one core (process CPU time from
//   getrusage) and painting nothing, beside a bare QWidget window over the same time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/model/theme/ThemeStore.h"
#include "studio/model/session/seams/BackgroundExecutor.h"
#include "studio/model/session/seams/FakeTimerService.h"
#include "studio/model/session/seams/Preferences.h"
#include "studio/model/session/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/window/CenterColumn.h"
#include "studio/ui/window/StudioWindow.h"

using namespace quorl;
using studio::CenterColumn;
using studio::PanelDrag;
using studio::StudioWindow;

namespace {

double milliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void report(benchmark::State& s, std::vector<double> times, double target) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    s.counters["median_ms"] = times[times.size() / 2];
    s.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    s.counters["target_ms"] = target;
}

void flushPaints(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    void watch(QWidget& widget) {
        widget.installEventFilter(this);
        for (QWidget* child : widget.findChildren<QWidget*>()) child->installEventFilter(this);
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A session with 64 tracks and the studio window over it, under its theme wrapper.
struct Studio {
    Studio() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        session->batch("Tracks", [this] {
            for (int i = 0; i < 64; ++i) session->addTrack(i % 2 == 0 ? studio::NewTrack::audio : studio::NewTrack::instrument);
        });
        studio::Session* s = session.get();
        window = std::make_unique<studio::Themed>([s]() -> QWidget* { return new StudioWindow(*s); });
        window->resize(1440, 900);
        window->show();
        QCoreApplication::processEvents();
        flushPaints(*window);
    }
    ~Studio() {
        window.reset();
        session.reset();
    }
    StudioWindow& studio() const { return *static_cast<StudioWindow*>(window->content()); }

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    std::unique_ptr<studio::Themed> window;
};

// Made on first use and destroyed by `main` while the application still runs: widgets must go
// before it does.
std::unique_ptr<Studio> sharedStudio;
Studio& shared() {
    if (!sharedStudio) sharedStudio = std::make_unique<Studio>();
    return *sharedStudio;
}

void PaneEdgeDragStep(benchmark::State& state) {
    Studio& s = shared();
    const int made = CenterColumn::panelsMade;
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const double start = milliseconds();
        PanelDrag::shared().setLibrary(200.0 + (i++ % 40) * 5);
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    PanelDrag::shared().setLibrary(std::nullopt);
    state.counters["panes_made"] = CenterColumn::panelsMade - made;
    report(state, times, 4);
}
BENCHMARK(PaneEdgeDragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void DockDragStep(benchmark::State& state) {
    Studio& s = shared();
    auto* split = s.studio().centerColumn()->splitHandle();
    const int made = CenterColumn::panelsMade;
    split->drag(0, int(studio::ResizeHandle::Phase::began));
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const double start = milliseconds();
        split->drag(-double(i++ % 60) * 2, int(studio::ResizeHandle::Phase::changed));
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    split->drag(0, int(studio::ResizeHandle::Phase::ended));
    state.counters["panes_made"] = CenterColumn::panelsMade - made;
    report(state, times, 4);
}
BENCHMARK(DockDragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void IdleTurnBaseline(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = milliseconds();
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    report(state, times, 4);
}
BENCHMARK(IdleTurnBaseline)->Unit(benchmark::kMillisecond)->Iterations(200);

void LibraryToggleToFrame(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = milliseconds();
        s.session->setShowsLibrary(!s.session->showsLibrary());
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    s.session->setShowsLibrary(true);
    report(state, times, 16);
}
BENCHMARK(LibraryToggleToFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

void ThemeSwitch64Tracks(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const double start = milliseconds();
        studio::ThemeStore::shared().select(i++ % 2 == 0 ? studio::ThemeID::daylight : studio::ThemeID::ultramarine);
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    studio::ThemeStore::shared().select(studio::ThemeID::ultramarine);
    report(state, times, 250);
}
BENCHMARK(ThemeSwitch64Tracks)->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs the event loop for `seconds` and reports the share of one core the process used.
void idleFor(benchmark::State& state, QWidget& window, double seconds) {
    PaintCounter counter;
    counter.watch(window);
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["core_percent"] = (cpuSeconds() - cpu) / (double(clock.elapsed()) / 1000.0) * 100.0;
    }
    state.counters["paints"] = counter.paints;
    state.counters["target_percent"] = 2;
}

void IdleStudioWindow10s(benchmark::State& state) {
    Studio& s = shared();
    flushPaints(*s.window);
    QCoreApplication::processEvents();
    idleFor(state, *s.window, 10);
}
BENCHMARK(IdleStudioWindow10s)->Unit(benchmark::kMillisecond)->Iterations(1);

void IdleBareWindow10s(benchmark::State& state) {
    QWidget bare;
    bare.resize(1440, 900);
    bare.show();
    QCoreApplication::processEvents();
    idleFor(state, bare, 10);
}
BENCHMARK(IdleBareWindow10s)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 0);
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QApplication application(argc, argv);
    studio::installWindowSweep();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedStudio.reset();
    return 0;
}
