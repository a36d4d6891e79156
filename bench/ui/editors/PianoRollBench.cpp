// The piano roll on a real session with one clip of 10 000 notes, offscreen, 1600 × 800 points,
// 1 500 of them visible and labelled. Each case reports the median of 50 iterations (this
// thread's processor time) beside the baseline measured in the same run: a literal render of
// the same frame, every item drawn with its own antialiased painter calls and no caches.
// - a full cache render after a scroll step, and during a move drag: ≤ 8 ms at scale 1, ≤ 16 ms
//   at scale 2, so each scroll step or drag event shows within one 16 ms frame;
// - the frame tick while playing: ≤ 0.3 ms and no cache render;
// - a marquee update over the 10 000 notes: ≤ 1 ms.
// With 300 of the notes carrying slides and a mod-wheel lane of 2 000 points on screen:
// - a hover event: ≤ 0.2 ms;
// - the controller lane's render over 1 600 points of width: ≤ 2 ms;
// - one wheel scroll step, or one bow, and the render that shows it: ≤ 8 ms at scale 1,
//   ≤ 16 ms at scale 2.
// - a stroke update of the melody shape tool (2 000 line points, 256 grid steps): ≤ 1 ms, and
//   with the frame it redraws within one 16 ms frame;
// - the song's key over 64 clips of 20 000 notes each: ≤ 5 ms;
// - a tool change in the editor panel: the widgets repainted are the tool picker's (its segments,
//   and the bar and toolbar beneath them) only; the canvas sets its cursor and draws nothing;
//   within one frame.

// First: the shared fixture must come before any Qt header.
#include "bench/StudioBenchFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/support/EditorViews.h"
#include "studio/model/values/Grid.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/pianoroll/EditorPanel.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "studio/ui/pianoroll/PianoRollCanvasView.h"

#include <QEvent>
#include <map>

using namespace quorl;
using studio::PianoRollCanvas;

namespace {

constexpr int kIterations = 50;

// This thread's processor time: the machine the benches run on is shared, and drawing runs on
// the calling thread only.
double milliseconds() { return bench::cpuMs(); }

double median(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string noteID(int i) {
    std::string id = "n";
    id += std::to_string(i); // appended: g++ 12 warns falsely about "n" + to_string
    return id;
}

struct Studio : bench::StudioSession {
    Studio() {
        studio::ThemeStore::shared().load(*preferences);
        const auto track = session->tracks().addTrack(studio::NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 200000, false).value_or("");
        const std::string source = session->state().midiClip(clip)->sourceID;
        // 51 rows (pitches 34–84) of notes 48 points long, 50 points apart at 0.1 point per tick.
        std::vector<studio::NoteWrite> notes;
        for (int i = 0; i < 10000; ++i) {
            const int row = i % 51, column = i / 51;
            notes.push_back({noteID(i), 84 - row, 100 - row, column * 500, 480, std::nullopt});
        }
        session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        });
        session->notes().openEditor(clip);
        session->setLowerPanel(studio::LowerPanel::editor);
        studio::PianoRollViewport& v = session->pianoViewport();
        v.setPixelsPerTick(0.1);
        v.setOriginTick(0);
        v.setTopPitch(84);
        v.setNoteHeight(14);
        canvas = std::make_unique<PianoRollCanvas>(*session);
        canvas->laneHeight = 72;
        canvas->resize(1600, 800);
        canvas->show();
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
    }

