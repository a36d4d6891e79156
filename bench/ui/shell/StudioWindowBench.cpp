// The studio window on a session with 64 tracks, offscreen at scale 2 (set QT_SCALE_FACTOR to
// measure another). Targets, each printed beside a baseline of the same run:
// - one pane-edge drag step and one dock drag step, from the event to the flushed frame, at most
//   4 ms with no construction of the big panes (`panes_made` must read 0), beside an idle turn
//   (and the pane-edge step beside a bare widget of the window's size painted whole);
// - a keystroke that shows or hides the library visible within one 16 ms frame;
// - a theme switch, the whole window rebuilt and painted, at most 250 ms;
// - the window shown, stopped and idle for 10 s under 2 % of one core (process CPU time from
//   getrusage) and painting nothing, beside a bare QWidget window over the same time.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/shell/WindowTimings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/CenterColumn.h"
#include "studio/ui/shell/StudioWindow.h"

using namespace quorl;
using studio::CenterColumn;
using studio::PanelDrag;
using studio::StudioWindow;

namespace {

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

using Studio = bench::ThemedStudio;

// An opaque widget that fills itself in one colour.
class BareWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 44, 52)); }
};

// The median of a bare widget of `size` painted whole through the same flush as the window's,
// over 60 frames.
double bareWindowPaintMs(QSize size) {
    BareWindow bare;
    bare.setAttribute(Qt::WA_OpaquePaintEvent);
    bare.resize(size);
    bare.show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (int frame = 0; frame < 60; ++frame) {
        const double start = bench::wallMs();
        bare.update();
        bench::flushPaints(bare);
        times.push_back(bench::wallMs() - start);
    }
    return bench::percentile(times, 0.5);
}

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
    std::vector<double> times, idle;
    int i = 0;
    for (auto _ : state) {
        const double start = bench::wallMs();
        PanelDrag::shared().setLibrary(200.0 + (i++ % 40) * 5);
        bench::flushPaints(*s.window);
        times.push_back(bench::wallMs() - start);
        // An idle turn between the steps, the baseline of the same run.
        const double turn = bench::wallMs();
        bench::flushPaints(*s.window);
        idle.push_back(bench::wallMs() - turn);
    }
    PanelDrag::shared().setLibrary(std::nullopt);
    state.counters["panes_made"] = CenterColumn::panelsMade - made;
    bench::reportTimes(state, times, 4);
    state.counters["idle_turn_median_ms"] = bench::percentile(idle, 0.5);
    const double bare = bareWindowPaintMs(s.window->size());
    state.counters["bare_window_median_ms"] = bare;
    state.counters["ratio_to_bare"] = bare > 0.0 ? bench::percentile(times, 0.5) / bare : 0.0;
}
BENCHMARK(PaneEdgeDragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void DockDragStep(benchmark::State& state) {
    Studio& s = shared();
    auto* split = s.studioWindow().centerColumn()->splitHandle();
    const int made = CenterColumn::panelsMade;
    split->drag(0, int(studio::ResizeHandle::Phase::began));
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const double start = bench::wallMs();
        split->drag(-double(i++ % 60) * 2, int(studio::ResizeHandle::Phase::changed));
        bench::flushPaints(*s.window);
        times.push_back(bench::wallMs() - start);
    }
    split->drag(0, int(studio::ResizeHandle::Phase::ended));
    state.counters["panes_made"] = CenterColumn::panelsMade - made;
    bench::reportTimes(state, times, 4);
}
BENCHMARK(DockDragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void IdleTurnBaseline(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = bench::wallMs();
        bench::flushPaints(*s.window);
        times.push_back(bench::wallMs() - start);
    }
    bench::reportTimes(state, times, 0);  // the baseline of the steps above: no target
}
BENCHMARK(IdleTurnBaseline)->Unit(benchmark::kMillisecond)->Iterations(200);

void LibraryToggleToFrame(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = bench::wallMs();
        s.session->setShowsLibrary(!s.session->showsLibrary());
        bench::flushPaints(*s.window);
        times.push_back(bench::wallMs() - start);
    }
    s.session->setShowsLibrary(true);
    bench::reportTimes(state, times, 16);
}
BENCHMARK(LibraryToggleToFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

void ThemeSwitch64Tracks(benchmark::State& state) {
    Studio& s = shared();
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const double start = bench::wallMs();
        studio::ThemeStore::shared().select(i++ % 2 == 0 ? studio::ThemeID::daylight : studio::ThemeID::ultramarine);
        bench::flushPaints(*s.window);
        times.push_back(bench::wallMs() - start);
    }
    studio::ThemeStore::shared().select(studio::ThemeID::ultramarine);
    bench::reportTimes(state, times, 250);
}
BENCHMARK(ThemeSwitch64Tracks)->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs the event loop for `seconds` and reports the share of one core the process used.
// A baseline, `targetPercent` 0, carries no target.
void idleFor(benchmark::State& state, QWidget& window, double seconds, double targetPercent) {
    PaintCounter counter;
    counter.watch(window);
    bench::idleCorePercent(state, seconds, targetPercent);
    state.counters["paints"] = counter.paints;
}

void IdleStudioWindow10s(benchmark::State& state) {
    Studio& s = shared();
    bench::flushPaints(*s.window);
    QCoreApplication::processEvents();
    idleFor(state, *s.window, 10, 2);
}
BENCHMARK(IdleStudioWindow10s)->Unit(benchmark::kMillisecond)->Iterations(1);

void IdleBareWindow10s(benchmark::State& state) {
    QWidget bare;
    bare.resize(1440, 900);
    bare.show();
    QCoreApplication::processEvents();
    idleFor(state, bare, 10, 0);
}
BENCHMARK(IdleBareWindow10s)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return bench::widgetsMain(argc, argv, "2", [] { studio::installWindowSweep(); }, [] { sharedStudio.reset(); });
}
