#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorl::studio {

class Explained;
class LiveParameter;
class PresetBrowser;
class Session;

// One parameter as a row, by kind: a switch for a boolean, a menu of its value strings, a
// slider over its range; an empty row for anything else. `set` takes a value in the
// parameter's own range.
class ParameterRow final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { toggle, menu, slider, empty };
    ParameterRow(const LiveParameter& parameter, std::function<void(double)> set, QWidget* parent = nullptr);

    static Kind kindOf(const LiveParameter& parameter);
    // The group, " › " and the display name (the name alone without a group), then ": " and the
    // description when it has one.
    static QString tooltip(const LiveParameter& parameter);
    Kind kind() const { return kind_; }
    // The row's control: a QCheckBox, a ChoiceRow or a ParameterSlider; null for an empty row.
    QWidget* control() const { return control_; }
    // What choosing value string `index` (or turning the switch) sends.
    void choose(int index);
    void toggle(bool on);

private:
    void showValue();
    void makeMenu();
    const LiveParameter& parameter_;
    std::function<void(double)> set_;
    Kind kind_;
    QWidget* control_ = nullptr;
};

// The controls of one device as a compact list: a header with the preset browser and the
// show/hide button, a filter field from 11 parameters up, at most 120 rows and a note on how
// many more there are. With `controlsOnly` there is no header and the rows always show.
class PluginControlsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t maximumRows = 120;
    static constexpr std::size_t filterFrom = 11;

    PluginControlsView(Session& session, Processor processor, bool expanded, bool controlsOnly,
                       QWidget* parent = nullptr);
    const Processor processor;
    const bool controlsOnly;
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void setQuery(const QString& query);

    PresetBrowser* presetBrowser() const { return presets_; }
    QPushButton* toggleButton() const { return toggle_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* moreNote() const { return more_; }
    std::vector<ParameterRow*> rows() const;

    // Reads the device's model again (after a reload).
    void rebuild();

private:
    void fillRows();
    Session& session_;
    bool expanded_;
    QString query_;
    QVBoxLayout* column_ = nullptr;
    QWidget* header_ = nullptr;
    PresetBrowser* presets_ = nullptr;
    QPushButton* toggle_ = nullptr;
    Explained* toggleExplanation_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QLabel* more_ = nullptr;
    std::vector<const LiveParameter*> visible_;
    QMetaObject::Connection modelWatch_;
};

} // namespace quorl::studio
