#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace quorl::studio {

// Texts that views paint themselves, drawn so that the layout sweep can tell one that does not
// fit the area it was given. Main thread only.
namespace FittedText {

// Set true on a label that paints its text itself (shrunk or shortened to fit): the layout
// sweep then hears its text through `draw` instead of measuring the label's own.
inline constexpr const char* ownTextProperty = "quorlPaintsOwnText";

// What a listener is told: the widget painted on (null when the painter paints no widget), the
// text, the size it needs and the area it got.
using Listener = std::function<void(const QWidget*, const QString&, QSizeF needed, QSizeF given)>;

// Draws `text` in `area` with `flags` as QPainter::drawText does. While a listener is set, a
// text wider or taller than `area` is told to it; a wrapped one only when a word is wider.
void draw(QPainter& painter, const QRectF& area, int flags, const QString& text);

// The size a one-line text needs in the painter's font.
QSizeF needed(const QPainter& painter, const QString& text);

// Sets the listener (none: stops listening). The layout sweep listens while it repaints.
void listen(Listener listener);

} // namespace FittedText

} // namespace quorl::studio
