// Plug-in windows on a real session (null audio device), offscreen. Each figure is a ratio to a
// baseline measured in the same rounds; the target ratios are the bounds divided by those
// baselines on the reference machine:
// - the first paint of a generic parameter panel of 2000 parameters in a 500 × 560 window
//   (built, laid out, painted and flushed) within 100 ms, beside a bare QWidget of the same
//   size painted and flushed;
// - one scroll step of that panel (one row of tiles, made as it comes into view, painted and
//   flushed) within a 16 ms frame, beside the same bare paint;
// - one keystroke in the preset list's search over 5000 presets (the rows filtered again and the
//   list resized) within 5 ms, beside a case-sensitive scan of the same names for the same text.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/plugins/LiveParameter.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/plugins/PluginParameterPanel.h"
#include "studio/ui/plugins/PresetBrowser.h"

using namespace quorl;

namespace {

// Bare paints here took about these many milliseconds on the reference machine.
constexpr double referenceBarePaintMs = 0.17;
constexpr double referenceScanMs = 0.09;
constexpr double firstPaintTargetRatio = 100.0 / referenceBarePaintMs;
constexpr double scrollTargetRatio = 16.0 / referenceBarePaintMs;
constexpr double filterTargetRatio = 5.0 / referenceScanMs;

constexpr int parameterCount = 2000;
constexpr int presetCount = 5000;
const QSize panelSize(500, 560);

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

struct Bench {
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        std::vector<std::unique_ptr<studio::LiveParameter>> parameters;
        for (int i = 0; i < parameterCount; ++i) {
            studio::LiveParameter::Fields f;
            f.address = std::uint64_t(i);
            f.name = f.displayName = "Parameter " + std::to_string(i);
            f.group = "Group " + std::to_string(i / 100);
            f.unit = i % 3 == 0 ? "Hz" : "%";
            f.minimum = i % 3 == 0 ? 20 : 0;
            f.maximum = i % 3 == 0 ? 20000 : 100;
            f.isBoolean = i % 7 == 0;
            if (i % 11 == 0) f.valueStrings = std::vector<std::string>{"One", "Two", "Three"};
            f.value = f.minimum;
            parameters.push_back(std::make_unique<studio::LiveParameter>(f));
        }
        session->plugins().models["big"] = std::make_unique<studio::PluginModel>(std::move(parameters));
        window.resize(panelSize);
        window.show();
        QCoreApplication::processEvents();
    }
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    QWidget window;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

// A bare widget of the panel's size, painted and flushed: the baseline of both panel figures.
double barePaint(QWidget& window) {
    auto* bare = new QWidget(&window);
    bare->setAutoFillBackground(true);
    bare->setGeometry(QRect(QPoint(0, 0), panelSize));
    const double t0 = nowMs();
    bare->show();
    bare->repaint();
    flush(window);
    const double t1 = nowMs();
    delete bare;
    return t1 - t0;
}

void PanelFirstPaint(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> firsts, bares;
    int tiles = 0;
    for (auto _ : state) {
        const double t0 = nowMs();
        auto* panel = new studio::PluginParameterPanel(*b.session, "big", &b.window);
        panel->setGeometry(QRect(QPoint(0, 0), panelSize));
        panel->show();
        panel->repaint();
        flush(b.window);
        const double t1 = nowMs();
        tiles = panel->tilesMade();
        delete panel;
        firsts.push_back(t1 - t0);
        bares.push_back(barePaint(b.window));
    }
    const double first = bench::percentile(firsts, 0.5), bare = bench::percentile(bares, 0.5);
    state.counters["first_paint_ms"] = first;
    state.counters["bare_paint_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? first / bare : 0;
    state.counters["target_ratio"] = firstPaintTargetRatio;
    state.counters["tiles_made"] = tiles;
}
BENCHMARK(PanelFirstPaint)->Unit(benchmark::kMicrosecond)->Iterations(20);

void PanelScrollStep(benchmark::State& state) {
    Bench& b = bench();
    auto* panel = new studio::PluginParameterPanel(*b.session, "big", &b.window);
    panel->setGeometry(QRect(QPoint(0, 0), panelSize));
    panel->show();
    flush(b.window);
    QScrollBar* bar = panel->verticalScrollBar();
    std::vector<double> steps, bares;
    for (auto _ : state) {
        const int next = bar->value() + studio::PluginParameterPanel::tileHeight +
                         studio::PluginParameterPanel::rowSpacing;
        const double t0 = nowMs();
        bar->setValue(next > bar->maximum() ? 0 : next);
        panel->viewport()->repaint();
        flush(b.window);
        const double t1 = nowMs();
        steps.push_back(t1 - t0);
        bares.push_back(barePaint(b.window));
    }
    const double step = bench::percentile(steps, 0.5), bare = bench::percentile(bares, 0.5);
    state.counters["scroll_step_ms"] = step;
    state.counters["bare_paint_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? step / bare : 0;
    state.counters["target_ratio"] = scrollTargetRatio;
    state.counters["tiles_made"] = panel->tilesMade();
    delete panel;
}
BENCHMARK(PanelScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(300);

void PresetFilterKeystroke(benchmark::State& state) {
    std::vector<studio::PluginPreset> presets;
    for (int i = 0; i < presetCount; ++i)
        presets.push_back({i, (i % 2 ? "Warm Pad " : "Bright Lead ") + std::to_string(i), i % 5 != 0});
    studio::PresetList list(presets, std::nullopt, nullptr);
    std::vector<QString> names;
    for (const auto& p : presets) names.push_back(QString::fromStdString(p.name));
    const QStringList queries{"w", "wa", "war", "warm", "warm p", "warm pa", "warm pad", "warm pad 1"};
    std::vector<double> keys, scans;
    int i = 0;
    std::size_t matched = 0;
    for (auto _ : state) {
        const QString query = queries[i++ % queries.size()];
        const double t0 = nowMs();
        list.searchField()->setText(query);
        const double t1 = nowMs();
        std::size_t found = 0;
        for (const auto& name : names) found += name.contains(query, Qt::CaseSensitive);
        const double t2 = nowMs();
        benchmark::DoNotOptimize(found);
        matched = list.model()->filteredCount();
        keys.push_back(t1 - t0);
        scans.push_back(t2 - t1);
    }
    const double key = bench::percentile(keys, 0.5), scan = bench::percentile(scans, 0.5);
    state.counters["keystroke_ms"] = key;
    state.counters["bare_scan_ms"] = scan;
    state.counters["ratio"] = scan > 0 ? key / scan : 0;
    state.counters["target_ratio"] = filterTargetRatio;
    state.counters["matched"] = double(matched);
}
BENCHMARK(PresetFilterKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
