/*
 * Paints rounded cards with a soft shadow and builds labels whose colours are set through their
 * palettes. The label makers return a new label that the given parent owns; without a parent,
 * ownership falls to the caller.
 */
#include "studio/ui/theme/WindowPaint.h"

#include <QPainterPath>
#include <QPalette>

#include <cmath>

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio::WindowPaint {

void card(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline, qreal stroke,
          qreal shadowOpacity, qreal blur, qreal drop) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow as a few widening rings, each fainter: cheap, and close to a blur.
    const int rings = 6;
    // Each ring is a filled shape, drawn from widest to narrowest, so the alphas pile up towards
    // the card. With opacity 0.3 the outermost gets 0.3 / 6 * 1/6 * 1.6 = 0.013 and the innermost
    // 0.08.
    for (int i = rings; i >= 1; --i) {
        const qreal spread = blur * i / rings;
        QColor shade(0, 0, 0);
        shade.setAlphaF(std::clamp(shadowOpacity / rings * (1.0 - qreal(i - 1) / rings) * 1.6, 0.0, 1.0));
        painter.setBrush(shade);
        painter.drawRoundedRect(rect.translated(0, drop).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                radius + spread / 2, radius + spread / 2);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    // A pen is centred on its path, so insetting by half the stroke keeps the whole outline inside
    // the card.
    if (stroke > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, stroke));
        painter.drawRoundedRect(rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), radius, radius);
    }
    painter.restore();
}

// Follows the store's theme only; a fixed theme set above a view has no effect here.
QColor hairlineStrong() { return ThemeColors::current().hairlineStrong; }

void setLabelColor(QLabel& label, const QColor& color) {
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label.setPalette(p);
}

QLabel* plainLabel(const QString& text, double points, int weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain format shows angle brackets as typed, where QLabel's automatic detection could read
    // them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(controlFont(points, static_cast<QFont::Weight>(weight)));
    setLabelColor(*label, color);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(*label, color);
    return label;
}

QLabel* symbolLabel(const QString& symbol, double points, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Without a parent the pixmap is made for a scale of 1.
    const qreal dpr = parent != nullptr ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(SymbolImages::image(symbol, points, color, dpr));
    label->setObjectName(symbol);
    return label;
}

} // namespace quorl::studio::WindowPaint
