// The audio clip editor on a real session with one 10-minute clip of decaying clicks, offscreen
// at scale 1, 1600 × 400 points. Each case takes the median of its rounds (this thread's
// processor time) beside the baseline, a bare QWidget of the same size painted into an image of
// the same size in the same rounds, and prints the ratio beside the target ratio: the bound
// divided by the baseline as measured on the reference machine.
// - one gain-drag step (the preview sent, the field repainted): ≤ 2 ms;
// - opening the editor on the clip until its first paint: ≤ 100 ms.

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
#include "studio/ui/audioclip/AudioClipEditor.h"
#include "studio/ui/audioclip/ClipSoundBar.h"
#include "studio/ui/audioclip/ClipEditorCanvas.h"
#include "studio/ui/audioclip/ClipEditorCanvasView.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/controls/number/DragNumberField.h"

using namespace quorl;
using studio::AudioClipEditor;

namespace {

// The bare widget's paint of 1600 × 400 on the reference machine (the shared build host, under
// load), in milliseconds.
constexpr double kReferenceBaselineMs = 0.25;
constexpr double kGainStepRatio = 2.0 / kReferenceBaselineMs;
constexpr double kOpenRatio = 100.0 / kReferenceBaselineMs;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

std::filesystem::path writeClicks(const QString& folder) {
    const std::filesystem::path file = (folder + "/long.wav").toStdString();
    const std::uint32_t frames = 48000 * 600;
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
    std::vector<std::int16_t> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double since = std::fmod(double(i), 24000.0);
        const double v = since > 1200 ? 0.0 : 0.8 * std::exp(-since / 200.0) * std::sin(2 * 3.14159265358979 * 1500.0 * i / 48000.0);
        samples[i] = std::int16_t(std::lround(v * 32767.0));
    }
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return file;
}

struct Studio : bench::StudioSession {
    Studio() {
        studio::ThemeStore::shared().load(*preferences);
        const auto track = session->tracks().addTrack(studio::NewTrack::audio).value_or("");
        session->clips().importDecoded({writeClicks(folder.path())}, track, 0);
        for (const auto& clip : session->state().audioClips.notes()) clipID = clip.id;
        bare.resize(1600, 400);
    }
    double baselineOnce() {
        const double start = bench::cpuMs();
        bare.render(&bareImage);
        return bench::cpuMs() - start;
    }
    std::unique_ptr<AudioClipEditor> open() {
        auto editor = std::make_unique<AudioClipEditor>(*session, *session->state().audioClip(clipID), QString(),
                                                        "clipEditor.view");
        editor->resize(1600, 400);
        editor->show();
        QCoreApplication::processEvents();
        editor->grab(); // the first paint
        return editor;
    }
    std::string clipID;
    QWidget bare;
    QImage bareImage{1600, 400, QImage::Format_ARGB32_Premultiplied};
};

void report(benchmark::State& state, const char* what, double ours, double baseline, double target) {
    const double ratio = baseline > 0 ? ours / baseline : 0.0;
    std::printf("%-34s %8.4f ms  bare widget %8.4f ms  ratio %7.2f  (target ≤ %.1f)\n", what, ours, baseline, ratio,
                target);
    state.counters["ms"] = ours;
    state.counters["baseline_ms"] = baseline;
    state.counters["ratio"] = ratio;
    state.counters["target_ratio"] = target;
}

void BM_GainDragStep(benchmark::State& state) {
    Studio studio;
    auto editor = studio.open();
    studio::DragNumberField* field = editor->soundBar->gainField;
    QImage fieldImage(field->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::vector<double> ours, base;
        for (int i = 0; i < 60; ++i) {
            const double start = bench::cpuMs();
            // What one drag event does: the preview goes to the engine and the field shows it.
            studio::ClipSound sound = editor->clip.sound;
            sound.gainDB = -0.5 * (i % 24);
            studio.session->engine().previewClipSound(editor->clip.id, sound);
            field->setValue(sound.gainDB);
            field->render(&fieldImage);
            ours.push_back(bench::cpuMs() - start);
            base.push_back(studio.baselineOnce());
        }
        studio.session->engine().previewClipSound(std::nullopt, {});
        report(state, "gain drag step", median(ours), median(base), kGainStepRatio);
    }
}

void BM_OpenOnTenMinutes(benchmark::State& state) {
    Studio studio;
    for (auto _ : state) {
        std::vector<double> ours, base;
        for (int i = 0; i < 8; ++i) {
            const double start = bench::cpuMs();
            auto editor = studio.open();
            ours.push_back(bench::cpuMs() - start);
            editor.reset();
            studio.background.runAll(); // the onsets asked for, off the measured path
            QCoreApplication::processEvents();
            base.push_back(studio.baselineOnce());
        }
        report(state, "open editor, 10-minute clip", median(ours), median(base), kOpenRatio);
    }
}

BENCHMARK(BM_GainDragStep)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenOnTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, "1"); }
