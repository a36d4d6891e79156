#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryItem.h"

class QMenu;
class QMimeData;

namespace quorl::studio {

class LibraryPreview;
class LibraryPreviewEntry;
class LibraryTableView;
struct LibraryCell;
class LibraryTableCoordinator;

// The sound browser's list as one value: the rows to show and what is chosen, favourite,
// tagged and playing, with the callbacks that turn clicks, keys, menus and drags into the
// browser's actions. The browser hands a new value over each time any of it changes; the list
// owns no library state of its own.
struct LibraryTable {
    using Row = std::variant<LibraryIndex::Subfolder, LibraryItem>;

    std::vector<Row> rows;
    std::optional<std::string> selectedPath;
    std::set<std::string> favorites;
    std::map<std::string, std::set<std::string>> tags;
    std::optional<std::string> playingPath;
    std::function<void(const LibraryItem&)> onSelect;
    std::function<void(const LibraryItem&)> onOpen;
    std::function<void(const std::string&)> onOpenFolder;
    std::function<void()> onUp;
    // Fills the context menu of an item.
    std::function<void(QMenu&, const LibraryItem&)> menu;

    static const std::string& path(const Row& row);

    using Coordinator = LibraryTableCoordinator;
};

// Serves the list: its rows, its cells, its keys, menus and drags. Lives as long as the
// view it is made for. Main thread only.
class LibraryTableCoordinator final : public QAbstractTableModel {
    Q_OBJECT
public:
    // The index and player the cells read and the star writes; they outlive the coordinator.
    LibraryTableCoordinator(LibraryIndex& index, LibraryPreview* preview, QObject* parent = nullptr);

    const std::optional<LibraryTable>& parentValue() const { return parent_; }
    LibraryTableView* table() const { return table_; }
    void setTable(LibraryTableView* table);
    const std::optional<int>& focusedFolder() const { return focusedFolder_; }

    // Takes a new value: new rows reload the list and show its top; a change of what is
    // chosen, favourite, tagged or playing repaints the rows in view; anything else nothing.
    void take(LibraryTable value);
    // How many times the rows were reloaded (for tests and benchmarks).
    int reloads() const { return reloads_; }

    bool isSelected(int row) const;
    void configure(LibraryCell& cell, int row);
    // A click (open false) or a double click or Return (open true) on a row: a folder opens
    // either way, an item is selected or opened.
    void activate(int row, bool open);
    void step(int delta);
    void openCurrent();
    void up();
    // The context menu of a row; empty over no row, so no menu is shown.
    void fillMenu(QMenu& menu, int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // Where the folder menu's and items' reveals go: the folder opened in the file manager.
    static std::function<void(const QString& folder)>& revealer();

private:
    bool valid(int row) const { return parent_ && row >= 0 && row < static_cast<int>(parent_->rows.size()); }
    void refreshVisibleRows();
    void watch(LibraryPreviewEntry* entry, const std::string& path);

    LibraryIndex& index_;
    LibraryPreview* preview_;
    std::optional<LibraryTable> parent_;
    QPointer<LibraryTableView> table_;
    std::optional<int> focusedFolder_;
    std::unordered_map<std::string, int> rowOfPath_;
    std::set<const LibraryPreviewEntry*> watched_;
    int reloads_ = 0;
};

} // namespace quorl::studio
