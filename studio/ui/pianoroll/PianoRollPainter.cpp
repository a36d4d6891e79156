/*
 * Paints the parts of a piano roll: note bodies, dashed outlines, grid lines, text and round
 * markers. Apart from the dashed outline, each has a literal mode that draws straight with
 * QPainter and a faster one that draws from prepared images. Bodies, stamps and markers are cached
 * by properties such as colour and device scale, while the grid strip is refilled on each call.
 * Text is kept as stamps placed on whole device pixels, with the fraction of a pixel drawn into
 * the stamp itself. The body, text and stamp caches are emptied whole at their limit, so a
 * reference into them should be used at once.
 */
#include "studio/ui/pianoroll/PianoRollPainter.h"

#include "studio/ui/controls/support/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorl::studio {

namespace {

constexpr double kCap = 3.0;       // points of each rounded end
constexpr double kRadius = 2.5;
// Seven points: a left cap, one point of middle that can be stretched to any width, and a right
// cap.
constexpr double kImageWidth = 2 * kCap + 1.0;
constexpr std::size_t kMostBodies = 4096;
constexpr int kPhases = 64;              // sub-pixel positions a stamp is kept for, per axis (as fine as glyph positions)
constexpr std::size_t kMostStamps = 4096;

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

// Shared by literal mode and by bodyImage, so both give a note the same shape and outline. It
// leaves antialiasing switched off, whatever the painter had before.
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

// The font is built once, and its address serves as its identity: text() compares addresses to
// choose a cache key.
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

// Returns the cached image of a note body, seven points wide, making it on first use. Heights that
// round to the same number of device pixels share one image: 12.3 and 12.4 points at scale 2 both
// give 25. Use the reference before the next call, which may empty the cache.
const PianoRollPainter::Body& PianoRollPainter::bodyImage(const QColor& fill, Outline outline, double height,
                                                          double scale, const QColor& accent, const QColor& graphite) {
    const int pixelHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    BodyKey key{fill.rgba(), static_cast<int>(outline), pixelHeight, scale};
    auto found = bodies_.find(key);
    if (found != bodies_.end()) return found->second;
    if (bodies_.size() >= kMostBodies) bodies_.clear(); // a theme or zoom change left old ones
    Body made;
    QImage& image = made.image;
    image = QImage(static_cast<int>(std::lround(kImageWidth * scale)), pixelHeight, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the pixels are read and the image is moved into
        // the cache.
        QPainter p(&image);
        const double w = outlineWidth(outline);
        // A pen straddles its path, so the shape is inset by half the outline to keep the stroke
        // inside the image. With the selected outline of 1.2 it starts at 0.6 and is 5.8 wide.
        const QRectF shape(w / 2, w / 2, kImageWidth - w, pixelHeight / scale - w);
        literalBody(p, shape, fill, outline, accent, graphite);
    }
    // The longest run of equal opaque pixels down the middle columns: those rows of a body are
    // one solid fill, far cheaper than blending the stretched image over them.
    const int x0 = static_cast<int>(std::lround(kCap * scale));
    // These are the columns that body() stretches: at scale 2, x0 is 6 and x1 is 8. At least one
    // column is examined, and the end is held inside the image.
    const int x1 = std::min(image.width(), x0 + std::max(1, static_cast<int>(std::lround(scale))));
    // Gives a row's colour if its middle columns agree and are fully opaque, and nothing
    // otherwise. A translucent fill therefore never yields a band and is blended from the image.
    const auto rowPixel = [&](int y) -> std::optional<QRgb> {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = x0 + 1; x < x1; ++x)
            if (line[x] != line[x0]) return std::nullopt;
        if (x0 >= image.width() || qAlpha(line[x0]) != 255) return std::nullopt;
        return line[x0];
    };
    // Walks the rows run by run, stepping one row where there is no solid colour. bandBottom is
    // exclusive, and the first of two equally long runs is kept. An opaque body 24 pixels high at
    // scale 2 with the plain outline, 1.5 pixels thick, gives the band 2 to 22.
    for (int y = 0; y < pixelHeight;) {
        const auto pixel = rowPixel(y);
        int end = y + 1;
        if (pixel)
            while (end < pixelHeight && rowPixel(end) == pixel) ++end;
        if (pixel && end - y > made.bandBottom - made.bandTop) {
            made.bandTop = y;
            made.bandBottom = end;
            made.band = QColor::fromRgba(*pixel);
        }
        y = end;
    }
    return bodies_.emplace(key, std::move(made)).first->second;
}

