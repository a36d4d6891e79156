// The harmony view's Tonnetz canvas on a real session, offscreen. Each case reports the median
// of 50 iterations (this thread's processor time) as a ratio to a baseline measured in the same
// run: a plain drawImage of an opaque image of the canvas's size at the same scale. The target
// ratios are the bounds below divided by that baseline on the reference machine:
// - the lattice image rendered anew at 2560 × 1000: ≤ 16 ms at scale 1, ≤ 40 ms at scale 2;
// - a frame in which the sounding chord changes while two trails fade: ≤ 3 ms;
// - the live refresh while playing over 64 clips of 2 000 notes: ≤ 0.3 ms;
// - a drag event that glides to another chord, with the repaint it asks for: ≤ 2 ms, beside a
//   bare update() of the same shown widget and its repaint.

// First: the shared fixture must come before any Qt header.
#include "bench/StudioBenchFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/support/EditorViews.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/harmony/TonnetzCanvas.h"

#include <QMouseEvent>

using namespace quorl;
using studio::TonnetzCanvas;

namespace {

constexpr int kIterations = 50;

// The bounds over the baselines measured on the reference machine (the shared build machine,
// thread processor time): the 2560 × 1000 blit 0.89 ms at scale 1 and 0.82 ms at scale 2 (Qt
// hands the larger blit to its thread pool, which this thread's time leaves out), the
// 1600 × 646 blit 0.17 ms, and a bare update and repaint of the shown 1600 × 646 canvas 3.8 ms.
constexpr double kGridRatioScale1 = 16.0 / 0.89;
constexpr double kGridRatioScale2 = 40.0 / 0.82;
constexpr double kFrameRatio = 3.0 / 0.17;
constexpr double kRefreshRatio = 0.3 / 0.17;
constexpr double kDragRatio = 2.0 / 3.8;

double median(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template <class Work> std::vector<double> timed(Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < kIterations; ++i) {
        const double start = bench::cpuMs();
        work(i);
        times.push_back(bench::cpuMs() - start);
    }
    return times;
}

// A drawImage of an opaque image of this size at this scale: the cost of showing any frame.
double blitBaseline(QSize size, double scale) {
    QImage source(size * scale, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::darkGray);
    source.setDevicePixelRatio(scale);
    QImage target(size * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    return median(timed([&](int) {
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), source);
    }));
}

struct Studio : bench::StudioSession {
    Studio() {
        studio::ThemeStore::shared().load(*preferences);
        // 64 instrument tracks, each with one clip of 2 000 notes (major triads with the root's
        // octave, a new one every 480 ticks); the first is open in the editor.
        for (int t = 0; t < 64; ++t) {
            const auto track = session->tracks().addTrack(studio::NewTrack::instrument).value_or("");
            const auto clip = session->notes().createMidiClip(track, 0, 240000, false).value_or("");
            const std::string source = session->state().midiClip(clip)->sourceID;
            std::vector<studio::NoteWrite> notes;
            for (int i = 0; i < 2000; ++i) {
                std::string id = "n";
                id += std::to_string(i);
                const int chord = (i / 4) % 7;
                constexpr int shape[] = {0, 4, 7, 12};
                notes.push_back({id, 48 + (chord * 7) % 12 + shape[i % 4], 100, (i / 4) * 480, 480, std::nullopt});
            }
            session->commit("Notes", "ui", [&](std::uint64_t base) {
                return session->engine().writeNotes(source, notes, {}, base);
            });
            if (t == 0) firstClip = clip;
        }
        session->notes().openEditor(firstClip);
        canvas = std::make_unique<TonnetzCanvas>(*session);
        canvas->now = [this] { return seconds; };
    }
    std::string firstClip;
    std::unique_ptr<TonnetzCanvas> canvas;
    double seconds = 0.0;
};

std::unique_ptr<Studio> shared;
Studio& studioOnce() {
    if (!shared) shared = std::make_unique<Studio>();
    return *shared;
}

void report(benchmark::State& s, double value, double baseline, double targetRatio) {
    s.counters["median_ms"] = value;
    s.counters["baseline_blit_ms"] = baseline;
    s.counters["ratio"] = baseline > 0 ? value / baseline : 0.0;
    s.counters["target_ratio"] = targetRatio;
}

