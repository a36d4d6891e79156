#pragma once

#include <QPoint>
#include <QPointer>
#include <QTableView>

#include <optional>

#include "studio/ui/library/LibraryTable.h"

namespace quorl::studio {

class LibraryCellDelegate;

// The sound library's list: one column, no header, fixed row heights one point apart (34 for items, 28 for
// folders), no drawn selection (the chosen item is painted by the cells). Return, keypad
// Enter and the four arrows go to its coordinator, and the studio's key routing leaves them
// to it; every other key has the table's own handling. Rows drag out as one file URL, copied.
// Main thread only.
class LibraryTableView : public QTableView {
    Q_OBJECT
public:
    // A list without a coordinator: no rows, and the six keys do nothing.
    explicit LibraryTableView(QWidget* parent = nullptr);
    // A list served by its own coordinator over the index and player given.
    LibraryTableView(LibraryIndex& index, LibraryPreview* preview, QWidget* parent = nullptr);

    LibraryTable::Coordinator* coordinator() const { return coordinator_; }
    LibraryCellDelegate* cellDelegate() const { return delegate_; }
    // Heights by row kind, after the rows changed.
    void applyHeights();

    // The key codes of the six keys the list keeps, or none for any other key.
    static std::optional<int> libraryKeyCode(const QKeyEvent& event);
    // Type-to-select is off: typed letters move nothing.
    void keyboardSearch(const QString&) override {}

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setUp();
    QPointer<LibraryTable::Coordinator> coordinator_;
    LibraryCellDelegate* delegate_ = nullptr;
    std::optional<int> pressedRow_;
    QPoint pressedAt_;
    bool dragged_ = false;
};

} // namespace quorl::studio
