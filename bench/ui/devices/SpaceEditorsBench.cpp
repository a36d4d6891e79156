// The dynamics and delay editors on a real session (null audio device), offscreen. Targets,
// each printed as a ratio beside a baseline of the same run (the bound divided by the baseline
// measured on the reference machine):
// - the delay's echo picture during playback at a constant tempo repaints 0 times a second,
//   beside the 60 playhead moves of that second;
// - one repaint of the compressor's transfer curve within 1 ms, beside a bare repaint of a
//   widget of the same size.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/dynamics/DynamicsEditors.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/devices/space/SpaceEditors.h"

using namespace quorl;

namespace {

// A bare repaint of a 300 × 300 widget on the reference machine, in ms.
constexpr double referenceBareMs = 0.05;
constexpr double repaintTargetRatio = 1.0 / referenceBareMs;
constexpr double playbackTargetRatio = 0.0;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto audio = session->tracks().addTrack(studio::NewTrack::audio, std::string("Audio"));
        delay = bench::addStockDevice(*session, audio, "stock:effect:delay");
        compressor = bench::addStockDevice(*session, audio, "stock:effect:compressor");
    }

    std::string delay, compressor;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void DelayDuringPlayback(benchmark::State& state) {
    Bench& b = bench();
    QWidget window;
    auto* editor = new studio::DelayEditor(*b.session, b.delay, &window);
    editor->resize(1080, 450);
    window.resize(1080, 450);
    window.show();
    QCoreApplication::processEvents();
    double repaints = 0, moves = 0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        const int before = editor->taps()->paints();
        // One second of playback: the playhead moves at display rate.
        for (int i = 0; i < 60; ++i) {
            frame += 800;
            b.session->transportClock().seek(frame);
            QCoreApplication::processEvents();
            moves += 1;
        }
        repaints += editor->taps()->paints() - before;
    }
    const double seconds = double(state.iterations());
    state.counters["repaints_per_second"] = repaints / seconds;
    state.counters["moves_per_second"] = moves / seconds;
    state.counters["ratio"] = moves > 0 ? repaints / moves : 0;
    state.counters["target_ratio"] = playbackTargetRatio;
}
BENCHMARK(DelayDuringPlayback)->Unit(benchmark::kMillisecond)->Iterations(10);

void CompressorRepaint(benchmark::State& state) {
    Bench& b = bench();
    QWidget window;
    auto* editor = new studio::CompressorEditor(*b.session, b.compressor, &window);
    editor->resize(1120, 500);
    auto* bare = new QWidget(&window);
    window.resize(1500, 500);
    window.show();
    QCoreApplication::processEvents();
    studio::StockLiveView* view = editor->transferView();
    bare->setGeometry(1130, 0, view->width(), view->height());
    std::vector<double> repaints, bares;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        view->repaint();
        const double t1 = bench::wallMs();
        bare->repaint();
        const double t2 = bench::wallMs();
        repaints.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "repaint_ms", repaints, "bare_repaint_ms", bares, repaintTargetRatio);
    state.counters["view_width"] = view->width();
}
BENCHMARK(CompressorRepaint)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