    // One rendered frame after `step`, at a scale, with or without the caches; the whole picture
    // is asked for unless the step marks for itself what it changed (`marks`).
    std::vector<double> frames(double scale, bool literal, const std::function<void(int)>& step, bool marks = false) {
        canvas->setLiteralDrawing(literal);
        canvas->renderCache(scale); // warm
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            step(i);
            const double start = milliseconds();
            if (!marks) canvas->markDirty();
            canvas->renderCache(scale);
            times.push_back(milliseconds() - start);
        }
        canvas->setLiteralDrawing(false);
        return times;
    }
    void scrollStep(int i) { session->pianoViewport().setOriginTick(10.0 * (i % 40)); }
    void beginMove() {
        studio::Selection next = session->selection();
        next.noteIDs.clear();
        for (int i = 0; i < 10000; i += 25) next.noteIDs.insert(noteID(i));
        session->setSelection(next);
        studio::MidiNote anchor;
        anchor.id = "n0";
        canvas->gesture = PianoRollCanvas::Gestures::Move{anchor, QPointF(200, 200)};
        canvas->dragStarted = true;
    }
    void endMove() {
        canvas->gesture = PianoRollCanvas::Gestures::None{};
        canvas->dragStarted = false;
    }

    // 300 notes with a three-point slide, and 2 000 mod-wheel points 7 ticks apart on screen.
    void addSlidesAndLane() {
        if (slidesAndLane) return;
        slidesAndLane = true;
        std::vector<studio::NoteWrite> bent;
        for (int i = 0; i < 10000 && bent.size() < 300; i += 33) {
            const int row = i % 51, column = i / 51;
            bent.push_back({noteID(i), 84 - row, 100 - row, column * 500, 480,
                            std::vector<studio::PitchPoint>{{0, 0, 0}, {240, 2, 0.3}, {480, -1, 0}}});
        }
        const std::string source = session->state().midiClip(clip)->sourceID;
        session->commit("Slides", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, bent, {}, base);
        });
        std::vector<studio::ControllerPoint> points;
        // A drawn curve: a slow wave, as a freehand stroke leaves it, with bent segments.
        for (int i = 0; i < 2000; ++i)
            points.push_back({i * 7, static_cast<int>(std::lround(64 + 60 * std::sin(i / 40.0))), (i % 5 - 2) * 0.2});
        session->notes().setEditorController(1, points, "Lane");
        session->setEditorLane(1);
        canvas->markDirty();
    }
    void wheel(QPointF at, QPoint pixels) {
        QWheelEvent event(at, canvas->mapToGlobal(at), pixels, {}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &event);
    }

    bool slidesAndLane = false;
    // Made after the session, so gone before it.
    std::unique_ptr<PianoRollCanvas> canvas;
    std::string clip;
};

std::unique_ptr<Studio> shared;

Studio& studioOnce() {
    if (!shared) shared = std::make_unique<Studio>();
    return *shared;
}

void report(benchmark::State& s, double value, double baseline, double target) {
    s.counters["median_ms"] = value;
    s.counters["baseline_literal_ms"] = baseline;
    s.counters["target_ms"] = target;
}

void scrolling(benchmark::State& s, double scale, double target) {
    Studio& studio = studioOnce();
    for (auto _ : s) {
        const auto cached = studio.frames(scale, false, [&](int i) { studio.scrollStep(i); });
        const auto literal = studio.frames(scale, true, [&](int i) { studio.scrollStep(i); });
        report(s, median(cached), median(literal), target);
    }
}
void BM_ScrollRenderScale1(benchmark::State& s) { scrolling(s, 1.0, 8.0); }
void BM_ScrollRenderScale2(benchmark::State& s) { scrolling(s, 2.0, 16.0); }

void moving(benchmark::State& s, double scale, double target) {
    Studio& studio = studioOnce();
    studio.beginMove();
    for (auto _ : s) {
        const auto step = [&](int i) {
            studio.canvas->moveTicks = 240 * (i % 8);
            studio.canvas->moveSemitones = i % 3;
        };
        const auto cached = studio.frames(scale, false, step);
        const auto literal = studio.frames(scale, true, step);
        report(s, median(cached), median(literal), target);
    }
    studio.endMove();
}
void BM_MoveDragRenderScale1(benchmark::State& s) { moving(s, 1.0, 8.0); }
void BM_MoveDragRenderScale2(benchmark::State& s) { moving(s, 2.0, 16.0); }

double literalFrame() {
    Studio& studio = studioOnce();
    return median(studio.frames(1.0, true, [&](int i) { studio.scrollStep(i); }));
}

