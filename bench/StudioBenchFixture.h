#pragma once

// The studio set-ups the benches share:
// - a document controller on virtual time, over preferences in its own temporary folder, on a
//   new empty project or adopting a prepared project as if it had been opened (no audio starts);
// - the named samples a run collects, wall and processor time, and their table;
// - running the registered cases;
// and, in programs that link the widgets, a paint flush, a count of the layout requests and
// paints of every widget of a window, the studio window over the session and a widgets main.
// Include it before any Qt header: the engine's headers use names that Qt defines as macros.

#include "core/interface/ProjectHandle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include "bench/BenchFigures.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"

namespace quorl::bench {

struct StudioSession {
    // Whether the preferences start from the studio's registered defaults, or bare, as a
    // program that never registers them reads them.
    enum class Defaults { registered, bare };

    // A new empty project.
    StudioSession(Defaults defaults = Defaults::registered) { start({}, defaults); }
    // `project` adopted by the engine bridge as an opened document would be.
    explicit StudioSession(domain::ProjectState project) {
        auto handle = std::make_shared<std::unique_ptr<quorl_project>>(
            std::make_unique<quorl_project>(application::ProjectSnapshot{0, std::move(project)}));
        (*handle)->ledger.emplace((*handle)->currentBody(), "Loaded", "system", 0);
        (*handle)->recordHeadBody(); // as an open does
        start([handle](studio::MainThreadScheduler& scheduler) -> studio::EngineResult<studio::Engine> {
            studio::Engine::Loaded loaded;
            loaded.handle.reset(handle->release());
            auto opened = studio::Engine::adopt(std::move(loaded), scheduler);
            if (!opened) return opened.error();
            return std::move(opened.value().engine);
        });
    }
    StudioSession(const StudioSession&) = delete;
    StudioSession& operator=(const StudioSession&) = delete;
    virtual ~StudioSession() = default;

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Preferences> preferences;
    std::unique_ptr<studio::Session> session;

private:
    void start(std::function<studio::EngineResult<studio::Engine>(studio::MainThreadScheduler&)> makeEngine,
               Defaults defaults = Defaults::registered) {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        if (defaults == Defaults::registered) preferences->registerDefaults();
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime,
                                           std::move(makeEngine)});
    }
};

// The samples of one run by name, in milliseconds or microseconds of wall time, with this
// thread's processor time beside them as "<name> (cpu)" where asked.
class Samples {
public:
    enum class Unit { milliseconds, microseconds };
    explicit Samples(Unit unit = Unit::milliseconds, bool withProcessorTime = false)
        : unit_(unit), withProcessorTime_(withProcessorTime) {}

    template <class Work> void timed(const std::string& name, Work&& work) {
        // Reading this thread's processor time costs microseconds on some machines: it is read
        // only when asked for, and outside the wall-clock reading, so it never adds to it.
        const double cpu = withProcessorTime_ ? cpuMs() : 0.0;
        const auto wall = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - wall;
        const double perSecond = unit_ == Unit::milliseconds ? 1e3 : 1e6;
        if (withProcessorTime_) values_[name + " (cpu)"].push_back((cpuMs() - cpu) * perSecond / 1e3);
        values_[name].push_back(spent.count() * perSecond);
    }

    // The sample of `name` below which `fraction` of them lie (0 for none).
    double percentile(const std::string& name, double fraction) const {
        const auto found = values_.find(name);
        return found == values_.end() ? 0.0 : bench::percentile(found->second, fraction);
    }

    // One line a name: p50, p90 and p99 in columns `width` wide with `digits` decimals.
    void print(int nameWidth, int width, int digits) const {
        for (const auto& [name, values] : values_)
            std::printf("%-*s p50 %*.*f  p90 %*.*f  p99 %*.*f\n", nameWidth, name.c_str(), width, digits,
                        bench::percentile(values, 0.5), width, digits, bench::percentile(values, 0.9), width, digits,
                        bench::percentile(values, 0.99));
    }

private:
    Unit unit_;
    bool withProcessorTime_;
    std::map<std::string, std::vector<double>> values_;
};

// Runs the registered cases; false when the command line holds an argument they do not take.
inline bool runCases(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace quorl::bench

#if __has_include(<QWidget>)
#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/shell/StudioWindow.h"

namespace quorl::bench {

// Sends the posted events, then paints what the window has pending, as the next frame would.
inline void flushPaints(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

// Counts the layout requests of every widget of a window and the paints of each, with the area
// each widget painted. Widgets made after `watch` are not seen.
class WindowEvents final : public QObject {
public:
    int layoutRequests = 0, paints = 0;
    std::map<const QObject*, int> paintsOf;
    std::map<const QObject*, QRegion> paintedOf;

    void watch(QWidget& window) {
        window.installEventFilter(this);
        for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(this);
    }
    int paintsOfAny(const std::vector<const QObject*>& widgets) const {
        int count = 0;
        for (const QObject* widget : widgets)
            if (const auto found = paintsOf.find(widget); found != paintsOf.end()) count += found->second;
        return count;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++layoutRequests;
        if (event->type() == QEvent::Paint) {
            ++paints;
            ++paintsOf[watched];
            paintedOf[watched] += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// The studio window over the session, 1440 × 900 points; `open` shows it and paints its first
// frame. The window goes before the session.
struct StudioWindowRun : StudioSession {
    using StudioSession::StudioSession;
    ~StudioWindowRun() override { window.reset(); }

    // `beforeShow` runs on the made window before it is shown.
    void open(const std::function<void(studio::StudioWindow&)>& beforeShow = {}) {
        window = std::make_unique<studio::StudioWindow>(*session);
        window->resize(1440, 900);
        if (beforeShow) beforeShow(*window);
        window->show();
        QCoreApplication::processEvents();
        flushPaints(*window);
    }

    std::unique_ptr<studio::StudioWindow> window;
};

// The studio window over `session` under its theme wrapper, 1440 × 900 points, shown with its
// first frame painted. It must go before the session.
inline std::unique_ptr<studio::Themed> showThemedStudioWindow(studio::Session& session) {
    studio::Session* s = &session;
    auto window = std::make_unique<studio::Themed>([s]() -> QWidget* { return new studio::StudioWindow(*s); });
    window->resize(1440, 900);
    window->show();
    QCoreApplication::processEvents();
    flushPaints(*window);
    return window;
}

// A new session of 64 tracks (audio and instrument by turns) with the studio window over it
// under its theme wrapper, shown as showThemedStudioWindow shows it.
struct ThemedStudio : StudioSession {
    ThemedStudio() {
        session->batch("Tracks", [this] {
            for (int i = 0; i < 64; ++i)
                session->tracks().addTrack(i % 2 == 0 ? studio::NewTrack::audio : studio::NewTrack::instrument);
        });
        window = showThemedStudioWindow(*session);
    }
    studio::StudioWindow& studioWindow() const { return *static_cast<studio::StudioWindow*>(window->content()); }

    // Goes before the session it shows.
    std::unique_ptr<studio::Themed> window;
};

// The main of a widgets bench: offscreen (at `scale` unless QT_SCALE_FACTOR is set, when
// given), the studio's test mode, one application for every case; `prepare` runs once the
// application is made, `after` once the cases have run, while it lives.
inline int widgetsMain(int argc, char** argv, const char* scale = nullptr, const std::function<void()>& prepare = {},
                       const std::function<void()>& after = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (scale != nullptr) ::setenv("QT_SCALE_FACTOR", scale, 0);
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    if (prepare) prepare();
    if (!runCases(argc, argv)) return 1;
    if (after) after();
    return 0;
}

} // namespace quorl::bench
#endif
