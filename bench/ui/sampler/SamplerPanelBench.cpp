// The sampler panel on a real session (null audio device) with a patch of 16 zones of 64 slices,
// offscreen. Targets, each a ratio beside a baseline measured in the same rounds (the bound
// divided by the baseline measured on the reference machine):
// - one knob drag event (the change into the draft, the shown patch pushed into the views, the
//   knob's repaint) within 2 ms leaving out the engine's publish of the preview (measured alone
//   in the same round and taken off), with no QObject made (counted through Qt's object hook),
//   beside a bare QWidget::update() and its paint;
// - a relayout across the 508-point threshold (side by side to stacked, or back; the sample
//   column and the cards moved, not made again) within 5 ms, beside a plain relayout of as many
//   widgets in a grid layout resized across the same widths.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/sampler/SamplerPanel.h"

// Qt's hook table for tools that follow objects; slot 3 is called with every new QObject.
extern quintptr Q_CORE_EXPORT qtHookData[];

using namespace quorl;

namespace {

// The baselines on the reference machine, in ms: a bare widget's update and paint, and a plain
// grid of eleven widgets resized across the threshold.
constexpr double referenceUpdateMs = 0.03;
constexpr double referenceRelayoutMs = 0.15;
constexpr double dragTargetRatio = 2.0 / referenceUpdateMs;
constexpr double relayoutTargetRatio = 5.0 / referenceRelayoutMs;
constexpr int addQObjectHook = 3;

long long objectsMade = 0;
void countObject(QObject*) { ++objectsMade; }

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const QPointF scene = QPointF(target->mapTo(target->window(), QPoint(0, 0))) + at;
    QMouseEvent event(type, at, scene, scene, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QCoreApplication::sendEvent(target, &event);
}

studio::SamplerPatch bigPatch() {
    studio::SamplerPatch patch;
    for (int z = 0; z < 16; ++z) {
        studio::SamplerPatch::Zone zone;
        zone.source = "@keys";
        zone.root = zone.low = zone.high = 36 + z;
        for (int s = 0; s < 64; ++s) zone.slices.push_back(s * 2600);
        patch.zones.push_back(zone);
    }
    return patch;
}

struct Bench {
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        const auto track = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Slices"));
        const auto id = track ? session->devices().addSampler(*track, bigPatch(), false) : std::nullopt;
        if (!id) {
            std::fprintf(stderr, "no sampler: %s\n", session->notice() ? session->notice()->text.c_str() : "");
            std::abort();
        }
        processorID = *id;
        const studio::Processor* device = nullptr;
        for (const auto& p : session->state().processors.notes())
            if (p.id == *id) device = &p;
        panel = std::make_unique<studio::SamplerPanel>(*session, *device, *session->state().track(*track), false);
        panel->resize(1000, 400);
        knob = panel->knob(
            "Volume", 0, {-48, 12}, 0, studio::KnobTaper::linear, false, [](double v) { return std::to_string(v); },
            "Volume", [](studio::SamplerPatch& p, double v) { p.gain = v; },
            [](const studio::SamplerPatch& p) { return p.gain; });
        knob->setParent(panel.get());
        knob->move(200, 200);
        panel->show();
        bare.resize(40, 40);
        bare.show();
        plain.resize(1000, 400);
        auto* grid = new QGridLayout(&plain);
        for (int i = 0; i < 11; ++i) grid->addWidget(new QWidget, i / 3, i % 3);
        plain.show();
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    std::unique_ptr<studio::SamplerPanel> panel;
    std::string processorID;
    studio::Knob* knob = nullptr;
    QWidget bare;
    QWidget plain;
};

// Made on first use and ended by main while the application still exists: its widgets must
// not outlive QApplication (a function-local static would end after it, at exit).
std::unique_ptr<Bench> instance;

Bench& bench() {
    if (!instance) instance = std::make_unique<Bench>();
    return *instance;
}

void KnobDragEventWith16ZonesOf64Slices(benchmark::State& state) {
    Bench& b = bench();
    QWidget* surface = b.knob->surface();
    send(surface, QEvent::MouseButtonPress, {14, 14}, Qt::LeftButton);
    send(surface, QEvent::MouseMove, {14, 10}, Qt::LeftButton);
    flush(*b.panel);
    std::vector<double> events, publishes, bares;
    long long made = 0;
    int step = 0;
    const auto previous = qtHookData[addQObjectHook];
    // The count means something only if the hook sees objects: one made on purpose must count.
    qtHookData[addQObjectHook] = reinterpret_cast<quintptr>(&countObject);
    objectsMade = 0;
    { QObject probe; }
    qtHookData[addQObjectHook] = previous;
    state.counters["object_hook_works"] = objectsMade == 1 ? 1 : 0;
    for (auto _ : state) {
        const double y = 10 - (++step % 40);
        objectsMade = 0;
        qtHookData[addQObjectHook] = reinterpret_cast<quintptr>(&countObject);
        const double t0 = nowMs();
        send(surface, QEvent::MouseMove, {14, y}, Qt::LeftButton);
        flush(*b.panel);
        const double t1 = nowMs();
        qtHookData[addQObjectHook] = previous;
        made += objectsMade;
        // The engine's share of that event: the same publish alone.
        b.session->devices().previewSamplerPatch(b.processorID, *b.panel->draft());
        const double t2 = nowMs();
        b.bare.update();
        flush(b.bare);
        const double t3 = nowMs();
        events.push_back(t1 - t0);
        publishes.push_back(t2 - t1);
        bares.push_back(t3 - t2);
    }
    send(surface, QEvent::MouseButtonRelease, {14, 10}, Qt::NoButton);
    const double event = bench::percentile(events, 0.5), publish = bench::percentile(publishes, 0.5);
    const double bare = bench::percentile(bares, 0.5);
    const double panelShare = std::max(event - publish, 0.0);
    state.counters["event_ms"] = event;
    state.counters["engine_publish_ms"] = publish;
    state.counters["event_without_publish_ms"] = panelShare;
    state.counters["bare_update_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? panelShare / bare : 0;
    state.counters["target_ratio"] = dragTargetRatio;
    state.counters["qobjects_made"] = static_cast<double>(made);
}
BENCHMARK(KnobDragEventWith16ZonesOf64Slices)->Unit(benchmark::kMicrosecond)->Iterations(400);

void RelayoutAcrossTheThreshold(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> relayouts, plains;
    bool narrow = false;
    for (auto _ : state) {
        // One crossing per round, each way in turn.
        narrow = !narrow;
        const int width = narrow ? 900 : 1000;
        const double t0 = nowMs();
        b.panel->resize(width, 400);
        flush(*b.panel);
        const double t1 = nowMs();
        b.plain.resize(width, 400);
        b.plain.layout()->activate();
        flush(b.plain);
        const double t2 = nowMs();
        relayouts.push_back(t1 - t0);
        plains.push_back(t2 - t1);
    }
    const double relayout = bench::percentile(relayouts, 0.5), plain = bench::percentile(plains, 0.5);
    state.counters["relayout_ms"] = relayout;
    state.counters["plain_relayout_ms"] = plain;
    state.counters["ratio"] = plain > 0 ? relayout / plain : 0;
    state.counters["target_ratio"] = relayoutTargetRatio;
}
BENCHMARK(RelayoutAcrossTheThreshold)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return 0;
}