// Draws the cached image in three slices, with the caps at their own width and the middle
// stretched between them, so one image serves notes of any length.
void PianoRollPainter::body(QPainter& painter, const QRectF& rect, const QColor& fill, Outline outline,
                            const QColor& accent, const QColor& graphite) {
    if (literal) {
        literalBody(painter, rect, fill, outline, accent, graphite);
        return;
    }
    const double scale = painter.device()->devicePixelRatioF();
    const Body& made = bodyImage(fill, outline, rect.height(), scale, accent, graphite);
    const QImage& image = made.image;
    const double ih = image.height();
    const double iw = image.width();
    // A note narrower than two caps splits its width between them: at 4 points each cap shows its
    // outer 2 points and there is no middle.
    const double cap = std::min(kCap, rect.width() / 2);
    const double capPixels = cap * scale;
    painter.drawImage(QRectF(rect.left(), rect.top(), cap, rect.height()), image, QRectF(0, 0, capPixels, ih));
    const double middle = rect.width() - 2 * cap;
    if (middle > 0) {
        const double left = rect.left() + cap;
        // Source rectangles are in image pixels and targets in points. At scale 2 the column runs
        // from pixel 6 to 8.
        const QRectF column(kCap * scale, 0, scale, ih);
        if (made.bandBottom > made.bandTop) {
            // Rows of the image as rows of the rectangle: above the solid run, the run, below it.
            const double row = rect.height() / ih;
            // For a rectangle 12 points high and an image of 24 rows, a row is half a point, so a
            // band from 2 to 22 fills points 1 to 11 and the image supplies the edges.
            const double top = made.bandTop, bottom = made.bandBottom;
            if (top > 0)
                painter.drawImage(QRectF(left, rect.top(), middle, top * row), image,
                                  QRectF(column.left(), 0, column.width(), top));
            painter.fillRect(QRectF(left, rect.top() + top * row, middle, (bottom - top) * row), made.band);
            if (bottom < ih)
                painter.drawImage(QRectF(left, rect.top() + bottom * row, middle, (ih - bottom) * row), image,
                                  QRectF(column.left(), bottom, column.width(), ih - bottom));
        } else {
            // Without a solid run the whole column is stretched, which keeps translucent fills
            // right.
            painter.drawImage(QRectF(left, rect.top(), middle, rect.height()), image, column);
        }
    }
    // QRectF::right() is exactly left plus width, so the cap ends flush with the rectangle.
    painter.drawImage(QRectF(rect.right() - cap, rect.top(), cap, rect.height()), image,
                      QRectF(iw - capPixels, 0, capPixels, ih));
}

// Drawn directly in both modes. The colour's own alpha is replaced by 0.8, not multiplied by it.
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

