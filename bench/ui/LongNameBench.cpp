// The studio window painted whole (arrangement, headers, title, status bar) on a song whose
// one track is named with 16 MiB of text, beside the same window on the same song with a short
// name, in interleaved rounds, offscreen. Target: ratio at most 1.2 (a name is drawn from a
// bounded start, so its length costs nothing per paint).

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/session/Session.h"
#include "studio/model/session/seams/BackgroundExecutor.h"
#include "studio/model/session/seams/FakeTimerService.h"
#include "studio/model/session/seams/Preferences.h"
#include "studio/model/session/seams/Prompter.h"
#include "studio/ui/window/StudioWindow.h"

using namespace quorl;

namespace {

double milliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A session of one audio track with `name`, and the studio window on it.
struct Studio {
    explicit Studio(const std::string& name) {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        session = std::make_unique<studio::Session>(
            false, studio::SessionServices{timers, timers, background, prompter, *preferences, runtime});
        session->addTrack(studio::NewTrack::audio);
        session->renameTrack(session->state().tracks.notes().front().id, name);
        window = std::make_unique<studio::StudioWindow>(*session);
        window->resize(1440, 900);
        window->show();
        QCoreApplication::processEvents();
        picture = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~Studio() {
        window.reset();
        session.reset();
    }
    // One whole paint of the window, in milliseconds.
    double paint() {
        const double start = milliseconds();
        window->render(&picture);
        return milliseconds() - start;
    }

    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    studio::EngineRuntime runtime;
    std::unique_ptr<studio::Session> session;
    std::unique_ptr<studio::StudioWindow> window;
    QImage picture;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QApplication application(argc, argv);

    std::string huge;
    huge.reserve(std::size_t{16} << 20);
    while (huge.size() < (std::size_t{16} << 20)) huge += "Stem \u00E9t\u00E9 ";
    Studio shortName("Stem");
    Studio longName(huge);
    if (longName.session->state().tracks.notes().front().name.size() < (std::size_t{15} << 20)) {
        std::fprintf(stderr, "the long name did not reach the song\n");
        return 1;
    }

    // Warm both (fonts, glyph caches, tiles), then interleave.
    for (int i = 0; i < 3; ++i) {
        shortName.paint();
        longName.paint();
    }
    constexpr int kRounds = 40;
    std::vector<double> shortTimes, longTimes;
    for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0) {
            shortTimes.push_back(shortName.paint());
            longTimes.push_back(longName.paint());
        } else {
            longTimes.push_back(longName.paint());
            shortTimes.push_back(shortName.paint());
        }
    }
    const double shortMedian = bench::percentile(shortTimes, 0.5);
    const double longMedian = bench::percentile(longTimes, 0.5);
    std::printf("whole-window paint, short track name (baseline): median %.3f ms, p95 %.3f ms\n", shortMedian,
                bench::percentile(shortTimes, 0.95));
    std::printf("whole-window paint, 16 MiB track name:            median %.3f ms, p95 %.3f ms\n", longMedian,
                bench::percentile(longTimes, 0.95));
    std::printf("ratio %.3f (target <= 1.2)\n", shortMedian > 0 ? longMedian / shortMedian : 0.0);
    return 0;
}
