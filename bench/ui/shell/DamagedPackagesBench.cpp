// Opening each package of the damaged set through the session with the studio window shown on
// it (offscreen), as the studio opens a project the user picks, until every view has followed
// and the window has painted once; beside the same for the healthy package it was made from,
// in interleaved rounds.
// Target: no package takes more than 1 s to open or to be refused; on the reference machine
// the healthy package opens in about kHealthyReferenceMs, so the bound is a ratio of
// kTargetRatio to the healthy open of the same run.

#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/studio/model/session/documents/DamagedPackages.h"

using namespace quorl;

namespace {

constexpr double kBoundMs = 1000.0;
constexpr double kHealthyReferenceMs = 40.0;
constexpr double kTargetRatio = kBoundMs / kHealthyReferenceMs;

// The studio window shown over a new session, with the image its paints go into.
struct Studio : bench::StudioWindowRun {
    Studio() {
        open();
        picture = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One open as the studio's immediate open does it, the views' updates and one paint, in
    // milliseconds.
    double openPackage(const std::filesystem::path& package) {
        const double start = bench::wallMs();
        session->openNow(package.string());
        QCoreApplication::sendPostedEvents();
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
    QTemporaryDir place;
    const std::filesystem::path root = place.path().toStdString();
    const auto healthy = testing::damaged::writeHealthy(root);
    const auto set = testing::damaged::writeDamaged(root);
    if (healthy.empty() || set.empty()) {
        std::fprintf(stderr, "the damaged set could not be written\n");
        return 1;
    }

    Studio studio;
    for (int i = 0; i < 3; ++i) studio.openPackage(healthy); // warm the engine and the file cache
    constexpr int kRounds = 5;
    std::vector<double> healthyTimes;
    std::vector<std::vector<double>> times(set.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t k = 0; k < set.size(); ++k) {
            healthyTimes.push_back(studio.openPackage(healthy));
            times[k].push_back(studio.openPackage(set[k].path));
        }
    const double baseline = bench::percentile(healthyTimes, 0.5);
    std::printf("open of the healthy package (baseline): median %.3f ms\n", baseline);
    double worst = 0.0;
    std::string worstName;
    for (std::size_t k = 0; k < set.size(); ++k) {
        const double slowest = *std::max_element(times[k].begin(), times[k].end());
        std::printf("  %-32s median %9.3f ms, slowest %9.3f ms, ratio %7.2f\n", set[k].name.c_str(),
                    bench::percentile(times[k], 0.5), slowest, baseline > 0 ? slowest / baseline : 0.0);
        if (slowest > worst) {
            worst = slowest;
            worstName = set[k].name;
        }
    }
    std::printf("slowest damaged open: %s, %.3f ms; ratio %.2f (target <= %.0f, that is %.0f ms on the reference "
                "machine)\n",
                worstName.c_str(), worst, baseline > 0 ? worst / baseline : 0.0, kTargetRatio, kBoundMs);
    return 0;
}
