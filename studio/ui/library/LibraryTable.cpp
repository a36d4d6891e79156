/*
 * Shows folders and sounds as a one-column Qt table fed by a single replaceable value. `take`
 * stores that value, rebuilds the path lookup and either resets the model or repaints; painting
 * then comes back through the delegate into `configure` and `isSelected`. The view turns mouse and
 * key input into row numbers for the coordinator, which answers through the callbacks the value
 * carries. The selection is a path inside that value, not Qt's own selection, so a clicked row
 * looks selected only after a value naming it has been taken.
 */
#include "studio/ui/library/LibraryTable.h"
#include "studio/ui/library/LibraryTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

#include "studio/model/library/LibraryPreview.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/library/LibraryCell.h"

namespace quorl::studio {

namespace library_table_detail {

QString tableText(const char* text) { return QString::fromStdString(localized(text)); }

// Both helpers return null when the row holds the other kind. The pointer leads into the row
// itself, so it lasts only as long as that row.
const LibraryItem* tableItemOf(const LibraryTable::Row& row) { return std::get_if<LibraryItem>(&row); }
const LibraryIndex::Subfolder* tableFolderOf(const LibraryTable::Row& row) {
    return std::get_if<LibraryIndex::Subfolder>(&row);
}

} // namespace library_table_detail

using namespace library_table_detail;
using Row = LibraryTable::Row;

const std::string& LibraryTable::path(const Row& row) {
    // The variant has two kinds, so once the item test fails the `std::get` below finds a folder.
    // The reference returned belongs to `row`.
    if (const auto* item = tableItemOf(row)) return item->path;
    return std::get<LibraryIndex::Subfolder>(row).path;
}

std::function<void(const QString&)>& LibraryTableCoordinator::revealer() {
    // One function shared by the whole process and returned by mutable reference, so assigning to
    // it redirects the reveals of every table.
    static std::function<void(const QString&)> reveal = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return reveal;
}

LibraryTableCoordinator::LibraryTableCoordinator(LibraryIndex& index, LibraryPreview* preview, QObject* parent)
    : QAbstractTableModel(parent), index_(index), preview_(preview) {}

void LibraryTableCoordinator::setTable(LibraryTableView* table) { table_ = table; }

void LibraryTableCoordinator::take(LibraryTable value) {
    std::optional<LibraryTable> old = std::move(parent_);
    // Rows are compared by content, so a value that differs only in selection, favourites, tags or
    // playing path keeps the scroll position. The first value counts as new rows.
    const bool newRows = !old || old->rows != value.rows;
    // The swap must sit between the begin and end of the reset, because attached views may ask for
    // the row count as soon as the reset ends.
    if (newRows) beginResetModel();
    parent_ = std::move(value);
    if (newRows) {
        rowOfPath_.clear();
        // `emplace` keeps the first row of a repeated path: rows a, b, a map a to 0, and b to 1.
        for (std::size_t i = 0; i < parent_->rows.size(); ++i)
            rowOfPath_.emplace(LibraryTable::path(parent_->rows[i]), static_cast<int>(i));
        endResetModel();
        ++reloads_;
    }
    // Without a view the model is still up to date at this point; only scrolling and painting are
    // skipped.
    if (!table_) return;
    if (newRows) {
        // Runs after the reset, when the header has one section for each new row to resize.
        table_->applyHeights();
        table_->scrollToTop();
        return;
    }
    // `old` holds a value here, since its absence would have counted as new rows. Changed
    // callbacks need no repaint: they are already stored and are looked up when used.
    if (old->selectedPath == parent_->selectedPath && old->favorites == parent_->favorites &&
        old->playingPath == parent_->playingPath && old->tags == parent_->tags)
        return;
    refreshVisibleRows();
}

void LibraryTableCoordinator::refreshVisibleRows() {
    // Cells are painted from the current value, so repainting the viewport redraws exactly
    // the rows in view, nothing is measured or rebuilt.
    if (table_) table_->viewport()->update();
}

// Only items can be selected. A folder row answers false even if its path equals the selected one.
bool LibraryTableCoordinator::isSelected(int row) const {
    if (!valid(row) || !parent_->selectedPath) return false;
    const auto* item = tableItemOf(parent_->rows[static_cast<std::size_t>(row)]);
    return item != nullptr && item->path == *parent_->selectedPath;
}

void LibraryTableCoordinator::watch(LibraryPreviewEntry* entry, const std::string& path) {
    // The insert fails for an entry already watched, so repeated painting of the same cell does
    // not pile up connections.
    if (entry == nullptr || !watched_.insert(entry).second) return;
    // A duration read later repaints the row that shows it then, if any does.
    connect(entry, &LibraryPreviewEntry::infoChanged, this, [this, path] {
        // The path is captured rather than the row number, because the rows may have been replaced
        // by the time the info arrives. A path no longer listed repaints nothing.
        const auto found = rowOfPath_.find(path);
        if (found == rowOfPath_.end() || !table_) return;
        table_->viewport()->update(table_->visualRect(this->index(found->second, 0)));
    });
    // The set holds bare addresses. Dropping a destroyed entry lets a later one allocated at the
    // same address be watched in its turn.
    connect(entry, &QObject::destroyed, this, [this, entry] { watched_.erase(entry); });
}

void LibraryTableCoordinator::configure(LibraryCell& cell, int row) {
    if (!valid(row)) return;
    const Row& shown = parent_->rows[static_cast<std::size_t>(row)];
    if (const auto* folder = tableFolderOf(shown)) {
        cell.show(*folder);
        return;
    }
    const LibraryItem& item = std::get<LibraryItem>(shown);
    if (preview_ != nullptr) preview_->loadInfo(item);
    // The callback captures the index alone, so it stays usable for as long as the index lives,
    // independent of the coordinator.
    LibraryIndex* index = &index_;
    cell.onFavorite = [index](const LibraryItem& marked) { index->toggleFavorite(marked); };
    cell.show(item, parent_->favorites.count(item.path) != 0,
              parent_->playingPath && *parent_->playingPath == item.path, index_, preview_);
    // Only an entry still lacking its info is watched; one that has it is already shown complete.
    if (cell.entry && !cell.entry->info()) watch(cell.entry, item.path);
}

void LibraryTableCoordinator::activate(int row, bool open) {
    if (!valid(row)) return;
    // A copy, because a callback may lead the browser to call `take`, which replaces `parent_`.
    // The folder or item passed to the callback must outlive that, so it is taken from the copy.
    const LibraryTable value = *parent_;
    const Row& chosen = value.rows[static_cast<std::size_t>(row)];
    if (const auto* folder = tableFolderOf(chosen)) {
        if (value.onOpenFolder) value.onOpenFolder(folder->path);
        return;
    }
    const LibraryItem& item = std::get<LibraryItem>(chosen);
    if (open) {
        if (value.onOpen) value.onOpen(item);
    } else if (value.onSelect) {
        value.onSelect(item);
    }
}

void LibraryTableCoordinator::step(int delta) {
    if (!table_ || !parent_ || parent_->rows.empty()) return;
    const int count = static_cast<int>(parent_->rows.size());
    int target = 0;
    const auto& rows = parent_->rows;
    const auto found = std::find_if(rows.begin(), rows.end(), [this](const Row& row) {
        const auto* item = tableItemOf(row);
        return item != nullptr && parent_->selectedPath && item->path == *parent_->selectedPath;
    });
    // With nothing selected in the list, the step enters from the end it comes from. For 5 rows, a
    // delta of 1 gives row 0 and a delta of -1 gives 5 - 1 = row 4.
    if (found != rows.end()) target = static_cast<int>(found - rows.begin()) + delta;
    else target = delta < 1 ? count + delta : delta - 1;
    // Stops at both ends without wrapping: stepping down from row 4 of 5 gives 5, held at 4, and
    // that row is selected again.
    target = std::clamp(target, 0, count - 1);
    // Scrolls before the callback runs, while the target still refers to the rows it was computed
    // from.
    table_->scrollTo(index(target, 0));
    const LibraryTable value = *parent_;
    if (const auto* item = tableItemOf(value.rows[static_cast<std::size_t>(target)])) {
        if (value.onSelect) value.onSelect(*item);
        return;
    }
    // The value has no callback for choosing a folder without opening it, so the row is remembered
    // here for `openCurrent`.
    focusedFolder_ = target;
    refreshVisibleRows();
}

void LibraryTableCoordinator::openCurrent() {
    if (!parent_) return;
    // A remembered folder goes ahead of the selected item and is forgotten once opened.
    if (focusedFolder_ && valid(*focusedFolder_)) {
        const int row = *focusedFolder_;
        activate(row, true);
        focusedFolder_.reset();
        return;
    }
    if (!parent_->selectedPath) return;
    // The selection is a path, so its row is searched for. If the path is not among the rows
    // shown, nothing opens.
    for (std::size_t i = 0; i < parent_->rows.size(); ++i) {
        const auto* item = tableItemOf(parent_->rows[i]);
        if (item != nullptr && item->path == *parent_->selectedPath) {
            activate(static_cast<int>(i), true);
            return;
        }
    }
}

void LibraryTableCoordinator::up() {
    if (parent_ && parent_->onUp) {
        // Copied before the call, since going up may replace `parent_` and with it the function
        // that is still running.
        const auto onUp = parent_->onUp;
        onUp();
    }
}

void LibraryTableCoordinator::fillMenu(QMenu& menu, int row) {
    // Cleared before the row check, so an invalid row such as -1 leaves an empty menu, which the
    // view takes as a sign to show none.
    menu.clear();
    if (!table_ || !valid(row)) return;
    const Row& clicked = parent_->rows[static_cast<std::size_t>(row)];
    if (const auto* item = tableItemOf(clicked)) {
        if (parent_->menu) parent_->menu(menu, *item);
        return;
    }
    // The folder and callback are copied because the menu stays open while events go on, and a new
    // value may arrive before an action is chosen.
    const LibraryIndex::Subfolder folder = std::get<LibraryIndex::Subfolder>(clicked);
    const auto onOpenFolder = parent_->onOpenFolder;
    ActionMenuItem(menu, tableText("Open"), {}, Modifier::command, [onOpenFolder, path = folder.path] {
        if (onOpenFolder) onOpenFolder(path);
    });
    // The folder row stands for the folder itself, so the file manager opens it.
    ActionMenuItem(menu, tableText("Show in File Manager"), {}, Modifier::command,
                   [path = QString::fromStdString(folder.path)] {
                       // Looked up when the action is chosen, so a revealer replaced while the
                       // menu is open is the one used. An empty one does nothing.
                       if (revealer()) revealer()(path);
                   });
}

int LibraryTableCoordinator::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() || !parent_ ? 0 : static_cast<int>(parent_->rows.size());
}

