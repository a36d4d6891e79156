// The arrangement canvas's pointer gestures on the shared fixture (64 tracks × 200 clips),
// offscreen at a device-pixel ratio of 2, 1600 × 1000 points. Each case is printed beside the
// idle tiled frame of the same fixture in the same run, median and p95:
// - one drag event of a clip move, from the event to the canvas repainted (the move draws
//   directly): ≤ 12 ms, so the gesture stays inside one 16 ms frame;
// - one marquee step over 2000 clips: ≤ 1 ms;
// - one edge-scroll frame with its re-drag, repainted: ≤ 12 ms.
// Beside each, a bare widget of the canvas's size painted through the window the same way.

// First: the shared fixture must come before any Qt header.
#include "bench/ui/arrangement/CanvasBenchStudio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/EdgeScroller.h"

using namespace quorl;
using studio::ArrangementCanvas;
using G = ArrangementCanvas::Gestures;
using bench::Figures;
using bench::figures;
using bench::milliseconds;

namespace {

// The shared canvas set-up, and a move of the first clip of track 10 (and the selected clips
// around it) under way.
struct Studio : bench::CanvasStudio {
    using CanvasStudio::CanvasStudio;
    void grab() {
        const studio::ShownTakeLanes takes;
        const studio::ArrangementLayout layout(canvas->laneState, session->arrangementViewport(),
                                               QRectF(canvas->rect()), session->visibleAutomation(), takes);
        studio::Selection selection;
        for (const studio::AudioClip& clip : canvas->laneState.audioClips.notes())
            if (clip.trackID <= "track-2" && clip.start < 2000000) selection.clipIDs.insert(clip.id);
        session->setSelection(selection);
        const studio::AudioClip& first = canvas->laneState.audioClips.notes().front();
        const QRectF r = layout.clipRect(studio::Clip{first}, 0);
        canvas->press(r.center(), 1, Qt::NoModifier);
        move(r.center() + QPointF(20, 20));
        repaint();
    }
};

Figures idleTiledFrame(Studio& studio) { return figures(studio.idleTiledFrames()); }

void report(benchmark::State& s, const std::vector<double>& times, const Figures& idle, double target) {
    const Figures f = figures(times);
    const Figures bare = bench::bareWidgetPaint(QSize(int(bench::fixtureWidth), int(bench::fixtureHeight)), false);
    s.counters["bare_widget_median_ms"] = bare.median;
    s.counters["ratio_to_bare"] = bare.median > 0.0 ? f.median / bare.median : 0.0;
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["idle_tiled_median_ms"] = idle.median;
    s.counters["idle_tiled_p95_ms"] = idle.p95;
    s.counters["target_ms"] = target;
}

void BM_ClipMoveDragEvent(benchmark::State& s) {
    Studio studio;
    const Figures idle = idleTiledFrame(studio);
    studio.grab();
    std::vector<double> times, steps;
    int step = 0;
    for (auto _ : s) {
        const double x = 200.0 + 37.0 * (step % 20), y = 120.0 + 11.0 * (step % 30);
        ++step;
        const double start = milliseconds();
        studio.move({x, y});
        const double moved = milliseconds();
        studio.repaint();
        const double end = milliseconds();
        times.push_back(end - start);
        steps.push_back(moved - start);
    }
    studio.canvas->release();
    report(s, times, idle, 12.0);
    s.counters["event_only_median_ms"] = figures(steps).median;
}
BENCHMARK(BM_ClipMoveDragEvent)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_MarqueeStepOver2000Clips(benchmark::State& s) {
    studio::ProjectState state = bench::arrangementFixture();
    // Ten tracks of 200 clips: 2000 clips.
    state.tracks.edit().notes.resize(10);
    std::set<std::string> kept;
    for (const studio::Track& track : state.tracks.notes()) kept.insert(track.id);
    erase_if(state.audioClips.edit().notes, [&](const studio::AudioClip& c) { return !kept.contains(c.trackID); });
    erase_if(state.midiClips.edit().notes, [&](const studio::MidiClip& c) { return !kept.contains(c.trackID); });
    Studio studio(state);
    const Figures idle = idleTiledFrame(studio);
    // Zoomed out so the whole arrangement lies in view.
    studio.session->arrangementViewport().setPixelsPerSample(1600.0 / (400.0 * 96000.0));
    studio.canvas->setNeedsDisplay();
    studio.settleTiles();
    studio.canvas->press({1590, 50}, 1, Qt::NoModifier);
    std::vector<double> times;
    std::size_t selected = 0;
    int step = 0;
    for (auto _ : s) {
        // Sweeps back and forth so every step changes the selection.
        const double x = 20.0 + 1500.0 * ((step % 2) == 0 ? 0.2 : 0.8) + step % 7;
        ++step;
        const double start = milliseconds();
        studio.canvas->drag({x, 44.0 + 780.0}, Qt::NoModifier, nullptr);
        times.push_back(milliseconds() - start);
        selected = std::max(selected, studio.session->selection().clipIDs.size());
    }
    studio.canvas->release();
    report(s, times, idle, 1.0);
    s.counters["clips"] = static_cast<double>(studio.canvas->laneState.allClips().size());
    s.counters["most_selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_MarqueeStepOver2000Clips)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_EdgeScrollFrameWithRedrag(benchmark::State& s) {
    Studio studio;
    const Figures idle = idleTiledFrame(studio);
    studio.grab();
    // Near the right edge: the scroller runs; frames come from fire(now) alone.
    studio.move({bench::fixtureWidth - 5.0, 300.0});
    studio::EdgeScroller& scroller = studio.canvas->scroller();
    std::vector<double> times, frames;
    double now = 1.0;
    for (auto _ : s) {
        now += 1.0 / 60.0;
        const double start = milliseconds();
        scroller.fire(now);
        const double fired = milliseconds();
        studio.repaint();
        times.push_back(milliseconds() - start);
        frames.push_back(fired - start);
    }
    s.counters["scrolled_points"] =
        studio.session->arrangementViewport().originSample * studio.session->arrangementViewport().pixelsPerSample();
    studio.canvas->release();
    report(s, times, idle, 12.0);
    s.counters["frame_only_median_ms"] = figures(frames).median;
}
BENCHMARK(BM_EdgeScrollFrameWithRedrag)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char** argv) { return bench::canvasMain(argc, argv); }
