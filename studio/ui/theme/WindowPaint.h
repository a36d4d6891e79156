#pragma once

// Small painting helpers shared by the studio window's cards, popovers and badges.

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace quorl::studio::WindowPaint {

// A rounded card: a soft shadow of black at `shadowOpacity` spread over `blur` points and
// moved `drop` points down, the fill, then a `stroke`-wide outline.
void card(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline,
          qreal stroke, qreal shadowOpacity, qreal blur, qreal drop);
// The strong hairline colour of the current theme.
QColor hairlineStrong();
// A label holding plain text in the given font size, weight and colour.
QLabel* plainLabel(const QString& text, double points, int weight, const QColor& color, QWidget* parent = nullptr);
// The same in a font of the caller's.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A label showing a symbol at a font size in a colour.
QLabel* symbolLabel(const QString& symbol, double points, const QColor& color, QWidget* parent = nullptr);
void setLabelColor(QLabel& label, const QColor& color);

} // namespace quorl::studio::WindowPaint
