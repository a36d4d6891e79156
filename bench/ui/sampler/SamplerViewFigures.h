#pragma once

// The figures of the sampler view benches: a view painted into an image as the backing store
// would take it, beside a bare widget of the same size that only fills its rectangle; each the
// median of this thread's processor time over a number of steps, printed as a ratio to its
// baseline beside the target ratio.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchFigures.h"

namespace quorl::bench {

// What any view pays for a frame: a fill of its rectangle.
class BareFillWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 30, 34));
    }
};

// The median processor milliseconds of `iterations` runs of `step`.
inline double medianCpuMs(int iterations, const std::function<void()>& step) {
    std::vector<double> times;
    times.reserve(iterations);
    for (int i = 0; i < iterations; ++i) {
        const double start = cpuMs();
        step();
        times.push_back(cpuMs() - start);
    }
    return percentile(times, 0.5);
}

// A paint into an image the size of the widget, as the backing store would take it.
inline void paintInto(QWidget& widget, QImage& image) {
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
}

// One line: the figure beside its baseline, their ratio and the target ratio, the name in a
// column `nameWidth` wide.
inline void printRatio(int nameWidth, const char* name, double ms, double baseline, double target) {
    std::printf("%-*s %8.4f ms  baseline %8.4f ms  ratio %7.1f  target ratio <= %.1f\n", nameWidth, name, ms, baseline,
                baseline > 0 ? ms / baseline : 0.0, target);
}

} // namespace quorl::bench
