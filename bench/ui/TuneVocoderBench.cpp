// The tune and vocoder editors' live views, rendered offscreen at scale 2. Target, a ratio
// beside a baseline measured in the same rounds (the bound divided by the baseline measured on
// the reference machine): one pitch-graph paint with both curves within 1.5 ms, and 40 vocoder
// bands within 0.5 ms, each beside a bare paint of a widget of the same size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/BenchFigures.h"
#include "studio/model/session/Session.h"
#include "studio/model/session/seams/BackgroundExecutor.h"
#include "studio/model/session/seams/FakeTimerService.h"
#include "studio/model/session/seams/Preferences.h"
#include "studio/model/session/seams/Prompter.h"
#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/devices/tune/TunePitchGraph.h"
#include "studio/ui/devices/vocoder/VocoderEditor.h"

using namespace quorl;

namespace {

// A bare paint of a 480 × 180 point widget at scale 2 on the reference machine, in ms.
constexpr double referenceBareMs = 0.05;
// Works out at 1.5 / 0.05 = 30, so the graph may cost 30 bare paints on whatever machine runs it;
// the vocoder bound below comes to 10.
constexpr double graphTargetRatio = 1.5 / referenceBareMs;
constexpr double bandsTargetRatio = 0.5 / referenceBareMs;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The members are destroyed in reverse order, so the session goes first, while the preferences,
// timers, executor, prompter and runtime it was built from still exist, and the folder holding the
// preferences file goes last. Keep the session declared after them.
struct Bench {
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        // With the ticker manual, the cases issue their own displayTick.
        studio::DisplayTicker::shared().setManual(true);
    }
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
};

// Paints the view and the bare widget alternately in every round, so a slowdown of the machine
// during the run weighs on both sides of the ratio.
void compare(benchmark::State& state, QWidget& view, double targetRatio) {
    QWidget bare;
    bare.setAutoFillBackground(true);
    bare.resize(view.size());
    // For a 480 × 180 view this is 960 × 360 pixels; the device pixel ratio below keeps the
    // painting coordinates in points.
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    std::vector<double> views, bares;
    for (auto _ : state) {
        const double t0 = nowMs();
        view.render(&image);
        const double t1 = nowMs();
        bare.render(&image);
        const double t2 = nowMs();
        benchmark::DoNotOptimize(image.constBits());
        views.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "view_ms", views, "bare_paint_ms", bares, targetRatio);
}

void TunePitchGraphPaint(benchmark::State& state) {
    Bench b;
    studio::TunePitchGraphView::Allowed all{};
    all.fill(true);
    studio::TunePitchGraphView graph(*b.session, "tune", all);
    graph.resize(480, 180);
    // Fills 1026 floats: one curve in 0 to 511, the other in 512 to 1023, and two single values at
    // the end. The writes are by index, so the vector must already hold that many. Both curves
    // read -1 wherever j % 97 < 8, that is at 0 to 7, 97 to 104 and so on up to 485 to 492: six
    // gaps of eight points.
    graph.setReader([](const std::string&, std::vector<float>& into) {
        for (std::size_t j = 0; j < 512; ++j) {
            const float sung = 60 + 0.4f * std::sin(float(j) * 0.08f);
            into[j] = j % 97 < 8 ? -1.0f : sung;
            into[512 + j] = j % 97 < 8 ? -1.0f : 60 + 0.05f * std::sin(float(j) * 0.08f);
        }
        into[1024] = 60, into[1025] = 60.2f;
        return std::size_t(1026);
    });
    // Ticked once before the loop, so the tick's cost stays out of view_ms.
    graph.displayTick(0);
    compare(state, graph, graphTargetRatio);
}
BENCHMARK(TunePitchGraphPaint)->Unit(benchmark::kMicrosecond)->Iterations(300);

void FortyVocoderBands(benchmark::State& state) {
    Bench b;
    studio::VocoderBandsView bands(*b.session, "vocoder");
    bands.resize(480, 180);
    bands.setReader([](const std::string&, std::vector<float>& into) {
        // Runs from 0 to 0.9 and repeats every ten bands, so band 13 gets 0.3.
        for (std::size_t i = 0; i < 40; ++i) into[i] = float(i % 10) / 10;
        return std::size_t(40);
    });
    bands.displayTick(0);
    compare(state, bands, bandsTargetRatio);
}
BENCHMARK(FortyVocoderBands)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt chooses its platform plugin when the application is constructed, so the variable has to
    // be set before this line.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
