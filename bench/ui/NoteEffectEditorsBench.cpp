// The note effects' live pictures, painted into an image at scale 2. Target, a ratio beside a
// baseline measured in the same rounds (the bound divided by the baseline measured on the
// reference machine): one repaint of the arpeggiator's steps with 256 steps within 1 ms, beside
// a bare paint of the same size (the live view's frame fill alone); the strum's 32 strings are
// printed beside the same baseline.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/devices/notefx/ArpEditor.h"
#include "studio/ui/devices/notefx/StrumEditor.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl;

namespace {

// A bare paint of 640 × 440 pixels on the reference machine, in ms.
constexpr double referenceBareMs = 0.03;
constexpr double arpTargetRatio = 1.0 / referenceBareMs;
const QRectF designRect(0, 0, 320, 220);

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

template <typename Draw>
void compare(benchmark::State& state, const std::vector<float>& values, Draw draw, double targetRatio) {
    const studio::ThemeColors colors(studio::paletteOf(studio::ThemeID::ultramarine));
    QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> pictures, bares;
    for (auto _ : state) {
        const double t0 = nowMs();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), colors.surface);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(2, 2);
            draw(painter, colors, values, designRect);
        }
        const double t1 = nowMs();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), colors.surface);
        }
        const double t2 = nowMs();
        benchmark::DoNotOptimize(image.constBits());
        pictures.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    const double picture = bench::percentile(pictures, 0.5), bare = bench::percentile(bares, 0.5);
    state.counters["picture_ms"] = picture;
    state.counters["bare_paint_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? picture / bare : 0;
    state.counters["target_ratio"] = targetRatio;
}

void ArpStepsWith256Steps(benchmark::State& state) {
    std::vector<float> values{256, 17};
    for (int i = 0; i < 256; ++i) values.push_back(float(48 + (i * 7) % 36));
    compare(state, values, &studio::ArpSteps::draw, arpTargetRatio);
}
BENCHMARK(ArpStepsWith256Steps)->Unit(benchmark::kMicrosecond)->Iterations(500);

void StrumStringsWith32Strings(benchmark::State& state) {
    std::vector<float> values{32, 0};
    for (int k = 0; k < 32; ++k) {
        values.push_back(float(40 + k));
        values.push_back(float(k) * 1.3f);
    }
    compare(state, values, &studio::StrumStrings::draw, arpTargetRatio);
}
BENCHMARK(StrumStringsWith32Strings)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
