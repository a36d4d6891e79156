// The opening's frame: the mark with its six rings and breathing glow painted into a
// 1120 x 1040 image (560 x 520 points at ratio 2) at every 1/60 s from 0 to 2.3 s, beside a
// paint of the cached still mark alone in the same run.
// Target: under 2 ms per frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "studio/ui/app/Opening.h"

#include <cstdlib>
#include <memory>

namespace {

using quorl::studio::OpeningView;

struct Fixture {
    double now = 0;
    std::unique_ptr<OpeningView> view;
    QImage image{1120, 1040, QImage::Format_ARGB32_Premultiplied};
    Fixture() {
        view = std::make_unique<OpeningView>(nullptr, true, [this] { return now; });
        view->resize(560, 520);
        view->setStarted();
        view->place();
        view->animate();
        image.setDevicePixelRatio(2);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpeningFrame(benchmark::State& state) {
    Fixture& f = fixture();
    int frame = 0;
    for (auto _ : state) {
        f.now = (frame++ % 139) / 60.0; // 0 … 2.3 s
        f.image.fill(Qt::transparent);
        f.view->render(&f.image);
        benchmark::DoNotOptimize(f.image.constBits());
    }
}

void BM_StillMarkOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.image.fill(Qt::transparent);
        QPainter painter(&f.image);
        f.view->paintStill(painter);
        painter.end();
        benchmark::DoNotOptimize(f.image.constBits());
    }
}

} // namespace

BENCHMARK(BM_OpeningFrame)->Unit(benchmark::kMillisecond)->Iterations(139 * 4);
BENCHMARK(BM_StillMarkOnly)->Unit(benchmark::kMillisecond)->Iterations(139 * 4);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The still parts are drawn at the device-pixel ratio of the screen: 2 here.
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
