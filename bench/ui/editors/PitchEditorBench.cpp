// The pitch editor at 1600 × 300 points on a real session with one 5-minute sung clip whose
// analysis (hop 256, 56 250 frames, 300 notes of one second, every other one edited) is put in
// by hand, offscreen at scale 1. Each case takes the median of 60 interleaved rounds (this
// thread's processor time) of the editor's work and of the baseline, a bare QWidget of the same
// size painted into an image of the same size, and prints the ratio beside the target ratio: the
// bound divided by the baseline as measured on the reference machine.
// - the corrected curve (`PitchCurve::shifts`) of the whole clip: ≤ 5 ms;
// - a redraw while a selection of notes is dragged (the curve recomputed): ≤ 5 ms;
// - a playhead frame tick: ≤ 0.2 ms, with no content render.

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
#include "studio/model/pitch/PitchCurve.h"
#include "studio/model/pitch/PitchEditorModel.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/audioclip/pitch/PitchEditorCanvas.h"

using namespace quorl;
using studio::PitchEditorCanvas;

namespace {

constexpr int kRounds = 60;
// The bare widget's paint of 1600 × 300 on the reference machine (the shared build host, under
// load), in milliseconds.
constexpr double kReferenceBaselineMs = 0.2;
constexpr double kShiftsRatio = 5.0 / kReferenceBaselineMs;
constexpr double kMoveRatio = 5.0 / kReferenceBaselineMs;
constexpr double kTickRatio = 0.2 / kReferenceBaselineMs;
constexpr std::int64_t kFrames = 48000 * 300;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// A mono 16-bit WAV of 5 minutes of silence: the analysis is put in by hand.
std::filesystem::path writeSilence(const QString& folder) {
    const std::filesystem::path file = (folder + "/voice.wav").toStdString();
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto frames = std::uint32_t(kFrames);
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
    const std::vector<char> zeros(std::size_t(frames) * 2, 0);
    out.write(zeros.data(), std::streamsize(zeros.size()));
    return file;
}

studio::PitchAnalysis sungAnalysis() {
    studio::PitchAnalysis a;
    a.hop = 256;
    const std::int64_t n = kFrames / 256;
    for (std::int64_t f = 0; f < n; ++f) {
        const double note = 60 + double((f * 256 / 48000) % 12);
        a.notes.push_back(float(note + 0.3 * std::sin(double(f) * 0.3)));
        a.levels.push_back(0.5f);
    }
    for (std::int64_t i = 0; i < 300; ++i)
        a.found.push_back({i * 48000, (i + 1) * 48000 - 2400, 60 + double(i % 12), 10.0, 20.0, 5.5});
    return a;
}

std::vector<studio::PitchEdit> everyOtherNote(const studio::PitchAnalysis& a) {
    std::vector<studio::PitchEdit> edits;
    for (std::size_t i = 0; i < a.found.size(); i += 2)
        edits.push_back({a.found[i].start, a.found[i].end, a.found[i].centre, 1.0, 0.5, 0.8, 2400});
    return edits;
}

struct Studio : bench::StudioSession {
    Studio() {
        studio::ThemeStore::shared().load(*preferences);
        const auto track = session->tracks().addTrack(studio::NewTrack::audio).value_or("");
        session->clips().importDecoded({writeSilence(folder.path())}, track, 0);
        for (const auto& clip : session->state().audioClips.notes()) clipID = clip.id;
        const studio::AudioClip* clip = session->state().audioClip(clipID);
        analysis = sungAnalysis();
        session->notes().setPitchAnalyses({{clip->sourceID, analysis}});
        session->notes().setPitchEdits(clipID, everyOtherNote(analysis), "Edits");
        model = std::make_unique<studio::PitchEditorModel>(*preferences);
        canvas = std::make_unique<PitchEditorCanvas>(*session, *model);
        canvas->setClipID(clipID);
        canvas->resize(1600, 300);
        canvas->show();
        bare.resize(1600, 300);
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
        canvas->renderCache(1.0); // fits the clip
    }

    double baselineOnce() {
        const double start = bench::cpuMs();
        bare.render(&bareImage);
        return bench::cpuMs() - start;
    }

    std::string clipID;
    studio::PitchAnalysis analysis;
    std::unique_ptr<studio::PitchEditorModel> model;
    std::unique_ptr<PitchEditorCanvas> canvas;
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

void BM_ShiftsOfFiveMinutes(benchmark::State& state) {
    Studio studio;
    const std::vector<studio::PitchEdit> edits = studio.session->state().audioClip(studio.clipID)->pitchEdits;
    for (auto _ : state) {
        std::vector<double> ours, base;
        std::size_t frames = 0;
        for (int i = 0; i < kRounds; ++i) {
            const double start = bench::cpuMs();
            const std::vector<float> shifts = studio::PitchCurve::shifts(studio.analysis, edits);
            ours.push_back(bench::cpuMs() - start);
            frames = shifts.size();
            base.push_back(studio.baselineOnce());
        }
        benchmark::DoNotOptimize(frames);
        report(state, "shifts, 5-minute clip", median(ours), median(base), kShiftsRatio, 0);
    }
}

void BM_RedrawDuringMove(benchmark::State& state) {
    Studio studio;
    PitchEditorCanvas& canvas = *studio.canvas;
    std::set<std::int64_t> selected;
    for (const auto& n : studio.session->notes().pitchNotes(*canvas.clip())) selected.insert(n.start);
    studio.model->setSelection(selected);
    for (auto _ : state) {
        std::vector<double> ours, base;
        for (int i = 0; i < kRounds; ++i) {
            const double start = bench::cpuMs();
            canvas.dragShift = 1 + (i % 5); // each drag event shows new edits
            canvas.markDirty();
            canvas.renderCache(1.0);
            ours.push_back(bench::cpuMs() - start);
            base.push_back(studio.baselineOnce());
        }
        canvas.dragShift = 0;
        report(state, "redraw during a move", median(ours), median(base), kMoveRatio, kRounds);
    }
}

void BM_PlayheadTick(benchmark::State& state) {
    Studio studio;
    for (auto _ : state) {
        std::vector<double> ours, base;
        studio.canvas->renderCache(1.0);
        const int before = studio.canvas->contentRenders();
        for (int i = 0; i < kRounds; ++i) {
            studio.session->transportClock().livePosition = 48000 * (i % 200);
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

BENCHMARK(BM_ShiftsOfFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RedrawDuringMove)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlayheadTick)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, "1"); }
