// The built-in device editors on a real session (null audio device), offscreen at scale 2 (set
// QT_SCALE_FACTOR to measure another). Targets, each a ratio beside a baseline measured in the
// same rounds (the bound divided by the baseline measured on the reference machine):
// - one parameter change from the device's live model to its knob repainted and flushed (the
//   binding's coalesced refresh included) within 1 ms, beside a bare `QWidget::update` of a
//   widget of the cell's size flushed the same way;
// - opening the largest editor (the synthesiser's, 1300 × 880) in its window to the first paint
//   within 50 ms, beside a bare window of the same size shown and painted.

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
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"

using namespace quorl;

namespace {

// The baselines on the reference machine, in ms: a bare update round of a cell-sized widget
// and a bare 1300 × 880 window shown and painted.
constexpr double referenceUpdateMs = 0.025;
constexpr double referenceWindowMs = 2.0;
constexpr double changeTargetRatio = 1.0 / referenceUpdateMs;
constexpr double openTargetRatio = 50.0 / referenceWindowMs;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto audio = session->tracks().addTrack(studio::NewTrack::audio, std::string("Audio"));
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        compressor = bench::addStockDevice(*session, audio, "stock:effect:compressor");
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil");
        bench::addLiveModel(*session, compressor, false);
        control = new studio::StockControl(*session, compressor, &window);
        for (const auto& [key, definition] : control->definitions())
            if (definition.scale != studio::Engine::StockParameter::Scale::steps && definition.minimum < definition.maximum) {
                knobKey = key;
                knobID = definition.id;
                break;
            }
        cell = new studio::StockKnob(*control, knobKey, std::nullopt, 34, std::nullopt, &window);
        cell->move(0, 0);
        bare = new QWidget(&window);
        bare->setGeometry(100, 0, cell->sizeHint().width(), cell->sizeHint().height());
        window.resize(200, 100);
        window.show();
        QCoreApplication::processEvents();
        bench::flushPaints(window);
    }

    std::string compressor, synthesiser, knobKey;
    std::uint32_t knobID = 0;
    QWidget window;
    studio::StockControl* control = nullptr;
    studio::StockKnob* cell = nullptr;
    QWidget* bare = nullptr;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void ParameterChangeToKnob(benchmark::State& state) {
    Bench& b = bench();
    studio::LiveParameter* live = b.session->plugins().models.at(b.compressor)->parameter(b.knobID);
    std::vector<double> changes, updates;
    const int paintsBefore = b.cell->paints();
    int i = 0;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        live->update(double(i++ % 100) / 100.0); // as automation or the API moves it
        QCoreApplication::processEvents();       // the binding's one refresh
        bench::flushPaints(b.window);
        const double t1 = bench::wallMs();
        b.bare->update();
        bench::flushPaints(b.window);
        const double t2 = bench::wallMs();
        changes.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    bench::countRatio(state, "change_ms", changes, "bare_update_ms", updates, changeTargetRatio);
    state.counters["cell_paints_per_change"] = double(b.cell->paints() - paintsBefore) / double(changes.size());
}
BENCHMARK(ParameterChangeToKnob)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void OpenLargestEditor(benchmark::State& state) {
    Bench& b = bench();
    const auto largest = studio::StockEditors::entry("stock:instrument:mavil");
    std::vector<double> opens, bares;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        {
            std::unique_ptr<QWidget> window(studio::StockEditors::controller(b.synthesiser, *b.session));
            window->show();
            QCoreApplication::processEvents();
            bench::flushPaints(*window);
        }
        const double t1 = bench::wallMs();
        {
            QWidget window;
            window.resize(largest->width, largest->height);
            window.show();
            QCoreApplication::processEvents();
            bench::flushPaints(window);
        }
        const double t2 = bench::wallMs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        opens.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "open_ms", opens, "bare_window_ms", bares, openTargetRatio);
}
BENCHMARK(OpenLargestEditor)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, "2", {}, [] { shared.reset(); }); }
