#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <algorithm>

namespace quorl::studio {

// A canvas's picture drawn once into an image at the device-pixel ratio and copied to the
// screen until it is marked dirty, so a playhead tick or an exposed strip costs a copy, not a
// redraw. Main thread only.
class CanvasImageCache {
public:
    void markDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    // How many times the picture was drawn.
    int renders() const { return renders_; }
    const QImage& image() const { return image_; }

    // Draws the picture through `draw` when it is dirty or the size or ratio changed; whether
    // it drew.
    template <typename Draw>
    bool render(QSize size, double scale, Draw&& draw) {
        const QSize pixels(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale)));
        if (!dirty_ && image_.size() == pixels && image_.devicePixelRatio() == scale) return false;
        if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(scale);
        {
            QPainter painter(&image_);
            draw(painter);
        }
        dirty_ = false;
        ++renders_;
        return true;
    }
    // Copies the exposed part of the picture onto the widget.
    void paint(QPainter& painter, const QRect& exposed) const {
        const double scale = image_.devicePixelRatio();
        painter.drawImage(QRectF(exposed), image_,
                          QRectF(exposed.x() * scale, exposed.y() * scale, exposed.width() * scale,
                                 exposed.height() * scale));
    }

private:
    QImage image_;
    bool dirty_ = true;
    int renders_ = 0;
};

} // namespace quorl::studio
