/*
 * Keeps the whole text apart from the one QLabel draws, which is cut anew to the contents width
 * whenever the text, size or font changes.
 */
#include "studio/ui/controls/text/ElidingLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

ElidingLabel::ElidingLabel(const QString& text, Qt::TextElideMode mode, int narrowest, QWidget* parent)
    : QLabel(parent), mode_(mode), narrowest_(narrowest) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    setAccessibleName(text);
    // A text from the project is never markup.
    setToolTip(text.toHtmlEscaped());
    updateGeometry();
    fit();
}

QSize ElidingLabel::sizeHint() const {
    // Measured from the whole text, so a shortened label still asks for its full room. Rounded up:
    // 41.2 gives 42, as 41 would elide.
    const int whole = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
    return {whole + contentsMargins().left() + contentsMargins().right(), QLabel::sizeHint().height()};
}

// A short text needs less than `narrowest`: with 60 and a hint 35 wide, the minimum is 35.
QSize ElidingLabel::minimumSizeHint() const { return {std::min(narrowest_, sizeHint().width()), sizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}

void ElidingLabel::fit() {
    const QString shown = QFontMetricsF(font()).elidedText(full_, mode_, contentsRect().width());
    // A new text makes QLabel update its geometry, which can resize the label and lead back here;
    // skipping an equal text ends that.
    if (text() != shown) setText(shown);
}

} // namespace quorl::studio
