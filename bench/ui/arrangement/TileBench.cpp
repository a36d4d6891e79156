// The tile cache on the arrangement fixture, offscreen at scale 2 (QT_SCALE_FACTOR, 2 unless
// set), 1600 × 1000 points, each beside a baseline in the same run:
// - a 3-point scroll from a full cache (target 4 ms) and one that brings in a new column
//   (target 10 ms), against a direct repaint of the same area;
// - every tile stale, then one update of the 40 visible tiles (target 50 ms at scale 2,
//   16 ms at scale 1) with prefetch within 2 ms a frame;
// - a playhead frame (target 1 ms) against a repaint of the whole canvas;
// - the banded translucent fill against a plain fillRect of the same rect.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/arrangement/TileHostView.h"

using namespace quorl;
using studio::TileHostView;

namespace {

constexpr double kFrameMs = 16.0;

void flushPaints(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Paints the stand-in picture directly, as the canvas does without tiles.
class DirectView final : public QWidget {
public:
    explicit DirectView(QWidget* parent) : QWidget(parent) {}
    QPointF origin;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.translate(-origin);
        bench::paintStandIn(painter, QRectF(event->rect()).translated(origin));
    }
};

struct Canvas {
    explicit Canvas(bool direct = false) {
        window.resize(int(bench::fixtureWidth), int(bench::fixtureHeight));
        if (direct) {
            directView = new DirectView(&window);
            directView->resize(window.size());
        } else {
            host = new TileHostView(&window);
            host->resize(window.size());
            host->render = [](TileHostView::Key key, double scale) {
                return bench::renderStandInTile(key.column, key.row, scale);
            };
            host->origin = [this] { return origin; };
        }
        window.show();
        QCoreApplication::processEvents();
        flushPaints(window);
    }
    // Renders the view and the whole ring.
    void fill() {
        host->clock = [] { return 0.0; };
        host->updateTiles();
        host->clock = {};
    }
    QWidget window;
    TileHostView* host = nullptr;
    DirectView* directView = nullptr;
    QPointF origin{256.0 * 20 + 100.0, 0.0}; // 3-point steps stay inside the same ring
};

void BM_ScrollFromFullCache(benchmark::State& s) {
    Canvas canvas;
    canvas.fill();
    int n = 0;
    for (auto _ : s) {
        canvas.origin.rx() += (n++ % 2 == 0) ? 3.0 : -3.0; // stays inside the cached ring
        canvas.host->update();
        flushPaints(canvas.window);
    }
    s.counters["scale"] = canvas.host->renderScale();
    s.counters["target_ms"] = 4;
}
BENCHMARK(BM_ScrollFromFullCache)->Unit(benchmark::kMillisecond);

void BM_ScrollBringingANewColumn(benchmark::State& s) {
    Canvas canvas;
    const double column = 40;
    const double before = 256.0 * column - bench::fixtureWidth - 1.0; // the right edge 1 point short of it
    std::int64_t rendered = 0;
    canvas.host->render = [&](TileHostView::Key key, double scale) {
        ++rendered;
        return bench::renderStandInTile(key.column, key.row, scale);
    };
    for (auto _ : s) {
        s.PauseTiming();
        canvas.origin = QPointF(before, 0.0);
        canvas.fill();
        canvas.host->invalidate(QRectF(256.0 * column, 0.0, 256.0, 2000.0)); // never drawn yet
        canvas.host->invalidate(QRectF(256.0 * (column + 1), 0.0, 256.0, 2000.0));
        rendered = 0;
        s.ResumeTiming();
        canvas.origin.rx() += 3.0;
        canvas.host->update();
        flushPaints(canvas.window);
    }
    s.counters["tiles_rendered"] = static_cast<double>(rendered);
    s.counters["target_ms"] = 10;
}
BENCHMARK(BM_ScrollBringingANewColumn)->Unit(benchmark::kMillisecond);

void BM_DirectRepaintBaseline(benchmark::State& s) {
    Canvas canvas(true);
    int n = 0;
    for (auto _ : s) {
        canvas.directView->origin.rx() += (n++ % 2 == 0) ? 3.0 : -3.0;
        canvas.directView->update();
        flushPaints(canvas.window);
    }
}
BENCHMARK(BM_DirectRepaintBaseline)->Unit(benchmark::kMillisecond);

void BM_EveryTileStaleThenUpdate(benchmark::State& s) {
    Canvas canvas;
    canvas.origin = QPointF(250.0, 250.0); // 8 columns × 5 rows visible
    canvas.fill();
    double first = -1.0, last = -1.0, worstPrefetch = 0.0;
    canvas.host->clock = [&] {
        const double now = seconds();
        if (first < 0.0) first = now;
        last = now;
        return now;
    };
    for (auto _ : s) {
        ++canvas.host->generation;
        first = last = -1.0;
        canvas.host->updateTiles();
        worstPrefetch = std::max(worstPrefetch, last - first);
    }
    const QRectF visible(250.0, 250.0, bench::fixtureWidth, bench::fixtureHeight);
    s.counters["visible_tiles"] = static_cast<double>(TileHostView::keysCovering(visible).size());
    s.counters["worst_prefetch_ms"] = worstPrefetch * 1000.0;
    s.counters["scale"] = canvas.host->renderScale();
    s.counters["target_ms"] = canvas.host->renderScale() >= 2.0 ? 50 : 16;
}
BENCHMARK(BM_EveryTileStaleThenUpdate)->Unit(benchmark::kMillisecond);

void BM_PlayheadFrame(benchmark::State& s) {
    Canvas canvas;
    canvas.fill();
    auto* playhead = new studio::PlayheadView(14, true, &canvas.window);
    playhead->resize(playhead->width(), canvas.window.height());
    playhead->moveTo(400.0, true);
    flushPaints(canvas.window);
    double x = 400.0;
    for (auto _ : s) {
        x = x >= 1200.0 ? 400.0 : x + 1.0;
        playhead->moveTo(x, true);
        flushPaints(canvas.window);
    }
    s.counters["target_ms"] = 1;
}
BENCHMARK(BM_PlayheadFrame)->Unit(benchmark::kMicrosecond);

void BM_WholeCanvasRepaintBaseline(benchmark::State& s) {
    Canvas canvas;
    canvas.fill();
    for (auto _ : s) {
        canvas.host->update(); // what a playhead drawn into the lanes would cost a frame
        flushPaints(canvas.window);
    }
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_WholeCanvasRepaintBaseline)->Unit(benchmark::kMicrosecond);

// Arguments: the rect's width and height in points, at scale 2.
template <bool banded>
void BM_TranslucentFill(benchmark::State& s) {
    QImage target(QSize(3200, 2000), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::black);
    QPainter painter(&target);
    const QRectF rect(100.0, 100.0, static_cast<double>(s.range(0)) / 2.0, static_cast<double>(s.range(1)) / 2.0);
    const QColor colour(60, 140, 255, 26);
    for (auto _ : s) {
        if constexpr (banded) studio::fillBanded(painter, rect, colour);
        else painter.fillRect(rect, colour);
    }
}
BENCHMARK(BM_TranslucentFill<false>)->Name("BM_PlainFill")->Args({1, 512})->Args({1600, 1200})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranslucentFill<true>)->Name("BM_BandedFill")->Args({1, 512})->Args({1600, 1200})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
