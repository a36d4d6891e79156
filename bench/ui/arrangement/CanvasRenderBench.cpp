// The arrangement canvas on a real session holding the shared fixture (64 tracks × 200 clips,
// a third of them MIDI), offscreen at scale 2 (QT_SCALE_FACTOR, 2 unless set), 1600 × 900
// points. Each case reports the median and p95 of its iterations beside the 16 ms frame:
// - one 256 × 256 tile of lanes (target 1.5 ms);
// - the cold fill of the visible tiles (target 40 ms);
// - a warm scroll frame: tiles moved, none rendered (target 4 ms);
// - a one-clip edit: the drawn-record compare, the changed lanes and the invalidation (1 ms);
// - a resize step of one track (target 4 ms) beside a full repaint of that area;
// the warm scroll and the resize step also beside a bare widget of the canvas's size painted
// through the window the same way;
// - 120 frames of an unchanged canvas (0 renders) and 2 s stopped and idle (0 paint events).

// First: the shared fixture must come before any Qt header.
#include "bench/ui/arrangement/CanvasBenchStudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"

using namespace quorl;
using studio::ArrangementCanvas;
using studio::ArrangementDrawn;
using studio::TileHostView;

namespace {

constexpr double kFrameMs = 16.0;

using bench::milliseconds;

// Median and 95th percentile of the timed iterations, with the frame and the target.
void report(benchmark::State& s, std::vector<double> times, double target, bool beside = false) {
    if (times.empty()) return;
    const bench::Figures f = bench::figures(std::move(times));
    if (beside) {
        const bench::Figures bare = bench::bareWidgetPaint(QSize(int(bench::fixtureWidth), 900), false);
        s.counters["bare_widget_median_ms"] = bare.median;
        s.counters["ratio_to_bare"] = bare.median > 0.0 ? f.median / bare.median : 0.0;
    }
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["frame_ms"] = kFrameMs;
    s.counters["target_ms"] = target;
}

using bench::flushPaints;

// A session with the fixture as its lane state, and a canvas in tile mode in a window.
struct Studio : bench::StudioSession {
    Studio() {
        window = std::make_unique<QWidget>();
        window->resize(int(bench::fixtureWidth), 900);
        canvas = new ArrangementCanvas(*session, window.get());
        canvas->laneState = bench::arrangementFixture();
        canvas->resize(window->size());
        canvas->tileHost->render = [this](TileHostView::Key key, double scale) {
            ++renders;
            return canvas->render(QRectF(key.column * 256.0, key.row * 256.0, 256.0, 256.0), scale);
        };
        window->show();
        QCoreApplication::processEvents();
        canvas->setNeedsDisplay();
        fill();
    }
    ~Studio() override { window.reset(); }
    // Every visible tile and the whole prefetch ring.
    void fill() {
        canvas->tileHost->clock = [] { return 0.0; };
        canvas->tileHost->updateTiles();
        canvas->tileHost->clock = {};
    }
    ArrangementDrawn drawn() const {
        ArrangementDrawn d;
        d.content = canvas->laneState;
        const auto& viewport = session->arrangementViewport();
        d.zoom = viewport.pixelsPerSample();
        d.trackHeight = viewport.trackHeight();
        d.trackHeights = viewport.trackHeights();
        return d;
    }

    std::unique_ptr<QWidget> window;
    ArrangementCanvas* canvas = nullptr;
    std::int64_t renders = 0;
};

void BM_OneTileOfLanes(benchmark::State& s) {
    Studio studio;
    const double scale = studio.canvas->tileHost->renderScale();
    std::vector<double> times;
    int row = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        QImage tile = studio.canvas->render(QRectF(256.0 * 3, 256.0 * (row++ % 8), 256.0, 256.0), scale);
        benchmark::DoNotOptimize(tile);
        times.push_back(milliseconds() - start);
    }
    s.counters["scale"] = scale;
    report(s, std::move(times), 1.5);
}
BENCHMARK(BM_OneTileOfLanes)->Unit(benchmark::kMillisecond);

