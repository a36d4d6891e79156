/*
 * Draws push buttons as rounded chips through a proxy style that replaces two steps, the size
 * calculation and the drawing of the whole button, and hands other requests to the base style. The
 * entry point gives a button its own style instance, and calling it again on the same button only
 * switches the look. That look is stored in the style, not the button, so an instance shared
 * between buttons would change them together.
 */
#include "studio/ui/controls/buttons/ChipButtonStyle.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace quorl::studio {

ChipButtonStyle::ChipButtonStyle(bool prominent) : prominent_(prominent) {}

ChipButtonStyle* ChipButtonStyle::apply(QAbstractButton* button, bool prominent) {
    // The parent check matters as much as the cast: a chip style found here but owned by something
    // else is not reused, since changing its look would also restyle its other users.
    auto* style = qobject_cast<ChipButtonStyle*>(button->style());
    if (style == nullptr || style->parent() != button) {
        style = new ChipButtonStyle(prominent);
        style->setParent(button); // a widget does not own the style it is given
        button->setStyle(style);
        button->setFont(controlFont(11, QFont::Medium));
    }
    style->setProminent(prominent);
    button->updateGeometry();
    button->update();
    return style;
}

QSize ChipButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                        const QWidget* widget) const {
    if (type != CT_PushButton) return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // The contents' height is ignored, so a label 60 wide gives 80 by 24 whatever its font.
    return {contents.width() + 2 * padding, height};
}

void ChipButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || button == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const Palette& palette = ThemeStore::shared().palette();
    const bool pressed = (button->state & State_Sunken) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The inset is half the 0.5 pen width, which keeps the outline, centred on the path, inside
    // the button's rectangle.
    const QRectF box = QRectF(button->rect).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter->fillPath(shape, paletteColor(prominent_ ? palette.accent : palette.raisedHigh, pressed ? 0.75 : 1.0));
    if (!prominent_) {
        QPen outline(toQColor(Theme::hairlineStrong()), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter->strokePath(shape, outline);
    }

    // The label: an optional symbol, then the text, centred in the padded box.
    const QColor foreground = paletteColor(prominent_ ? palette.onAccent : palette.silver);
    const QRect content = button->rect.adjusted(padding, 0, -padding, 0);
    const QFontMetrics metrics(painter->font());
    const int textWidth = button->text.isEmpty() ? 0 : metrics.horizontalAdvance(button->text);
    const bool hasIcon = !button->icon.isNull();
    const int iconWidth = hasIcon ? button->iconSize.width() : 0;
    const int gap = hasIcon && textWidth > 0 ? 4 : 0;
    // Icon, gap and text are centred as one group. With a button 100 wide, content runs from 10 to
    // 89 and its centre is 49; a 12 icon, 4 gap and 40 text make 56, so the icon starts at 21 and
    // the text at 37.
    int x = content.center().x() - (iconWidth + gap + textWidth) / 2;
    if (hasIcon) {
        const QPixmap pixmap = button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatioF());
        const QRect iconBox(QPoint(x, content.center().y() - button->iconSize.height() / 2), button->iconSize);
        painter->drawPixmap(iconBox, pixmap);
        x += iconWidth + gap;
    }
    if (textWidth > 0) {
        painter->setPen(foreground);
        // QRect's right edge is inclusive, hence the added 1 to reach the last padded column.
        painter->drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button->text);
    }
    painter->restore();
}

} // namespace quorl::studio
