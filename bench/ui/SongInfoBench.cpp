// The song info window on a real session (null audio device), offscreen. Targets, each a ratio
// beside a baseline measured in the same rounds:
// - building the view with its 80 rows, laid out and painted once, in at most 150 ms: printed
//   as a ratio to a bare QDialog with 80 QLineEdits built, laid out and painted the same way;
//   the target ratio is 150 ms over that baseline on the reference machine;
// - one keystroke in a field causes no layout pass of the window (`layout_passes` must read 0)
//   and costs at most 2 times a keystroke in one of the bare dialog's fields.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <vector>

#include "studio/ui/export/SongInfoView.h"

using namespace quorl;

namespace {

// The bare dialog's build on the reference machine, in milliseconds.
constexpr double referenceBaselineMs = 2.2;
constexpr double buildBoundMs = 150;

std::unique_ptr<QDialog> bareDialog() {
    auto dialog = std::make_unique<QDialog>();
    auto* column = new QVBoxLayout(dialog.get());
    for (int i = 0; i < 80; ++i) column->addWidget(new QLineEdit(dialog.get()));
    dialog->resize(560, 660);
    return dialog;
}

class LayoutCounter final : public QObject {
public:
    bool counting = false;
    int passes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        passes += counting && event->type() == QEvent::LayoutRequest;
        return false;
    }
};

void BuildView(benchmark::State& state) {
    bench::StudioSession b(bench::StudioSession::Defaults::bare);
    std::vector<double> views, dialogs;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        auto view = std::make_unique<studio::SongInfoView>(*b.session);
        view->resize(560, 660);
        view->show();
        bench::flushPaints(*view);
        const double t1 = bench::wallMs();
        view.reset();
        const double t2 = bench::wallMs();
        auto dialog = bareDialog();
        dialog->show();
        bench::flushPaints(*dialog);
        const double t3 = bench::wallMs();
        dialog.reset();
        views.push_back(t1 - t0);
        dialogs.push_back(t3 - t2);
    }
    bench::countRatio(state, "view_ms", views, "bare_dialog_ms", dialogs, buildBoundMs / referenceBaselineMs);
}
BENCHMARK(BuildView)->Unit(benchmark::kMillisecond)->Iterations(20);

void Keystroke(benchmark::State& state) {
    bench::StudioSession b(bench::StudioSession::Defaults::bare);
    studio::SongInfoView view(*b.session);
    view.resize(560, 660);
    view.show();
    bench::flushPaints(view);
    QLineEdit* field = nullptr;
    for (QLineEdit* line : view.findChildren<QLineEdit*>())
        if (line->accessibleName() == QLatin1String("Title")) field = line;
    auto dialog = bareDialog();
    dialog->show();
    bench::flushPaints(*dialog);
    QLineEdit* bare = dialog->findChild<QLineEdit*>();

    // Let the scroll view settle its first layout before anything is counted.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    LayoutCounter counter;
    view.installEventFilter(&counter);
    for (QWidget* w : view.findChildren<QWidget*>()) w->installEventFilter(&counter);
    std::vector<double> keys, bares;
    for (auto _ : state) {
        if (field->text().size() > 60) {
            field->clear();
            bare->clear();
        }
        bench::flushPaints(view);
        counter.counting = true;
        const double t0 = bench::wallMs();
        QTest::keyClick(field, Qt::Key_A);
        bench::flushPaints(view);
        const double t1 = bench::wallMs();
        counter.counting = false;
        QTest::keyClick(bare, Qt::Key_A);
        bench::flushPaints(*dialog);
        const double t2 = bench::wallMs();
        keys.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "keystroke_ms", keys, "bare_keystroke_ms", bares, 2);
    state.counters["layout_passes"] = counter.passes;
}
BENCHMARK(Keystroke)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv); }
