// The strip controls of the mixer on a real session (null audio device), offscreen at scale 2
// (set QT_SCALE_FACTOR to measure another). Targets, each a ratio beside a baseline measured in
// the same rounds:
// - one fader drag step (the preview into the engine, the automation hook, the one fader
//   repainted and flushed, no new project state) at most 3 times a bare `QWidget::update` of a
//   widget of the fader's size, flushed the same way;
// - one playhead frame over 128 automated controls (the volume and pan of 64 strips, a project's
//   most tracks) on lanes of 4096 points each (a lane's most), read at the playhead, at most 20
//   times 64 strips of the same tracks refreshed from their stored values.
// The drag step also prints the engine's preview call alone, which grows with the project.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/mixer/AutomatableControls.h"

using namespace quorl;
using studio::AutomatableControls;

namespace {

constexpr int stripCount = 64; // a project holds up to 64 tracks and buses
constexpr int lanePoints = 4096; // the most a lane holds

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

// Counts the strip controls painted (faders, knobs, texts, badges), not their containers.
class PaintCounter final : public QObject {
public:
    std::set<QObject*> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            (qobject_cast<studio::Fader*>(watched) || qobject_cast<studio::PanKnob*>(watched) ||
             qobject_cast<QLabel*>(watched) || qobject_cast<studio::AutomationBadge*>(watched)))
            painted.insert(watched);
        return false;
    }
};

struct Bench {
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        session->batch("Tracks", [this] {
            for (int i = 0; i < stripCount; ++i) session->tracks().addTrack(studio::NewTrack::audio);
        });
        // Every track's volume and pan follow lanes; a second strip per track is given a slice
        // without them, so it shows the stored values.
        std::vector<studio::AutomationPoint> gain, pan;
        for (int i = 0; i < lanePoints; ++i) {
            gain.push_back({i * 96, -40.0 + (i % 40), 0});
            pan.push_back({i * 96, (i % 21 - 10) / 10.0, 0});
        }
        std::vector<std::string> ids;
        for (const auto& t : session->state().tracks.notes()) ids.push_back(t.id);
        if (ids.size() != std::size_t(stripCount)) {
            std::fprintf(stderr, "made %zu tracks of %d: %s\n", ids.size(), stripCount,
                         session->notice() ? session->notice()->text.c_str() : "");
            std::abort();
        }
        for (int i = 0; i < stripCount; ++i) {
            const std::string& id = ids[std::size_t(i)];
            for (const auto& [parameter, points] :
                 {std::pair{studio::AutomationParameter::gain(), &gain}, std::pair{studio::AutomationParameter::pan(), &pan}})
                if (!session->commit("Lane", "ui", [&](std::uint64_t base) {
                    return session->engine().setAutomation("lane-" + id + "-" + parameter.rawValue(), id, parameter,
                                                           *points, base);
                    })) {
                    std::fprintf(stderr, "no lane: %s\n", session->notice() ? session->notice()->text.c_str() : "");
                    std::abort();
                }
        }
        window.resize(stripCount * 44, 260);
        for (int i = 0; i < 2 * stripCount; ++i) {
            const auto& t = session->state().tracks.notes()[std::size_t(i % stripCount)];
            studio::TrackSlice slice = session->slices().at(t.id);
            if (i >= stripCount) slice.gainAutomated = slice.panAutomated = false;
            auto* strip = new AutomatableControls(*session, t, slice, QColor(90, 140, 220), true, true, &window);
            strip->setGeometry((i % stripCount) * 44, i < stripCount ? 0 : 130, 44, 130);
            (i < stripCount ? automated : stored).push_back(strip);
        }
        bare = new QWidget(&window);
        bare->setGeometry(0, 0, 34, 90);
        window.show();
        QCoreApplication::processEvents();
        flush(window);
        window.installEventFilter(&counter);
        for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(&counter);
    }

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    QWidget window;
    std::vector<AutomatableControls*> automated, stored;
    QWidget* bare = nullptr;
    PaintCounter counter;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const QPointF scene = QPointF(target->mapTo(target->window(), QPoint(0, 0))) + at;
    QMouseEvent event(type, at, scene, target->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QCoreApplication::sendEvent(target, &event);
}

void FaderDragStep(benchmark::State& state) {
    Bench& b = bench();
    AutomatableControls* strip = b.stored.front();
    QWidget* surface = strip->fader()->surface();
    const std::uint64_t revision = b.session->state().revision;
    const QPointF start(17, 40);
    sendMouse(surface, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseMove, start + QPointF(0, 2), Qt::LeftButton);
    flush(b.window);
    std::vector<double> steps, updates, previews;
    std::size_t paintedMost = 0;
    int i = 0;
    for (auto _ : state) {
        b.counter.painted.clear();
        const double t0 = nowMs();
        sendMouse(surface, QEvent::MouseMove, start + QPointF(0, 2 + (i++ % 30)), Qt::LeftButton);
        flush(b.window);
        const double t1 = nowMs();
        paintedMost = std::max(paintedMost, b.counter.painted.size());
        b.bare->update();
        flush(b.window);
        const double t2 = nowMs();
        b.session->engine().previewGain(strip->track().id, -3);
        const double t3 = nowMs();
        steps.push_back(t1 - t0);
        updates.push_back(t2 - t1);
        previews.push_back(t3 - t2);
    }
    const bool rebuilt = b.session->state().revision != revision;
    sendMouse(surface, QEvent::MouseButtonRelease, start, Qt::NoButton);
    const double step = bench::percentile(steps, 0.5), update = bench::percentile(updates, 0.5);
    state.counters["step_ms"] = step;
    state.counters["bare_update_ms"] = update;
    state.counters["ratio"] = update > 0 ? step / update : 0;
    state.counters["target_ratio"] = 3;
    state.counters["engine_preview_ms"] = bench::percentile(previews, 0.5);
    state.counters["controls_painted"] = double(paintedMost);
    state.counters["state_rebuilds"] = double(rebuilt);
}
BENCHMARK(FaderDragStep)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void PlayheadFrame(benchmark::State& state) {
    Bench& b = bench();
    const auto& tracks = b.session->state().tracks.notes();
    const studio::TrackSlice plain;
    std::vector<double> lanes, values;
    std::int64_t frame = 0;
    std::size_t following = 0;
    for (const AutomatableControls* strip : b.automated) following += strip->followsPlayhead() ? 2 : 0;
    state.counters["automated_controls"] = double(following);
    for (auto _ : state) {
        frame = (frame + 48000 / 30 * 7) % (std::int64_t(lanePoints) * 96 * 25);
        const double t0 = nowMs();
        b.session->transportClock().seek(frame); // every automated strip reads its lanes
        const double t1 = nowMs();
        for (std::size_t i = 0; i < b.stored.size(); ++i) b.stored[i]->setInputs(tracks[i], plain, QColor(90, 140, 220));
        const double t2 = nowMs();
        lanes.push_back(t1 - t0);
        values.push_back(t2 - t1);
    }
    const double lane = bench::percentile(lanes, 0.5), value = bench::percentile(values, 0.5);
    state.counters["lanes_ms"] = lane;
    state.counters["stored_ms"] = value;
    state.counters["ratio"] = value > 0 ? lane / value : 0;
    state.counters["target_ratio"] = 20;
}
BENCHMARK(PlayheadFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
