#pragma once

#include <QAbstractListModel>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/plugins/PluginInstance.h"

class QLineEdit;
class QListView;
class QPushButton;

namespace quorl::studio {

class Explained;
class Session;

// The rows of the preset list for one query: the factory presets (headed "FACTORY" only when
// user presets are listed too), the user presets under "USER", or the note that none match.
class PresetListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, preset, note };
    struct Row {
        Kind kind = Kind::preset;
        QString text;
        std::size_t preset = 0; // index into the presets, for preset rows
    };
    static constexpr int rowHeight = 22;

    PresetListModel(std::vector<PluginPreset> presets, std::optional<std::string> current, QObject* parent = nullptr);
    // Presets whose name holds the query, ignoring case; all for an empty query.
    void setQuery(const QString& query);
    const std::vector<Row>& rows() const { return rows_; }
    std::size_t filteredCount() const { return filtered_; }
    const std::vector<PluginPreset>& presets() const { return presets_; }
    bool isCurrent(const PluginPreset& preset) const { return current_ && *current_ == preset.name; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<PluginPreset> presets_;
    std::vector<QString> names_;
    std::optional<std::string> current_;
    std::vector<Row> rows_;
    std::size_t filtered_ = 0;
};

// The searchable preset list: a search field over the list, 260 points wide, the list as high
// as its filtered presets plus two rows (22 points each), at most 360.
class PresetList final : public QFrame {
    Q_OBJECT
public:
    using Load = std::function<void(const PluginPreset&)>;
    PresetList(std::vector<PluginPreset> presets, std::optional<std::string> current, Load load,
               QWidget* parent = nullptr);

    static constexpr int listWidth = 260;
    static constexpr int maximumListHeight = 360;
    static int listHeight(std::size_t filtered);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    PresetListModel* model() const { return model_; }
    // Loads the preset of a row; heading and note rows do nothing.
    void choose(int row);

private:
    void filter(const QString& query);
    PresetListModel* model_;
    QLineEdit* search_;
    QListView* list_;
    Load load_;
};

// A device's preset strip: previous, the current preset's name (opening the preset list) and
// next. Shown only while the device has a live model and presets; compact in a plug-in
// window's title row, where the name keeps 130 points.
class PresetBrowser final : public QWidget {
    Q_OBJECT
public:
    PresetBrowser(Session& session, std::string processorID, bool compact = false, QWidget* parent = nullptr);
    const std::string processorID;
    const bool compact;

    // The preset a step (−1 or +1) from the current name loads: wrapping at both ends, from the
    // first preset of that name; without a match previous gives the last, next the first.
    static std::optional<PluginPreset> target(const std::vector<PluginPreset>& presets,
                                              const std::optional<std::string>& current, int step);
    // A stepping button: loads `target` of its step when pressed.
    QPushButton* step(const std::vector<PluginPreset>& presets, const std::optional<std::string>& current, int by,
                      const QString& symbol);

    QPushButton* previousButton() const { return previous_; }
    QPushButton* nameButton() const { return name_; }
    QPushButton* nextButton() const { return next_; }
    PresetList* list() const { return list_; }
    bool showing() const { return list_ != nullptr && list_->isVisible(); }
    // Opens or closes the preset list under the name button.
    void toggleList();
    // Reads the model and presets again.
    void refresh();

private:
    void stepBy(int by);
    Session& session_;
    QPushButton* previous_ = nullptr;
    QPushButton* name_ = nullptr;
    QPushButton* next_ = nullptr;
    Explained* nameExplanation_ = nullptr;
    QPointer<PresetList> list_;
};

} // namespace quorl::studio
