// The inspector on a real session (null audio device), offscreen at scale 2 (set QT_SCALE_FACTOR
// to measure another). Targets, each a ratio beside a baseline measured in the same rounds:
// - per commit, the inspector tab brought up to date after a "Volume" step on a selected track
//   with 16 devices (8 trims with their gain sliders and 8 plug-ins still loading, none with a
//   parameter panel): the selection inspector rebuilt, its track inspector taking the new track,
//   laid out and painted, at most 3 times 16 bare cards of the device rows' sizes built, laid
//   out and painted the same way. The track inspector built whole from nothing is printed
//   beside them (`full_build_ms`), as when another track is selected;
// - per drag step, one parameter slider step (the preview and the slider repainted and flushed)
//   at most 3 times a bare `QWidget::update` of a widget of the slider's size, flushed the same
//   way.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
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
#include "studio/ui/inspector/DeviceRows.h"
#include "studio/ui/inspector/InspectorParts.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/inspector/SelectionInspector.h"
#include "studio/ui/inspector/TrackInspector.h"

using namespace quorl;

namespace {

constexpr int deviceCount = 16;
constexpr int width = 264;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

[[noreturn]] void fail(const studio::Session& session, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, session.notice() ? session.notice()->text.c_str() : "");
    std::abort();
}

struct Bench {
    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        const auto id = session->tracks().addTrack(studio::NewTrack::audio);
        if (!id) fail(*session, "no track");
        trackID = *id;
        for (int i = 0; i < deviceCount / 2; ++i) session->tracks().addTrim(trackID);
        for (int i = 0; i < deviceCount / 2; ++i) {
            const std::string device = "fx" + std::to_string(i);
            const std::string identity = "clap:effect:bench." + device;
            if (!session->commit("Add Device", "ui", [&](std::uint64_t revision) {
                    return session->engine().run([&](const char* key, quorl_result* result) {
                        return quorl_project_add_audio_unit(session->engine().handle(), revision, trackID.c_str(),
                                                            device.c_str(), identity.c_str(), "Bench Effect", key,
                                                            result);
                    });
                }))
                fail(*session, "no device");
        }
        if (session->state().devicesOn(trackID).size() != std::size_t(deviceCount)) fail(*session, "device count");
        window.resize(width, 2400);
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
    std::string trackID;
    QWidget window;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

// Puts `view` at the top of the window, laid out at its natural height, painted and flushed.
void place(QWidget& window, QWidget* view) {
    view->setParent(&window);
    view->setGeometry(0, 0, width, std::max(view->sizeHint().height(), 1));
    view->show();
    flush(window);
}

void drop(QWidget*& view) {
    delete view;
    view = nullptr;
}

void TrackInspectorRebuild(benchmark::State& state) {
    Bench& b = bench();
    b.session->selectTrack(b.trackID, false, false);
    auto* selection = new studio::SelectionInspector(*b.session);
    place(b.window, selection);
    studio::TrackInspector* shown = selection->trackInspector();
    if (shown == nullptr) fail(*b.session, "no track inspector");
    std::vector<QSize> sizes;
    for (studio::DeviceRowCard* row : shown->deviceRows()) sizes.push_back(row->size());
    if (sizes.size() != std::size_t(deviceCount)) fail(*b.session, "rows");
    std::vector<double> refreshes, cards, builds;
    int rebuiltParts = 0;
    int i = 0;
    for (auto _ : state) {
        // The commit itself is the engine's; what is timed is the inspector catching up.
        studio::TrackInspector::commitLevel(*b.session, b.trackID, studio::AutomationParameter::gain(),
                                            -1.0 - (i++ % 20) / 10.0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double t0 = nowMs();
        selection->rebuild();
        selection->resize(width, std::max(selection->sizeHint().height(), 1));
        flush(b.window);
        const double t1 = nowMs();
        rebuiltParts = std::max(rebuiltParts, selection->trackInspector()->partsRebuilt());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double t2 = nowMs();
        QWidget* column = new QWidget;
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        for (const QSize& size : sizes) {
            auto* card = new studio::InspectorCard(column);
            card->setFixedSize(size);
            stack->addWidget(card);
        }
        place(b.window, column);
        drop(column);
        const double t3 = nowMs();
        QWidget* whole = new studio::TrackInspector(*b.session, *b.session->state().track(b.trackID));
        place(b.window, whole);
        drop(whole);
        const double t4 = nowMs();
        refreshes.push_back(t1 - t0);
        cards.push_back(t3 - t2);
        builds.push_back(t4 - t3);
    }
    delete selection;
    const double refresh = bench::percentile(refreshes, 0.5), card = bench::percentile(cards, 0.5);
    state.counters["commit_refresh_ms"] = refresh;
    state.counters["bare_cards_ms"] = card;
    state.counters["ratio"] = card > 0 ? refresh / card : 0;
    state.counters["target_ratio"] = 3;
    state.counters["full_build_ms"] = bench::percentile(builds, 0.5);
    state.counters["parts_rebuilt"] = rebuiltParts;
}
BENCHMARK(TrackInspectorRebuild)->Unit(benchmark::kMicrosecond)->Iterations(60);

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    const QPointF scene = QPointF(target->mapTo(target->window(), QPoint(0, 0))) + at;
    QMouseEvent event(type, at, scene, target->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QCoreApplication::sendEvent(target, &event);
}

void SliderDragStep(benchmark::State& state) {
    Bench& b = bench();
    int previews = 0;
    studio::ParameterSlider::Settings settings;
    settings.title = "Gain";
    settings.range = {-24, 24};
    settings.format = [](double v) { return QString::number(v, 'f', 1); };
    settings.bipolar = true;
    settings.preview = [&previews](double) { ++previews; };
    settings.commit = [](double) {};
    auto* slider = new studio::ParameterSlider(std::move(settings), &b.window);
    slider->setGeometry(0, 0, 240, 34);
    auto* bare = new QWidget(&b.window);
    bare->setGeometry(0, 40, 240, 34);
    slider->show();
    bare->show();
    flush(b.window);
    QWidget* surface = slider->surface();
    const QPointF start(120, 7);
    sendMouse(surface, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseMove, start + QPointF(2, 0), Qt::LeftButton);
    flush(b.window);
    std::vector<double> steps, updates;
    int i = 0;
    for (auto _ : state) {
        const double t0 = nowMs();
        sendMouse(surface, QEvent::MouseMove, start + QPointF(2 + (i++ % 60), 0), Qt::LeftButton);
        flush(b.window);
        const double t1 = nowMs();
        bare->update();
        flush(b.window);
        const double t2 = nowMs();
        steps.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    sendMouse(surface, QEvent::MouseButtonRelease, start, Qt::NoButton);
    const double step = bench::percentile(steps, 0.5), update = bench::percentile(updates, 0.5);
    state.counters["step_ms"] = step;
    state.counters["bare_update_ms"] = update;
    state.counters["ratio"] = update > 0 ? step / update : 0;
    state.counters["target_ratio"] = 3;
    state.counters["previews"] = previews;
    delete slider;
    delete bare;
}
BENCHMARK(SliderDragStep)->Unit(benchmark::kMicrosecond)->Iterations(1000);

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
