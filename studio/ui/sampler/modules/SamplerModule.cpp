/*
 * Lays out a title row above a content widget and paints the card behind them. The constructor
 * leaves a gap at the left of the title row, and `paintEvent` fills it with a dot placed by the
 * label's current geometry, so the margin and spacing numbers in the two must change together.
 */
#include "studio/ui/sampler/modules/SamplerModule.h"

#include "studio/ui/sampler/modules/SamplerDrawing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorl::studio {

SamplerModule::SamplerModule(const QString& title, QColor tint, QWidget* accessory, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(title), tint_(tint) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // 5 for the dot's diameter and 6 for the gap to the title. After the margin of 9 the dot spans
    // 9 to 14, which matches the centre of 9 + 2.5 used in `paintEvent`.
    row->addSpacing(5 + 6); // the dot is painted in this space
    // Only the label is in capitals; `title()` returns the text as given.
    titleLabel_ = new QLabel(QLocale().toUpper(title), this);
    QFont font = titleLabel_->font();
    font.setPointSizeF(9.5);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    titleLabel_->setFont(font);
    titleLabel_->setStyleSheet(QString("color: %1").arg(paletteColor(samplercards::palette().muted).name()));
    row->addWidget(titleLabel_);
    row->addStretch(1);
    row->addSpacing(4);
    if (accessory) row->addWidget(accessory);
    column->addLayout(row);
    if (content) column->addWidget(content, 1);
}

void SamplerModule::setTint(QColor tint) {
    // Hosts may set the same tint at every refresh; an equal one causes no repaint.
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

void SamplerModule::paintEvent(QPaintEvent*) {
    const auto& p = samplercards::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen width, so that the outline is not cut at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, paletteColor(p.raised));
    fill.setColorAt(1, paletteColor(p.surface));
    QPainterPath path;
    path.addRoundedRect(card, 5, 5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(samplercards::hairline(), 0.5));
    painter.drawPath(path);
    // The dot and its glow, centred on the title row.
    const double cy = titleLabel_ ? titleLabel_->geometry().center().y() + 0.5 : 14;
    const QPointF dot(9 + 2.5, cy);
    painter.setPen(Qt::NoPen);
    // The glow is painted first, so the solid dot lies on top of it.
    painter.setBrush(samplercards::faded(tint_, 0.35));
    painter.drawEllipse(dot, 5.5, 5.5);
    painter.setBrush(tint_);
    painter.drawEllipse(dot, 2.5, 2.5);
}

} // namespace quorl::studio
