#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "studio/ui/controls/panes/PaneRow.h"

class QAbstractScrollArea;

namespace quorl::studio {

// The rows of one section of a list pane, as many as the caller has, at a fixed 30 points each,
// so the list is `count × PaneRow::rowHeight` high whatever its rows hold. Row widgets are made
// only for the rows inside the viewport of the scroll area around the list, plus `spareRows` above
// and below; scrolling, a resize or new rows bind those widgets to other entries rather than
// make new ones. So a width change or a new filter touches a screenful of widgets, never one per
// entry. Outside a scroll area every row gets a widget.
//
// A bound widget looks exactly as a `PaneRow` made from the same fields would. The caller owns
// the entries: `bind` runs each time a widget takes an entry (after its fields are set), where
// the caller gives the trailing content and attaches its clicks, drags and menus; `indexOf`
// maps a widget back to its entry for those. Main thread only.
class PaneRowList final : public QWidget {
    Q_OBJECT
public:
    using Bind = std::function<void(PaneRow& row, int index)>;
    static constexpr int spareRows = 8;

    explicit PaneRowList(QWidget* parent = nullptr);

    // The entries from the top; every widget in view is bound again.
    void setRows(std::vector<PaneRow::Fields> rows);
    int count() const { return static_cast<int>(rows_.size()); }
    const PaneRow::Fields& fields(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // Runs for the widgets bound from now on and, at once, for those bound already.
    void setBind(Bind bind);

    // The widget showing entry `index`; none while the entry is out of view.
    PaneRow* row(int index) const;
    // The entry `row` shows; -1 for a spare widget or another list's row.
    int indexOf(const PaneRow* row) const;
    // The widgets made so far, bound or spare.
    int madeRows() const { return made_; }

    QSize sizeHint() const override { return {240, count() * PaneRow::rowHeight}; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watch();
    void arrange();

    std::vector<PaneRow::Fields> rows_;
    // The widgets of entries first_ … first_ + shown_.size() - 1, in order.
    std::vector<PaneRow*> shown_;
    std::vector<PaneRow*> spare_;
    int first_ = 0;
    int placedWidth_ = -1;
    int made_ = 0;
    // The entries changed since the widgets were last bound.
    bool stale_ = false;
    QPointer<QAbstractScrollArea> area_;
    QMetaObject::Connection scrolled_;
    Bind bind_;
};

} // namespace quorl::studio