int LibraryTableCoordinator::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant LibraryTableCoordinator::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row())) return {};
    const Row& row = parent_->rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (const auto* item = tableItemOf(row)) return QString::fromUtf8(item->name().data(), static_cast<int>(item->name().size()));
        return QString::fromStdString(std::get<LibraryIndex::Subfolder>(row).name);
    case Qt::ToolTipRole: return QString::fromStdString(LibraryTable::path(row));
    // Other roles stay empty, as the delegate gets a cell's content from `configure`.
    default: return {};
    }
}

Qt::ItemFlags LibraryTableCoordinator::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList LibraryTableCoordinator::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* LibraryTableCoordinator::mimeData(const QModelIndexList& indexes) const {
    // One row drags out as its file and nothing else, whatever else is selected.
    for (const QModelIndex& index : indexes) {
        if (!valid(index.row())) continue;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(LibraryTable::path(parent_->rows[static_cast<std::size_t>(index.row())])))});
        return data;
    }
    // No valid index means no data, and `mouseMoveEvent` then starts no drag. Otherwise the caller
    // owns the object returned.
    return nullptr;
}

// ---------------------------------------------------------------- the view

LibraryTableView::LibraryTableView(QWidget* parent) : QTableView(parent) { setUp(); }

LibraryTableView::LibraryTableView(LibraryIndex& index, LibraryPreview* preview, QWidget* parent)
    : QTableView(parent) {
    coordinator_ = new LibraryTable::Coordinator(index, preview, this);
    coordinator_->setTable(this);
    setUp();
    setModel(coordinator_);
    // Guarded, so the delegate's callbacks turn into no-ops once the coordinator is gone.
    QPointer<LibraryTable::Coordinator> coordinator = coordinator_;
    delegate_ = new LibraryCellDelegate(
        {[coordinator](LibraryCell& cell, int row) {
             if (coordinator) coordinator->configure(cell, row);
         },
         [coordinator](int row) { return coordinator && coordinator->isSelected(row); }},
        this);
    setItemDelegate(delegate_);
}

