#include "studio/ui/controls/support/BandedFill.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// Device rows per unit of the painter's y: the painter's own scaling (an editor's zoom, a
// picture painted at scale 2 into a plain image) counts as much as the device's pixel ratio.
double rowsPerUnit(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    if (t.type() <= QTransform::TxScale && t.m22() > 0.0) return t.m22();
    const QPaintDevice* device = painter.device();
    return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

} // namespace

void fillBanded(QPainter& painter, const QRectF& rect, const QColor& color) {
    constexpr double bandRows = 64.0;
    const double scale = rowsPerUnit(painter);
    const QRectF r = rect.normalized();
    // Opaque only when neither the colour nor the painter's opacity lets anything through.
    const bool opaque = color.alpha() == 255 && painter.opacity() >= 1.0;
    if (opaque || r.height() * scale <= bandRows) {
        painter.fillRect(r, color);
        return;
    }
    // Inner band edges sit on whole device rows, so neighbouring bands neither overlap nor
    // leave a seam, antialiased or not.
    const double band = bandRows / scale;
    double top = r.top();
    double edge = std::floor(top * scale / bandRows + 1.0) * band;
    while (top < r.bottom()) {
        const double bottom = std::min(edge, r.bottom());
        painter.fillRect(QRectF(r.left(), top, r.width(), bottom - top), color);
        top = bottom;
        edge += band;
    }
}

void drawImageBanded(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source) {
    constexpr double bandRows = 64.0;
    const double scale = rowsPerUnit(painter);
    if (target.height() * scale <= bandRows || target.height() <= 0.0) {
        painter.drawImage(target, image, source);
        return;
    }
    const double band = bandRows / scale;                   // points
    const double sourcePerPoint = source.height() / target.height();
    for (double offset = 0.0; offset < target.height(); offset += band) {
        const double height = std::min(band, target.height() - offset);
        painter.drawImage(QRectF(target.left(), target.top() + offset, target.width(), height), image,
                          QRectF(source.left(), source.top() + offset * sourcePerPoint, source.width(),
                                 height * sourcePerPoint));
    }
}

void paintBanded(QPainter& painter, const QRectF& area, int bandRows, const std::function<void()>& draw) {
    const QTransform device = painter.deviceTransform();
    const QRectF pixels = device.mapRect(area);
    if (bandRows <= 0 || device.type() > QTransform::TxScale || device.m22() <= 0.0 || pixels.height() <= bandRows) {
        draw();
        return;
    }
    const QTransform back = device.inverted();
    for (double top = std::floor(pixels.top()); top < pixels.bottom(); top += bandRows) {
        // Band edges on whole device rows, mapped back to the painter's coordinates.
        const double from = back.map(QPointF(0.0, top)).y();
        const double to = back.map(QPointF(0.0, top + bandRows)).y();
        painter.save();
        painter.setClipRect(QRectF(area.left(), from, area.width(), to - from), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

} // namespace quorl::studio
