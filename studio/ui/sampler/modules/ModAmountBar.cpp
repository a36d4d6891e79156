/*
 * Shows a signed amount as a bar growing left or right from the centre, with a label on top, and
 * lets it be dragged or reset. A DragSurface child covering the bar receives the pointer and
 * reports phases of a drag, which become `change` and `commit` calls. The bar does not store the
 * dragged amount itself; it shows what `configure` last gave it.
 */
#include "studio/ui/sampler/modules/ModAmountBar.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

ModAmountBar::ModAmountBar(QWidget* parent) : QWidget(parent) {
    setMinimumSize(60, 17);
    setFixedHeight(17);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    surface_ = new DragSurface::SurfaceView(this);
    // Needs `surface_` to exist already, since it installs the drag handlers on it.
    surfaceChanged();
}

void ModAmountBar::configure(double amount, QColor accent, const QString& label, std::function<void(double)> change,
                             std::function<void()> commit) {
    amount_ = amount;
    accent_ = accent;
    label_ = label;
    change_ = std::move(change);
    commit_ = std::move(commit);
    update();
}

void ModAmountBar::setPointerLock(std::shared_ptr<PointerLock> lock) { surface_->setPointerLock(std::move(lock)); }

double ModAmountBar::dragged(std::optional<double> start, double dx, double width, bool shift) {
    const double v = start.value_or(0.0) + (shift ? 0.2 : 1.0) * (dx / std::max(width, 1.0)) * 2.0;
    if (v <= -1) return -1;
    return std::round(std::min(v, 1.0) * 1000.0) / 1000.0;
}

// The handlers read `change_` and `commit_` when they fire, so `configure` can replace those
// without installing the handlers again.
void ModAmountBar::surfaceChanged() {
    DragSurface drag;
    drag.cursor = Qt::SizeHorCursor;
    drag.locksPointer = true;
    drag.onDrag = [this](DragSurface::Phase phase, QSizeF travel, Modifiers modifiers) {
        switch (phase) {
        // Held for the whole drag, because `configure` may update `amount_` after each change
        // while the travel is still added to the starting value.
        case DragSurface::Phase::began: start_ = amount_; break;
        case DragSurface::Phase::changed:
            if (change_) change_(dragged(start_, travel.width(), width(), modifiers.contains(Modifier::shift)));
            break;
        case DragSurface::Phase::ended:
            start_.reset();
            if (commit_) commit_();
            break;
        }
    };
    drag.onDoubleClick = [this] {
        if (change_) change_(0.0);
        if (commit_) commit_();
    };
    surface_->configure(drag);
}

// The surface is in no layout, so it only covers the bar if its geometry is set here.
void ModAmountBar::resizeEvent(QResizeEvent*) { surface_->setGeometry(rect()); }

void ModAmountBar::paintEvent(QPaintEvent*) {
    const auto& p = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width(), H = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, W, H), 3, 3);
    painter.setClipPath(shape);
    painter.fillPath(shape, paletteColor(p.well));
    const double amount = std::isfinite(amount_) ? std::clamp(amount_, -1.0, 1.0) : 0.0;
    // Half the width stands for an amount of 1: on a bar 200 wide, -0.5 fills 50 pixels, from 50
    // to the centre at 100.
    const double fill = W * std::abs(amount) * 0.5;
    QColor accent = accent_;
    accent.setAlphaF(0.75f);
    painter.fillRect(QRectF(amount >= 0 ? W / 2 : W / 2 - fill, 0, fill, H), accent);
    const QColor tick = toQColor(Theme::hairlineStrong());
    painter.fillRect(QRectF(W / 2, 0, 1, 3), tick);
    painter.fillRect(QRectF(W / 2, H - 3, 1, 3), tick);
    QFont font("monospace");
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(8.5);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 153));
    // A dark copy one pixel lower, drawn first, keeps the label readable over the accent fill.
    painter.drawText(QRectF(0, 1, W, H), Qt::AlignCenter, label_);
    painter.setPen(paletteColor(p.silver));
    painter.drawText(QRectF(0, 0, W, H), Qt::AlignCenter, label_);
}

} // namespace quorl::studio
