// The menu bar's refresh after a commit on the 64-track reference project, beside a refresh
// in which nothing changed; and making a problem report with five 100 KB crash reports and 200
// plug-ins. Targets: one refresh of the whole bar (about 90 actions) under 0.5 ms; the report
// under 150 ms.

// The engine's internals before Qt, whose `emit` keyword would rename their members.
#include "bench/ReferenceProject.h"
#include "bench/StudioBenchFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include "studio/ui/app/TesterSupport.h"
#include "studio/ui/commands/MenuBinder.h"
#include "studio/ui/commands/StudioMenus.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

// The studio's menu bar on a bench session, in a plain main window. The window is a member here
// and the session belongs to the base, so the window is destroyed first, while the session and
// preferences its menus were given still exist.
struct Studio : bench::StudioSession {
    std::unique_ptr<QMainWindow> window;
    MenuBinder* binder = nullptr;

    Studio() : StudioSession(bench::referenceProject()) {
        window = std::make_unique<QMainWindow>();
        window->setObjectName("studio");
        window->resize(1440, 900);
        binder = &StudioMenus::install(*window, *session, *preferences, StudioMenus::defaultHooks(*session));
        window->show();
    }
    // Counts by walking submenus depth first, leaving out separators and the bar's own titles. An
    // entry that opens a submenu counts as well as its contents: one with three plain entries adds
    // 4.
    int actions() const {
        int count = 0;
        std::function<void(QMenu&)> walk = [&](QMenu& menu) {
            for (QAction* a : menu.actions()) {
                if (a->isSeparator()) continue;
                ++count;
                if (a->menu() != nullptr) walk(*a->menu());
            }
        };
        // Every action on the bar must carry a menu, since its pointer is followed without a
        // check.
        for (QAction* a : window->menuBar()->actions()) walk(*a->menu());
        return count;
    }
};

// Shared by both refresh benchmarks and released by the callback in main, because static
// destruction would come only after main returns, and widgets must not outlive the application
// object.
std::unique_ptr<Studio> current;

// Builds on the first call, so widgets are not made during static initialisation, before the
// application exists.
Studio& studio() {
    if (!current) current = std::make_unique<Studio>();
    return *current;
}

// Only the refresh is timed by hand; the rename that gives it work stays outside the figure.
void BM_RefreshAfterCommit(benchmark::State& state) {
    Studio& s = studio();
    // A copy, so the id stays valid while each commit changes the state.
    const std::string trackID = s.session->state().tracks.notes().front().id;
    int n = 0;
    for (auto _ : state) {
        const std::string name = "Renamed " + std::to_string(++n);
        s.session->commit("Rename Track", "ui", [&](std::uint64_t revision) {
            return s.session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_rename_track(s.session->engine().handle(), revision, trackID.c_str(),
                                                  name.c_str(), key, result);
            });
        });
        // The undo title names the step now: this refresh has something to set.
        const auto start = std::chrono::steady_clock::now();
        s.binder->refresh();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Manual time is in seconds and has to be set in every iteration: a refresh of 250 µs is
        // passed as 0.00025.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["actions"] = s.actions();
}

void BM_RefreshNothingChanged(benchmark::State& state) {
    Studio& s = studio();
    // Takes up what an earlier commit left to set, so the timed refreshes find nothing new.
    s.binder->refresh();
    for (auto _ : state) s.binder->refresh();
    state.counters["actions"] = s.actions();
}

void BM_MakeReport(benchmark::State& state) {
    QTemporaryDir folder;
    namespace fs = std::filesystem;
    auto& support = TesterSupport::services();
    support.crashFolder = folder.filePath("Crashes").toStdString();
    fs::create_directories(support.crashFolder);
    const std::string body(100 * 1024, 'x');
    // Each temporary stream closes at the end of its statement, so all 102,400 bytes are in the
    // file before a report is made.
    for (int i = 0; i < 5; ++i) std::ofstream(support.crashFolder + "/QuorlMac-" + std::to_string(i) + ".crash") << body;
    support.plugins = [] {
        std::vector<TesterSupport::PluginLine> lines;
        // Odd numbers are VST3 and even ones CLAP, 100 of each.
        for (int i = 0; i < 200; ++i)
            lines.push_back({i % 2 ? "VST3" : "CLAP", "effect", "Maker " + std::to_string(i), "Plug-in " + std::to_string(i)});
        return lines;
    };
    support.facts = [] {
        TesterSupport::SystemFacts facts = TesterSupport::systemFacts();
        return facts;
    };
    const std::string runtime = folder.filePath("run").toStdString();
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (auto _ : state) {
        const auto zip = TesterSupport::makeReport("It stopped while I was recording.");
        if (!zip) state.SkipWithError("no report was made");
        state.PauseTiming();
        std::error_code ec;
        // Removes the folder around the zip too, untimed, so reports don't pile up between
        // iterations; the error code keeps a failed removal from throwing.
        if (zip) fs::remove_all(fs::path(*zip).parent_path(), ec);
        state.ResumeTiming();
    }
}

} // namespace

// Manual time is what makes the benchmark use the figures set in the loop instead of timing the
// commits too.
BENCHMARK(BM_RefreshAfterCommit)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshNothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeReport)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { current.reset(); }); }
