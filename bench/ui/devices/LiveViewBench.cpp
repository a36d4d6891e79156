// The device editors' live views on the display ticker, offscreen at scale 2 (set
// QT_SCALE_FACTOR to measure another). Target, a ratio beside a baseline measured in the same
// rounds (the bound divided by the baseline measured on the reference machine): one tick of
// 20 open live views, each reading a 1026-float block from its device and repainting and
// flushing, within 2 ms, beside 20 bare `update()` calls on widgets of the same size flushed
// the same way.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/kit/StockLiveView.h"

using namespace quorl;

namespace {

constexpr int viewCount = 20;
constexpr std::size_t blockFloats = 1026; // the pitch-correction device's block, the longest read per tick
// The baseline on the reference machine: 20 bare update rounds, in ms.
constexpr double referenceBareMs = 0.8;
constexpr double targetRatio = 2.0 / referenceBareMs;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        studio::DisplayTicker::shared().setManual(true);
        // Each view draws a level bar from its block: the view's own work is measured, not an
        // editor's picture.
        const auto draw = [](QPainter& painter, const std::vector<float>& values, const QRectF& r) {
            painter.fillRect(QRectF(r.left(), r.top(), r.width() * double(values.front()), r.height()),
                             QColor(120, 180, 255));
        };
        window.resize(4 * 330, 5 * 90);
        for (int i = 0; i < viewCount; ++i) {
            auto* view = new studio::StockLiveView(*session, "device-" + std::to_string(i), blockFloats, std::nullopt,
                                                   draw, 80, &window);
            // A device that publishes every tick: the engine's copy into the view's buffer.
            view->setReader([this](const std::string&, std::vector<float>& into) {
                std::copy(source.begin(), source.end(), into.begin());
                return source.size();
            });
            view->setGeometry((i % 4) * 330, (i / 4) * 90, 320, 80);
            auto* plain = new QWidget(&bareWindow);
            plain->setGeometry((i % 4) * 330, (i / 4) * 90, 320, 80);
            plain->setAutoFillBackground(true);
            bare.push_back(plain);
        }
        source.assign(blockFloats, 0.0f);
        bareWindow.resize(window.size());
        window.show();
        bareWindow.show();
        QCoreApplication::processEvents();
        bench::flushPaints(window);
        bench::flushPaints(bareWindow);
    }

    QWidget window, bareWindow;
    std::vector<QWidget*> bare;
    std::vector<float> source;
};

void TwentyLiveViewsPerTick(benchmark::State& state) {
    Bench b;
    std::vector<double> ticks, updates;
    int round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < b.source.size(); ++i) b.source[i] = float((i + std::size_t(round)) % 64) / 64.0f;
        ++round;
        const double t0 = bench::wallMs();
        studio::DisplayTicker::shared().tick();
        bench::flushPaints(b.window);
        const double t1 = bench::wallMs();
        for (QWidget* plain : b.bare) plain->update();
        bench::flushPaints(b.bareWindow);
        const double t2 = bench::wallMs();
        ticks.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    bench::countRatio(state, "tick_ms", ticks, "bare_updates_ms", updates, targetRatio);
}
BENCHMARK(TwentyLiveViewsPerTick)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, "2"); }
