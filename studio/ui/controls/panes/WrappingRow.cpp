/*
 * Lays items out left to right and breaks to a new line when the next one would pass the right
 * edge. One routine, arrange, both measures and places, so the height given for a width and the
 * geometry set later follow from the same line breaks. The row owns its items: they come in
 * through addItem, go back to the caller through takeAt, and those left are deleted with the row.
 * Hidden or otherwise empty items take no room and no spacing.
 */
#include "studio/ui/controls/panes/WrappingRow.h"

#include <QWidget>

#include <algorithm>

namespace quorl::studio {

namespace {

bool isStretch(QLayoutItem* item) { return item->spacerItem() != nullptr; }

} // namespace

WrappingRow::WrappingRow(QWidget* parent, int spacing, int lineHeight)
    : QLayout(parent), gap_(spacing), lineHeight_(lineHeight) {
    setContentsMargins(0, 0, 0, 0);
}

WrappingRow::~WrappingRow() {
    // Out of the list before it goes: a group's layout, deleted, has this row take it again.
    while (!items_.empty()) {
        QLayoutItem* item = items_.back();
        items_.pop_back();
        delete item;
    }
}

void WrappingRow::addStretch() { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

void WrappingRow::addLayout(QLayout* group) {
    addChildLayout(group);
    addItem(group);
}

void WrappingRow::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem* WrappingRow::itemAt(int index) const {
    // Null past the end is what Qt's own loops over a layout's items stop on.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* WrappingRow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    // Later items move down by one index, and the caller now owns the item taken out.
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

QSize WrappingRow::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = 0;
    bool first = true;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty() || isStretch(item)) continue;
        width += (first ? 0 : gap_) + item->sizeHint().width();
        first = false;
    }
    // Wide enough for one line: items of 40 and 60 with a gap of 8 ask for 108 plus the margins.
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize WrappingRow::minimumSize() const {
    // As narrow as its widest item: everything else goes to the next line.
    const QMargins m = contentsMargins();
    int widest = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty() && !isStretch(item)) widest = std::max(widest, item->sizeHint().width());
    return {widest + m.left() + m.right(), lineHeight_ + m.top() + m.bottom()};
}

int WrappingRow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // The area has no height, which is harmless because arrange reads just its left, top and
    // width.
    return arrange(QRect(0, 0, width, 0).marginsRemoved(m), false) + m.top() + m.bottom();
}

void WrappingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int WrappingRow::arrange(const QRect& area, bool place) const {
    // Lines first: items in order, a new line where the next item would pass the right edge. A
    // stretch has no width and no spacing beside it, as in a box row.
    std::vector<std::vector<QLayoutItem*>> lines(1);
    const auto widthOf = [this](const std::vector<QLayoutItem*>& line) {
        int used = 0, shown = 0;
        for (QLayoutItem* item : line) {
            if (isStretch(item)) continue;
            used += (shown++ == 0 ? 0 : gap_) + item->sizeHint().width();
        }
        return used;
    };
    for (QLayoutItem* item : items_) {
        // Tested before isEmpty(), because a spacer item reports itself empty and would be
        // dropped.
        if (isStretch(item)) {
            lines.back().push_back(item);
            continue;
        }
        if (item->isEmpty()) continue;
        const int before = widthOf(lines.back());
        const bool started = before > 0;
        // With an area of 200, a gap of 8 and 120 used, an item of 72 ends exactly at 200 and
        // stays, while one of 80 goes to the next line. An item wider than the area does not leave
        // an empty line before it, since a line without width counts as not started.
        if (started && before + gap_ + item->sizeHint().width() > area.width()) lines.emplace_back();
        lines.back().push_back(item);
    }
    int y = area.top();
    for (const auto& line : lines) {
        int stretches = 0, tallest = lineHeight_;
        for (QLayoutItem* item : line) {
            if (isStretch(item)) ++stretches;
            else tallest = std::max(tallest, item->sizeHint().height());
        }
        if (place) {
            const int spare = std::max(0, area.width() - widthOf(line));
            int at = area.left(), given = 0, shown = 0;
            for (QLayoutItem* item : line) {
                if (isStretch(item)) {
                    // Dividing what is left by the stretches left loses no pixel to rounding: 100
                    // over three stretches gives 33, 33 and 34.
                    const int share = (spare - given) / std::max(1, stretches--);
                    given += share;
                    item->setGeometry(QRect(at, y, share, tallest));
                    at += share;
                    continue;
                }
                if (shown++ > 0) at += gap_;
                const QSize size = item->sizeHint();
                // An item wider than the whole area is narrowed to it rather than run past the
                // edge.
                const int w = std::min(size.width(), area.width());
                const int h = std::min(size.height(), tallest);
                item->setGeometry(QRect(at, y + (tallest - h) / 2, w, h));
                at += w;
            }
        }
        y += tallest;
    }
    // With no items there is still one empty line, so the result is at least the line height.
    return y - area.top();
}

} // namespace quorl::studio
