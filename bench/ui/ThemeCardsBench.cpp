// The Appearance page's four theme cards, offscreen at scale 1: a theme switch (the store's
// switch and the four cards repainted with their outlines moved), beside painting four plain
// antialiased rounded rectangles of the same size, rounds interleaved, as a ratio (target <= 3
// with the pictures kept per theme). The first round draws each theme's picture once.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/settings/pages/AppearanceSettings.h"
#include "studio/ui/settings/pages/ThemeMiniature.h"

namespace {

using namespace quorl;
using Clock = std::chrono::steady_clock;

template <class Work> double timeUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    studio::AppearanceSettings page(preferences);
    page.resize(640, 900);
    page.show();
    QCoreApplication::processEvents();
    const QSize card = page.cards().front()->miniature()->size();
    QImage image(card, QImage::Format_ARGB32_Premultiplied);

    std::vector<double> ours, baseline;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        const studio::ThemeID next = studio::allThemes[std::size_t(round) % studio::allThemes.size()];
        ours.push_back(timeUs([&] {
            studio::ThemeStore::shared().select(next);
            for (studio::ThemeCard* each : page.cards()) {
                image.fill(Qt::transparent);
                QPainter painter(&image);
                each->miniature()->render(&painter);
            }
        }));
        baseline.push_back(timeUs([&] {
            for (int i = 0; i < 4; ++i) {
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(card)), 5, 5);
                painter.fillPath(path, QColor(40 * i, 90, 160));
            }
        }));
    }
    const double a = bench::percentile(ours, 0.5), b = bench::percentile(baseline, 0.5);
    std::printf("%-40s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= 3)\n", "theme switch, four cards", a, b, a / b);
    std::printf("%-40s %10d\n", "miniature pictures drawn", studio::ThemeMiniature::renders());
    return 0;
}
