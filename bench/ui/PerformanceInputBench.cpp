// Performance input in the studio window, each beside an empty event of the same run:
// - a caps-lock key press or release through the window's handle to `Session.liveNote`, with
//   its repaint: at most 0.2 ms of main-thread processor time, no layout request, and only the
//   key map's rectangles painted;
// - a trackpad touch on the capture view to `Session.liveNote`, with the next frame of its pad's
//   light fade: at most 0.2 ms, and only the pad's cell painted of what lies below the capture;
// - 2 s of frames with both overlays up and nothing pressed: no paint.
// The cards come in before anything is counted.
// The engine renders nothing (no audio is started); its live-note queue is the real one.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTouchEvent>
#include <QWindow>

#include <memory>
#include <vector>

#include "studio/model/input/TrackpadPads.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/performance/MusicalTypingHUD.h"
#include "studio/ui/performance/TrackpadPadCapture.h"
#include "studio/ui/performance/TrackpadPadsHUD.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/shell/StudioWindow.h"

using namespace quorl;
using namespace std::chrono_literals;

namespace {

using bench::flushPaints;

constexpr auto frame = std::chrono::nanoseconds(1'000'000'000 / 60);

// Lets the cards finish coming in.
void settle(studio::FakeTimerService& timers, QWidget& window) {
    timers.advance(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    flushPaints(window);
}

struct Studio : bench::StudioWindowRun {
    Studio() {
        session->transport().setAudioAvailable(true);
        const auto id = session->tracks().addTrack(studio::NewTrack::instrument);
        studio::Selection selection;
        selection.trackIDs = {*id};
        selection.primaryTrackID = *id;
        session->setSelection(selection);
        open([](studio::StudioWindow& made) { studio::WindowRegistry::add(&made); });
        router = std::make_unique<studio::KeyRouter>(*session, preferences.get());
        capture = std::make_unique<studio::TrackpadPadCapture>(*session);
        QCoreApplication::processEvents();
        flushPaints(*window);
    }
    ~Studio() override {
        capture.reset();
        router.reset();
    }
    std::unique_ptr<studio::KeyRouter> router;
    std::unique_ptr<studio::TrackpadPadCapture> capture;
};

std::unique_ptr<Studio> current;
Studio& studioRun() {
    if (!current) current = std::make_unique<Studio>();
    return *current;
}

constexpr quint32 lockBit = 0x2, scanA = 30 + 8;

// Typed A with caps lock on, alternately pressed and released; `empty` sends a user event in
// its place, which nothing handles.
void typing(benchmark::State& state, bool empty) {
    Studio& s = studioRun();
    QWindow* handle = s.window->windowHandle();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, scanA, 0, lockBit, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, scanA, 0, lockBit, QStringLiteral("a"));
    QEvent nothing(QEvent::User);
    // The overlay appears with the first caps-lock key, before the count.
    QCoreApplication::sendEvent(handle, &press);
    QCoreApplication::sendEvent(handle, &release);
    settle(s.timers, *s.window);
    auto* map = s.window->findChild<studio::KeyMap*>();
    bench::WindowEvents counter;
    counter.watch(*s.window);
    std::vector<double> costs;
    int notes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const double start = bench::cpuMs();
            QCoreApplication::sendEvent(handle, empty ? &nothing : (i % 2 == 0 ? static_cast<QEvent*>(&press) : &release));
            flushPaints(*s.window);
            costs.push_back(bench::cpuMs() - start);
            notes += s.session->keyboard().sounding.count(60) != 0 ? 1 : 0;
        }
    }
    const QRectF key = map->keyRect(0, false);
    state.counters["notes_sounding_after_presses"] = notes;
    state.counters["layout_requests"] = counter.layoutRequests;
    const int keyMapPaints = counter.paintsOfAny({map});
    state.counters["key_map_paints"] = keyMapPaints;
    state.counters["other_paints"] = counter.paints - keyMapPaints;
    state.counters["painted_outside_key_A"] =
        double(!QRegion(key.toAlignedRect().adjusted(-1, -1, 1, 1)).contains(counter.paintedOf[map].boundingRect()));
    state.counters["median_cpu_ms"] = bench::percentile(costs, 0.5);
    state.counters["p95_cpu_ms"] = bench::percentile(costs, 0.95);
    if (!empty) state.counters["target_ms"] = 0.2;  // the empty event is the baseline: no target
}

