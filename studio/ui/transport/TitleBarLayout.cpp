/*
 * Fits three items into one row and decides which of them gives way as the width runs out. Qt
 * hands a rectangle to setGeometry, which measures the centre and trailing items, passes the sizes
 * through placeTitleBar, and applies the result by index. The order in which items are added
 * therefore decides which section each one gets.
 */
#include "studio/ui/transport/TitleBarLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {
constexpr double leadingReserve = 110, leastReserve = 72, leastTrailingGap = 8;

QRectF centredAt(double x, const QRectF& bounds, QSizeF size) {
    return {x, bounds.center().y() - size.height() / 2, size.width(), size.height()};
}
} // namespace

TitleBarPlacement placeTitleBar(const QRectF& b, QSizeF centre, QSizeF trailing, double g) {
    const double wc = centre.width(), wt = trailing.width();
    const double t = b.right() - wt;
    // With b from 0 to 820, g 16, wc 400 and wt 300, t is 520 and overrun 22, so gt is 8, residual
    // 14, reserve 96 and cx 112: the centre ends at 512, 8 before t. At width 780 the reserve
    // stops at 72 and cx at 88, so the centre ends at 488, past t at 480.
    const double overrun = (b.left() + leadingReserve + g + wc + g) - t;
    const double gt = std::max(overrun < 0 ? g : g - overrun, leastTrailingGap);
    const double residual = std::max(overrun, 0.0) + gt - g;
    const double reserve = std::max(leadingReserve - residual, leastReserve);
    const double cx = std::max(b.left() + reserve + g, std::min(t - gt - wc, b.center().x() - wc / 2));
    TitleBarPlacement placed;
    placed.trailing = centredAt(t, b, trailing);
    placed.centre = centredAt(cx, b, centre);
    placed.leading = QRectF(b.left(), b.top(), std::max(cx - g - b.left(), 0.0), b.height());
    return placed;
}

TitleBarLayout::TitleBarLayout(double gap, QWidget* parent) : QLayout(parent), gap(gap) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// The layout owns its items, and takeAt gives each one up until it returns null on an empty list.
// Deleting an item leaves its widget alone.
TitleBarLayout::~TitleBarLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TitleBarLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
QLayoutItem* TitleBarLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}
QLayoutItem* TitleBarLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSizeF TitleBarLayout::sizeThatFits(std::optional<double> width) const {
    double height = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) height = std::max(height, double(item->sizeHint().height()));
    return {width.value_or(1000.0), height};
}

QSize TitleBarLayout::sizeHint() const {
    const QSizeF size = sizeThatFits(std::nullopt);
    return {int(std::lround(size.width())), int(std::lround(size.height()))};
}

// The bar may be narrower than its sections: they overlap rather than push the window wider.
QSize TitleBarLayout::minimumSize() const { return {0, sizeHint().height()}; }

void TitleBarLayout::setGeometry(const QRect& rect) {
    // contentsRect() is worked out from the rectangle stored by this call, so it has to come
    // before the placement.
    QLayout::setGeometry(rect);
    if (items_.size() != 3) return;
    const auto ideal = [](const QLayoutItem* item) {
        return item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint());
    };
    const TitleBarPlacement placed = placeTitleBar(QRectF(contentsRect()), ideal(items_[1]), ideal(items_[2]), gap);
    items_[2]->setGeometry(placed.trailing.toAlignedRect());
    items_[1]->setGeometry(placed.centre.toAlignedRect());
    // An item that cannot shrink to the offer keeps its least width and runs on past it, as
    // the centre item does; one that can (the identity truncates its name) takes the offer.
    QRect leading = placed.leading.toAlignedRect();
    leading.setWidth(std::max(leading.width(), items_[0]->minimumSize().width()));
    items_[0]->setGeometry(leading);
}

} // namespace quorl::studio
