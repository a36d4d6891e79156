#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryItem.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAbstractButton;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorl::studio {

class LibraryPreview;
class LibraryTableView;
class PreviewStrip;
class SegmentBar;
class Session;

// The library pane's Sounds tab: the search field, the favourites switch and the folder menu;
// the kind, category and tag chips; the flat list of matches or the folder view with its
// breadcrumbs; the list header with its counts; the list itself or, with nothing to list, the
// empty state; and the audition strip of the chosen or playing sound. Searches run at once on
// every change of the query. Sounds reach the project only through the session. The folder
// view, its directory and auto-preview are the user's and live in the preferences. Main
// thread only.
class LibraryBrowser final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* folderViewKey = "library.folderView";
    static constexpr const char* directoryKey = "library.directory";
    static constexpr const char* autoPreviewKey = "library.autoPreview";
    static constexpr int searchLimit = 1500;

    // On the process's index and audition player.
    explicit LibraryBrowser(Session& session, QWidget* parent = nullptr);
    LibraryBrowser(Session& session, LibraryIndex& index, LibraryPreview& preview, QWidget* parent = nullptr);
    ~LibraryBrowser() override;

    // ---------------------------------------------------------------- state
    const LibraryIndex::Query& query() const { return query_; }
    void setQuery(LibraryIndex::Query query);
    const std::vector<LibraryItem>& results() const { return results_; }
    int total() const { return total_; }
    const std::optional<LibraryItem>& selected() const { return selected_; }
    const std::vector<LibraryIndex::Subfolder>& subfolders() const { return subfolders_; }
    bool folderView() const;
    void setFolderView(bool on);
    std::string directoryPath() const;
    void setDirectoryPath(const std::string& path);
    bool autoPreview() const;
    void setAutoPreview(bool on);
    bool browsing() const;

    // Recomputes the folder rows, the results and the total.
    void refresh();
    // How often `refresh` ran (tests and benchmarks).
    int refreshes() const { return refreshes_; }

    // ---------------------------------------------------------------- navigation
    // The directory above, or none at a library folder (above it is the top level).
    std::optional<std::string> parentOf(const std::string& path) const;
    // The breadcrumb trail of the open directory: "Library" first.
    std::vector<std::pair<QString, std::string>> crumbs() const;
    void goUp();

    // ---------------------------------------------------------------- texts
    QString soundCount() const;
    QString folderCount() const;
    // The list header's count text and its "· first N" note (empty when all are shown).
    QString countText() const;
    QString firstText() const;
    // Whether the list shows (else the empty state), and the empty state's message.
    bool showsList() const;
    QString emptyMessage() const;

    // One filter chip as shown: its title, whether it is lit, what pressing it does.
    struct Chip {
        QString title;
        bool active = false;
        std::function<void()> press;
    };
    std::vector<Chip> chips();
    // Presses the chip of that title; false when there is none.
    bool pressChip(const QString& title);
    // Fills the folder menu.
    void fillFolderMenu(QMenu& menu);

    // ---------------------------------------------------------------- items
    void select(const LibraryItem& item);
    void open(const LibraryItem& item);
    void loadPreset(const LibraryItem& item);
    // The item's context menu, built anew on each request.
    void fillContextMenu(QMenu& menu, const LibraryItem& item);
    std::optional<LibraryItem> playingItem() const;
    // The sound the audition strip shows: the selected one, else the playing one.
    std::optional<LibraryItem> stripItem() const;
    // Asks for a tag through the session's prompter and toggles it on the item.
    void askNewTag(const LibraryItem& item);

    // Where an item's reveal goes: the folder that holds the file, opened in the file manager.
    static std::function<void(const QString& folder)>& revealer();

    // The parts, for tests.
    QLineEdit* searchField() const { return search_; }
    LibraryTableView* table() const { return table_; }
    PreviewStrip* strip() const { return strip_; }
    QWidget* viewBar() const { return viewBar_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* countLabel() const { return count_; }
    QLabel* firstLabel() const { return first_; }
    QAbstractButton* favoritesButton() const { return favorites_; }
    const std::vector<QAbstractButton*>& crumbButtons() const { return crumbButtons_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void changed();
    void pushTable();
    void rebuildChips();
    void rebuildCrumbs();
    void updateParts();
    void updateStrip();
    void tagsChanged();
    QString text(const char* english) const;

    Session& session_;
    LibraryIndex& index_;
    LibraryPreview& preview_;
    LibraryIndex::Query query_;
    std::vector<LibraryItem> results_;
    int total_ = 0;
    std::optional<LibraryItem> selected_;
    std::vector<LibraryIndex::Subfolder> subfolders_;
    std::uint64_t seenGeneration_ = 0;
    std::size_t seenCount_ = 0;
    int refreshes_ = 0;
    bool refreshing_ = false;

    QLineEdit* search_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QAbstractButton* favorites_ = nullptr;
    QToolButton* folderMenu_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    QWidget* viewBar_ = nullptr;
    QAbstractButton* upButton_ = nullptr;
    QHBoxLayout* crumbLayout_ = nullptr;
    std::vector<QAbstractButton*> crumbButtons_;
    QStackedWidget* content_ = nullptr;
    QWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* first_ = nullptr;
    SegmentBar* viewSwitch_ = nullptr;
    LibraryTableView* table_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* stripLine_ = nullptr;
    PreviewStrip* strip_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

} // namespace quorl::studio
