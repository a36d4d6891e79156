// The synthesiser editor on a real session (null audio device) with one synthesiser track,
// offscreen. Targets, each a ratio beside a bare `QWidget` baseline measured in the same rounds
// (the bound divided by the baseline measured on the reference machine):
// - a drag event on a field (the write, the device's model moving, the binding's refresh, the
//   watch telling only the field) within 1 ms with the Operators page shown, beside a bare
//   widget of the field's size updated; both rounds repaint their one small widget, so the
//   ratio leaves painting out;
// - a resize step (new size → new z → relayout → paint) within 16 ms, beside a bare window of
//   the same size resized and painted;
// - a refresh after a history change (six device queries) within 2 ms, beside the same bare
//   update request.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilControls.h"

using namespace quorl;

namespace {

// The baselines on the reference machine, in ms: a bare field-sized widget updated and
// repainted, a bare update round with nothing to paint, and a bare 1100 × 760 window resized
// and painted.
constexpr double referenceUpdateMs = 0.05;
constexpr double referenceIdleMs = 0.01;
constexpr double referenceWindowMs = 2.5;
constexpr double dragTargetRatio = 1.0 / referenceUpdateMs;
constexpr double resizeTargetRatio = 16.0 / referenceWindowMs;
constexpr double refreshTargetRatio = 2.0 / referenceIdleMs;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil");
        bench::addLiveModel(*session, synthesiser, true);
        preferences->set("mavil.page", std::string("Operators"));
        editor = new studio::Mavil2Editor(*session, synthesiser, &window);
        window.resize(1100, 760);
        editor->resize(1100, 760);
        window.show();
        QCoreApplication::processEvents();
        const auto* volume = editor->control().definition("volume");
        if (volume == nullptr) std::abort();
        volumeID = volume->id;
        field = new studio::MavilField(editor->context(), &editor->watch(), "volume", 64, std::nullopt, false, editor);
        field->setGeometry(10, 10, 64, 21);
        field->show();
        bare = new QWidget(&window);
        bare->setGeometry(100, 10, 64, 21);
        bare->show();
        plain.resize(1100, 760);
        plain.show();
        QCoreApplication::processEvents();
        bench::flushPaints(window);
        bench::flushPaints(plain);
    }

    std::string synthesiser;
    std::uint32_t volumeID = 0;
    QWidget window;
    QWidget plain;
    studio::Mavil2Editor* editor = nullptr;
    studio::MavilField* field = nullptr;
    QWidget* bare = nullptr;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void DragEvent(benchmark::State& state) {
    Bench& b = bench();
    studio::LiveParameter* live = b.session->plugins().models.at(b.synthesiser)->parameter(b.volumeID);
    std::vector<double> drags, updates;
    const auto refreshesBefore = b.editor->control().refreshCount();
    int i = 0;
    for (auto _ : state) {
        const double dy = -double(i++ % 90);
        const double t0 = bench::wallMs();
        b.field->drag(QPointF(0, dy), false);
        // The host hands the write to the device's model, which tells the binding.
        live->update(b.session->plugins().parameterValues[b.synthesiser][b.volumeID]);
        QCoreApplication::processEvents(); // the binding's one refresh, the watch's updates
        const double t1 = bench::wallMs();
        b.bare->update();
        QCoreApplication::processEvents();
        const double t2 = bench::wallMs();
        drags.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    b.field->endDrag();
    bench::countRatio(state, "drag_ms", drags, "bare_update_ms", updates, dragTargetRatio);
    state.counters["refreshes_per_drag"] =
        double(b.editor->control().refreshCount() - refreshesBefore) / double(std::max<std::size_t>(drags.size(), 1));
}
BENCHMARK(DragEvent)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void ResizeStep(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> steps, bares;
    int i = 0;
    for (auto _ : state) {
        const QSize size = (i++ % 2) ? QSize(1100, 760) : QSize(1320, 912);
        const double t0 = bench::wallMs();
        b.window.resize(size);
        b.editor->resize(size);
        QCoreApplication::processEvents();
        bench::flushPaints(b.window);
        const double t1 = bench::wallMs();
        b.plain.resize(size);
        QCoreApplication::processEvents();
        bench::flushPaints(b.plain);
        const double t2 = bench::wallMs();
        steps.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "resize_ms", steps, "bare_window_ms", bares, resizeTargetRatio);
}
BENCHMARK(ResizeStep)->Unit(benchmark::kMillisecond)->Iterations(100);

void RefreshAfterHistoryChange(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> refreshes, updates;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        emit b.session->historyHeadChanged();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(); // the one queued refresh
        const double t1 = bench::wallMs();
        b.bare->update();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double t2 = bench::wallMs();
        refreshes.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    bench::countRatio(state, "refresh_ms", refreshes, "bare_update_ms", updates, refreshTargetRatio);
}
BENCHMARK(RefreshAfterHistoryChange)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
