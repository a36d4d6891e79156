// The orbit view on a real session, offscreen, in the whole size at 800 × 800 points: a clip of
// 1000 notes over 32 bars (512 sixteenth spokes) and six other tracks circling inside. Each case
// reports the median of 50 iterations (this thread's processor time) as a ratio to a baseline
// measured in the same run, beside the target ratio: the bound divided by that baseline as
// measured on the reference machine.
// - a playing frame (the frame tick and its paint: the cached images blitted turned, the live
//   marks drawn): ≤ 3 ms at scale 1, ≤ 8 ms at scale 2, and no bake; baseline: one plain turned
//   drawImage of an image the size of the disc;
// - buildNotes with its bake of the notes image: ≤ 4 ms at scale 1, ≤ 8 ms at scale 2, beside
//   the same baseline;
// - a rebuild after a commit, with the bakes of the next frame: ≤ 50 ms at scale 1, ≤ 150 ms at
//   scale 2, beside the same baseline;
// - one move-drag event over the 1000 notes with the frame that shows it (the notes baked again
//   only when where the note would land changes, here at every event): ≤ 4 ms at scale 1,
//   ≤ 8 ms at scale 2, beside the same canvas's idle frame;
// - the ring model a frame runs over 64 tracks of 200 clips each (choosing the other clips and
//   their turns): ≤ 0.2 ms, beside one pass over the 12 800 clips' starts.

// First: the shared fixture must come before any Qt header.
#include "bench/StudioBenchFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/support/EditorViews.h"
#include "studio/model/values/Grid.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/orbit/OrbitCanvas.h"

using namespace quorl;
using studio::OrbitCanvas;