// The faster path draws the lines into a strip one point high and stretches it down the grid, so
// the cost on the target is one image however many lines there are. Each line's weight indexes
// colors and must be 0 to 2.
void PianoRollPainter::gridLines(QPainter& painter, const QRectF& grid, const std::vector<pianoroll::GridLine>& lines,
                                 const QColor (&colors)[3]) {
    if (grid.isEmpty()) return;
    if (literal) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const auto& line : lines) {
            painter.setPen(QPen(colors[line.weight], 1.0));
            // The half point centres a pen of width 1 on a whole column: 10.3 rounds to 10, and
            // the line covers 10 to 11. The strip below fills the same column.
            const double x = std::round(line.x) + 0.5;
            painter.drawLine(QPointF(x, grid.top()), QPointF(x, grid.bottom()));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    const double scale = painter.device()->devicePixelRatioF();
    const QSize size(std::max(1, static_cast<int>(std::lround(grid.width() * scale))),
                     std::max(1, static_cast<int>(std::lround(scale))));
    // The strip is reused while its size holds, so it has to be cleared before new lines go in.
    if (strip_.size() != size) strip_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    strip_.setDevicePixelRatio(scale);
    strip_.fill(Qt::transparent);
    {
        QPainter p(&strip_);
        // Source mode overwrites instead of blending, so translucent lines that round to the same
        // column do not add up; the later one wins.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& line : lines) p.fillRect(QRectF(std::round(line.x) - grid.left(), 0, 1, 1), colors[line.weight]);
    }
    painter.drawImage(grid, strip_, QRectF(0, 0, size.width(), size.height()));
}