void gridRender(benchmark::State& s, double scale, double targetRatio) {
    Studio& studio = studioOnce();
    studio.canvas->resize(2560, 1046); // a grid area of 2560 × 1000 above the strip
    studio.canvas->rebuild();
    for (auto _ : s) {
        const double baseline = blitBaseline(QSize(2560, 1000), scale);
        const double value = median(timed([&](int) {
            studio.canvas->markGridDirty();
            studio.canvas->renderGrid(scale);
        }));
        report(s, value, baseline, targetRatio);
    }
}
void BM_GridRenderScale1(benchmark::State& s) { gridRender(s, 1.0, kGridRatioScale1); }
void BM_GridRenderScale2(benchmark::State& s) { gridRender(s, 2.0, kGridRatioScale2); }

void BM_FrameWithChordChangeAndTrails(benchmark::State& s) {
    Studio& studio = studioOnce();
    TonnetzCanvas& canvas = *studio.canvas;
    canvas.resize(1600, 646);
    canvas.rebuild();
    QImage frame(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&frame); // the lattice image is made once, outside the timing
    auto& transport = studio.session->transportClock();
    transport.setPlaying(true);
    const int renders = canvas.gridRenders();
    for (auto _ : s) {
        const double baseline = blitBaseline(canvas.size(), 1.0);
        const double value = median(timed([&](int i) {
            // A new chord every frame; the trails of the last two are still fading.
            studio.seconds += 0.4;
            transport.livePosition = studio.session->state().clock.samplesForTicks(480 * (i % 7) + 10);
            canvas.refreshLive();
            canvas.render(&frame);
        }));
        report(s, value, baseline, kFrameRatio);
    }
    s.counters["grid_renders"] = canvas.gridRenders() - renders;
    transport.setPlaying(false);
}

void BM_RefreshLive64Parts(benchmark::State& s) {
    Studio& studio = studioOnce();
    TonnetzCanvas& canvas = *studio.canvas;
    canvas.resize(1600, 646);
    canvas.rebuild();
    auto& transport = studio.session->transportClock();
    transport.setPlaying(true);
    for (auto _ : s) {
        const double baseline = blitBaseline(canvas.size(), 1.0);
        const double value = median(timed([&](int i) {
            // The same chord for most frames, as while a bar plays.
            transport.livePosition = studio.session->state().clock.samplesForTicks(480 * 100 + i);
            canvas.refreshLive();
        }));
        report(s, value, baseline, kRefreshRatio);
        QCoreApplication::processEvents();
    }
    s.counters["parts"] = double(canvas.parts.size());
    transport.setPlaying(false);
}

void BM_DragChangesChord(benchmark::State& s) {
    Studio& studio = studioOnce();
    TonnetzCanvas& canvas = *studio.canvas;
    studio::EditorViews::shared().setHarmonyClick(studio::EditorViews::HarmonyClick::play);
    canvas.resize(1600, 646);
    canvas.show();
    QCoreApplication::processEvents();
    canvas.displayLink->stop(); // frames come from the case alone
    canvas.repaint();
    // Alternating between C major and the A minor beside it: every event changes the chord.
    const QPointF points[] = {canvas.centroid({0, 0, true}), canvas.centroid({-1, 0, false})};
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    };
    for (auto _ : s) {
        const double baseline = median(timed([&](int) {
            canvas.update();
            canvas.repaint();
        }));
        send(QEvent::MouseButtonPress, points[0]);
        const double value = median(timed([&](int i) {
            send(QEvent::MouseMove, points[(i + 1) % 2]);
            canvas.repaint();
        }));
        send(QEvent::MouseButtonRelease, points[0]);
        report(s, value, baseline, kDragRatio);
    }
    canvas.hide();
}

BENCHMARK(BM_GridRenderScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridRenderScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameWithChordChangeAndTrails)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RefreshLive64Parts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DragChangesChord)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Each case sets the scales it draws at.
    ::unsetenv("QT_SCALE_FACTOR");
    // The shared studio goes before the application does.
    return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); });
}