namespace {

constexpr int kIterations = 50;
constexpr std::int64_t kCycle = 512 * 240;

// The baselines as measured on the reference machine (ms): the turned blit at scales 1 and 2,
// and the pass over the clip starts. A target ratio is its bound over these.
constexpr double kReferenceBlit1 = 0.4, kReferenceBlit2 = 1.3, kReferenceScan = 0.03;
// The idle frame of the same canvas at scales 1 and 2, measured again since that frame copies
// its rings with their background and turns one image rather than two.
constexpr double kReferenceIdle1 = 0.7, kReferenceIdle2 = 2.5;

double median(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct OrbitStudio : bench::StudioSession {
    OrbitStudio() {
        studio::ThemeStore::shared().load(*preferences);
        studio::EditorViews::shared().load(*preferences);
        studio::EditorViews::shared().setOrbitSize(studio::EditorViews::OrbitSize::whole);
        const auto track = session->tracks().addTrack(studio::NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, kCycle, false).value_or("");
        std::vector<studio::NoteWrite> notes;
        for (int i = 0; i < 1000; ++i)
            notes.push_back({"n" + std::to_string(i), 48 + i % 16, 1 + (i * 37) % 127, std::int64_t(i) * 120, 360, std::nullopt});
        write(clip, notes);
        for (int t = 0; t < 6; ++t) {
            const auto other = session->tracks().addTrack(studio::NewTrack::instrument).value_or("");
            const auto c = session->notes().createMidiClip(other, 0, 3840 * (t + 1), false).value_or("");
            std::vector<studio::NoteWrite> some;
            for (int i = 0; i < 16; ++i) some.push_back({"o" + std::to_string(i), 40 + t, 90, std::int64_t(i) * 240, 120, std::nullopt});
            write(c, some);
        }
        session->notes().openEditor(clip);
        session->setGrid(studio::GridDivision::sixteenth);
        canvas = std::make_unique<OrbitCanvas>(*session);
        canvas->resize(800, 800);
        canvas->rebuild();
    }
    ~OrbitStudio() override { canvas.reset(); }

    void write(const std::string& clipID, const std::vector<studio::NoteWrite>& notes) {
        const std::string source = session->state().midiClip(clipID)->sourceID;
        session->commit("Notes", "ui", [&](std::uint64_t base) { return session->engine().writeNotes(source, notes, {}, base); });
    }

    QImage target(double scale) const {
        QImage image(int(800 * scale), int(800 * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        return image;
    }
    // The baseline: one turned blit of an image the size of the disc images.
    double blit(double scale) {
        const int side = int(2 * std::ceil(canvas->geometry.radius + 8) * scale);
        QImage source(side, side, QImage::Format_ARGB32_Premultiplied);
        source.fill(QColor(40, 80, 120, 128));
        source.setDevicePixelRatio(scale);
        QImage out = target(scale);
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            const double start = bench::cpuMs();
            QPainter p(&out);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(400, 400);
            p.rotate(i * 7.3);
            p.drawImage(QPointF(-side / scale / 2, -side / scale / 2), source);
            p.end();
            times.push_back(bench::cpuMs() - start);
        }
        return median(times);
    }
    double frame(QImage& out, int i) {
        const double start = bench::cpuMs();
        // One 60 Hz frame at 120 BPM moves the playhead 32 ticks.
        session->transportClock().livePosition = std::int64_t(i) * 32 * 25;
        canvas->frameTick();
        QPainter p(&out);
        canvas->paintFrame(p);
        p.end();
        return bench::cpuMs() - start;
    }

    std::string clip;
    std::unique_ptr<OrbitCanvas> canvas;
};

std::unique_ptr<OrbitStudio> shared;
OrbitStudio& studioOnce() {
    if (!shared) shared = std::make_unique<OrbitStudio>();
    return *shared;
}

void report(benchmark::State& s, double value, double baseline, double bound, double reference) {
    s.counters["median_ms"] = value;
    s.counters["baseline_ms"] = baseline;
    s.counters["ratio"] = baseline > 0 ? value / baseline : 0;
    s.counters["target_ratio"] = bound / reference;
}

void playing(benchmark::State& s, double scale, double bound, double reference) {
    OrbitStudio& studio = studioOnce();
    studio.session->transportClock().setPlaying(true);
    QImage out = studio.target(scale);
    studio.frame(out, 0); // bakes at this scale once
    for (auto _ : s) {
        const int bakes = studio.canvas->bakes.total();
        std::vector<double> times;
        for (int i = 1; i <= kIterations; ++i) times.push_back(studio.frame(out, i));
        report(s, median(times), studio.blit(scale), bound, reference);
        s.counters["bakes"] = studio.canvas->bakes.total() - bakes;
    }
    studio.session->transportClock().setPlaying(false);
}
void BM_PlayingFrameScale1(benchmark::State& s) { playing(s, 1, 3, kReferenceBlit1); }
void BM_PlayingFrameScale2(benchmark::State& s) { playing(s, 2, 8, kReferenceBlit2); }

void notes(benchmark::State& s, double scale, double bound, double reference) {
    OrbitStudio& studio = studioOnce();
    QImage out = studio.target(scale);
    studio.frame(out, 0);
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            studio.canvas->velocityPreview = {{"n" + std::to_string(i), 1 + i}};
            const double start = bench::cpuMs();
            studio.canvas->buildNotes();
            QPainter p(&out);
            studio.canvas->paintFrame(p);
            p.end();
            times.push_back(bench::cpuMs() - start);
        }
        studio.canvas->velocityPreview.clear();
        report(s, median(times), studio.blit(scale), bound, reference);
    }
}
void BM_BuildNotesScale1(benchmark::State& s) { notes(s, 1, 4, kReferenceBlit1); }
void BM_BuildNotesScale2(benchmark::State& s) { notes(s, 2, 8, kReferenceBlit2); }

void rebuilding(benchmark::State& s, double scale, double bound, double reference) {
    OrbitStudio& studio = studioOnce();
    QImage out = studio.target(scale);
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            const double start = bench::cpuMs();
            studio.canvas->rebuild();
            QPainter p(&out);
            studio.canvas->paintFrame(p);
            p.end();
            times.push_back(bench::cpuMs() - start);
        }
        report(s, median(times), studio.blit(scale), bound, reference);
    }
}
void BM_RebuildScale1(benchmark::State& s) { rebuilding(s, 1, 50, kReferenceBlit1); }
void BM_RebuildScale2(benchmark::State& s) { rebuilding(s, 2, 150, kReferenceBlit2); }

