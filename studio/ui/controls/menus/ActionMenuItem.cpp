/*
 * Turns a title, a key and a closure into a menu line. The title goes through plainMenuText, which
 * bounds it and then doubles its ampersands; the closure goes into a MenuAction that the item's
 * triggered signal runs. MenuTitleLine takes the same title path but connects nothing.
 */
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/ui/controls/menus/MenuAction.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace quorl::studio {

QAction* ActionMenuItem(QMenu& menu, const QString& title, const QString& key, Modifiers modifiers,
                        std::function<void()> handler) {
    QAction* item = menu.addAction(plainMenuText(title));
    auto* action = new MenuAction(std::move(handler), item);
    item->setData(QVariant::fromValue<QObject*>(action));
    QObject::connect(item, &QAction::triggered, action, &MenuAction::run);

    if (key.size() == 1) {
        const QChar character = key.front();
        Qt::KeyboardModifiers qt = modifiers.toQt();
        if (character.isLetter() && character.isUpper()) qt |= Qt::ShiftModifier;
        // Parsed in upper case only to find the key code; Shift was settled above from the
        // character as given. So "s" with no modifiers gives S, and "S" gives Shift+S.
        const QKeySequence parsed(QString(character.toUpper()), QKeySequence::PortableText);
        if (parsed.count() == 1 && parsed[0].key() != Qt::Key_unknown) {
            item->setShortcut(QKeySequence(QKeyCombination(qt, parsed[0].key())));
            item->setShortcutContext(Qt::WidgetShortcut);
            item->setShortcutVisibleInContextMenu(true);
        }
    }
    return item;
}

// Menus measure every item they show, so a name from the song is bounded first.
QString plainMenuText(QString text) { return boundedText(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

QAction* MenuTitleLine(QMenu& menu, const QString& title) {
    QAction* line = menu.addAction(plainMenuText(title));
    line->setEnabled(false);
    return line;
}

} // namespace quorl::studio
