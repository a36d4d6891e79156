#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <vector>

class QColor;
class QPainter;

namespace quorl::studio {

// Strokes of lines that run left to right (one point per x, as a signal or a pitch over time),
// traced column by column into an overlay of device pixels and blitted once. A column's
// cross-section of such a line is one run of rows, so this costs a fraction of the raster
// engine's antialiased wide-pen stroking, which outlines every join and hands its spans to a
// thread pool. Each `stroke` is blended over the ones before it, as successive strokes are.
// A painter that rotates or shears gets plain polylines. Keep one per view (main thread only):
// the overlay's memory is kept between frames.
class TracedStrokes {
public:
    // Starts a frame over `area`, in the painter's coordinates.
    void begin(QPainter& painter, const QRectF& area);
    // The pieces (points in the painter's coordinates, x not decreasing) as one stroke of
    // `width` with round ends.
    void stroke(const std::vector<std::vector<QPointF>>& pieces, double width, const QColor& color);
    void stroke(const QPointF* points, int count, double width, const QColor& color);
    // Blits what the frame drew.
    void finish();

private:
    void trace(const QPointF* points, int count, double half);
    void blend(const QColor& color);

    QPainter* painter_ = nullptr;
    bool plain_ = false;
    QTransform device_;
    QRect area_;                    // the overlay's place in device pixels
    QImage overlay_;
    QRect touched_, lastTouched_;   // in the overlay's pixels
    std::vector<float> top_, bottom_;
    std::vector<QPointF> scratch_;
};

} // namespace quorl::studio
