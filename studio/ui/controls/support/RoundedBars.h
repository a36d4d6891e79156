#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <unordered_map>

class QColor;
class QPainter;

namespace quorl::studio {

// Upright rounded bars (meters, partials, levels) drawn from cached sprites: each bar is the top
// rows of a tall rounded sprite of its width, then as many of its bottom rows as the bar needs,
// so both ends keep their rounding at any height. Looks as drawRoundedRect with antialiasing
// does, at the cost of two small blits instead of an antialiased path each. A painter that
// rotates or shears gets plain rounded rects. Keep one per view (main thread only).
class RoundedBars {
public:
    void begin(QPainter& painter);
    void draw(const QRectF& rect, double radius, const QColor& color);
    void finish();

private:
    const QImage& sprite(int width, int height, int quarterX, int quarterY, QRgb rgb);

    QPainter* painter_ = nullptr;
    bool plain_ = false;
    QTransform device_, back_;
    double opacity_ = 1;
    std::unordered_map<std::uint64_t, QImage> sprites_;
};

// Filled round dots (grains, points) drawn from cached sprites, one per half device pixel of
// diameter and colour, each placed on the nearest device pixel: as drawEllipse with
// antialiasing looks, without an antialiased path each. A painter that rotates or shears gets
// plain ellipses. Keep one per view (main thread only).
class RoundDots {
public:
    void begin(QPainter& painter);
    void draw(const QPointF& centre, double diameter, const QColor& color);
    void finish();

private:
    QPainter* painter_ = nullptr;
    bool plain_ = false;
    QTransform device_, back_;
    double opacity_ = 1;
    std::unordered_map<std::uint64_t, QImage> sprites_;
};

} // namespace quorl::studio
