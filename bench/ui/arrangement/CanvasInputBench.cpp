// The arrangement canvas's hover, wheel, zoom, drop and menu input on the shared fixture (64
// tracks × 200 clips), offscreen at a device-pixel ratio of 2, 1600 × 1000 points. Each case is
// printed, median and p95, beside its target and the idle tiled frame of the same run:
// - a hover move that changes the hovered clip, repainted: ≤ 8 ms; one that changes nothing:
//   ≤ 0.1 ms;
// - a wheel notch to the repainted canvas: ≤ 8 ms;
// - a zoom step re-rendering the visible tiles, the ring around them deferred: ≤ 50 ms;
// - a drop hover update with its direct paint: ≤ 12 ms;
// - building the clip menu, and the header menu of one of 3 selected tracks of 64: ≤ 2 ms each;
// - drawing the ruler strip: ≤ 1 ms.

// First: the shared fixture must come before any Qt header.
#include "bench/ui/arrangement/CanvasBenchStudio.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/ui/arrangement/TileHostView.h"
#include "studio/ui/headers/TrackHeaderRow.h"

using namespace quorl;
using bench::CanvasStudio;
using bench::milliseconds;

namespace {

// Clip k of a track lies at x 2k × 106.7 points at the default zoom; track 3's lane is at y 278 ... 356.
constexpr double laneY = 317.0;

void report(benchmark::State& s, const std::vector<double>& times, const std::vector<double>& idle, double target) {
    s.counters["median_ms"] = bench::percentile(times, 0.5);
    s.counters["p95_ms"] = bench::percentile(times, 0.95);
    s.counters["target_ms"] = target;
    s.counters["idle_tiled_median_ms"] = bench::percentile(idle, 0.5);
    s.counters["idle_tiled_p95_ms"] = bench::percentile(idle, 0.95);
}

void hover(CanvasStudio& studio, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, studio.canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(studio.canvas, &event);
}

void wheel(CanvasStudio& studio, QPointF at, int notch, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, studio.canvas->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(studio.canvas, &event);
}

// Hover moves that alternate between two points, each repainted.
std::vector<double> hoverMoves(benchmark::State& s, CanvasStudio& studio, QPointF a, QPointF b) {
    hover(studio, a);
    studio.repaint();
    std::vector<double> times;
    int step = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        hover(studio, (++step % 2) != 0 ? b : a);
        studio.repaint();
        times.push_back(milliseconds() - start);
    }
    return times;
}

void BM_HoverChangingTheClip(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    report(s, hoverMoves(s, studio, {50.0, laneY}, {265.0, laneY}), idle, 8.0);
}
BENCHMARK(BM_HoverChangingTheClip)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_HoverChangingNothing(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    report(s, hoverMoves(s, studio, {50.0, laneY}, {52.0, laneY}), idle, 0.1);
}
BENCHMARK(BM_HoverChangingNothing)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_WheelNotch(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    std::vector<double> times;
    int step = 0;
    for (auto _ : s) {
        // Down, then up: every notch moves the lanes.
        const int notch = (step++ % 2) == 0 ? -120 : 120;
        const double start = milliseconds();
        wheel(studio, {800.0, 500.0}, notch, Qt::NoModifier);
        studio.repaint();
        times.push_back(milliseconds() - start);
    }
    report(s, times, idle, 8.0);
    s.counters["scroll_y"] = studio.session->arrangementViewport().scrollY;
}
BENCHMARK(BM_WheelNotch)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ZoomStepVisibleTiles(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    // Every reading of the clock spends the prefetch budget: only the visible tiles render.
    studio.canvas->tileHost->clock = [t = 0.0]() mutable { return t += 1.0; };
    std::vector<double> times;
    int step = 0;
    for (auto _ : s) {
        const int notch = (step++ % 2) == 0 ? 120 : -120;
        const double start = milliseconds();
        wheel(studio, {800.0, 500.0}, notch, Qt::ControlModifier);
        studio.repaint();
        times.push_back(milliseconds() - start);
    }
    report(s, times, idle, 50.0);
    s.counters["tiles_held"] = static_cast<double>(studio.canvas->tileHost->tiles.size());
}
BENCHMARK(BM_ZoomStepVisibleTiles)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DropHoverUpdate(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(studio.folder.filePath("Loop.wav"))});
    std::vector<double> times;
    int step = 0;
    for (auto _ : s) {
        const QPointF at(200.0 + 53.0 * (step % 20), 100.0 + 41.0 * (step % 17));
        ++step;
        const double start = milliseconds();
        studio.canvas->updateDrop(data, at, false);
        studio.repaint();
        times.push_back(milliseconds() - start);
    }
    report(s, times, idle, 12.0);
}
BENCHMARK(BM_DropHoverUpdate)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ClipMenu(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    std::vector<double> times;
    for (auto _ : s) {
        const double start = milliseconds();
        std::unique_ptr<QMenu> menu = studio.canvas->menuFor({265.0, laneY});
        times.push_back(milliseconds() - start);
        benchmark::DoNotOptimize(menu.get());
    }
    report(s, times, idle, 2.0);
}
BENCHMARK(BM_ClipMenu)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_HeaderMenuFor3Of64Tracks(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    studio::Session& session = *studio.session;
    for (int t = 0; t < bench::fixtureTracks; ++t) session.tracks().addTrack(studio::NewTrack::audio);
    const auto& tracks = session.state().tracks.notes();
    studio::Selection selection;
    selection.trackIDs = {tracks[9].id, tracks[10].id, tracks[40].id};
    selection.primaryTrackID = tracks[9].id;
    session.setSelection(selection);
    studio::TrackHeaderRow row(session, tracks[10], 10, false, studio::TrackSlice{});
    std::vector<double> times;
    for (auto _ : s) {
        const double start = milliseconds();
        std::unique_ptr<QMenu> menu = row.menu();
        times.push_back(milliseconds() - start);
        benchmark::DoNotOptimize(menu.get());
    }
    report(s, times, idle, 2.0);
}
BENCHMARK(BM_HeaderMenuFor3Of64Tracks)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RulerStrip(benchmark::State& s) {
    CanvasStudio studio;
    const auto idle = studio.idleTiledFrames();
    const QRectF strip(0.0, 0.0, bench::fixtureWidth, studio::ArrangementCanvas::rulerHeight);
    QImage image(QSize(int(strip.width() * 2), int(strip.height() * 2)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    std::vector<double> times;
    for (auto _ : s) {
        const double start = milliseconds();
        QPainter painter(&image);
        studio.canvas->rulerStrip->drawing(painter, strip);
        painter.end();
        times.push_back(milliseconds() - start);
    }
    report(s, times, idle, 1.0);
}
BENCHMARK(BM_RulerStrip)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) { return bench::canvasMain(argc, argv); }
