/*
 * Samples an LFO shape into a list of levels and strokes them as a line around a centre rule.
 * `values` is static and keeps no state between calls, so LfoShapeButton draws its small icons
 * from the same samples.
 */
#include "studio/ui/sampler/modules/LfoPreview.h"

#include "studio/ui/sampler/modules/SamplerDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorl::studio {

LfoPreview::LfoPreview(SamplerPatch::LfoShape shape, QColor color, QWidget* parent)
    : QWidget(parent), shape_(shape), color_(color) {
    // Clicks on the preview go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LfoPreview::setShape(SamplerPatch::LfoShape shape) {
    shape_ = shape;
    update();
}

std::vector<double> LfoPreview::values(SamplerPatch::LfoShape shape, double width) {
    using Shape = SamplerPatch::LfoShape;
    const int n = std::max(int(width), 40);
    const int step = n < 9 ? 1 : n / 8;
    std::uint64_t state = 7;
    double held = 0;
    std::vector<double> out;
    out.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        // The fraction of the current cycle. At t = 1 it wraps back to 0, so a saw ends on -1 and
        // not on 1.
        const double phase = 2 * t - std::floor(2 * t);
        double v = 0;
        switch (shape) {
        case Shape::sine: v = std::sin(2 * M_PI * phase); break;
        case Shape::tri: v = 1 - 4 * std::abs(phase - 0.5); break;
        case Shape::saw: v = 2 * phase - 1; break;
        case Shape::square: v = phase < 0.5 ? 1 : -1; break;
        case Shape::sh:
            // With n = 40 a level is held for 5 points. Index 0 always draws one, so `held` is set
            // before its first use.
            if (i % step == 0) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // The top 53 bits fill a double exactly, giving 0 up to but not including 1, then
                // stretched to -1 to 1.
                held = double(state >> 11) * 0x1.0p-53 * 2 - 1;
            }
            v = held;
            break;
        }
        out.push_back(v);
    }
    return out;
}

void LfoPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    painter.fillRect(QRectF(0, H / 2, W, 0.5), samplercards::hairline());
    const auto v = values(shape_, W);
    QPainterPath path;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Peaks stay a tenth of the height off the edges, leaving room for the pen: at height 26
        // the line runs from 2.6 to 23.4.
        const QPointF at(W * double(i) / double(v.size() - 1), H / 2 - 0.4 * H * v[i]);
        if (i == 0) path.moveTo(at);
        else path.lineTo(at);
    }
    QPen pen(color_, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(path, pen);
}

} // namespace quorl::studio