void BM_ColdFillOfTheVisibleTiles(benchmark::State& s) {
    Studio studio;
    std::vector<double> times;
    std::int64_t rendered = 0;
    // Without prefetch: the visible tiles only.
    studio.canvas->tileHost->clock = [] { return 1e9; };
    for (auto _ : s) {
        ++studio.canvas->tileHost->generation;
        studio.renders = 0;
        const double start = milliseconds();
        studio.canvas->tileHost->updateTiles();
        times.push_back(milliseconds() - start);
        rendered = studio.renders;
    }
    s.counters["tiles_rendered"] = static_cast<double>(rendered);
    report(s, std::move(times), 40);
}
BENCHMARK(BM_ColdFillOfTheVisibleTiles)->Unit(benchmark::kMillisecond);

void BM_WarmScrollFrame(benchmark::State& s) {
    Studio studio;
    auto& viewport = studio.session->arrangementViewport();
    viewport.scrollY = 300.0;
    viewport.originSample = 300.0 * 900.0;
    studio.canvas->viewportMoved();
    studio.fill();
    studio.renders = 0;
    std::vector<double> times;
    int n = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        viewport.scrollY += (n++ % 2 == 0) ? 20.0 : -20.0; // inside the cached ring
        studio.canvas->viewportMoved();
        flushPaints(*studio.window);
        times.push_back(milliseconds() - start);
    }
    s.counters["tiles_rendered"] = static_cast<double>(studio.renders);
    report(s, std::move(times), 4, true);
}
BENCHMARK(BM_WarmScrollFrame)->Unit(benchmark::kMillisecond);

void BM_OneClipEdit(benchmark::State& s) {
    Studio studio;
    const ArrangementDrawn before = studio.drawn();
    ArrangementDrawn after = before;
    after.content.audioClips.edit().notes[3 * 200 + 10].start += 4800; // one clip on track 4
    std::vector<double> times;
    for (auto _ : s) {
        s.PauseTiming();
        studio.canvas->laneState = before.content;
        s.ResumeTiming();
        const double start = milliseconds();
        const bool same = before == after;
        const bool handled = !same && studio.canvas->redrawChangedLanes(before, after);
        times.push_back(milliseconds() - start);
        benchmark::DoNotOptimize(handled);
    }
    report(s, std::move(times), 1);
}
BENCHMARK(BM_OneClipEdit)->Unit(benchmark::kMicrosecond);

// One track's height dragged by a point each frame: its band repainted, the rest moved as one
// picture; beside it, the same frame repainting everything below the track.
void resizeFrames(benchmark::State& s, bool snapshot) {
    Studio studio;
    auto& viewport = studio.session->arrangementViewport();
    ArrangementDrawn previous = studio.drawn();
    std::vector<double> times;
    int n = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        viewport.setTrackHeights({{"track-3", 100.0 + (n++ % 2)}});
        ArrangementDrawn next = studio.drawn();
        next.resizingTrack = true;
        if (snapshot) {
            studio.canvas->redrawBelowResizedTrack(previous, next);
        } else {
            studio.canvas->tileHost->invalidateBelow(2.0 * 78.0 - 2.0); // from track 3's top
        }
        studio.canvas->tileHost->updateTiles();
        flushPaints(*studio.window);
        times.push_back(milliseconds() - start);
        previous = std::move(next);
    }
    report(s, std::move(times), snapshot ? 4 : kFrameMs, snapshot);
}
void BM_ResizeStepOfOneTrack(benchmark::State& s) { resizeFrames(s, true); }
void BM_ResizeStepRepaintingBelow(benchmark::State& s) { resizeFrames(s, false); }
BENCHMARK(BM_ResizeStepOfOneTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeStepRepaintingBelow)->Unit(benchmark::kMillisecond);

void BM_UnchangedCanvasAndIdle(benchmark::State& s) {
    Studio studio;
    flushPaints(*studio.window);
    bench::WindowEvents counter;
    counter.watch(*studio.window);
    std::int64_t frameRenders = 0;
    int idlePaints = 0;
    for (auto _ : s) {
        studio.renders = 0;
        for (int frame = 0; frame < 120; ++frame) {
            studio.canvas->frameTick();
            flushPaints(*studio.window);
        }
        frameRenders = studio.renders;
        // Stopped and idle for two seconds with the display tick running.
        counter.paints = 0;
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        idlePaints = counter.paints;
    }
    s.counters["renders_in_120_frames"] = static_cast<double>(frameRenders);
    s.counters["paints_idle_2s"] = idlePaints;
}
BENCHMARK(BM_UnchangedCanvasAndIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::canvasMain(argc, argv); }