void BM_FrameTickPlaying(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    studio.canvas->renderCache(1.0);
    auto& transport = studio.session->transportClock();
    transport.setPlaying(true);
    const int renders = studio.canvas->cacheRenders();
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            transport.livePosition = studio.session->state().clock.samplesForTicks(100 * i);
            const double start = milliseconds();
            studio.canvas->frameTick();
            times.push_back(milliseconds() - start);
        }
        QCoreApplication::processEvents();
        report(s, median(times), baseline, 0.3);
    }
    s.counters["cache_renders"] = studio.canvas->cacheRenders() - renders;
    transport.setPlaying(false);
}

void BM_MarqueeUpdate(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    for (auto _ : s) {
        std::vector<double> times;
        studio.canvas->gesture = PianoRollCanvas::Gestures::Marquee{QPointF(300, 100), {}};
        for (int i = 0; i < kIterations; ++i) {
            const double start = milliseconds();
            studio.canvas->drag(QPointF(600 + 10 * (i % 20), 300), {});
            times.push_back(milliseconds() - start);
        }
        studio.canvas->gesture = PianoRollCanvas::Gestures::None{};
        s.counters["selected"] = static_cast<double>(studio.session->selection().noteIDs.size());
        report(s, median(times), baseline, 1.0);
    }
}

void BM_HoverSlidesAndLane(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    studio.addSlidesAndLane();
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            // Alternately over the notes and slides and over the lane's curve.
            const QPointF at(100 + 29 * (i % 50), i % 2 == 0 ? 100 + 11 * (i % 60) : 770);
            const double start = milliseconds();
            studio.canvas->mouseMoved(at);
            times.push_back(milliseconds() - start);
        }
        report(s, median(times), baseline, 0.2);
    }
}

void BM_ControllerLaneRender(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    studio.addSlidesAndLane();
    QImage image(1600, 800, QImage::Format_ARGB32_Premultiplied);
    const studio::MidiClip clip = *studio.session->notes().editorClip();
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            QPainter painter(&image);
            const double start = milliseconds();
            studio.canvas->drawControllerLane(painter, clip, 1);
            times.push_back(milliseconds() - start);
        }
        report(s, median(times), baseline, 2.0);
    }
}

void wheelStep(benchmark::State& s, double scale, double target, bool bow) {
    Studio& studio = studioOnce();
    studio.addSlidesAndLane();
    studio.session->pianoViewport().setOriginTick(0);
    const auto step = [&](int i) {
        if (bow) {
            studio.canvas->bowCurve({PianoRollCanvas::CurveTarget::Kind::controller, 1, {}, 100 + i % 20},
                                    i % 2 == 0 ? 0.05 : -0.05);
        } else {
            studio.wheel(QPointF(800, 200), QPoint(i % 2 == 0 ? -40 : 40, 0));
        }
    };
    const int slides = studio.canvas->cacheSlides();
    for (auto _ : s) {
        // A wheel step marks the view it moved, as it does in the studio.
        const auto cached = studio.frames(scale, false, step, !bow);
        const auto literal = studio.frames(scale, true, step);
        report(s, median(cached), median(literal), target);
    }
    s.counters["pictures_moved"] = studio.canvas->cacheSlides() - slides;
    studio.canvas->commitPendingBow();
}
void BM_WheelScrollScale1(benchmark::State& s) { wheelStep(s, 1.0, 8.0, false); }
void BM_WheelScrollScale2(benchmark::State& s) { wheelStep(s, 2.0, 16.0, false); }
void BM_BowScale1(benchmark::State& s) { wheelStep(s, 1.0, 8.0, true); }
void BM_BowScale2(benchmark::State& s) { wheelStep(s, 2.0, 16.0, true); }
void BM_ShapeStroke(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    studio.session->setGrid(studio::GridDivision::sixteenth);
    PianoRollCanvas& canvas = *studio.canvas;
    // 2 000 points over 256 sixteenths, a wave over two octaves.
    std::vector<PianoRollCanvas::ShapePoint> line;
    for (int i = 0; i < 2000; ++i)
        line.push_back({i * 256.0 * 240.0 / 2000.0, 60 + 12 * std::sin(i * 0.01)});
    canvas.gesture = PianoRollCanvas::Gestures::Shape{};
    canvas.shapeKey = studio::MelodyShape::Key{};
    for (auto _ : s) {
        std::vector<double> times, frames;
        for (int i = 0; i < kIterations; ++i) {
            canvas.shapeLine = line;
            canvas.shapeLine.back().pitch += i % 2; // each stroke update differs
            const double start = milliseconds();
            canvas.reshape();
            times.push_back(milliseconds() - start);
            canvas.renderCache(1.0);
            frames.push_back(milliseconds() - start);
        }
        s.counters["steps"] = static_cast<double>(canvas.shapeNotes.size());
        s.counters["with_frame_ms"] = median(frames);
        report(s, median(times), baseline, 1.0);
    }
    canvas.gesture = PianoRollCanvas::Gestures::None{};
    canvas.shapeLine.clear();
    canvas.shapeNotes.clear();
}

