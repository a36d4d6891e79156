#include "studio/ui/controls/support/Blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorl::studio {

namespace {

// One box pass over the alpha of a premultiplied image, along rows or along columns.
void boxPass(QImage& image, int radius, bool horizontal) {
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<int> sums(static_cast<std::size_t>(length) + 1);
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? i : l, y = horizontal ? l : i;
            line[static_cast<std::size_t>(i)] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        }
        // Blurring the four premultiplied channels alike keeps the colour; a shadow has one.
        for (int channel = 0; channel < 4; ++channel) {
            const int shift = channel * 8;
            sums[0] = 0;
            for (int i = 0; i < length; ++i)
                sums[static_cast<std::size_t>(i) + 1] =
                    sums[static_cast<std::size_t>(i)] + static_cast<int>((line[static_cast<std::size_t>(i)] >> shift) & 0xFF);
            for (int i = 0; i < length; ++i) {
                const int a = std::max(0, i - radius), b = std::min(length, i + radius + 1);
                const int value = (sums[static_cast<std::size_t>(b)] - sums[static_cast<std::size_t>(a)]) / (2 * radius + 1);
                const int x = horizontal ? i : l, y = horizontal ? l : i;
                QRgb& out = reinterpret_cast<QRgb*>(image.scanLine(y))[x];
                out = (out & ~(0xFFu << shift)) | (static_cast<QRgb>(value) << shift);
            }
        }
    }
}

} // namespace

QImage blurredShape(const QPainterPath& shape, QSizeF size, double dpr, QColor color, QPointF offset, double radius) {
    const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.translate(offset);
        painter.fillPath(shape, color);
    }
    // A box of half-width r three times over spreads about as far as a Gaussian of radius r.
    const int boxRadius = std::max(1, static_cast<int>(std::lround(radius * dpr / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, boxRadius, true);
        boxPass(image, boxRadius, false);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace quorl::studio
