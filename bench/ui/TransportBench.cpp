// The transport bar on the studio window, offscreen at scale 2. Targets, each printed beside a
// baseline of the same run:
// - a 60 Hz transport tick while playing repaints the position readout alone: 0 paints of the
//   arrangement canvas and 0 layout requests anywhere in the window over 600 ticks, at most
//   0.3 ms of main-thread processor time per tick; baseline: the same ticks while stopped;
// - 10 000 MIDI controllers posted from a receive thread reach the session within 50 ms with no
//   main-thread turn over 16 ms; baseline: 10 000 empty posted calls;
// - a click on Play shows the button's new look within one 16.7 ms frame; baseline: a click on
//   a plain button of the same size.

#include "bench/StudioBenchFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/input/MidiInput.h"
#include "studio/model/document/TransportClock.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/Readouts.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/transport/TransportControls.h"
#include "studio/ui/shell/StudioWindow.h"

using namespace quorl;
using namespace std::chrono_literals;

namespace {

double milliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

using bench::flushPaints;

struct Studio : bench::StudioWindowRun {
    Studio() {
        session->batch("Tracks", [this] {
            for (int i = 0; i < 16; ++i) session->tracks().addTrack(studio::NewTrack::instrument);
        });
        open();
        bar = window->findChild<studio::TransportBar*>();
    }
    studio::TransportBar* bar = nullptr;
};

std::unique_ptr<Studio> sharedStudio;
Studio& shared() {
    if (!sharedStudio) sharedStudio = std::make_unique<Studio>();
    return *sharedStudio;
}

void ticks(benchmark::State& state, bool playing) {
    Studio& s = shared();
    auto& clock = s.session->transportClock();
    std::int64_t position = 0;
    clock.sources.transport = [&] {
        studio::TransportReading reading;
        reading.position = position;
        reading.playing = playing;
        return std::optional(reading);
    };
    // One 60 Hz frame: the clock's own frame timer when it runs, else a tick by hand.
    const auto frame = [&] {
        s.timers.advance(std::chrono::nanoseconds(1'000'000'000 / 60));
        if (!clock.started()) clock.tick();
        flushPaints(*s.window);
    };
    // The change to playing (the play button's new look) happens once, before the count.
    for (int i = 0; i < 10; ++i) {
        if (playing) position += 800;
        frame();
    }
    bench::WindowEvents counter;
    counter.watch(*s.window);
    std::vector<const QObject*> canvases;
    for (auto* canvas : s.window->findChildren<studio::ArrangementCanvas*>()) canvases.push_back(canvas);
    const int readoutPaints = s.bar->controls()->position()->paints();
    std::vector<double> costs;
    for (auto _ : state) {
        for (int i = 0; i < 600; ++i) {
            if (playing) position += 800; // 1/60 s at 48 kHz
            const double start = bench::cpuMs();
            frame();
            costs.push_back(bench::cpuMs() - start);
        }
    }
    clock.sources.transport = nullptr;
    state.counters["canvas_paints"] = counter.paintsOfAny(canvases);
    state.counters["layout_requests"] = counter.layoutRequests;
    state.counters["readout_paints"] = s.bar->controls()->position()->paints() - readoutPaints;
    state.counters["median_cpu_ms"] = bench::percentile(costs, 0.5);
    state.counters["p95_cpu_ms"] = bench::percentile(costs, 0.95);
    if (playing) state.counters["target_ms"] = 0.3;  // the stopped tick is the baseline: no target
}

void TransportTickPlaying(benchmark::State& state) { ticks(state, true); }
BENCHMARK(TransportTickPlaying)->Unit(benchmark::kMillisecond)->Iterations(1);
void TransportTickStoppedBaseline(benchmark::State& state) { ticks(state, false); }
BENCHMARK(TransportTickStoppedBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

void drain(benchmark::State& state, bool throughSession) {
    Studio& s = shared();
    studio::Session* session = s.session.get();
    std::atomic<int> delivered{0};
    constexpr int count = 10'000;
    auto input = std::make_unique<studio::MidiInput>(
        nullptr,
        [session, &delivered](const studio::MidiInput::Controller& c) {
            studio::deliverToSession(session, [c, &delivered](studio::Session& target) {
                target.transport().midiController(c);
                ++delivered;
            });
        },
        nullptr);
    for (auto _ : state) {
        delivered = 0;
        const double start = milliseconds();
        std::thread midi([&] {
            for (int i = 0; i < count; ++i) {
                if (throughSession) {
                    const std::uint32_t word = (0x2u << 28) | (0xBu << 20) | (std::uint32_t(i % 120) << 8) | (i % 128);
                    input->receive(std::span(&word, 1));
                } else {
                    QMetaObject::invokeMethod(qApp, [&delivered] { ++delivered; }, Qt::QueuedConnection);
                }
            }
        });
        double longest = 0;
        while (delivered < count) {
            const double turn = milliseconds();
            QCoreApplication::processEvents();
            longest = std::max(longest, milliseconds() - turn);
        }
        midi.join();
        state.counters["delivered_ms"] = milliseconds() - start;
        state.counters["longest_turn_ms"] = longest;
    }
    if (throughSession) state.counters["target_ms"] = 50;  // bare posted calls are the baseline: no target
}

void MidiControllers10k(benchmark::State& state) { drain(state, true); }
BENCHMARK(MidiControllers10k)->Unit(benchmark::kMillisecond)->Iterations(1);
void PostedCalls10kBaseline(benchmark::State& state) { drain(state, false); }
BENCHMARK(PostedCalls10kBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

void PlayClickToNewLook(benchmark::State& state) {
    Studio& s = shared();
    auto* play = s.bar->controls()->play();
    auto& clock = s.session->transportClock();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = milliseconds();
        play->click();
        clock.setPlaying(!clock.isPlaying()); // what the next engine reading reports
        flushPaints(*s.window);
        times.push_back(milliseconds() - start);
    }
    if (clock.isPlaying()) s.session->transport().togglePlayback();
    clock.setPlaying(false);
    state.counters["median_ms"] = bench::percentile(times, 0.5);
    state.counters["p95_ms"] = bench::percentile(times, 0.95);
    state.counters["target_ms"] = 16.7;
}
BENCHMARK(PlayClickToNewLook)->Unit(benchmark::kMillisecond)->Iterations(100);

void PlainButtonClickBaseline(benchmark::State& state) {
    QPushButton button;
    button.resize(40, 28);
    button.setCheckable(true);
    button.show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = milliseconds();
        button.click();
        flushPaints(button);
        times.push_back(milliseconds() - start);
    }
    state.counters["median_ms"] = bench::percentile(times, 0.5);
    state.counters["p95_ms"] = bench::percentile(times, 0.95);
}
BENCHMARK(PlainButtonClickBaseline)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv) {
    return bench::widgetsMain(argc, argv, "2", [] { studio::installWindowSweep(); }, [] { sharedStudio.reset(); });
}