void LibraryTableView::setUp() {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Keeps the style's minimum section size from enlarging rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(LibraryCellDelegate::itemHeight + LibraryCellDelegate::rowGap);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    // Qt's selection is off because `isSelected` answers from the value; two selections could
    // disagree.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Delivers moves with no button held, which `mouseMoveEvent` passes on to the base class.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setViewportMargins(0, 0, 0, 0);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
}

void LibraryTableView::applyHeights() {
    auto* header = verticalHeader();
    // Each section holds its row and the gap below it.
    header->setDefaultSectionSize(LibraryCellDelegate::itemHeight + LibraryCellDelegate::rowGap);
    if (!coordinator_ || !coordinator_->parentValue()) return;
    const auto& rows = coordinator_->parentValue()->rows;
    // Folders come first and are few; only they differ from the default height.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::holds_alternative<LibraryIndex::Subfolder>(rows[i]))
            header->resizeSection(static_cast<int>(i), LibraryCellDelegate::folderHeight + LibraryCellDelegate::rowGap);
}

// Modifiers are not looked at, so an arrow pressed with Ctrl counts as the plain arrow. `event`
// needs only to know whether there is a code; `keyPressEvent` switches on it.
std::optional<int> LibraryTableView::libraryKeyCode(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return: return 36;
    case Qt::Key_Enter: return 76;
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_Down: return 125;
    case Qt::Key_Up: return 126;
    default: return std::nullopt;
    }
}

