#include "studio/ui/arrangement/BandedFill.h"

#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

void fillBanded(QPainter& painter, const QRectF& rect, const QColor& color) {
    constexpr double bandRows = 64.0;
    const QPaintDevice* device = painter.device();
    const double scale = device != nullptr ? device->devicePixelRatioF() : 1.0;
    const QRectF r = rect.normalized();
    if (color.alpha() == 255 || r.height() * scale <= bandRows) {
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

} // namespace quorl::studio
