/*
 * Splits the panel's body into a pad grid on the left and an editor on the right, and answers Qt's
 * size questions from the same constants. The arithmetic sits in free functions that touch no
 * widgets; the layout takes off its margins, calls them and passes the results on. Item order
 * carries the meaning: index 0 is the grid, index 1 the editor.
 */
#include "studio/ui/sampler/drumkit/PadsBesideLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace PadsBeside {

// Bounds of 1000 × 424 give a height cell of 100 and a width cell of 119, so the cell is min(119,
// 140) = 119, the grid is 500 wide and the editor gets 488 from x = 512.
Placement place(const QRectF& bounds) {
    Placement out;
    const double heightCell = std::clamp((bounds.height() - gridOverhead) / 4, smallestHeightCell, largestHeightCell);
    const double widthCell = (bounds.width() / 2 - gridOverhead) / 4;
    out.cell = std::min(widthCell, heightRatio * heightCell);
    // The branches meet at a cell of 84, where 84 × 4 + 24 is the narrowest 360, so the width does
    // not jump. The cap matters because 150 × 1.4 = 210 would pass 200.
    const double gridWidth = out.cell >= smallestWideCell ? std::min(out.cell, largestCell) * 4 + gridOverhead
                                                          : narrowestGrid;
    const double gridHeight = heightCell * 4 + gridOverhead;
    out.grid = QRectF(bounds.x(), bounds.y(), gridWidth, gridHeight);
    out.editor = QRectF(bounds.x() + gridWidth + gap, bounds.y(), std::max(0.0, bounds.width() - gridWidth - gap),
                        bounds.height());
    return out;
}

QSizeF measure(std::optional<double> width, std::optional<double> height, int children,
               const std::function<double(double)>& editorHeight) {
    const double w = width && std::isfinite(*width) ? *width : fallbackWidth;
    if (children != 2) return {w, 0};
    // Measuring takes the grid at its narrowest: with the height-derived cell at its floor of
    // 44, 44 × 1.4 lies under 84 whatever the width.
    const double editorWidth = std::max(0.0, w - narrowestGrid - gap);
    const double e = editorHeight ? editorHeight(editorWidth) : 0.0;
    const double h = height && std::isfinite(*height) ? *height : std::max(e, smallestMeasuredHeight);
    // The floor is four cells of 44 plus the 24 points of gaps, and it holds for a proposed height
    // too.
    return {w, std::max(h, smallestHeight)};
}

} // namespace PadsBeside

PadsBesideLayout::PadsBesideLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// The layout owns its items: takeAt gives each one up before it is deleted.
PadsBesideLayout::~PadsBesideLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void PadsBesideLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* PadsBesideLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* PadsBesideLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

void PadsBesideLayout::setGeometry(const QRect& rect) {
    // Must come first: the base stores the rectangle that contentsRect reads below.
    QLayout::setGeometry(rect);
    if (items_.size() != 2) return;
    const auto placed = PadsBeside::place(QRectF(contentsRect()));
    items_[0]->setGeometry(placed.grid.toRect());
    items_[1]->setGeometry(placed.editor.toRect());
}

double PadsBesideLayout::editorHeight(double width) const {
    if (items_.size() != 2) return 0;
    QLayoutItem* editor = items_[1];
    if (editor->hasHeightForWidth()) return editor->heightForWidth(int(width));
    return editor->sizeHint().height();
}

QSize PadsBesideLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSizeF size = PadsBeside::measure(std::nullopt, std::nullopt, int(items_.size()),
                                            [this](double w) { return editorHeight(w); });
    return size.toSize().grownBy(m);
}

// The rules place the grid at its narrowest even in a narrower panel (the grid is clipped), so
// the layout asks for no minimum of its own.
QSize PadsBesideLayout::minimumSize() const { return QSize(0, 0); }

int PadsBesideLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const double inner = double(width - m.left() - m.right());
    return int(std::lround(PadsBeside::measure(inner, std::nullopt, int(items_.size()),
                                               [this](double w) { return editorHeight(w); })
                               .height())) +
           m.top() + m.bottom();
}

} // namespace quorl::studio
