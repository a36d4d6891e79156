#include "studio/ui/controls/panes/PaneRowList.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "studio/ui/controls/panes/PaneScrollBarStyle.h"

namespace quorl::studio {

PaneRowList::PaneRowList(QWidget* parent) : QWidget(parent) { setFixedHeight(0); }

void PaneRowList::setRows(std::vector<PaneRow::Fields> rows) {
    rows_ = std::move(rows);
    stale_ = true;
    // The height may resize the list at once, which arranges it; arranging again is then free.
    setFixedHeight(count() * PaneRow::rowHeight);
    arrange();
}

void PaneRowList::setBind(Bind bind) {
    bind_ = std::move(bind);
    if (!bind_) return;
    for (std::size_t k = 0; k < shown_.size(); ++k) bind_(*shown_[k], first_ + static_cast<int>(k));
}

PaneRow* PaneRowList::row(int index) const {
    const int k = index - first_;
    return index < count() && k >= 0 && k < static_cast<int>(shown_.size()) ? shown_[static_cast<std::size_t>(k)] : nullptr;
}

int PaneRowList::indexOf(const PaneRow* row) const {
    const auto found = std::find(shown_.begin(), shown_.end(), row);
    return found == shown_.end() ? -1 : first_ + static_cast<int>(found - shown_.begin());
}

bool PaneRowList::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watch();
    return QWidget::event(event);
}

bool PaneRowList::eventFilter(QObject* watched, QEvent* event) {
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) arrange();
    return QWidget::eventFilter(watched, event);
}

void PaneRowList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void PaneRowList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    arrange();
}

void PaneRowList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch();
    arrange();
}

// Follows the nearest scroll area around the list: its scrolling and its viewport's size decide
// which entries are in view.
void PaneRowList::watch() {
    QAbstractScrollArea* found = nullptr;
    for (QWidget* w = parentWidget(); w != nullptr && found == nullptr; w = w->parentWidget())
        found = qobject_cast<QAbstractScrollArea*>(w);
    if (found == area_) return;
    if (area_) area_->viewport()->removeEventFilter(this);
    disconnect(scrolled_);
    area_ = found;
    if (found == nullptr) return;
    found->viewport()->installEventFilter(this);
    // The bars repaint with every width change of the pane while looking the same.
    PaneScrollBarStyle::apply(*found);
    // Connected after the area's own handling, so the content has moved when this runs.
    scrolled_ = connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
}

void PaneRowList::arrange() {
    // Hidden lists bind nothing: a list is filled before it is shown, and a scroll area's
    // viewport is known only then.
    if (!isVisible()) return;
    const int n = count();
    int first = 0, last = n;
    if (area_ && area_->viewport()->isAncestorOf(this)) {
        const QWidget* view = area_->viewport();
        const double top = mapFrom(view, QPoint(0, 0)).y();
        const double bottom = top + view->height();
        first = std::clamp(static_cast<int>(std::floor(top / PaneRow::rowHeight)) - spareRows, 0, n);
        last = std::clamp(static_cast<int>(std::ceil(bottom / PaneRow::rowHeight)) + spareRows, first, n);
    }
    const int w = width();
    const bool rebind = stale_;
    if (!rebind && first == first_ && last - first == static_cast<int>(shown_.size()) && w == placedWidth_) return;
    stale_ = false;

    // Widgets whose entry stays in view keep it; the others are bound to the entries coming into
    // view, and only what is left over is hidden.
    std::vector<PaneRow*> next(static_cast<std::size_t>(last - first), nullptr);
    std::vector<PaneRow*> freed;
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        const int i = first_ + static_cast<int>(k);
        if (i >= first && i < last) next[static_cast<std::size_t>(i - first)] = shown_[k];
        else freed.push_back(shown_[k]);
    }
    for (int i = first; i < last; ++i) {
        PaneRow*& row = next[static_cast<std::size_t>(i - first)];
        const PaneRow::Fields& fields = rows_[static_cast<std::size_t>(i)];
        bool bound = row != nullptr && !rebind;
        if (row == nullptr && !freed.empty()) {
            row = freed.back();
            freed.pop_back();
        } else if (row == nullptr && !spare_.empty()) {
            row = spare_.back();
            spare_.pop_back();
        }
        if (row == nullptr) {
            row = new PaneRow(fields, this);
            ++made_;
        } else if (!bound) {
            row->setFields(fields);
        }
        row->setGeometry(0, i * PaneRow::rowHeight, w, PaneRow::rowHeight);
        if (row->isHidden()) row->show();
        if (!bound && bind_) bind_(*row, i);
    }
    for (PaneRow* row : freed) {
        row->hide();
        spare_.push_back(row);
    }
    shown_ = std::move(next);
    first_ = first;
    placedWidth_ = w;
}

} // namespace quorl::studio
