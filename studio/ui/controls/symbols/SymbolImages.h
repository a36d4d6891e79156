#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

class QColor;
class QPainter;
class QPointF;

namespace quorl::studio::SymbolImages {

// The studio's own symbol set, looked up by the symbol names the views use ("pencil", "xmark",
// "backward.end.fill"…). Every symbol is drawn square; the one sizing rule: a symbol shown at a
// font size of p points is `side(p)` points on each side. Main thread only.

qreal side(qreal fontPoints);

bool exists(const QString& name);
// Every name the set draws, sorted.
QStringList names();

// The symbol in `color`, `side(fontPoints)` points square at the device-pixel ratio `dpr` (the
// pixmap carries that ratio). Cached by name, size, colour and ratio. An unknown name gives a
// null pixmap and is logged once per name.
QPixmap image(const QString& name, qreal fontPoints, const QColor& color, qreal dpr);

// Draws the symbol centred on `center`, at the painter's device-pixel ratio. Unknown: nothing.
void draw(QPainter& painter, const QPointF& center, const QString& name, qreal fontPoints, const QColor& color);

// How many images have been rendered since start (a cache hit renders none); for tests.
int renders();

} // namespace quorl::studio::SymbolImages
