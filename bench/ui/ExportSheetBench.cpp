// The export window on a real session (null audio device), offscreen. Targets, each a ratio
// beside a baseline measured in the same rounds:
// - building the sheet, laid out and painted once, in at most 50 ms: printed as a ratio to a
//   bare QDialog with as many labels built, laid out and painted the same way; the target ratio
//   is 50 ms over that baseline on the reference machine;
// - one progress tick repaints only the bottom bar (`form_repaints` must read 0), and costs at
//   most 2 times a bare progress bar and percentage label given the same value and text and
//   repainted the same way.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/session/Session.h"
#include "studio/model/session/seams/BackgroundExecutor.h"
#include "studio/model/session/seams/FakeTimerService.h"
#include "studio/model/session/seams/Preferences.h"
#include "studio/model/session/seams/Prompter.h"
#include "studio/ui/export/ExportSheet.h"

using namespace quorl;

namespace {

// The bare dialog's build on the reference machine, in milliseconds: 50 ms over it is the
// target ratio.
constexpr double referenceBaselineMs = 3.5;
constexpr double buildBoundMs = 50;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Paints what is waiting to be painted, as the window's next frame would.
void paintNow(QWidget& widget) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(widget.window(), &request);
}

struct Bench {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    std::unique_ptr<studio::Session> session;
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences});
    }
};

class PaintCounter final : public QObject {
public:
    QWidget* inside = nullptr; // paints of this widget and its children are not counted
    int outside = 0;
    int total = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++total;
        auto* widget = static_cast<QWidget*>(watched);
        if (inside == nullptr || (widget != inside && !inside->isAncestorOf(widget))) ++outside;
        return false;
    }
};

void BuildSheet(benchmark::State& state) {
    Bench b;
    std::vector<double> sheets, dialogs;
    int widgets = 0;
    for (auto _ : state) {
        const double t0 = nowMs();
        auto sheet = std::make_unique<studio::ExportSheet>(*b.session);
        sheet->show();
        paintNow(*sheet);
        const double t1 = nowMs();
        widgets = int(sheet->findChildren<QWidget*>().size());
        sheet.reset();
        const double t2 = nowMs();
        auto dialog = std::make_unique<QDialog>();
        auto* column = new QVBoxLayout(dialog.get());
        column->setSizeConstraint(QLayout::SetFixedSize);
        for (int i = 0; i < widgets; ++i) column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), dialog.get()));
        dialog->show();
        paintNow(*dialog);
        const double t3 = nowMs();
        dialog.reset();
        sheets.push_back(t1 - t0);
        dialogs.push_back(t3 - t2);
    }
    const double sheet = bench::percentile(sheets, 0.5), dialog = bench::percentile(dialogs, 0.5);
    state.counters["sheet_ms"] = sheet;
    state.counters["bare_dialog_ms"] = dialog;
    state.counters["widgets"] = widgets;
    state.counters["ratio"] = dialog > 0 ? sheet / dialog : 0;
    state.counters["target_ratio"] = buildBoundMs / referenceBaselineMs;
}
BENCHMARK(BuildSheet)->Unit(benchmark::kMillisecond)->Iterations(40);

void ProgressTick(benchmark::State& state) {
    Bench b;
    studio::ExportSheet sheet(*b.session);
    sheet.show();
    b.session->setExportState(studio::Engine::ExportRunning{0.0});
    paintNow(sheet);
    PaintCounter counter;
    counter.inside = sheet.findChild<QWidget*>("exportBar");
    for (QWidget* w : sheet.findChildren<QWidget*>()) w->installEventFilter(&counter);
    sheet.installEventFilter(&counter);

    QWidget bare;
    auto* row = new QHBoxLayout(&bare);
    auto* bareBar = new QProgressBar(&bare);
    bareBar->setRange(0, 1000);
    bareBar->setTextVisible(false);
    auto* bareLabel = new QLabel(&bare);
    bareLabel->setFixedWidth(36);
    row->addWidget(bareBar, 1);
    row->addWidget(bareLabel);
    bare.resize(counter.inside->size());
    bare.show();
    paintNow(bare);

    std::vector<double> ticks, bares;
    int i = 0;
    for (auto _ : state) {
        const double fraction = double(++i % 1000) / 1000.0;
        const double t0 = nowMs();
        b.session->setExportState(studio::Engine::ExportRunning{fraction});
        paintNow(sheet);
        const double t1 = nowMs();
        bareBar->setValue(int(fraction * 1000));
        const QString percent = QString::number(int(fraction * 100 + 0.5)) + QLatin1Char('%');
        if (bareLabel->text() != percent) bareLabel->setText(percent);
        paintNow(bare);
        const double t2 = nowMs();
        ticks.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    const double tick = bench::percentile(ticks, 0.5), bareTick = bench::percentile(bares, 0.5);
    state.counters["tick_ms"] = tick;
    state.counters["bare_bar_ms"] = bareTick;
    state.counters["ratio"] = bareTick > 0 ? tick / bareTick : 0;
    state.counters["target_ratio"] = 2;
    state.counters["form_repaints"] = counter.outside;
    b.session->setExportState(studio::Engine::ExportIdle{});
}
BENCHMARK(ProgressTick)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUORL_RUNNING_TESTS", "1", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
