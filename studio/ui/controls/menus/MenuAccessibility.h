#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quorl::studio {

// One entry of a chooser's menu as assistive technology sees it: its title and what choosing it
// does (the same as the chooser's own menu item).
struct MenuAccessibilityItem {
    QString title;
    std::function<void()> action;
};

// Gives a custom-drawn chooser (a chip or label that opens a menu when clicked) the accessible
// form of a pop-up menu: the `ButtonMenu` role with `label` as its name, `value` as its value
// (empty when none), `hint` as its description, and one `MenuItem` child per item, in order,
// whose press action runs that item. The chooser looks and works as before for the pointer.
// Applying it again replaces everything, items included. Main thread only.
void menuAccessibility(QWidget& chooser, const QString& label, std::optional<QString> value, const QString& hint,
                       std::vector<MenuAccessibilityItem> items);

} // namespace quorl::studio
