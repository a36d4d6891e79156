#pragma once

#include "studio/ui/controls/support/Modifiers.h"

#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace quorl::studio {

// Adds one item to `menu` whose choice runs `handler`. The menu makes the item, so it owns it
// and, through the item's `MenuAction` (its child and its data), the handler and whatever the
// handler captured: they go when the menu goes. The title is shown as given ("&" is no
// mnemonic). `key` is one character shown as the item's key with `modifiers` (an upper-case
// letter adds Shift); an empty key shows none whatever the modifiers. The key works only while
// the menu is open: the studio's own key routing owns the keys everywhere else. Main thread only.
QAction* ActionMenuItem(QMenu& menu, const QString& title, const QString& key, Modifiers modifiers,
                        std::function<void()> handler);

// `text` as a menu shows it literally: "&" doubled, so a name from a project makes no mnemonic.
QString plainMenuText(QString text);
// A greyed line that titles the items below it and does nothing when clicked.
QAction* MenuTitleLine(QMenu& menu, const QString& title);

} // namespace quorl::studio