void BM_SongKey(benchmark::State& s) {
    Studio& studio = studioOnce();
    const double baseline = literalFrame();
    const auto track = studio.session->tracks().addTrack(studio::NewTrack::instrument).value_or("");
    for (int c = 0; c < 64; ++c) {
        std::vector<studio::NoteWrite> notes;
        for (int i = 0; i < 20000; ++i) notes.push_back({noteID(i), 40 + (i * 7 + c) % 48, 100, i * 10, 120, std::nullopt});
        const std::string clipID = "key-clip-" + std::to_string(c), sourceID = "key-source-" + std::to_string(c);
        studio.session->commit("Clip", "ui", [&](std::uint64_t base) {
            return studio.session->engine().createMidiClip(track, clipID, sourceID, 300000 + c * 200000, 200000, notes, {},
                                                           base);
        });
    }
    for (auto _ : s) {
        std::vector<double> times;
        for (int i = 0; i < kIterations; ++i) {
            const double start = milliseconds();
            benchmark::DoNotOptimize(studio.canvas->songKey());
            times.push_back(milliseconds() - start);
        }
        s.counters["clips"] = static_cast<double>(studio.session->state().midiClips.notes().size());
        report(s, median(times), baseline, 5.0);
    }
}

// Counts the paint events each widget gets.
class PaintCounter final : public QObject {
public:
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

void BM_ToolChangeRepaints(benchmark::State& s) {
    Studio& studio = studioOnce();
    studio::EditorPanel panel(*studio.session);
    panel.resize(1600, 600);
    panel.show();
    // Frames are driven by hand: the first one lays the playhead and the glow over the canvas,
    // then whatever showing the panel left to paint is painted before counting.
    PianoRollCanvas& roll = *panel.pianoRoll()->canvas();
    if (roll.displayLink != nullptr) roll.displayLink->stop();
    roll.frameTick();
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    for (auto _ : s) {
        std::vector<double> times;
        int others = 0, picker = 0, canvas = 0;
        for (int i = 0; i < kIterations; ++i) {
            counter.paints.clear();
            const double start = milliseconds();
            studio.session->setPianoTool(i % 2 == 0 ? studio::PianoTool::pencil : studio::PianoTool::pointer);
            QCoreApplication::processEvents();
            times.push_back(milliseconds() - start);
            for (const auto& [widget, count] : counter.paints) {
                auto* w = qobject_cast<QWidget*>(widget);
                studio::SegmentBar* bar = panel.toolPicker();
                if (w != nullptr && (w == bar || w->parentWidget() == bar || w->isAncestorOf(bar))) picker += count;
                else if (w != nullptr && w == panel.pianoRoll()->canvas()) canvas += count;
                else others += count;
            }
        }
        s.counters["picker_paints"] = picker;
        s.counters["canvas_paints"] = canvas;
        s.counters["other_paints"] = others;
        report(s, median(times), 16.0, 16.0);
    }
    qApp->removeEventFilter(&counter);
}

BENCHMARK(BM_ScrollRenderScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScrollRenderScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveDragRenderScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveDragRenderScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameTickPlaying)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MarqueeUpdate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HoverSlidesAndLane)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ControllerLaneRender)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WheelScrollScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WheelScrollScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BowScale1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BowScale2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShapeStroke)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SongKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ToolChangeRepaints)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Each case sets the scales it draws at.
    ::unsetenv("QT_SCALE_FACTOR");
    // The shared studio goes before the application does.
    return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); });
}