void CapsLockKeyToLiveNote(benchmark::State& state) { typing(state, false); }
BENCHMARK(CapsLockKeyToLiveNote)->Unit(benchmark::kMillisecond)->Iterations(1);
void CapsLockKeyEmptyEventBaseline(benchmark::State& state) { typing(state, true); }
BENCHMARK(CapsLockKeyEmptyEventBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// One finger landing and lifting on the lower left pad, as trackpad touch events.
void touches(benchmark::State& state, bool empty) {
    Studio& s = studioRun();
    auto& pads = studio::TrackpadPads::of(*s.session);
    pads.setActive(true, false);
    studio::PadPanel* panel = s.capture->start(false);
    studio::PadCaptureView* view = panel->content();
    static QPointingDevice pad("bench touchpad", 7, QInputDevice::DeviceType::TouchPad,
                               QPointingDevice::PointerType::Finger,
                               QInputDevice::Capability::Position | QInputDevice::Capability::NormalizedPosition, 5, 2);
    const QPointF at(20, 880);
    QTouchEvent begin(QEvent::TouchBegin, &pad, Qt::NoModifier, {QEventPoint(1, QEventPoint::Pressed, at, at)});
    QTouchEvent end(QEvent::TouchEnd, &pad, Qt::NoModifier, {QEventPoint(1, QEventPoint::Released, at, at)});
    QEvent nothing(QEvent::User);
    settle(s.timers, *s.window);
    auto* hud = s.window->findChild<studio::TrackpadPadsHUD*>();
    bench::WindowEvents counter;
    counter.watch(*s.window);
    const QObject* grid = hud->grid();
    std::vector<double> costs;
    int notes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const double start = bench::cpuMs();
            QCoreApplication::sendEvent(view, empty ? &nothing : (i % 2 == 0 ? static_cast<QEvent*>(&begin) : &end));
            // The light's fade paints on the frames that follow.
            s.timers.advance(frame);
            flushPaints(*s.window);
            costs.push_back(bench::cpuMs() - start);
            notes += s.session->keyboard().sounding.empty() ? 0 : 1;
        }
    }
    // The struck pad's cell, whichever it is: the painted area lies within one cell.
    const QRegion gridArea = counter.paintedOf[grid];
    bool withinOneCell = gridArea.isEmpty();
    for (int index = 0; index < pads.count(); ++index) {
        const QRect cell = hud->cellRect(index).translated(-QPointF(hud->grid()->pos())).toAlignedRect();
        withinOneCell = withinOneCell || QRegion(cell.adjusted(-1, -1, 1, 1)).contains(gridArea.boundingRect());
    }
    pads.setActive(false, true);
    settle(s.timers, *s.window);
    state.counters["notes_sounding_after_landings"] = notes;
    const int gridPaints = counter.paintsOfAny({grid});
    const int abovePaints = counter.paintsOfAny({panel, view});
    state.counters["grid_paints"] = gridPaints;
    state.counters["paints_behind_pads"] = counter.paints - gridPaints - abovePaints;
    state.counters["paints_of_capture_above"] = abovePaints;
    state.counters["grid_painted_outside_pad"] = double(!withinOneCell);
    state.counters["median_cpu_ms"] = bench::percentile(costs, 0.5);
    state.counters["p95_cpu_ms"] = bench::percentile(costs, 0.95);
    if (!empty) state.counters["target_ms"] = 0.2;  // the empty event is the baseline: no target
}

void TouchToLiveNote(benchmark::State& state) { touches(state, false); }
BENCHMARK(TouchToLiveNote)->Unit(benchmark::kMillisecond)->Iterations(1);
void TouchEmptyEventBaseline(benchmark::State& state) { touches(state, true); }
BENCHMARK(TouchEmptyEventBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both overlays up and nothing pressed: 2 s of 60 Hz frames in virtual time.
void IdleOverlays(benchmark::State& state) {
    Studio& s = studioRun();
    s.session->keyboard().setPreviewActive(true);
    studio::TrackpadPads::of(*s.session).setActive(true, false);
    settle(s.timers, *s.window);
    bench::WindowEvents counter;
    counter.watch(*s.window);
    const std::vector<const QObject*> overlays{s.window->findChild<studio::MusicalTypingHUD*>(),
                                               s.window->findChild<studio::KeyMap*>(),
                                               s.window->findChild<studio::TrackpadPadsHUD*>()};
    for (auto _ : state) {
        for (int i = 0; i < 120; ++i) {
            s.timers.advance(frame);
            QCoreApplication::processEvents();
            flushPaints(*s.window);
        }
    }
    state.counters["overlay_paints"] = counter.paintsOfAny(overlays);
    state.counters["window_paints"] = counter.paints;
    state.counters["target_paints"] = 0;
}
BENCHMARK(IdleOverlays)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return bench::widgetsMain(argc, argv, nullptr, {}, [] { current.reset(); });
}
