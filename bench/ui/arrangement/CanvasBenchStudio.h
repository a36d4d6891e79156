#pragma once

// The arrangement canvas on the shared fixture (64 tracks × 200 clips) in a window of its own,
// 1600 × 1000 points, on a session of its own with virtual timers; tiles settled. The canvas
// benchmarks measure on it, each beside the idle tiled frame of the same run, and share its
// clock, its figures and their main.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"

namespace quorl::bench {

inline double milliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The median and the 95th percentile of a run's samples (0 for none).
struct Figures {
    double median = 0.0;
    double p95 = 0.0;
};

inline Figures figures(std::vector<double> times) {
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

// The main of a canvas bench: the widgets main at a device-pixel ratio of 2 (unless
// QT_SCALE_FACTOR is set), with tiles on whatever the calling environment holds.
inline int canvasMain(int argc, char** argv) {
    ::unsetenv("QUORL_NO_TILES");
    return widgetsMain(argc, argv, "2");
}

// The floor under every canvas figure: a bare widget of the same size that only fills itself,
// painted `frames` times the way the case paints the canvas, either through the window's paint
// (an update and the UpdateRequest that delivers it) or into a picture at scale 2.
class BareWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override { QPainter(this).fillRect(event->rect(), QColor(24, 26, 34)); }
};

inline Figures bareWidgetPaint(QSize size, bool intoPicture, int frames = 60) {
    BareWidget bare;
    bare.setAttribute(Qt::WA_OpaquePaintEvent);
    bare.resize(size);
    bare.show();
    QCoreApplication::processEvents();
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const double start = milliseconds();
        if (intoPicture) {
            bare.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        } else {
            bare.update();
            QCoreApplication::sendPostedEvents();
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(&bare, &request);
        }
        times.push_back(milliseconds() - start);
    }
    return figures(std::move(times));
}

struct CanvasStudio : StudioSession {
    explicit CanvasStudio(studio::ProjectState state = arrangementFixture()) {
        window = std::make_unique<QWidget>();
        window->resize(int(fixtureWidth), int(fixtureHeight));
        canvas = new studio::ArrangementCanvas(*session, window.get());
        addFixtureNotes(state);
        canvas->laneState = state;
        canvas->pyramidFor = [pyramid = fixturePyramid()](const std::string&) { return pyramid; };
        canvas->resize(window->size());
        window->show();
        QCoreApplication::processEvents();
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
        canvas->setNeedsDisplay();
        settleTiles();
    }
    ~CanvasStudio() override { window.reset(); }
    void settleTiles() {
        canvas->tileHost->clock = [] { return 0.0; };
        canvas->tileHost->updateTiles();
        canvas->tileHost->clock = {};
        QCoreApplication::processEvents();
    }
    // The window's pending paint, delivered now.
    void repaint() {
        QCoreApplication::sendPostedEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window.get(), &request);
    }
    void move(QPointF to) {
        QMouseEvent event(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    }
    // One tiled frame of the idle canvas, 60 times: the display tick and the paint it asks for.
    std::vector<double> idleTiledFrames() {
        std::vector<double> times;
        for (int frame = 0; frame < 60; ++frame) {
            const double start = milliseconds();
            canvas->frameTick();
            repaint();
            times.push_back(milliseconds() - start);
        }
        return times;
    }

    std::unique_ptr<QWidget> window;
    studio::ArrangementCanvas* canvas = nullptr;
};

} // namespace quorl::bench
