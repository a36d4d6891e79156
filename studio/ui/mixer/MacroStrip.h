#pragma once

#include "studio/model/project/ProjectState.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace quorl::studio {

class Knob;
class Session;

// One line of a macro's menu: an item, a submenu (non-empty `children`) or a divider.
struct MacroMenuEntry {
    QString title;
    std::function<void()> run;
    std::vector<MacroMenuEntry> children;
    bool divider = false;
};

// One macro: its knob, the menu under its name and the line that says how much it moves. A drag
// moves every target live (`Session::applyMacroTargets`) without touching the stored value and
// commits the last value once when it ends; a click without travel commits nothing. Every menu
// action looks the macro up again and does nothing once it is gone. Main thread only.
class MacroKnob final : public QWidget {
    Q_OBJECT
public:
    MacroKnob(Session& session, Macro macro, QWidget* parent = nullptr);

    void setMacro(Macro macro);
    const Macro& macro() const { return macro_; }
    // The value being dragged; none between drags.
    const std::optional<double>& dragged() const { return dragged_; }
    bool mapping() const;

    // The knob's two actions, as its drag calls them.
    void change(double value);
    void commit();

    std::vector<MacroMenuEntry> menuModel() const;
    std::unique_ptr<QMenu> menu() const;
    // Replaces opening the menu on screen (tests read the menu instead).
    std::function<void(QMenu&, QPoint)> showMenu;

    Knob* knob() const { return knob_; }
    QWidget* menuButton() const;
    QString countText() const;

    // "50%" for 0.5: the knob's value text, rounded half to even, never in the user's locale.
    static QString percentText(double value);

private:
    class MenuButton;
    void makeKnob();
    void refresh();
    void openMenu(QPoint global);

    Session& session_;
    Macro macro_;
    bool shownMapping_ = false;
    std::optional<double> dragged_;
    QVBoxLayout* column_ = nullptr;
    Knob* knob_ = nullptr;
    MenuButton* menuButton_ = nullptr;
    QLabel* count_ = nullptr;
};

// The mixer's column of macros between the strips and the master: the "Macros" header with
// the add button, the banner while a macro is mapping, and one knob per macro in project
// order (or a line saying what macros are for). Follows the session's macros and mapping mode.
// Main thread only.
class MacroStrip final : public QWidget {
    Q_OBJECT
public:
    explicit MacroStrip(Session& session, QWidget* parent = nullptr);
    static constexpr int width = 92;

    std::vector<MacroKnob*> knobs() const;
    QWidget* addButton() const { return add_; }
    // The mapping banner, and its text while shown.
    QWidget* banner() const { return banner_; }
    QString bannerText() const;
    QWidget* emptyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Session& session_;
    QWidget* add_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerLabel_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* knobs_ = nullptr;
    std::map<std::string, MacroKnob*> byID_;
    std::vector<MacroKnob*> order_;
};

} // namespace quorl::studio
