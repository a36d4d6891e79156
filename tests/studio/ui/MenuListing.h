#pragma once

// Reading a built menu in tests without showing it.

#include <QAction>
#include <QMenu>
#include <QString>

#include <string>
#include <vector>

namespace quorl::studio::testing {

// A title as the user reads it: the doubled "&" of a plain-text item shown once.
inline std::string shownTitle(const QAction& action) {
    return action.text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
}

// The menu as a list: "-" for a separator, "~" before a greyed item, " ▸" after a submenu.
inline std::vector<std::string> menuListing(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.emplace_back("-");
            continue;
        }
        std::string title = (action->isEnabled() ? "" : "~") + shownTitle(*action);
        if (action->menu() != nullptr) title += " ▸";
        out.push_back(std::move(title));
    }
    return out;
}

// The first item of that title, in the menu or any of its submenus; null when none.
inline QAction* menuItem(const QMenu& menu, const std::string& title) {
    for (QAction* action : menu.actions()) {
        if (shownTitle(*action) == title) return action;
        if (action->menu() != nullptr)
            if (QAction* inner = menuItem(*action->menu(), title)) return inner;
    }
    return nullptr;
}

} // namespace quorl::studio::testing
