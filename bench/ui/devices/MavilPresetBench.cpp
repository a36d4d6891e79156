// The synthesiser's preset browser on a real session (null audio device) with one synthesiser
// track and 500 user sounds in a temporary Music folder, offscreen. Target: one keystroke in the
// search field (the tags request, the preset list, the folder listing, filtering and placing the
// kept rows) within 8 ms, printed as a ratio beside a plain `std::vector` loop filtering the same
// 594 names and tags in lower case in the same rounds (the bound divided by that loop's time on
// the reference machine).

#include "bench/ui/devices/StockDeviceFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilPresetBrowser.h"

using namespace quorl;

namespace {

// The plain loop over 594 items on the reference machine, in ms.
constexpr double referenceLoopMs = 0.065;
// 8 / 0.065 is a target of about 123 plain loops per keystroke. Changing what the loop in
// Keystroke does shifts this baseline, so the reference time must then be measured again.
constexpr double keystrokeTargetRatio = 8.0 / referenceLoopMs;

// The steady clock never jumps back, so a difference of two readings is never negative. Its epoch
// is arbitrary, so a single reading means nothing.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Member order carries the lifetimes here, since members are destroyed in reverse: the window
// takes its child editor down first, then the session goes, then the services it was given, and
// the temporary folder last.
struct Bench {
    Bench() {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8().constData(), 1);
        preferences = std::make_unique<studio::Preferences>(home.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil");
        const auto folder = studio::mavil::userPresetFolder();
        std::filesystem::create_directories(folder);
        // Each stream is a temporary that closes at the end of its statement, so all the files,
        // "Sound 0.mavil" to "Sound 499.mavil", are complete on disk before the browser is built
        // below.
        for (int i = 0; i < 500; ++i)
            std::ofstream(folder / ("Sound " + std::to_string(i) + ".mavil")) << "c3RvY2sgMQ==";
        editor = new studio::Mavil2Editor(*session, synthesiser, &window);
        window.resize(1100, 760);
        editor->resize(1100, 760);
        window.show();
        // The browser gets no parent, so no widget deletes it, and its message callback reaches
        // the editor through this.
        browser = new studio::MavilPresetBrowser(
            editor->context(), *session, synthesiser, [this](const std::string& text) { return editor->message(text); },
            [] {}, nullptr);
        browser->show();
        QCoreApplication::processEvents();
        // Copied before any search is set, so the plain loop filters the browser's initial items.
        for (const auto& item : browser->items()) plain.push_back({item.name, item.tags, item.category});
    }
    // Runs before any member is destroyed, so the browser goes while the editor and session it was
    // built with still exist.
    ~Bench() { delete browser; }

    QTemporaryDir home;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    std::string synthesiser;
    QWidget window;
    studio::Mavil2Editor* editor = nullptr;
    studio::MavilPresetBrowser* browser = nullptr;
    struct Plain {
        std::string name, tags, category;
    };
    std::vector<Plain> plain;
};

void Keystroke(benchmark::State& state) {
    // Local, so its widgets are gone before main's QApplication is. The setup stays outside the
    // timed rounds.
    Bench b;
    const char* queries[] = {"s", "so", "sou", "soun", "sound 1", "sound", "b", "be", "bel", "bell", ""};
    std::vector<double> strokes, loops;
    std::size_t i = 0, passing = 0;
    for (auto _ : state) {
        const char* query = queries[i++ % std::size(queries)];
        const double t0 = nowMs();
        // No events are processed before the next clock reading, so a stroke counts only what
        // setSearch does before it returns.
        b.browser->setSearch(QString::fromLatin1(query));
        const double t1 = nowMs();
        const std::string needle = lower(query);
        // Points into b.plain, which stays unchanged after construction.
        std::vector<const Bench::Plain*> kept;
        for (const auto& item : b.plain)
            if (lower(item.name).find(needle) != std::string::npos || lower(item.tags).find(needle) != std::string::npos ||
                lower(item.category).find(needle) != std::string::npos)
                kept.push_back(&item);
        // Keeps the compiler from discarding the filtering as unused work.
        benchmark::DoNotOptimize(kept.data());
        passing += kept.size();
        const double t2 = nowMs();
        strokes.push_back(t1 - t0);
        loops.push_back(t2 - t1);
    }
    bench::countRatio(state, "keystroke_ms", strokes, "plain_loop_ms", loops, keystrokeTargetRatio);
    state.counters["items"] = double(b.plain.size());
    state.counters["rows_made"] = double(b.browser->rowsMade());
    benchmark::DoNotOptimize(passing);
}
// 220 rounds over 11 queries run each query 20 times.
BENCHMARK(Keystroke)->Unit(benchmark::kMillisecond)->Iterations(220);

} // namespace

// The platform variable must be set before QApplication is constructed, because that is when Qt
// picks its platform plugin.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
