// The harmony device's chord lane on a real session (null audio device), offscreen. Target, a
// ratio beside a baseline measured in the same rounds (the bound divided by the baseline
// measured on the reference machine): one repaint of a 1100 × 120 lane holding 32 chords in its
// window within 1.5 ms, beside a bare widget of the same size repainted.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/harmony/HarmelLaneView.h"

using namespace quorl;

namespace {

// A bare 1100 × 120 widget repainted on the reference machine, in ms.
constexpr double referenceBareMs = 0.035;
constexpr double targetRatio = 1.5 / referenceBareMs;

// This thread's processor time: on a shared machine the time other processes ran is left out.
double nowMs() { return bench::cpuMs(); }

void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

// 32 chords of one quarter note each over bars 2 to 9, with the playhead in bar 3.
std::string reply() {
    std::string text = "5;9 1";
    for (int i = 0; i < 32; ++i) {
        char chord[64];
        std::snprintf(chord, sizeof chord, ";%d.000000 %d.000000 %d %d", 4 + i, 5 + i, (i * 7) % 12, i % 11);
        text += chord;
    }
    return text;
}

void LaneRepaint(benchmark::State& state) {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    studio::ThemeStore::shared().load(preferences);
    studio::EngineRuntime runtime;
    studio::Session session(false, studio::SessionServices{timers, timers, background, prompter, preferences, runtime});
    studio::DisplayTicker::shared().setManual(true);

    QWidget window;
    window.resize(1100, 240);
    auto* lane = new studio::HarmelLaneView(session, "harmel", &window);
    lane->setGeometry(0, 0, 1100, 120);
    const std::string chords = reply();
    lane->setChannel({[](const std::string&, std::vector<float>& into) {
                          const float values[5] = {9.5f, 1.0f, 5.0f, 64.0f, 64.0f};
                          std::copy(values, values + 5, into.begin());
                          return std::size_t{5};
                      },
                      [&chords](const std::string&, const std::string&) { return chords; }});
    auto* bare = new QWidget(&window);
    bare->setGeometry(0, 120, 1100, 120);
    window.show();
    QCoreApplication::processEvents();
    lane->tick();
    if (lane->reading().chords.size() != 32) std::abort();
    flush(window);

    std::vector<double> lanes, bares;
    for (auto _ : state) {
        const double t0 = nowMs();
        lane->update();
        flush(window);
        const double t1 = nowMs();
        bare->update();
        flush(window);
        const double t2 = nowMs();
        lanes.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    const double paint = bench::percentile(lanes, 0.5), plain = bench::percentile(bares, 0.5);
    state.counters["lane_ms"] = paint;
    state.counters["bare_paint_ms"] = plain;
    state.counters["ratio"] = plain > 0 ? paint / plain : 0;
    state.counters["target_ratio"] = targetRatio;
}
BENCHMARK(LaneRepaint)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
