#pragma once

#include <QPainter>
#include <QWidget>

#include "studio/model/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"

namespace quorl::studio {

// Stand-in for the transport bar's brand mark until that lands: a ring in the palette's
// silver with an accent dot, at the size it is given.
class BrandMark final : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(QWidget* parent = nullptr) : QWidget(parent) { setObjectName(QStringLiteral("brandMark")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& colors = ThemeStore::shared().palette();
        const qreal side = std::min(width(), height());
        const QRectF ring(QPointF((width() - side) / 2 + side * 0.1, (height() - side) / 2 + side * 0.1),
                          QSizeF(side * 0.8, side * 0.8));
        painter.setPen(QPen(paletteColor(colors.silver), side * 0.09));
        painter.drawEllipse(ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteColor(colors.accent));
        painter.drawEllipse(QRectF(ring.right() - side * 0.22, ring.bottom() - side * 0.22, side * 0.18, side * 0.18));
    }
};

} // namespace quorl::studio
