// The export window on a real session (null audio device), offscreen. Targets, each a ratio
// beside a baseline measured in the same rounds:
// - building the sheet, laid out and painted once, in at most 50 ms: printed as a ratio to a
//   bare QDialog with as many labels built, laid out and painted the same way; the target ratio
//   is 50 ms over that baseline on the reference machine;
// - one progress tick repaints only the bottom bar (`form_repaints` must read 0), and costs at
//   most 2 times a bare progress bar and percentage label given the same value and text and
//   repainted the same way.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/ui/export/ExportSheet.h"

using namespace quorl;

namespace {

// The bare dialog's build on the reference machine, in milliseconds: 50 ms over it is the
// target ratio.
constexpr double referenceBaselineMs = 3.5;
constexpr double buildBoundMs = 50;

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
    bench::StudioSession b(bench::StudioSession::Defaults::bare);
    std::vector<double> sheets, dialogs;
    int widgets = 0;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        auto sheet = std::make_unique<studio::ExportSheet>(*b.session);
        sheet->show();
        bench::flushPaints(*sheet);
        const double t1 = bench::wallMs();
        widgets = int(sheet->findChildren<QWidget*>().size());
        sheet.reset();
        const double t2 = bench::wallMs();
        auto dialog = std::make_unique<QDialog>();
        auto* column = new QVBoxLayout(dialog.get());
        column->setSizeConstraint(QLayout::SetFixedSize);
        for (int i = 0; i < widgets; ++i) column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), dialog.get()));
        dialog->show();
        bench::flushPaints(*dialog);
        const double t3 = bench::wallMs();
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
    bench::StudioSession b(bench::StudioSession::Defaults::bare);
    studio::ExportSheet sheet(*b.session);
    sheet.show();
    b.session->setExportState(studio::Engine::ExportRunning{0.0});
    bench::flushPaints(sheet);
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
    bench::flushPaints(bare);

    std::vector<double> ticks, bares;
    int i = 0;
    for (auto _ : state) {
        const double fraction = double(++i % 1000) / 1000.0;
        const double t0 = bench::wallMs();
        b.session->setExportState(studio::Engine::ExportRunning{fraction});
        bench::flushPaints(sheet);
        const double t1 = bench::wallMs();
        bareBar->setValue(int(fraction * 1000));
        const QString percent = QString::number(int(fraction * 100 + 0.5)) + QLatin1Char('%');
        if (bareLabel->text() != percent) bareLabel->setText(percent);
        bench::flushPaints(bare);
        const double t2 = bench::wallMs();
        ticks.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "tick_ms", ticks, "bare_bar_ms", bares, 2);
    state.counters["form_repaints"] = counter.outside;
    b.session->setExportState(studio::Engine::ExportIdle{});
}
BENCHMARK(ProgressTick)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv); }
