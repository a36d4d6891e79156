#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "studio/ui/devices/mavil/MavilPresets.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace quorl::studio {

class MavilContext;
class MavilButtonStyle;
class Session;

// One row of the list: the star, then the name, the category (under All and Favourites) and
// the tags. Rows are kept by item id, so a keystroke moves and hides rows instead of rebuilding.
class MavilPresetRow final : public QWidget {
    Q_OBJECT
public:
    MavilPresetRow(MavilContext& context, QWidget* parent = nullptr);
    void show(const mavil::PresetItem& item, bool favourite, bool withCategory);
    QAbstractButton* star() const { return star_; }
    QAbstractButton* name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    MavilContext& context_;
    QAbstractButton* star_;
    QAbstractButton* name_;
};

// The synthesiser's presets and the user's saved sounds: narrowed by category, favourites and
// search text, loaded with a click, starred, and the current sound saved as "<name>.mavil" in
// the user's folder. Everything it shows is read afresh on every change. 560 × 440, fixed.
class MavilPresetBrowser final : public QWidget {
    Q_OBJECT
public:
    using Message = std::function<std::string(const std::string&)>;
    MavilPresetBrowser(MavilContext& context, Session& session, std::string processorID, Message message,
                       std::function<void()> close, QWidget* parent = nullptr);

    std::vector<mavil::PresetItem> items() const;
    std::set<std::string> favourites() const;
    void toggleFavourite(const std::string& id);
    void load(const mavil::PresetItem& item);
    // Whether the sound was written (the name entry then closes).
    bool save();
    void showFolder();
    static std::filesystem::path folder() { return mavil::userPresetFolder(); }

    // What the view shows now.
    void setSearch(const QString& text);
    void setFilter(const std::string& filter);
    const std::string& filter() const { return filter_; }
    void startNaming();
    void cancelNaming();
    bool naming() const { return naming_; }
    QLineEdit* searchField() const { return search_; }
    QLineEdit* nameField() const { return name_; }
    QString countText() const;
    QString emptyText() const;
    const std::vector<std::string>& categories() const { return categories_; }
    const std::vector<QAbstractButton*>& categoryButtons() const { return categoryButtons_; }
    // The rows shown, in list order.
    std::vector<MavilPresetRow*> rows() const;
    std::size_t rowsMade() const { return rowsMade_; }
    MavilPresetRow* row(const mavil::PresetItem& item);

    // How "Show Folder" reveals a folder (the file manager unless a test replaces it).
    std::function<void(const QString&)> reveal;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    void rebuild();
    void arrange();

    MavilContext& context_;
    Session& session_;
    std::string processorID_;
    Message message_;
    std::function<void()> close_;
    std::string filter_ = "All";
    bool naming_ = false;

    QLineEdit* search_ = nullptr;
    QWidget* categoryColumn_ = nullptr;
    std::vector<std::string> categories_;
    std::vector<QAbstractButton*> categoryButtons_;
    QScrollArea* list_ = nullptr;
    QWidget* listContent_ = nullptr;
    QLabel* empty_ = nullptr;
    std::unordered_map<std::string, MavilPresetRow*> rows_;
    std::vector<mavil::PresetItem> shown_;
    std::size_t total_ = 0;
    std::size_t rowsMade_ = 0;
    QWidget* browsingBar_ = nullptr;
    QWidget* namingBar_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* name_ = nullptr;
};

} // namespace quorl::studio
