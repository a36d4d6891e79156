// The studio window painted whole (arrangement, headers, title, status bar) on a song whose
// one track is named with 16 MiB of text, beside the same window on the same song with a short
// name, in interleaved rounds, offscreen. Target: ratio at most 1.2 (a name is drawn from a
// bounded start, so its length costs nothing per paint).

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorl;

namespace {

// A session of one audio track with `name`, and the studio window on it.
struct Studio : bench::StudioWindowRun {
    explicit Studio(const std::string& name) {
        session->tracks().addTrack(studio::NewTrack::audio);
        session->tracks().renameTrack(session->state().tracks.notes().front().id, name);
        open();
        picture = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One whole paint of the window, in milliseconds.
    double paint() {
        const double start = bench::wallMs();
        window->render(&picture);
        return bench::wallMs() - start;
    }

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
