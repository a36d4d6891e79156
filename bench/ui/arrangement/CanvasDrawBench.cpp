// The arrangement canvas's painters on the shared fixture (64 tracks × 200 clips, a pyramid
// of three levels, 10 000 notes), offscreen, 1600 × 900 points at a device-pixel ratio of 2.
// Each painting case is printed beside the lanes-only pass of the same run:
// - a full direct paint: median ≤ 10 ms, p95 ≤ 16 ms; the same with 8 armed tracks recording;
//   both also beside a bare widget of the same size drawn into the same picture;
// - one 256 × 256 tile with clips ≤ 1.5 ms;
// - a playhead-only frame in tile mode ≤ 1 ms, with 0 tile renders over 120 frames;
// - tileLabels() with 16 visible tracks, one of them holding 1000 clips, ≤ 1 ms;
// - the waveform ≤ 0.3 µs per column;
// - 2 s stopped and idle: 0 paint events of the canvas.

// First: the shared fixture must come before any Qt header.
#include "bench/ui/arrangement/CanvasBenchStudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

using namespace quorl;
using studio::ArrangementCanvas;
using studio::TileHostView;

namespace {

using bench::Figures;
using bench::figures;
using bench::milliseconds;

// Returns false so that the watched widgets still receive their events. One counter may watch
// several widgets, and its total is then the sum of their paint events.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A canvas in a window 900 points high that counts its tile renders. Unlike CanvasStudio it
// doesn't settle the tiles, so a case that needs them settled does that itself. The render
// callback captures this, so the object must stay where it was constructed.
struct Studio : bench::StudioSession {
    explicit Studio(bool tiles = true) {
        window = std::make_unique<QWidget>();
        window->resize(int(bench::fixtureWidth), 900);
        canvas = new ArrangementCanvas(*session, window.get());
        studio::ProjectState state = bench::arrangementFixture();
        bench::addFixtureNotes(state);
        canvas->laneState = state;
        canvas->pyramidFor = [pyramid = bench::fixturePyramid()](const std::string&) { return pyramid; };
        canvas->resize(window->size());
        // Turns a tile's key into its content rectangle: column 2, row 3 starts at (512, 768).
        // Only renders asked for through the tile host are counted; a case that calls
        // canvas->render itself leaves the count alone.
        canvas->tileHost->render = [this](TileHostView::Key key, double scale) {
            ++renders;
            return canvas->render(QRectF(key.column * 256.0, key.row * 256.0, 256.0, 256.0), scale);
        };
        // Chosen before the window is shown, so the first paint already runs in the wanted mode.
        canvas->forceDirect = !tiles;
        window->show();
        QCoreApplication::processEvents();
        canvas->setNeedsDisplay();
    }
    // The canvas is a child of the window and goes with it here, while the base class still holds
    // the session the canvas refers to.
    ~Studio() override { window.reset(); }
    // The whole canvas drawn directly into a picture at 2×; the lanes alone when asked.
    double paint(bool lanesOnly) {
        // Twice the 1600 × 900 points set in the constructor, so a change of window size has to be
        // made here too. The picture is allocated before the clock starts.
        QImage image(3200, 1800, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        const double start = milliseconds();
        if (lanesOnly) {
            QPainter painter(&image);
            // The lanes pass is given no take lanes, in the recording case too. Building the
            // layout falls inside the measured time.
            const studio::ShownTakeLanes takes;
            const studio::ArrangementLayout layout(canvas->laneState, session->arrangementViewport(),
                                                   QRectF(canvas->rect()), session->visibleAutomation(), takes);
            canvas->drawLanes(painter, layout, QRectF(canvas->rect()));
        } else {
            // The qualified name is needed because the canvas has a render of its own, taking a
            // rectangle and a scale, which hides the one in QWidget. DrawChildren is left out of
            // the flags, so child widgets are not painted.
            canvas->QWidget::render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        }
        return milliseconds() - start;
    }

    std::unique_ptr<QWidget> window;
    ArrangementCanvas* canvas = nullptr;
    std::int64_t renders = 0;
};

// Runs both direct cases with tiles off. The full and the lanes-only paint alternate within each
// iteration, so their medians come from the same conditions.
void directPaint(benchmark::State& s, bool recording) {
    Studio studio(false);
    if (recording) {
        std::set<std::string> armed;
        std::map<std::string, std::vector<studio::RecordedNote>> take;
        for (int t = 0; t < 8; ++t) {
            const std::string id = "track-" + std::to_string(t + 1);
            armed.insert(id);
            // Each of the eight tracks gets 40 notes, 12000 apart and 9000 long. The last one,
            // starting at 468000, has no end and so is still held when the live position stands at
            // 600000.
            for (int k = 0; k < 40; ++k)
                take[id].push_back({48 + k % 12, 100, 12000 * k, k == 39 ? std::nullopt : std::optional<std::int64_t>(12000 * k + 9000)});
        }
        studio.session->setArmedTrackIDs(armed);
        studio.session->transport().setRecordStart(0);
        studio.session->transport().setMidiTake(take);
        studio.session->transportClock().livePosition = 600000;
        studio.session->transport().setIsRecording(true);
        studio.canvas->setNeedsDisplay();
    }
    std::vector<double> full, lanes;
    for (auto _ : s) {
        full.push_back(studio.paint(false));
        lanes.push_back(studio.paint(true));
        // Moved only after both paints, so the pair shows the same position. Over 40 iterations
        // the painted positions run from 600000 to 631200.
        if (recording) studio.session->transportClock().livePosition += 800;
    }
    const Figures f = figures(full), l = figures(lanes);
    // Measured after the loop, with true for painting into a picture, because that is how the
    // canvas itself was painted.
    const Figures bare = bench::bareWidgetPaint(studio.canvas->size(), true);
    s.counters["bare_widget_median_ms"] = bare.median;
    s.counters["ratio_to_bare"] = bare.median > 0.0 ? f.median / bare.median : 0.0;
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["lanes_median_ms"] = l.median;
    s.counters["target_median_ms"] = 10;
    s.counters["target_p95_ms"] = 16;
}

void BM_FullDirectPaint(benchmark::State& s) { directPaint(s, false); }
BENCHMARK(BM_FullDirectPaint)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_RecordingFrameWithEightArmedTracks(benchmark::State& s) { directPaint(s, true); }
BENCHMARK(BM_RecordingFrameWithEightArmedTracks)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_OneTileWithClips(benchmark::State& s) {
    Studio studio;
    std::vector<double> times;
    int row = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        // Stays in column 2 and cycles through rows 0 to 7, so the samples cover tiles with
        // different lanes in them instead of one tile repeated.
        QImage tile = studio.canvas->render(QRectF(256.0 * 2, 256.0 * (row++ % 8), 256.0, 256.0), 2.0);
        benchmark::DoNotOptimize(tile);
        times.push_back(milliseconds() - start);
    }
    const Figures f = figures(times);
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["lanes_median_ms"] = [&] {
        std::vector<double> lanes;
        // Scales a lanes pass over the whole canvas down to the area of one tile, 65536 / 1440000
        // or about 4.6 %: a pass of 10 ms counts as about 0.46 ms. It is an estimate by area, not
        // a timed tile.
        for (int i = 0; i < 20; ++i) lanes.push_back(studio.paint(true) * 256.0 * 256.0 / (1600.0 * 900.0));
        return figures(lanes).median;
    }();
    s.counters["target_ms"] = 1.5;
}
BENCHMARK(BM_OneTileWithClips)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_PlayheadOnlyFrameInTileMode(benchmark::State& s) {
    Studio studio;
    // The host's clock stands still during this update and is handed back straight after. Settling
    // the tiles before the loop keeps their first renders out of the frame times.
    studio.canvas->tileHost->clock = [] { return 0.0; };
    studio.canvas->tileHost->updateTiles();
    studio.canvas->tileHost->clock = {};
    QCoreApplication::processEvents();
    std::vector<double> times;
    std::int64_t renders = 0;
    for (auto _ : s) {
        // Cleared for each iteration, so renders from the setup don't count and the reported
        // figure covers the 120 frames of the last iteration.
        studio.renders = 0;
        for (int frame = 0; frame < 120; ++frame) {
            const double start = milliseconds();
            // Every iteration replays the same path, from 100000 to 195200 in steps of 800.
            studio.session->transportClock().livePosition = 100000 + frame * 800;
            studio.canvas->frameTick();
            QCoreApplication::sendPostedEvents();
            // Sending the request directly makes the window paint now instead of when the event
            // loop next gets to it, so the sample holds both the tick and its paint.
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(studio.window.get(), &request);
            times.push_back(milliseconds() - start);
        }
        renders = studio.renders;
    }
    const Figures f = figures(times);
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["tile_renders_per_120"] = static_cast<double>(renders);
    s.counters["target_ms"] = 1;
}
BENCHMARK(BM_PlayheadOnlyFrameInTileMode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TileLabelsWithOneTrackOf1000Clips(benchmark::State& s) {
    Studio studio;
    studio::ProjectState state = studio.canvas->laneState;
    auto& tracks = state.tracks.edit().notes;
    tracks.resize(16);
    auto& audio = state.audioClips.edit().notes;
    // The comparison is by text, where "track-2" also sorts after "track-16"; the length test
    // keeps it. "track-2" to "track-9" have 7 characters and stay, while "track-17" to "track-64"
    // have 8 and go, which leaves the clips of the 16 tracks kept above.
    erase_if(audio, [](const studio::AudioClip& c) { return c.trackID > "track-16" && c.trackID.size() >= 8; });
    for (int k = 0; k < 1000; ++k) {
        studio::AudioClip clip;
        clip.id = "dense-" + std::to_string(k);
        clip.trackID = "track-1";
        clip.name = "Dense " + std::to_string(k);
        // Starts are 1300 apart and each clip is 96000 long, so a clip overlaps the 73 that follow
        // it. They come on top of the fixture's own clips on this track.
        clip.start = 1300 * k;
        clip.length = 96000;
        audio.push_back(clip);
    }
    studio.canvas->laneState = state;
    std::vector<double> times;
    std::size_t count = 0;
    for (auto _ : s) {
        const double start = milliseconds();
        const auto labels = studio.canvas->tileLabels();
        times.push_back(milliseconds() - start);
        count = labels.size();
    }
    const Figures f = figures(times);
    s.counters["median_ms"] = f.median;
    s.counters["p95_ms"] = f.p95;
    s.counters["labels"] = static_cast<double>(count);
    s.counters["target_ms"] = 1;
}
BENCHMARK(BM_TileLabelsWithOneTrackOf1000Clips)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_WaveformColumns(benchmark::State& s) {
    auto pyramid = bench::fixturePyramid();
    studio::AudioClip clip;
    clip.length = 384000;
    clip.sourceFrames = 400000;
    clip.sound.fadeIn = 4800;
    const studio::MusicalClock clock;
    const auto source = studio::canvasdrawing::WaveformSource::of(clip, clock, 1.0 / 240.0);
    std::int64_t columns = 0;
    const double start = milliseconds();
    for (auto _ : s) {
        for (int x = 0; x < 1600; ++x) {
            // Steps 240 per column to match the 1 / 240 scale given to the source. The last column
            // lands on 1599 × 240 = 383760, just inside the clip's length of 384000.
            auto level = studio::canvasdrawing::waveformColumn(source, *pyramid, x * 240.0);
            benchmark::DoNotOptimize(level);
        }
        columns += 1600;
    }
    // Divides the time of the whole loop by the columns done, since a single column is too short
    // to time alone: 160000 columns in 32 ms give 0.2 µs each.
    s.counters["us_per_column"] = (milliseconds() - start) * 1000.0 / static_cast<double>(columns);
    s.counters["target_us"] = 0.3;
}
BENCHMARK(BM_WaveformColumns)->Unit(benchmark::kMicrosecond);

void BM_TwoSecondsStoppedAndIdle(benchmark::State& s) {
    Studio studio;
    studio.canvas->tileHost->clock = [] { return 0.0; };
    studio.canvas->tileHost->updateTiles();
    studio.canvas->tileHost->clock = {};
    // Drains what the setup left queued before the counter is attached, so late paints from
    // showing the window aren't taken for idle ones.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    PaintCounter counter;
    studio.canvas->installEventFilter(&counter);
    // The search is recursive, so nested children are counted as well, but a widget created after
    // this line would not be.
    for (QWidget* child : studio.canvas->findChildren<QWidget*>()) child->installEventFilter(&counter);
    for (auto _ : s) {
        // Keeps the event loop running for two seconds of real time, so that timers and posted
        // updates get the chance to cause a paint. That wait is why the case runs a single
        // iteration.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    s.counters["paint_events"] = counter.paints;
    s.counters["target_paint_events"] = 0;
}
BENCHMARK(BM_TwoSecondsStoppedAndIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::canvasMain(argc, argv); }
