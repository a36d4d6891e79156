#pragma once

#include <QAbstractButton>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

#include "studio/model/library/LibraryItem.h"
#include "studio/ui/settings/SettingsPage.h"

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quorl::studio {

class LibraryIndex;
class Prompter;
class SettingsSection;

// One library folder on the Library page: its symbol, name and place (or "Included with
// Quorl"), and how many items the index holds under it. Main thread only.
class LibraryFolderRow final : public QAbstractButton {
    Q_OBJECT
public:
    LibraryFolderRow(const std::string& folder, bool own, int count, QWidget* parent = nullptr);
    const std::string folder;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The Library tab: the library's folders with their item counts, adding and removing folders,
// rescanning, and how many sounds the index holds and when it was scanned. Everything follows
// the index live. The application's own sounds folder is never offered for removal.
// Main thread only; the index and the prompter outlive the page.
class LibrarySettings final : public SettingsPage {
    Q_OBJECT
public:
    LibrarySettings(Prompter& prompter, LibraryIndex& index, QWidget* parent = nullptr);

    // The folder row clicked last; none when the page is made.
    const std::optional<std::string>& selection() const { return selection_; }
    // The section's footer for `items` indexed items and the last finished scan, if any; the
    // time is the user's locale's short time.
    static QString footer(std::size_t items, const std::optional<LibraryItem::Date>& lastScan);

    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* rescanButton() const { return rescan_; }
    QProgressBar* spinner() const { return spinner_; }

private:
    void showFolders();
    void showState();

    Prompter& prompter_;
    LibraryIndex& index_;
    std::optional<std::string> selection_;
    SettingsSection* section_;
    QWidget* rows_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* rescan_;
    QProgressBar* spinner_;
};

} // namespace quorl::studio
