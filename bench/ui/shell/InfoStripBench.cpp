// The info strip and the layout sweep's sheets, offscreen, each figure beside a baseline doing
// the plainest form of the same work in the same run, rounds interleaved, as a ratio:
// - `enter` of two entries and the `leave` of both on a shown strip view, beside setting the
//   same texts on a bare QLabel (target <= 3);
// - writing one contact sheet of nine shots, beside encoding the same sheet image to PNG
//   (target <= 1.5).
#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/ui/app/checks/LayoutSweep.h"
#include "studio/ui/controls/support/InfoStrip.h"

namespace {

using namespace quorl;
using Clock = std::chrono::steady_clock;

template <class Work> double timeUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void print(const char* what, const std::vector<double>& ours, const std::vector<double>& baseline, double target) {
    const double a = bench::percentile(ours, 0.5), b = bench::percentile(baseline, 0.5);
    std::printf("%-44s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.1f)\n", what, a, b, a / b, target);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    studio::FakeTimerService timers;
    studio::InfoStrip::setEnvironment({&timers, [] { return QPoint(10, 10); }, [] { return true; },
                                       [](QPoint) { return true; }, nullptr});
    studio::InfoStripView view;
    view.resize(900, 24);
    view.show();
    QLabel title, text;
    title.show();
    text.show();
    QCoreApplication::processEvents();

    const studio::InfoStrip::Entry decay{"Decay", "How long the tail rings after the sound stops"};
    const studio::InfoStrip::Entry mix{"Mix", "The share of the reverberated sound in the output"};
    std::vector<double> strip, label;
    for (int round = 0; round < 2000; ++round) {
        strip.push_back(timeUs([&] {
            studio::InfoStrip::enter(decay);
            studio::InfoStrip::enter(mix);
            studio::InfoStrip::leave(mix);
            studio::InfoStrip::leave(decay);
        }));
        // The pending hide runs out between rounds, as it would between two gestures.
        timers.advance(std::chrono::milliseconds(200));
        label.push_back(timeUs([&] {
            title.setText(decay.title);
            text.setText(decay.text);
            title.setText(mix.title);
            text.setText(mix.text);
            title.setText(decay.title);
            text.setText(decay.text);
            title.clear();
            text.clear();
        }));
    }
    print("info strip enter of two and leave", strip, label, 3);
    studio::InfoStrip::setEnvironment({});

    std::vector<studio::LayoutSweep::Shot> shots;
    for (const QSize& size : studio::LayoutSweep::sizes()) {
        QImage picture(size, QImage::Format_RGB32);
        // A window-like picture: bands and a gradient, so the PNG encoder has real work.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y / 12 % 2) * 120 + 40, (x + y) % 256));
        shots.push_back({size, picture});
    }
    QTemporaryDir folder;
    const QString file = folder.filePath("sheet.png");
    const QImage sheet = studio::LayoutSweep::sheet(shots, "reverb");
    std::vector<double> written, encoded;
    for (int round = 0; round < 8; ++round) {
        written.push_back(timeUs([&] {
            if (studio::LayoutSweep::writeSheet(shots, "reverb", file)) std::printf("sheet not written\n");
        }));
        encoded.push_back(timeUs([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "png").write(sheet);
        }));
    }
    print("contact sheet of nine shots written", written, encoded, 1.5);
    return 0;
}