bool LibraryTableView::event(QEvent* event) {
    // The six keys are the list's own while it has the focus, ahead of any shortcut.
    if (event->type() == QEvent::ShortcutOverride && libraryKeyCode(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt send the key on as an ordinary press, which reaches
        // `keyPressEvent`, instead of firing a shortcut.
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void LibraryTableView::keyPressEvent(QKeyEvent* event) {
    const auto code = libraryKeyCode(*event);
    if (!code) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Accepted even when there is no value yet, so a list key does not travel on to the parent
    // widget.
    event->accept();
    if (!coordinator_ || !coordinator_->parentValue()) return;
    switch (*code) {
    case 36:
    case 76:
    case 124: coordinator_->openCurrent(); break;
    case 123: coordinator_->up(); break;
    case 125: coordinator_->step(1); break;
    case 126: coordinator_->step(-1); break;
    default: break;
    }
}

void LibraryTableView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Each press starts afresh, so a gesture that was never finished cannot affect this one.
    pressedRow_.reset();
    dragged_ = false;
    if (!index.isValid() || !coordinator_ || event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The option is filled from the whole view, so its rectangle has to be narrowed to the row
    // before the delegate sees it.
    option.rect = visualRect(index);
    // The delegate has first claim on the press. When it takes it, `pressedRow_` stays empty and
    // the release selects nothing.
    if (delegate_ != nullptr && delegate_->editorEvent(event, coordinator_, option, index)) {
        event->accept();
        return;
    }
    pressedRow_ = index.row();
    pressedAt_ = event->position().toPoint();
    event->accept();
}

void LibraryTableView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedRow_ || dragged_ || !(event->buttons() & Qt::LeftButton) || !coordinator_) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    // Small movements still count as a click. With a start distance of 10, a move by (4, 3)
    // measures 7 and waits, while (7, 4) measures 11 and drags.
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Set before the drag runs, so neither further moves nor the release act on this press again.
    dragged_ = true;
    QMimeData* data = coordinator_->mimeData({coordinator_->index(*pressedRow_, 0)});
    pressedRow_.reset();
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Runs until the drop or cancel. The drag object owns the data from `setMimeData` on.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void LibraryTableView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto pressed = std::exchange(pressedRow_, std::nullopt);
    event->accept();
    // Selects only when the button comes up on the row it went down on; sliding to another row
    // cancels the click.
    if (dragged_ || !pressed || !index.isValid() || index.row() != *pressed || !coordinator_) return;
    coordinator_->activate(*pressed, false);
}

void LibraryTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    event->accept();
    if (!index.isValid() || !coordinator_ || event->button() != Qt::LeftButton) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (delegate_ != nullptr && delegate_->editorEvent(event, coordinator_, option, index)) return;
    // The first press of the pair already selected the row; the second opens it.
    pressedRow_.reset();
    // The release that follows finds no pressed row, so it does not select again after the open.
    coordinator_->activate(index.row(), true);
}

void LibraryTableView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (!coordinator_) return;
    const QModelIndex index = indexAt(event->pos());
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    coordinator_->fillMenu(*menu, index.isValid() ? index.row() : -1);
    if (menu->isEmpty()) {
        // A menu that was never shown is never closed, so delete-on-close would not free it.
        delete menu;
        return;
    }
    // Returns at once; the chosen action runs later from the event loop.
    menu->popup(event->globalPos());
}

} // namespace quorl::studio