// Text is placed by its top left corner. Outside literal mode it is laid out once as a QStaticText
// and then goes through the stamps, or is drawn live where a stamp would not fit.
void PianoRollPainter::text(QPainter& painter, QPointF at, const std::string& text, const QFont& font,
                            const QColor& color) {
    painter.setPen(color);
    if (literal) {
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.drawText(QRectF(at, QSizeF(400, 40)), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
        return;
    }
    // The comparison is by address, so a copy of noteFont() or keyFont() would share key 2 with
    // the ruler font. Pass the references those functions return.
    const int fontKey = &font == &noteFont() ? 0 : &font == &keyFont() ? 1 : 2;
    auto key = std::make_pair(text, fontKey);
    auto found = texts_.find(key);
    if (found == texts_.end()) {
        if (texts_.size() > 4096) texts_.clear();
        QStaticText staticText(QString::fromStdString(text));
        // Plain text keeps Qt from reading markup into words that contain angle brackets.
        staticText.setTextFormat(Qt::PlainText);
        staticText.setPerformanceHint(QStaticText::AggressiveCaching);
        staticText.prepare(QTransform(), font);
        found = texts_.emplace(std::move(key), std::move(staticText)).first;
    }
    const QStaticText& prepared = found->second;
    // The same drawing serves the live path and the making of a stamp, so the two cannot drift
    // apart.
    const auto drawn = [&](QPainter& p, QPointF corner) {
        p.setFont(font);
        p.setPen(color);
        p.drawStaticText(corner, prepared);
    };
    // A stamp is a fixed block of pixels, valid for an untransformed painter. Under a translation,
    // scale or rotation the text is drawn live.
    if (!stampable(painter)) {
        drawn(painter, at);
        return;
    }
    const QFontMetricsF metrics(font);
    const auto bounds = [&] {
        // The ink may pass the text's box (bearings, descenders): the stamp holds both.
        const QRectF ink = metrics.boundingRect(QString::fromStdString(text)).translated(0, metrics.ascent());
        // boundingRect is measured from the baseline, but the text is drawn from its top, so the
        // ink is moved down by the ascent: with an ascent of 9, ink starting at -8 lands at 1.
        return QRectF(QPointF(0, 0), prepared.size()).united(ink);
    };
    stamp(painter, at, StampKey{fontKey, text, color.rgba(), 0.0}, bounds, drawn);
}

bool PianoRollPainter::stampable(const QPainter& painter) {
    return painter.worldTransform().isIdentity() && painter.device()->devicePixelRatioF() > 0.0;
}

// Splits a position into a whole device pixel and a phase in 64ths. At scale 2, x = 10.3 is pixel
// 20.6: whole 20, phase 38. Because floor is used, -0.25 becomes whole -1 with phase 48, so phases
// are never negative.
PianoRollPainter::StampSpot PianoRollPainter::spotOf(const QPainter& painter, QPointF at, StampKey key) {
    const double scale = painter.device()->devicePixelRatioF();
    const double dx = at.x() * scale, dy = at.y() * scale;
    double wholeX = std::floor(dx), wholeY = std::floor(dy);
    int phaseX = static_cast<int>(std::lround((dx - wholeX) * kPhases));
    int phaseY = static_cast<int>(std::lround((dy - wholeY) * kPhases));
    // A fraction close to 1 rounds up to 64, which is phase 0 of the next pixel; 0.995 gives 63.68
    // and so 64. Without the carry, equal pictures would be kept under two keys.
    if (phaseX == kPhases) {
        phaseX = 0;
        wholeX += 1;
    }
    if (phaseY == kPhases) {
        phaseY = 0;
        wholeY += 1;
    }
    return {StampPlace{std::move(key), scale, phaseX, phaseY}, wholeX, wholeY};
}

// Null means the stamp has yet to be made. The pointer must not be held across makeStamp, which
// may empty the cache.
const PianoRollPainter::Stamp* PianoRollPainter::stampAt(const StampSpot& spot) const {
    const auto found = stamps_.find(spot.place);
    return found != stamps_.end() ? &found->second : nullptr;
}

const PianoRollPainter::Stamp& PianoRollPainter::makeStamp(const StampSpot& spot, const QRectF& bounds,
                                                           const std::function<void(QPainter&, QPointF)>& paint) {
    if (stamps_.size() >= kMostStamps) stamps_.clear(); // a theme or zoom change left old ones
    const double scale = std::get<1>(spot.place);
    const int phaseX = std::get<2>(spot.place), phaseY = std::get<3>(spot.place);
    const int pad = static_cast<int>(std::ceil(2 * scale)) + 1; // antialiased edges
    const int left = static_cast<int>(std::floor(bounds.left() * scale)) - pad;
    const int top = static_cast<int>(std::floor(bounds.top() * scale)) - pad;
    // The further pixel on the right and bottom leaves room for the phase, which shifts the
    // drawing by up to 63/64 of a pixel that way.
    const int right = static_cast<int>(std::ceil(bounds.right() * scale)) + pad + 1;
    const int bottom = static_cast<int>(std::ceil(bounds.bottom() * scale)) + pad + 1;
    Stamp made;
    made.offset = QPoint(left, top);
    made.image = QImage(std::max(1, right - left), std::max(1, bottom - top), QImage::Format_ARGB32_Premultiplied);
    made.image.setDevicePixelRatio(scale);
    made.image.fill(Qt::transparent);
    {
        QPainter p(&made.image);
        // Places the drawing's origin inside the image. At scale 2 with bounds starting at 0, pad
        // is 5 and left is -5, so the origin falls 5 pixels in plus the phase, divided by the
        // scale because the painter works in points.
        paint(p, QPointF((-left + static_cast<double>(phaseX) / kPhases) / scale,
                         (-top + static_cast<double>(phaseY) / kPhases) / scale));
    }
    return stamps_.emplace(spot.place, std::move(made)).first->second;
}

// Whole pixel plus whole offset lands on a device pixel, so the stamp is copied without
// resampling. For x = 10.3 at scale 2 with offset -5, the image starts at pixel 15 and the origin
// inside it falls at 20.59. The painter must have the scale the stamp was made for.
void PianoRollPainter::blit(QPainter& painter, const StampSpot& spot, const Stamp& stamp) {
    const double scale = std::get<1>(spot.place);
    painter.drawImage(QPointF((spot.x + stamp.offset.x()) / scale, (spot.y + stamp.offset.y()) / scale), stamp.image);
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
    // The radius of 3.5 and half the pen, 0.75, reach 4.25 from the centre, which leaves 0.75 of
    // the half extent free.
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
    // The target is given in points, so a rounded image size still fits: at scale 1.25 the 12.5
    // pixels become 13 and are drawn back into 10 points.
    painter.drawImage(QRectF(centre.x() - extent / 2, centre.y() - extent / 2, extent, extent), found->second);
}

} // namespace quorl::studio
