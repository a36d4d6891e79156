// The mixer panel and the device browser on a real session (null audio device), offscreen at
// scale 1. Targets, each a ratio beside a baseline measured in the same interleaved rounds:
// - building the whole mixer for 64 strips (62 tracks and 2 buses, 4 devices and 2 sends on
//   each track) and 16 macros, laid out and rendered into a QImage, at most 3 times 64 bare
//   QWidgets holding as many child labels as the mixer has widgets, rendered the same way;
// - one track's gain commit with its strip rebuilt and what changed repainted on screen, at most
//   0.1 of the full build;
// - one keystroke of the device browser's search over 2,000 plug-ins from 200 makers (the three
//   sections' entries filtered and sorted), at most 4 times a plain case-insensitive substring
//   scan of the same names.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/session/Session.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/text/NaturalOrder.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MixerPanel.h"

using namespace quorl;

namespace {

// Three benchmarks each time the real work and its baseline back to back within every round, then
// report the two medians, their ratio and the target as counters. The two mixer benchmarks share
// one large session, built on first use by `bench()` and released in `main` while the application
// still exists; the browser benchmark works on a plain list and never touches it. Panels are laid
// out and painted by sending Qt's events by hand, since no event loop runs between the timestamps.
// A target is only printed beside its ratio: missing it does not fail the run.
constexpr int trackCount = 62, busCount = 2, devicesPerTrack = 4, macroCount = 16;
// The width holds 64 strips at the pitch of 102 that `buildBare` also uses, plus 194 for the rest,
// 6722 in all. The 64 is written out here and in `buildBare`, so a change to the track or bus
// count must be carried to both.
const QSize panelSize(64 * 102 + 16 + 92 + 84 + 2, 420);

// The clock is monotonic and its origin arbitrary, so only differences between two readings mean
// anything.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Aborting keeps a partly built session from producing figures that look valid.
void fail(const char* what, const studio::Session& session) {
    std::fprintf(stderr, "%s: %s\n", what, session.notice() ? session.notice()->text.c_str() : "");
    std::abort();
}

void render(QWidget& widget, QImage& image) {
    widget.ensurePolished();
    // Pending layout requests are delivered to all widgets before the painter opens, so the
    // picture shows final geometry and the layout's cost falls inside the caller's timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&image);
    widget.render(&painter);
}

// Members are destroyed in reverse order, so the session goes before the services, preferences and
// folder declared above it. Keep `session` below everything it is handed.
struct Bench {
    Bench() {
        // The preferences live in a temporary folder, which keeps the run apart from the user's
        // own settings.
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::ThemeStore::shared().load(*preferences);
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        const auto eq = studio::PluginCatalog::engineHosted("stock:effect:eq");
        if (!eq) fail("no eq", *session);
        // Buses come first because each track's sends need their ids. Results of adding buses,
        // devices, sends and macros are not checked inside the batch; the counts after it catch a
        // shortfall.
        session->batch("Mixer", [&] {
            std::vector<std::string> buses;
            for (int i = 0; i < busCount; ++i)
                if (auto id = session->tracks().addTrack(studio::NewTrack::bus)) buses.push_back(*id);
            for (int i = 0; i < trackCount; ++i) {
                const auto id = session->tracks().addTrack(studio::NewTrack::audio);
                if (!id) fail("no track", *session);
                // Only audio tracks are remembered here, so `GainCommit` never picks a bus.
                tracks.push_back(*id);
                for (int d = 0; d < devicesPerTrack; ++d) session->devices().addPlugin(*eq, *id, false);
                for (const std::string& bus : buses) session->tracks().addSend(*id, bus, -6, false);
            }
            for (int i = 0; i < macroCount; ++i) session->addMacro(std::nullopt, {}, 0);
        });
        if (session->state().tracks.notes().size() != std::size_t(trackCount + busCount)) fail("tracks", *session);
        if (session->state().macros.notes().size() != std::size_t(macroCount)) fail("macros", *session);
        // The first track stands for the others: four devices and two sends are expected on it.
        if (session->slices().at(tracks.front()).devices.size() != std::size_t(devicesPerTrack) ||
            session->slices().at(tracks.front()).sends.size() != std::size_t(busCount))
            fail("devices or sends", *session);
    }

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    std::vector<std::string> tracks;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

// The mixer built, laid out and rendered; returns the widgets it made.
int buildMixer(Bench& b, QImage& image, std::unique_ptr<studio::MixerPanel>& out) {
    // Assigning over a live panel would destroy it inside the timed span, so callers pass an empty
    // pointer.
    out = std::make_unique<studio::MixerPanel>(*b.session);
    out->resize(panelSize);
    // With this attribute `show()` makes the widgets visible to layout and painting without
    // putting a window on screen.
    out->setAttribute(Qt::WA_DontShowOnScreen);
    out->show();
    render(*out, image);
    // The search is recursive and leaves out the panel itself.
    return int(out->findChildren<QWidget*>().size());
}

// 64 bare widgets with `labels` child labels among them, rendered the same way.
void buildBare(int labels, QImage& image) {
    QWidget host;
    host.resize(panelSize);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    for (int s = 0; s < 64; ++s) {
        auto* strip = new QWidget(&host);
        strip->setGeometry(8 + s * 102, 8, 96, panelSize.height() - 16);
        // The remainder goes to the first strips, so the total is exact: 1000 labels give 15 to
        // each strip and one more to the first 40, 640 + 360.
        const int mine = labels / 64 + (s < labels % 64 ? 1 : 0);
        for (int l = 0; l < mine; ++l) {
            auto* label = new QLabel(QStringLiteral("Label %1").arg(l), strip);
            // Tops advance by 6 and wrap at 390, so label 65 is back at 4. The lowest label ends
            // at 402, inside the strip's height of 404, and none is clipped away however many
            // there are.
            label->setGeometry(4, 4 + (l * 6) % (panelSize.height() - 30), 88, 14);
        }
    }
    host.show();
    render(host, image);
}

void MixerBuild(benchmark::State& state) {
    Bench& b = bench();
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<studio::MixerPanel> panel;
    // This untimed build also fixes how many labels the baseline gets in every round.
    const int widgets = buildMixer(b, image, panel); // warm caches and fonts
    panel.reset();
    std::vector<double> mixer, bare;
    for (auto _ : state) {
        const double t0 = nowMs();
        buildMixer(b, image, panel);
        const double t1 = nowMs();
        buildBare(widgets, image);
        const double t2 = nowMs();
        // Teardown waits until after the last timestamp. Deferred deletions are then forced
        // through, because without an event loop they would pile up and burden later rounds.
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mixer.push_back(t1 - t0);
        bare.push_back(t2 - t1);
    }
    const double m = bench::percentile(mixer, 0.5), w = bench::percentile(bare, 0.5);
    state.counters["mixer_ms"] = m;
    state.counters["bare_ms"] = w;
    state.counters["widgets"] = widgets;
    state.counters["ratio"] = w > 0 ? m / w : 0;
    state.counters["target_ratio"] = 3;
}
BENCHMARK(MixerBuild)->Unit(benchmark::kMillisecond)->Iterations(8);

// Posted events go first so that layouts and updates they cause are already pending; the update
// request, sent directly, then makes the window repaint before this returns.
void flush(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

void GainCommit(benchmark::State& state) {
    Bench& b = bench();
    QImage image(panelSize, QImage::Format_ARGB32_Premultiplied);
    // The mixer on screen: a commit repaints what it changed, as in the studio window.
    studio::MixerPanel panel(*b.session);
    panel.resize(panelSize);
    panel.show();
    // The first full paint is finished here, so it is not charged to the first commit.
    QCoreApplication::processEvents();
    flush(panel);
    std::vector<double> commits, builds;
    long long rebuilt = 0;
    int i = 0;
    for (auto _ : state) {
        // The rebuild counter is cumulative, so each round takes a difference, and the largest one
        // is reported.
        const long long before = studio::StripContents::rebuilds();
        const double t0 = nowMs();
        // Each round moves to the next track and the gain cycles from -12 to -6: round 6 sets -6,
        // round 7 sets the eighth track to -12.
        b.session->tracks().setGain(b.tracks[std::size_t(i % trackCount)], -12.0 + (i % 7));
        flush(panel);
        const double t1 = nowMs();
        rebuilt = std::max(rebuilt, studio::StripContents::rebuilds() - before);
        ++i;
        std::unique_ptr<studio::MixerPanel> fresh;
        const double t2 = nowMs();
        buildMixer(b, image, fresh);
        const double t3 = nowMs();
        // The second panel shares the session, so it must be gone before the next commit, which is
        // meant to update only the panel on screen.
        fresh.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        commits.push_back(t1 - t0);
        builds.push_back(t3 - t2);
    }
    const double c = bench::percentile(commits, 0.5), f = bench::percentile(builds, 0.5);
    state.counters["commit_ms"] = c;
    state.counters["build_ms"] = f;
    state.counters["strips_rebuilt"] = double(rebuilt);
    state.counters["ratio"] = f > 0 ? c / f : 0;
    state.counters["target_ratio"] = 0.1;
}
BENCHMARK(GainCommit)->Unit(benchmark::kMillisecond)->Iterations(8);

void BrowserKeystroke(benchmark::State& state) {
    std::vector<studio::PluginComponent> offered = studio::PluginCatalog::stock();
    const char* kinds[] = {"Compressor", "Reverb", "Delay", "Synth", "Chorus", "EQ", "Drum Machine", "Saturator"};
    for (int i = 0; i < 2000; ++i) {
        studio::PluginComponent c;
        // Names are unique: 0 gives "Compressor 1", 8 gives "Compressor 2" and 1999 gives
        // "Saturator 250". Each maker has ten plug-ins.
        c.name = std::string(kinds[i % 8]) + " " + std::to_string(i / 8 + 1);
        c.manufacturer = "Maker " + std::to_string(i % 200);
        c.identifier = "vst3:" + std::to_string(i);
        c.format = studio::PluginFormat::vst3;
        // Synths and drum machines become instruments (500), every second reverb a note effect
        // (125), and the remaining 1375 effects.
        c.role = i % 8 == 3 || i % 8 == 6 ? studio::PluginRole::instrument
                 : i % 16 == 1           ? studio::PluginRole::noteEffect
                                         : studio::PluginRole::effect;
        c.categories = "Fx";
        offered.push_back(c);
    }
    std::vector<std::string> keystrokes{"c", "co", "com", "comp", "compr", "m", "ma", "mak", "maker 1", "x"};
    // Setting this variable replaces the whole list with one search text, to measure it alone.
    if (const char* only = std::getenv("QUORL_BENCH_SEARCH")) keystrokes = {only};
    std::vector<double> browser, scan;
    std::size_t kept = 0, found = 0;
    int i = 0;
    for (auto _ : state) {
        const std::string& search = keystrokes[std::size_t(i++) % keystrokes.size()];
        const double t0 = nowMs();
        std::size_t shown = 0;
        // One keystroke refreshes all three sections, so their times are measured together.
        for (studio::PluginRole role :
             {studio::PluginRole::instrument, studio::PluginRole::effect, studio::PluginRole::noteEffect})
            shown += studio::DeviceBrowser::items(role, search, offered).size();
        const double t1 = nowMs();
        // The baseline: every name lower-cased and searched once.
        std::size_t hits = 0;
        const std::string needle = studio::foldedCase(search);
        for (const studio::PluginComponent& c : offered) {
            // The name is copied because it is lower-cased in place; the cast matters since
            // `tolower` is undefined for negative values.
            std::string name = c.name;
            for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            hits += name.find(needle) != std::string::npos;
        }
        const double t2 = nowMs();
        benchmark::DoNotOptimize(hits);
        kept = std::max(kept, shown);
        found = std::max(found, hits);
        browser.push_back(t1 - t0);
        scan.push_back(t2 - t1);
    }
    const double b = bench::percentile(browser, 0.5), s = bench::percentile(scan, 0.5);
    state.counters["browser_ms"] = b;
    state.counters["scan_ms"] = s;
    state.counters["most_shown"] = double(kept);
    state.counters["ratio"] = s > 0 ? b / s : 0;
    state.counters["target_ratio"] = 4;
}
// The ten default searches are typed 40 times each.
BENCHMARK(BrowserKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace

// The platform is set before the application is constructed, which is when Qt reads it, and
// overrides any value already in the environment.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The session must go while `application` is alive; left to static destruction, it would
    // outlive it.
    shared.reset();
    return 0;
}
