// The character effects' and instruments' live pictures, painted into an image at scale 2.
// Target, a ratio beside a baseline measured in the same rounds (the bound divided by the
// baseline measured on the reference machine): each picture within 1 ms per frame, beside a
// bare paint of the same size (the live view's frame fill alone).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/devices/character/CloudEditor.h"
#include "studio/ui/devices/character/FenraEditor.h"
#include "studio/ui/devices/character/ResonatorEditor.h"
#include "studio/ui/devices/character/TapeEditor.h"
#include "studio/ui/devices/character/TovinEditor.h"
#include "studio/ui/theme/ThemeColors.h"

using namespace quorl;

namespace {

// A bare paint of 1600 × 560 pixels on the reference machine, in ms.
constexpr double referenceBareMs = 0.06;
// 1 ms over 0.06 ms gives a target of about 16.7 bare paints per picture.
constexpr double targetRatio = 1.0 / referenceBareMs;
// Logical units: doubled by the painter's scale, 800 by 280 covers the 1600 by 560 image exactly.
const QRectF designRect(0, 0, 800, 280);

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

using Draw = std::function<void(QPainter&, const studio::ThemeColors&, const std::vector<float>&, const QRectF&)>;

// Times one picture and one bare fill in every round, so both medians come from the same machine
// conditions. The values stay fixed, so each round draws the same input.
void compare(benchmark::State& state, const std::vector<float>& values, const Draw& draw) {
    const studio::ThemeColors colors(studio::paletteOf(studio::ThemeID::ultramarine));
    QImage image(1600, 560, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> pictures, bares;
    for (auto _ : state) {
        const double t0 = nowMs();
        {
            // The painter lives in its own scope so that it has ended before the clock is read,
            // and before the next painter opens on the same image.
            QPainter painter(&image);
            // Filled before the scale is set, because image.rect() is already in pixels.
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
        // Keeps the painted pixels observable, so the compiler can't drop the work.
        benchmark::DoNotOptimize(image.constBits());
        pictures.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    const double picture = bench::percentile(pictures, 0.5), bare = bench::percentile(bares, 0.5);
    state.counters["picture_ms"] = picture;
    state.counters["bare_paint_ms"] = bare;
    // A zero median would divide by zero, so the ratio then reads 0.
    state.counters["ratio"] = bare > 0 ? picture / bare : 0;
    state.counters["target_ratio"] = targetRatio;
}

void Tape(benchmark::State& state) {
    // The drawing takes a fifth argument that Draw has no place for, so the lambda fixes it at
    // 12.5.
    compare(state, {-12, -9, 1, 0.3f}, [](QPainter& p, const auto& c, const auto& v, const QRectF& r) {
        studio::TapeDrawing::draw(p, c, v, r, 12.5);
    });
}
BENCHMARK(Tape)->Unit(benchmark::kMicrosecond)->Iterations(300);

void Resonator(benchmark::State& state) {
    std::vector<float> values(25);
    // Slots 0 to 11 rise in steps of 3 from 48 to 81, and slots 12 to 23 all hold 0.1; slot 24 is
    // set on its own below.
    for (int i = 0; i < 12; ++i) values[std::size_t(i)] = float(48 + 3 * i), values[12 + std::size_t(i)] = 0.1f;
    values[24] = 12;
    compare(state, values, [](QPainter& p, const auto& c, const auto& v, const QRectF& r) {
        studio::ResonatorDrawing::draw(p, c, v, r, 12.5);
    });
}
BENCHMARK(Resonator)->Unit(benchmark::kMicrosecond)->Iterations(300);

void Cloud(benchmark::State& state) {
    // Starting from the idle vector gives the size the drawing expects; it must hold at least 289
    // values, as the writes below are unchecked.
    std::vector<float> values = studio::CloudDrawing::idle();
    // Each g fills three neighbouring slots, so g = 95 writes 285 to 287 and slot 288 comes right
    // after the last triple.
    for (std::size_t g = 0; g < 96; ++g)
        values[3 * g] = float(g) / 96, values[3 * g + 1] = 0.5f, values[3 * g + 2] = std::sin(float(g));
    values[288] = 1;
    compare(state, values, &studio::CloudDrawing::draw);
}
BENCHMARK(Cloud)->Unit(benchmark::kMicrosecond)->Iterations(300);

void TovinScope(benchmark::State& state) {
    std::vector<float> values(512);
    // A step of 0.11 radians makes a cycle about 57 samples long, so the 512 samples hold nearly
    // nine cycles, peaking at 0.6.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.6f * std::sin(float(i) * 0.11f);
    compare(state, values, &studio::Scope::draw);
}
BENCHMARK(TovinScope)->Unit(benchmark::kMicrosecond)->Iterations(300);

void FenraPartials(benchmark::State& state) {
    std::vector<float> values(49);
    // Falls off as 1/n: 0.35, 0.175, 0.117, down to about 0.007 in slot 47. Slot 48 lies outside
    // the series.
    for (std::size_t i = 0; i < 48; ++i) values[i] = 0.35f / float(i + 1);
    values[48] = 0.4f;
    compare(state, values, &studio::FenraDrawing::draw);
}
BENCHMARK(FenraPartials)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Painting goes into a QImage, so a QGuiApplication is enough here; the platform variable must
    // already be set when it is constructed.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
