// The info strip and the windows that follow the studio, offscreen. Targets:
// - an entry entering the strip, through to the strip's repaint, under 0.3 ms, with no
//   relayout of the status bar around it (`status_relayouts` must read 0);
// - one move of the studio window with 8 attached followers, our code's share (the follow
//   handler moving them, bracketed by two event filters around it), under 0.1 ms per move.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Attachment.h"

using namespace quorl::studio;

namespace {

// Steady clock, so a change of the system time can't bend a measurement. Its zero point has no
// meaning; only differences between two readings do.
double milliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Takes the samples by value because it sorts them, and leaves the caller's order alone. With 400
// samples the median is index 200 and the 95th percentile index 380. With no samples, as when the
// first step fails, no counters are set.
void report(benchmark::State& s, std::vector<double> times, double target) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    s.counters["median_ms"] = times[times.size() / 2];
    s.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
    s.counters["target_ms"] = target;
}

class Counter final : public QObject {
public:
    QEvent::Type type;
    int count = 0;
    explicit Counter(QEvent::Type t) : type(t) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // The comparison adds 1 or 0.
        count += e->type() == type;
        return false;
    }
};

void EnterToRepaintedStrip(benchmark::State& state) {
    FakeTimerService timers;
    // The environment holds the address of the local timers, so it has to be replaced before this
    // function returns.
    InfoStrip::setEnvironment({&timers, [] { return QPoint(1, 1); }, [] { return true; }, [](QPoint) { return true; }, nullptr});
    QWidget bar;
    bar.resize(1400, 24);
    auto* row = new QHBoxLayout(&bar);
    auto* left = new QWidget(&bar);
    left->setFixedWidth(600);
    row->addWidget(left);
    // The bar owns the strip as its parent. With stretch 1 the strip takes the width left beside
    // the fixed 600.
    auto* strip = new InfoStripView({{"Space", "plays"}, {"R", "records"}}, &bar);
    row->addWidget(strip, 1);
    bar.show();
    QCoreApplication::processEvents();
    Counter relayouts(QEvent::LayoutRequest);
    // Installed after the bar is shown and its events processed, so the first layout doesn't
    // count.
    bar.installEventFilter(&relayouts);
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        // The number runs from 0 to 6 and starts again, so two entries in a row never carry the
        // same text.
        const InfoStrip::Entry entry{"Gain", QString("Drag to change the level %1").arg(i++ % 7)};
        const int before = strip->paints();
        const double start = milliseconds();
        InfoStrip::enter(entry);
        // repaint() paints at once, which keeps the paint inside the timed span; update() would
        // leave it to the event loop.
        strip->repaint();
        times.push_back(milliseconds() - start);
        if (strip->paints() == before) state.SkipWithError("the strip did not paint");
        // Leaving and moving the fake time on come after the sample is taken, so neither weighs on
        // it.
        InfoStrip::leave(entry);
        timers.advance(std::chrono::milliseconds(200));
    }
    report(state, times, 0.3);
    state.counters["status_relayouts"] = relayouts.count;
    InfoStrip::clear();
    InfoStrip::setEnvironment({});
}
// The unit applies to the benchmark's own time column, which covers the whole loop body; the
// counters from report are in milliseconds.
BENCHMARK(EnterToRepaintedStrip)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Stamps the time a Move event passes it. Filters run newest first, so one installed before
// the follower and one after bracket exactly the follower's work.
class MoveStamp final : public QObject {
public:
    // Overwritten by each Move, so it holds the latest one's time.
    double at = 0;
    int moves = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move) {
            at = milliseconds();
            ++moves;
        }
        return false;
    }
};

void StudioMoveWithEightFollowers(benchmark::State& state) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("prefs.ini").toStdString());
    Attachment::setPreferences(&preferences);
    QWidget studio;
    studio.setObjectName("studio");
    studio.setGeometry(100, 100, 1200, 800);
    WindowRegistry::add(&studio);
    MoveStamp end, start;
    // Must come before the followers attach, so that this filter runs after theirs.
    studio.installEventFilter(&end);
    studio.show();
    std::vector<std::unique_ptr<QWidget>> followers;
    for (int i = 0; i < 8; ++i) {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QString("follower%1").arg(i));
        w->setGeometry(150 + i * 20, 150, 300, 200);
        WindowRegistry::add(w.get());
        Attachment::attach(*w);
        w->show();
        followers.push_back(std::move(w));
    }
    studio.installEventFilter(&start);
    QCoreApplication::processEvents();
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const QPoint before = followers.front()->pos();
        const int moves = start.moves;
        // Steps of (3, 1) and (-3, -1) alternate: every step is a real move, yet the window never
        // drifts away.
        studio.move(studio.pos() + QPoint(step % 2 == 0 ? 3 : -3, step % 2 == 0 ? 1 : -1));
        ++step;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Without a new Move both stamps would still be those of the step before.
        if (start.moves == moves) {
            state.SkipWithError("the studio's move was not delivered");
            break;
        }
        times.push_back(end.at - start.at);
        if (followers.front()->pos() == before) {
            state.SkipWithError("the followers did not move");
            break;
        }
    }
    report(state, times, 0.1);
    // The followers go while the attachment state still stands; the pointer to the local
    // preferences is dropped last, before they are destroyed.
    followers.clear();
    Attachment::reset();
    Attachment::setPreferences(nullptr);
}
BENCHMARK(StudioMoveWithEightFollowers)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets an argument list of its own, leaving the real one to the benchmark library.
    // QApplication keeps referring to both the count and the array, so they are declared before it
    // and outlive it.
    int qtArgc = 1;
    char name[] = "quorl_bench_windows";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