void dragging(benchmark::State& s, double scale, double bound, double reference) {
    OrbitStudio& studio = studioOnce();
    OrbitCanvas& canvas = *studio.canvas;
    QImage out = studio.target(scale);
    studio.frame(out, 0);
    const auto send = [&](QEvent::Type type, QPointF p) {
        QMouseEvent event(type, p, p, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::ControlModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    };
    const auto paint = [&] {
        QPainter p(&out);
        canvas.paintFrame(p);
    };
    for (auto _ : s) {
        // The idle frame: nothing moved since the last one.
        std::vector<double> idle, drag;
        for (int i = 0; i < kIterations; ++i) {
            const double start = bench::cpuMs();
            canvas.frameTick();
            paint();
            idle.push_back(bench::cpuMs() - start);
        }
        const double lane0 = canvas.geometry.laneMiddle(0);
        send(QEvent::MouseButtonPress, canvas.viewPoint(0, lane0));
        for (int i = 0; i < kIterations; ++i) {
            const QPointF p = canvas.viewPoint(0.01 + 0.004 * i, canvas.geometry.laneMiddle(i % 4));
            const double start = bench::cpuMs();
            send(QEvent::MouseMove, p);
            paint();
            drag.push_back(bench::cpuMs() - start);
        }
        // Back where it began: the release writes nothing.
        send(QEvent::MouseMove, canvas.viewPoint(0, lane0));
        send(QEvent::MouseButtonRelease, canvas.viewPoint(0, lane0));
        report(s, median(drag), median(idle), bound, reference);
    }
}
void BM_MoveDragScale1(benchmark::State& s) { dragging(s, 1, 4, kReferenceIdle1); }
void BM_MoveDragScale2(benchmark::State& s) { dragging(s, 2, 8, kReferenceIdle2); }

void BM_RingModelPerFrame(benchmark::State& s) {
    OrbitStudio& studio = studioOnce();
    OrbitCanvas& canvas = *studio.canvas;
    // 64 tracks of 200 clips, each a bar long, back to back.
    const auto saved = canvas.otherClips;
    canvas.otherClips.clear();
    for (int t = 0; t < 64; ++t) {
        std::vector<studio::MidiClip> group;
        for (int c = 0; c < 200; ++c) {
            studio::MidiClip clip;
            clip.id = "c" + std::to_string(t) + "-" + std::to_string(c);
            clip.trackID = "t" + std::to_string(t);
            clip.startTicks = std::int64_t(c) * 3840;
            clip.lengthTicks = 3840;
            group.push_back(std::move(clip));
        }
        canvas.otherClips.push_back(std::move(group));
    }
    for (auto _ : s) {
        std::vector<double> model, scan;
        std::int64_t sink = 0;
        for (int i = 0; i < kIterations; ++i) {
            const std::int64_t tick = std::int64_t(i) * 7001;
            double start = bench::cpuMs();
            sink += canvas.othersStillPlaying(tick) ? 1 : 0;
            for (const auto& ring : canvas.others) sink += ring.playingTurn(double(tick)).has_value() ? 1 : 0;
            model.push_back(bench::cpuMs() - start);
            start = bench::cpuMs();
            for (const auto& group : canvas.otherClips)
                for (const auto& c : group) sink += c.startTicks <= tick ? 1 : 0;
            scan.push_back(bench::cpuMs() - start);
        }
        benchmark::DoNotOptimize(sink);
        report(s, median(model), median(scan), 0.2, kReferenceScan);
    }
    canvas.otherClips = saved;
}

} // namespace

BENCHMARK(BM_PlayingFrameScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlayingFrameScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildNotesScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildNotesScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveDragScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveDragScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RingModelPerFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    ::unsetenv("QT_SCALE_FACTOR");
    // The shared studio goes before the application does.
    return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); });
}
