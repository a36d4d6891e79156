// The canvas's symbol cursors: a white glyph of the studio's own on a dark rounded square.
#include "studio/ui/arrangement/ArrangementCanvas.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>

namespace quorl::studio {

namespace {

// Builds cursors from vector outlines. A name picks a path in glyph, makeCursor paints that path
// on a pixmap, and symbolCursor keeps the result in a map by name, so a glyph is painted once and
// shared afterwards. The four named accessors go through that map and hand out references into it.
// The side is in device-independent points, not pixels.
constexpr double side = 22.0;

// The glyphs, in a 13-point box centred on (0, 0).
QPainterPath glyph(const std::string& name) {
    QPainterPath path;
    if (name == "link") {
        path.addRoundedRect(QRectF(-6.5, -2.75, 7.5, 5.5), 2.75, 2.75);
        path.addRoundedRect(QRectF(-1.0, -2.75, 7.5, 5.5), 2.75, 2.75);
    } else if (name == "repeat") {
        path.moveTo(-5.5, 1.0);
        path.lineTo(-5.5, -3.0);
        path.lineTo(4.0, -3.0);
        path.moveTo(2.0, -5.5);
        path.lineTo(4.5, -3.0);
        path.lineTo(2.0, -0.5);
        path.moveTo(5.5, -1.0);
        path.lineTo(5.5, 3.0);
        path.lineTo(-4.0, 3.0);
        path.moveTo(-2.0, 5.5);
        path.lineTo(-4.5, 3.0);
        path.lineTo(-2.0, 0.5);
    } else if (name == "scissors") {
        path.addEllipse(QPointF(-3.5, 3.5), 2.25, 2.25);
        path.addEllipse(QPointF(3.5, 3.5), 2.25, 2.25);
        path.moveTo(-2.0, 1.75);
        path.lineTo(4.0, -6.0);
        path.moveTo(2.0, 1.75);
        path.lineTo(-4.0, -6.0);
    } else if (name == "speaker.slash.fill") {
        path.moveTo(-6.0, -2.0);
        path.lineTo(-3.0, -2.0);
        path.lineTo(1.0, -5.5);
        path.lineTo(1.0, 5.5);
        path.lineTo(-3.0, 2.0);
        path.lineTo(-6.0, 2.0);
        path.closeSubpath();
        path.moveTo(-6.0, -6.0);
        path.lineTo(6.0, 6.0);
    }
    return path;
}

QCursor makeCursor(const std::string& name) {
    const QPainterPath path = glyph(name);
    // A name that glyph does not know leaves the path empty, and the plain arrow stands in for it.
    if (path.isEmpty()) return QCursor(Qt::ArrowCursor);
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and then told its ratio, so the painting below works in
    // points: at a ratio of 2 it has 44 by 44 pixels but is still drawn on as 22 by 22.
    QPixmap image(QSize(static_cast<int>(side * ratio), static_cast<int>(side * ratio)));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath square;
    square.addRoundedRect(QRectF(1.0, 1.0, side - 2.0, side - 2.0), 4.0, 4.0);
    painter.fillPath(square, QColor(0, 0, 0, 191));
    painter.translate(side / 2.0, side / 2.0);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Filling the open strokes of the arrows would close them into solid shapes, so just the
    // speaker gets a brush.
    painter.setBrush(name == "speaker.slash.fill" ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter.drawPath(path);
    painter.end();
    // The hot spot is the centre of the square, (11, 11) in points.
    return QCursor(image, static_cast<int>(side / 2.0), static_cast<int>(side / 2.0));
}

} // namespace

const QCursor& ArrangementCanvas::symbolCursor(const std::string& name) {
    static std::map<std::string, QCursor> made;
    auto found = made.find(name);
    // Inserting into a std::map leaves its other entries in place, so references returned earlier
    // stay valid.
    if (found == made.end()) found = made.emplace(name, makeCursor(name)).first;
    return found->second;
}

const QCursor& ArrangementCanvas::linkCursor() { return symbolCursor("link"); }
const QCursor& ArrangementCanvas::repeatCursor() { return symbolCursor("repeat"); }
const QCursor& ArrangementCanvas::splitCursor() { return symbolCursor("scissors"); }
const QCursor& ArrangementCanvas::muteCursor() { return symbolCursor("speaker.slash.fill"); }

} // namespace quorl::studio
