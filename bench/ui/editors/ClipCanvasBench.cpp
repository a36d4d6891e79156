// The audio clip canvas at 1600 × 300 points on a real session with one 60-second clip of
// decaying clicks, offscreen at scale 1. Each case takes the median of 60 interleaved rounds
// (this thread's processor time) of the canvas's work and of the baseline, a bare QWidget of the
// same size painted into an image of the same size, and prints the ratio of the two beside the
// target ratio: the bound divided by the baseline as measured on the reference machine.
// - a playhead frame tick: ≤ 0.2 ms, with no content render;
// - a full redraw of the waveform view with warp markers: ≤ 4 ms;
// - a marker-drag redraw over a warped spectrum drawn in 800 strips: ≤ 8 ms.

// First: the shared fixture must come before any Qt header.
#include "bench/StudioBenchFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/audioclip/ClipEditorCanvas.h"

using namespace quorl;
using studio::ClipEditorCanvas;

namespace {

constexpr int kRounds = 60;
// The bare widget's paint of 1600 × 300 on the reference machine (the shared build host, under
// load), in milliseconds.
constexpr double kReferenceBaselineMs = 0.2;
constexpr double kTickRatio = 0.2 / kReferenceBaselineMs;
constexpr double kRedrawRatio = 4.0 / kReferenceBaselineMs;
constexpr double kDragRatio = 8.0 / kReferenceBaselineMs;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// A mono 16-bit WAV of 60 s: a decaying 1500 Hz click on every beat at 120 BPM.
std::filesystem::path writeClicks(const QString& folder) {
    const std::filesystem::path file = (folder + "/clicks.wav").toStdString();
    const std::uint32_t frames = 48000 * 60;
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double since = std::fmod(double(i), 24000.0);
        const double v = since > 1200 ? 0.0 : 0.8 * std::exp(-since / 200.0) * std::sin(2 * 3.14159265358979323846 * 1500.0 * i / 48000.0);
        put16(std::uint16_t(std::int16_t(std::lround(v * 32767.0))));
    }
    return file;
}

struct Studio : bench::StudioSession {
    Studio() {
        studio::ThemeStore::shared().load(*preferences);
        const auto track = session->tracks().addTrack(studio::NewTrack::audio).value_or("");
        session->clips().importDecoded({writeClicks(folder.path())}, track, 0);
        for (const auto& clip : session->state().audioClips.notes()) clipID = clip.id;
        // Markers every second (2 s of source to 1920 ticks), each segment at its own rate.
        std::vector<studio::WarpMarker> markers;
        for (int i = 0; i <= 60; ++i) markers.push_back({std::int64_t(i) * 48000, i * 1920.0 + (i % 2) * 240.0});
        session->commit("Markers", "ui", [&](std::uint64_t base) { return session->engine().setWarp(clipID, markers, base); });
        canvas = std::make_unique<ClipEditorCanvas>(*session);
        canvas->setClipID(clipID);
        canvas->resize(1600, 300);
        canvas->show();
        bare.resize(1600, 300);
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
        canvas->renderCache(1.0); // fits the clip
        background.runAll();      // the onsets
        QCoreApplication::processEvents();
    }

    double baselineOnce() {
        const double start = bench::cpuMs();
        bare.render(&bareImage);
        return bench::cpuMs() - start;
    }

    std::string clipID;
    std::unique_ptr<ClipEditorCanvas> canvas;
    QWidget bare;
    QImage bareImage{1600, 300, QImage::Format_ARGB32_Premultiplied};
};

void report(benchmark::State& state, const char* what, double ours, double baseline, double target, int renders) {
    const double ratio = baseline > 0 ? ours / baseline : 0.0;
    std::printf("%-34s %8.4f ms  bare widget %8.4f ms  ratio %7.2f  (target ≤ %.1f)  content renders %d\n", what, ours,
                baseline, ratio, target, renders);
    state.counters["ms"] = ours;
    state.counters["baseline_ms"] = baseline;
    state.counters["ratio"] = ratio;
    state.counters["target_ratio"] = target;
}

void BM_PlayheadTick(benchmark::State& state) {
    Studio studio;
    for (auto _ : state) {
        std::vector<double> ours, base;
        studio.canvas->renderCache(1.0); // whatever arrived before is drawn first
        const int before = studio.canvas->contentRenders();
        for (int i = 0; i < kRounds; ++i) {
            studio.session->transportClock().livePosition = 48000 * (i % 50);
            const double start = bench::cpuMs();
            studio.canvas->frameTick();
            ours.push_back(bench::cpuMs() - start);
            base.push_back(studio.baselineOnce());
        }
        studio.canvas->renderCache(1.0);
        report(state, "playhead tick", median(ours), median(base), kTickRatio,
               studio.canvas->contentRenders() - before);
    }
}

void BM_FullRedraw(benchmark::State& state) {
    Studio studio;
    for (auto _ : state) {
        std::vector<double> ours, base;
        for (int i = 0; i < kRounds; ++i) {
            const double start = bench::cpuMs();
            studio.canvas->markDirty();
            studio.canvas->renderCache(1.0);
            ours.push_back(bench::cpuMs() - start);
            base.push_back(studio.baselineOnce());
        }
        report(state, "full redraw 1600 x 300", median(ours), median(base), kRedrawRatio, kRounds);
    }
}

void BM_MarkerDragOverWarpedSpectrum(benchmark::State& state) {
    Studio studio;
    ClipEditorCanvas& canvas = *studio.canvas;
    canvas.setShowsSpectrum(true);
    canvas.renderCache(1.0);
    studio.background.runAll(); // the engine's spectrogram, once
    QCoreApplication::processEvents();
    canvas.renderCache(1.0);
    const studio::AudioClip* clip = canvas.clip();
    for (auto _ : state) {
        if (clip == nullptr || !canvas.spectrumCache) {
            state.SkipWithError("no spectrum");
            return;
        }
        std::vector<double> ours, base;
        canvas.gesture = ClipEditorCanvas::Gestures::Marker{30};
        canvas.preview = clip->warp;
        const double x = canvas.zoom().x(canvas.map(*clip).markerSample(clip->warp[30]));
        for (int i = 0; i < kRounds; ++i) {
            const double start = bench::cpuMs();
            canvas.drag(QPointF(x + (i % 10) - 5, 150), {});
            canvas.renderCache(1.0);
            ours.push_back(bench::cpuMs() - start);
            base.push_back(studio.baselineOnce());
        }
        canvas.gesture = ClipEditorCanvas::Gestures::None{};
        canvas.preview.reset();
        report(state, "marker drag, warped spectrum", median(ours), median(base), kDragRatio, kRounds);
    }
}

BENCHMARK(BM_PlayheadTick)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MarkerDragOverWarpedSpectrum)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, "1"); }
