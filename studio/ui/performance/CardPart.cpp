/*
 * Lets a card's part paint its own ground at full opacity and blend with the card below that.
 */
#include "studio/ui/performance/CardPart.h"

#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>

namespace quorl::studio {

CardPart::CardPart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CardPart::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    // Qt does not clear behind a widget marked opaque, so the mark must go as soon as beginPaint
    // stops filling the ground.
    setAttribute(Qt::WA_OpaquePaintEvent, opacity >= 1);
    update();
}

void CardPart::beginPaint(QPainter& painter, const QRect& dirty) const {
    // The card's fill, so the part covers what it would show.
    if (opacity_ >= 1) painter.fillRect(dirty, themeColorsFor(*this).raisedHigh);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::Antialiasing);
}

} // namespace quorl::studio
