/*
 * Draws text and, while a listener is set, measures it as well and reports what does not fit. The
 * listener is one shared function, so setting another replaces it, and an empty one turns the
 * measuring off.
 */
#include "studio/ui/controls/support/FittedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>

namespace quorl::studio::FittedText {

namespace {

Listener& listener() {
    static Listener shared;
    return shared;
}

} // namespace

QSizeF needed(const QPainter& painter, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    double widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The first line counts its ascent and descent, each further one a full line spacing: three
    // lines need one text height plus two spacings.
    return {widest, metrics.ascent() + metrics.descent() + (double(lines.size()) - 1) * metrics.lineSpacing()};
}

void draw(QPainter& painter, const QRectF& area, int flags, const QString& text) {
    painter.drawText(area, flags, text);
    if (!listener() || text.isEmpty()) return;
    if ((flags & Qt::TextWordWrap) != 0) {
        // Wrapped, a text is cut only where one word is wider than the area.
        const QFontMetricsF metrics(painter.font());
        // Splits at any run of white space, line breaks included; the height of a wrapped text is
        // not checked.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (const double width = metrics.horizontalAdvance(word); width > area.width() + 0.5) {
                // One report per draw is enough: the first word that is too wide ends the search.
                listener()(dynamic_cast<const QWidget*>(painter.device()), text, {width, metrics.height()}, area.size());
                return;
            }
        return;
    }
    const QSizeF need = needed(painter, text);
    // Half a point either way is rounding, not a cut.
    if (need.width() <= area.width() + 0.5 && need.height() <= area.height() + 0.5) return;
    listener()(dynamic_cast<const QWidget*>(painter.device()), text, need, area.size());
}

void listen(Listener next) { listener() = std::move(next); }

} // namespace quorl::studio::FittedText
