// The equaliser editor on a real session (null audio device), offscreen. Targets, each printed
// as a ratio beside a baseline measured in the same rounds (the bound divided by the baseline
// measured on the reference machine):
// - one spectrum analysis of 4096 samples within 100 µs, beside one plain real FFT of the same
//   size (at most twice it);
// - one graph refresh and paint with 24 bands and the analyzer on "Both" at 880 × 560 within
//   3 ms at device-pixel ratio 1 and 6 ms at 2, beside a bare fill of an image of the same size;
// - the whole 320-point response as a drag asks for it within 0.5 ms, beside one band's.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/stretch/RealFft.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/eq/EqGraphView.h"
#include "studio/ui/devices/eq/EqSelection.h"
#include "studio/ui/devices/eq/EqAnalyzer.h"

using namespace quorl;

namespace {

// The baselines on the reference machine: one 4096-point real FFT (µs), a bare fill of an
// 880 × 560 image at ratio 1 and 2 (ms), one band's 320-point response (ms).
constexpr double referenceFftUs = 50.0;
constexpr double referenceFillMs1 = 0.15;
constexpr double referenceFillMs2 = 0.6;
constexpr double referenceBandResponseMs = 0.02;
constexpr double analyzerTargetRatio = 2.0; // and 100 µs / referenceFftUs
constexpr double graphTargetRatio1 = 3.0 / referenceFillMs1;
constexpr double graphTargetRatio2 = 6.0 / referenceFillMs2;
constexpr double responseTargetRatio = 0.5 / referenceBandResponseMs;

std::vector<float> sine(std::size_t n, double hz) {
    std::vector<float> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(k) / 48000.0));
    return out;
}

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto audio = session->tracks().addTrack(studio::NewTrack::audio, std::string("Audio"));
        eq = bench::addStockDevice(*session, audio, "stock:effect:eq");
        const auto table = session->engine().stockParameters(eq);
        const auto set = [&](const std::string& key, double plain) {
            for (const auto& s : table)
                if (s.key == key) session->engine().setPluginParameter(eq, s.id, s.normalized(plain));
        };
        for (int b = 0; b < studio::EqKeys::bandCount; ++b) {
            set(studio::EqKeys::band(b, "use"), 1);
            set(studio::EqKeys::band(b, "freq"), 25.0 * std::pow(1.3, b));
            set(studio::EqKeys::band(b, "gain"), (b % 5) - 2.0);
        }
        set("analyzer", 3);
        frame = sine(8192, 440);
        selection = std::make_unique<studio::EqSelection>(*preferences);
        graph = std::make_unique<studio::EqGraphView>(*session, eq, *selection);
        graph->resize(880, 560);
        graph->setReader([this](const std::string&, std::vector<float>& into) {
            std::copy(frame.begin(), frame.end(), into.begin());
            return frame.size();
        });
    }

    std::string eq;
    std::vector<float> frame;
    std::unique_ptr<studio::EqSelection> selection;
    std::unique_ptr<studio::EqGraphView> graph;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void AnalyzerUpdate(benchmark::State& state) {
    studio::SpectrumAnalyzer analyzer(4096);
    stretch::RealFft fft(4096);
    const auto samples = sine(4096, 997);
    std::vector<float> levels(240, -120.0f);
    std::vector<std::complex<float>> bins(fft.bins());
    std::vector<double> updates, ffts;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        analyzer.update(samples, levels);
        const double t1 = bench::wallMs();
        fft.forward(samples.data(), bins.data());
        const double t2 = bench::wallMs();
        benchmark::DoNotOptimize(levels.data());
        benchmark::DoNotOptimize(bins.data());
        updates.push_back((t1 - t0) * 1000);
        ffts.push_back((t2 - t1) * 1000);
    }
    bench::countRatio(state, "update_us", updates, "fft_us", ffts, analyzerTargetRatio);
    state.counters["reference_fft_us"] = referenceFftUs;
}
BENCHMARK(AnalyzerUpdate)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void GraphRefresh(benchmark::State& state) {
    Bench& b = bench();
    const qreal ratio = qreal(state.range(0));
    QImage image(QSize(880, 560) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QImage bare(image.size(), image.format());
    bare.setDevicePixelRatio(ratio);
    std::vector<double> refreshes, fills;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        b.graph->refresh();
        {
            QPainter painter(&image);
            b.graph->draw(painter);
        }
        const double t1 = bench::wallMs();
        {
            QPainter painter(&bare);
            painter.fillRect(QRectF(0, 0, 880, 560), Qt::darkGray);
        }
        const double t2 = bench::wallMs();
        refreshes.push_back(t1 - t0);
        fills.push_back(t2 - t1);
    }
    bench::countRatio(state, "refresh_ms", refreshes, "bare_paint_ms", fills, ratio > 1 ? graphTargetRatio2 : graphTargetRatio1);
}
BENCHMARK(GraphRefresh)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

void DragResponse(benchmark::State& state) {
    Bench& b = bench();
    const auto& frequencies = studio::EqGraphView::curveFrequencies();
    const auto table = b.session->engine().stockParameters(b.eq);
    std::uint32_t freqID = 0;
    double f0 = 0;
    for (const auto& s : table)
        if (s.key == "band1.freq") {
            freqID = s.id;
            f0 = s.normalized(s.value);
        }
    std::vector<double> wholes, bands;
    int i = 0;
    for (auto _ : state) {
        // A drag moves the band: the whole response is asked for anew.
        b.session->engine().setPluginParameter(b.eq, freqID, f0 + 0.001 * double(i++ % 50));
        const double t0 = bench::wallMs();
        auto whole = b.session->engine().eqResponse(b.eq, frequencies, -1);
        const double t1 = bench::wallMs();
        auto band = b.session->engine().eqResponse(b.eq, frequencies, 0);
        const double t2 = bench::wallMs();
        benchmark::DoNotOptimize(whole.data());
        benchmark::DoNotOptimize(band.data());
        wholes.push_back(t1 - t0);
        bands.push_back(t2 - t1);
    }
    bench::countRatio(state, "whole_ms", wholes, "one_band_ms", bands, responseTargetRatio);
}
BENCHMARK(DragResponse)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
