#include "studio/ui/pianoroll/PianoRollPainter.h"

#include "studio/ui/controls/support/Fonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

constexpr double kCap = 3.0;       // points of each rounded end
constexpr double kRadius = 2.5;
constexpr double kImageWidth = 2 * kCap + 1.0;
constexpr std::size_t kMostBodies = 4096;

double outlineWidth(PianoRollPainter::Outline outline) {
    switch (outline) {
    case PianoRollPainter::Outline::none: return 0.0;
    case PianoRollPainter::Outline::plain: return 0.75;
    case PianoRollPainter::Outline::selected: return 1.2;
    }
    return 0.0;
}

QColor outlineColor(PianoRollPainter::Outline outline, const QColor& accent, const QColor& graphite) {
    if (outline == PianoRollPainter::Outline::selected) return accent;
    QColor c = graphite;
    c.setAlphaF(0.5f);
    return c;
}

void literalBody(QPainter& painter, const QRectF& rect, const QColor& fill, PianoRollPainter::Outline outline,
                 const QColor& accent, const QColor& graphite) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (outline == PianoRollPainter::Outline::none) painter.setPen(Qt::NoPen);
    else painter.setPen(QPen(outlineColor(outline, accent, graphite), outlineWidth(outline)));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, kRadius, kRadius);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

const QFont& PianoRollPainter::noteFont() {
    static const QFont font = controlFont(8.5, QFont::DemiBold);
    return font;
}
const QFont& PianoRollPainter::keyFont() {
    static const QFont font = controlFont(9, QFont::DemiBold);
    return font;
}
const QFont& PianoRollPainter::rulerFont() {
    static const QFont font = controlFont(10, QFont::Medium, true);
    return font;
}

const QImage& PianoRollPainter::bodyImage(const QColor& fill, Outline outline, double height, double scale,
                                          const QColor& accent, const QColor& graphite) {
    const int pixelHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    BodyKey key{fill.rgba(), static_cast<int>(outline), pixelHeight, scale};
    auto found = bodies_.find(key);
    if (found != bodies_.end()) return found->second;
    if (bodies_.size() >= kMostBodies) bodies_.clear(); // a theme or zoom change left old ones
    QImage image(static_cast<int>(std::lround(kImageWidth * scale)), pixelHeight, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        const double w = outlineWidth(outline);
        const QRectF shape(w / 2, w / 2, kImageWidth - w, pixelHeight / scale - w);
        literalBody(p, shape, fill, outline, accent, graphite);
    }
    return bodies_.emplace(key, std::move(image)).first->second;
}

void PianoRollPainter::body(QPainter& painter, const QRectF& rect, const QColor& fill, Outline outline,
                            const QColor& accent, const QColor& graphite) {
    if (literal) {
        literalBody(painter, rect, fill, outline, accent, graphite);
        return;
    }
    const double scale = painter.device()->devicePixelRatioF();
    const QImage& image = bodyImage(fill, outline, rect.height(), scale, accent, graphite);
    const double ih = image.height();
    const double iw = image.width();
    const double cap = std::min(kCap, rect.width() / 2);
    const double capPixels = cap * scale;
    painter.drawImage(QRectF(rect.left(), rect.top(), cap, rect.height()), image, QRectF(0, 0, capPixels, ih));
    const double middle = rect.width() - 2 * cap;
    if (middle > 0)
        painter.drawImage(QRectF(rect.left() + cap, rect.top(), middle, rect.height()), image,
                          QRectF(kCap * scale, 0, scale, ih));
    painter.drawImage(QRectF(rect.right() - cap, rect.top(), cap, rect.height()), image,
                      QRectF(iw - capPixels, 0, capPixels, ih));
}

void PianoRollPainter::dashedOutline(QPainter& painter, const QRectF& rect, const QColor& color) {
    QColor c = color;
    c.setAlphaF(0.8f);
    QPen pen(c, 1.0);
    pen.setDashPattern({3.0, 2.0}); // in units of the pen width, which is 1
    pen.setDashOffset(0);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, kRadius, kRadius);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void PianoRollPainter::gridLines(QPainter& painter, const QRectF& grid, const std::vector<pianoroll::GridLine>& lines,
                                 const QColor (&colors)[3]) {
    if (grid.isEmpty()) return;
    if (literal) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const auto& line : lines) {
            painter.setPen(QPen(colors[line.weight], 1.0));
            const double x = std::round(line.x) + 0.5;
            painter.drawLine(QPointF(x, grid.top()), QPointF(x, grid.bottom()));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    const double scale = painter.device()->devicePixelRatioF();
    const QSize size(std::max(1, static_cast<int>(std::lround(grid.width() * scale))),
                     std::max(1, static_cast<int>(std::lround(scale))));
    if (strip_.size() != size) strip_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    strip_.setDevicePixelRatio(scale);
    strip_.fill(Qt::transparent);
    {
        QPainter p(&strip_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& line : lines) p.fillRect(QRectF(std::round(line.x) - grid.left(), 0, 1, 1), colors[line.weight]);
    }
    painter.drawImage(grid, strip_, QRectF(0, 0, size.width(), size.height()));
}

void PianoRollPainter::text(QPainter& painter, QPointF at, const std::string& text, const QFont& font,
                            const QColor& color) {
    painter.setPen(color);
    if (literal) {
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.drawText(QRectF(at, QSizeF(400, 40)), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
        return;
    }
    const int fontKey = &font == &noteFont() ? 0 : &font == &keyFont() ? 1 : 2;
    auto key = std::make_pair(text, fontKey);
    auto found = texts_.find(key);
    if (found == texts_.end()) {
        if (texts_.size() > 4096) texts_.clear();
        QStaticText staticText(QString::fromStdString(text));
        staticText.setTextFormat(Qt::PlainText);
        staticText.setPerformanceHint(QStaticText::AggressiveCaching);
        staticText.prepare(QTransform(), font);
        found = texts_.emplace(std::move(key), std::move(staticText)).first;
    }
    painter.setFont(font);
    painter.drawStaticText(at, found->second);
}

void PianoRollPainter::marker(QPainter& painter, QPointF centre, const QColor& fill, const QColor& stroke) {
    if (literal) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(stroke, 1.5));
        painter.setBrush(fill);
        painter.drawEllipse(centre, 3.5, 3.5);
        painter.restore();
        return;
    }
    constexpr double extent = 10.0; // the circle and its outline, with a margin for antialiasing
    const double scale = painter.device()->devicePixelRatioF();
    const auto key = std::make_tuple(fill.rgba(), stroke.rgba(), scale);
    auto found = markers_.find(key);
    if (found == markers_.end()) {
        const int pixels = std::max(1, static_cast<int>(std::lround(extent * scale)));
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(stroke, 1.5));
        p.setBrush(fill);
        p.drawEllipse(QPointF(extent / 2, extent / 2), 3.5, 3.5);
        found = markers_.emplace(key, std::move(image)).first;
    }
    painter.drawImage(QRectF(centre.x() - extent / 2, centre.y() - extent / 2, extent, extent), found->second);
}

} // namespace quorl::studio
