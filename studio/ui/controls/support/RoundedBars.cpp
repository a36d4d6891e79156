/*
 * Draws rounded bars and round dots by copying cached sprites onto whole device pixels instead of
 * filling an antialiased path for every shape. In both classes begin captures the painter's
 * transform and opacity and saves its state, draw works from those captured values, and finish
 * restores the state, so draws belong between the two. The sprites outlive a frame and hold opaque
 * colour; alpha is applied when they are copied. Under rotation, shear or a non-positive scale,
 * Qt's own shapes are drawn instead.
 */
#include "studio/ui/controls/support/RoundedBars.h"

#include "studio/ui/controls/support/BandedFill.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

void RoundedBars::begin(QPainter& painter) {
    painter_ = &painter;
    device_ = painter.deviceTransform();
    // Transform types are ordered by complexity, so this catches rotation, shear and projection;
    // mirrored scales take the plain path too.
    plain_ = device_.type() > QTransform::TxScale || device_.m11() <= 0 || device_.m22() <= 0;
    back_ = device_.inverted();
    opacity_ = painter.opacity();
    painter.save();
}

// The reference points into the cache, so use it before the next call, which may clear the map.
const QImage& RoundedBars::sprite(int width, int height, int quarterX, int quarterY, QRgb rgb) {
    // Keyed by width, radii (in quarter pixels), colour and, for a stub (a negative height),
    // its exact height; other heights grow in steps so a rising level redraws seldom.
    const bool stub = height < 0;
    const std::uint64_t key = (std::uint64_t(width & 0x3FF) << 54) | (std::uint64_t(quarterX & 0x3FF) << 44) |
                              (std::uint64_t(quarterY & 0x3FF) << 34) | (std::uint64_t(stub ? -height & 0x3FF : 0) << 24) |
                              (rgb & 0xFFFFFFu);
    auto found = sprites_.find(key);
    // A sprite that has become too short is replaced under the same key: a bar of 70 rows needs
    // 128, so a 64-row sprite is redrawn.
    if (found != sprites_.end() && found->second.height() >= std::abs(height)) return found->second;
    if (sprites_.size() > 64) sprites_.clear(); // widths and colours of another size or theme
    QImage image(width, stub ? -height : std::max(64, (height + 63) / 64 * 64), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(rgb));
    painter.drawRoundedRect(QRectF(0, 0, width, image.height()), quarterX / 4.0, quarterY / 4.0);
    painter.end();
    return sprites_[key] = image;
}

void RoundedBars::draw(const QRectF& rect, double radius, const QColor& color) {
    if (painter_ == nullptr || rect.height() <= 0 || rect.width() <= 0) return;
    if (plain_) {
        painter_->setPen(Qt::NoPen);
        painter_->setBrush(color);
        painter_->drawRoundedRect(rect, radius, radius);
        return;
    }
    const QRectF pixels = device_.mapRect(rect);
    const int left = int(std::lround(pixels.left())), top = int(std::lround(pixels.top()));
    // Rounding both edges before subtracting lets bars that share an edge meet exactly: 10.4 to
    // 12.3 covers pixels 10 and 11.
    const int width = std::max(1, int(std::lround(pixels.right())) - left);
    const int height = std::max(1, int(std::lround(pixels.bottom())) - top);
    // The rounding is held to half the bar's width and height, each way apart, as
    // drawRoundedRect holds it; a bar shorter than its two caps gets a sprite of its own height.
    const double rx = std::clamp(radius * device_.m11(), 0.0, width / 2.0);
    const double ry = std::clamp(radius * device_.m22(), 0.0, height / 2.0);
    // True when the clamp cut the vertical radius: radius 3 on 4 rows gives ry 2, and the sprite
    // is copied whole.
    const bool stub = ry < radius * device_.m22();
    const QImage& image = sprite(width, stub ? -height : height, int(std::lround(rx * 4)), int(std::lround(ry * 4)),
                                 color.rgb());
    // The limit stops the caps overlapping: radius 2.5 on 5 rows rounds up to 3 but is held to 2,
    // leaving one body row.
    const int cap = stub ? height : std::min(int(std::ceil(ry)), height / 2);
    auto blit = [&](int y, int from, int rows) {
        if (rows <= 0) return;
        painter_->setOpacity(opacity_ * color.alphaF());
        painter_->drawImage(back_.mapRect(QRectF(left, y, width, rows)), image, QRectF(0, from, width, rows));
    };
    blit(top, 0, cap);
    if (stub) return;
    // Between the caps the bar is a plain rect on whole device pixels: one solid fill, banded
    // so a tall one's blend stays on this thread.
    const int body = height - 2 * cap;
    if (body > 0) {
        // The fill colour carries the full alpha here, so the painter's opacity must be 1 or it
        // would count twice; the next blit sets it again.
        QColor fill = color;
        fill.setAlphaF(float(opacity_ * color.alphaF()));
        painter_->setOpacity(1);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        fillBanded(*painter_, back_.mapRect(QRectF(left, top + cap, width, body)), fill);
    }
    // With 20 rows, radius 3 and a 64-row sprite, sprite rows 61 to 63 land on bar rows 17 to 19.
    blit(top + height - cap, image.height() - cap, cap);
}

void RoundedBars::finish() {
    if (painter_ == nullptr) return;
    painter_->restore();
    painter_ = nullptr;
}

void RoundDots::begin(QPainter& painter) {
    painter_ = &painter;
    device_ = painter.deviceTransform();
    plain_ = device_.type() > QTransform::TxScale || device_.m11() <= 0 || device_.m22() <= 0;
    back_ = device_.inverted();
    opacity_ = painter.opacity();
    painter.save();
}

void RoundDots::draw(const QPointF& centre, double diameter, const QColor& color) {
    // The negated comparison also rejects a NaN diameter.
    if (painter_ == nullptr || !(diameter > 0) || !std::isfinite(centre.x()) || !std::isfinite(centre.y())) return;
    if (plain_) {
        painter_->setPen(Qt::NoPen);
        painter_->setBrush(color);
        painter_->drawEllipse(centre, diameter / 2, diameter / 2);
        return;
    }
    // Size in half device pixels, capped at 4096 pixels: diameter 3.3 at scale 2 gives 13 halves,
    // drawn as 6.5. Below a quarter pixel it rounds to 0 and nothing is drawn.
    const long long halves = std::llround(std::min(diameter * device_.m11(), 4096.0) * 2);
    if (halves <= 0) return;
    const std::uint64_t key = (std::uint64_t(halves) << 32) | (color.rgb() & 0xFFFFFFu);
    auto found = sprites_.find(key);
    if (found == sprites_.end()) {
        if (sprites_.size() > 128) sprites_.clear(); // sizes and colours of another view or theme
        const double d = double(halves) / 2;
        // The spare pixels keep the antialiased rim inside the image: 6.5 gives a side of 9.
        const int side = int(std::ceil(d)) + 2;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(color.rgb()));
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), d / 2, d / 2);
        painter.end();
        found = sprites_.emplace(key, image).first;
    }
    const QImage& image = found->second;
    const QPointF at = device_.map(centre) - QPointF(image.width() / 2.0, image.height() / 2.0);
    const QRectF target(std::round(at.x()), std::round(at.y()), image.width(), image.height());
    painter_->setOpacity(opacity_ * color.alphaF());
    painter_->drawImage(back_.mapRect(target), image, QRectF(image.rect()));
}

void RoundDots::finish() {
    if (painter_ == nullptr) return;
    painter_->restore();
    painter_ = nullptr;
}

} // namespace quorl::studio
