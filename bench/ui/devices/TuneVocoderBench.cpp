// The tune and vocoder editors' live views, rendered offscreen at scale 2. Target, a ratio
// beside a baseline measured in the same rounds (the bound divided by the baseline measured on
// the reference machine): one pitch-graph paint with both curves within 1.5 ms, and 40 vocoder
// bands within 0.5 ms, each beside a bare paint of a widget of the same size.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/tune/TunePitchGraph.h"
#include "studio/ui/devices/vocoder/VocoderEditor.h"

using namespace quorl;

namespace {

// A bare paint of a 480 × 180 point widget at scale 2 on the reference machine, in ms.
constexpr double referenceBareMs = 0.05;
constexpr double graphTargetRatio = 1.5 / referenceBareMs;
constexpr double bandsTargetRatio = 0.5 / referenceBareMs;

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        studio::DisplayTicker::shared().setManual(true);
    }
};

void compare(benchmark::State& state, QWidget& view, double targetRatio) {
    QWidget bare;
    bare.setAutoFillBackground(true);
    bare.resize(view.size());
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    std::vector<double> views, bares;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        view.render(&image);
        const double t1 = bench::wallMs();
        bare.render(&image);
        const double t2 = bench::wallMs();
        benchmark::DoNotOptimize(image.constBits());
        views.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "view_ms", views, "bare_paint_ms", bares, targetRatio);
}

void TunePitchGraphPaint(benchmark::State& state) {
    Bench b;
    studio::TunePitchGraphView::Allowed all{};
    all.fill(true);
    studio::TunePitchGraphView graph(*b.session, "tune", all);
    graph.resize(480, 180);
    graph.setReader([](const std::string&, std::vector<float>& into) {
        for (std::size_t j = 0; j < 512; ++j) {
            const float sung = 60 + 0.4f * std::sin(float(j) * 0.08f);
            into[j] = j % 97 < 8 ? -1.0f : sung;
            into[512 + j] = j % 97 < 8 ? -1.0f : 60 + 0.05f * std::sin(float(j) * 0.08f);
        }
        into[1024] = 60, into[1025] = 60.2f;
        return std::size_t(1026);
    });
    graph.displayTick(0);
    compare(state, graph, graphTargetRatio);
}
BENCHMARK(TunePitchGraphPaint)->Unit(benchmark::kMicrosecond)->Iterations(300);

void FortyVocoderBands(benchmark::State& state) {
    Bench b;
    studio::VocoderBandsView bands(*b.session, "vocoder");
    bands.resize(480, 180);
    bands.setReader([](const std::string&, std::vector<float>& into) {
        for (std::size_t i = 0; i < 40; ++i) into[i] = float(i % 10) / 10;
        return std::size_t(40);
    });
    bands.displayTick(0);
    compare(state, bands, bandsTargetRatio);
}
BENCHMARK(FortyVocoderBands)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv); }
