/*
 * Checks two ways of offering a choice of actions: entries built into a QMenu, and a plain widget
 * that presents itself to assistive technology as a pop-up menu. The menu tests build entries from
 * a title, a key, modifiers and a handler, then read the result back from the QActions and from
 * the MenuAction stored in their data. The accessibility tests go through Qt's QAccessible query
 * and press children through their action interface. Handlers append to a vector or bump a
 * counter, so the order and number of calls are checked as well.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/menus/MenuAction.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>

#include <memory>
#include <vector>

namespace {

using namespace quorl::studio;

TEST(ActionMenuItems, TitlesKeysAndHandlersOfABuiltMenu) {
    QMenu menu;
    std::vector<QString> ran;
    ActionMenuItem(menu, QStringLiteral("Delete"), QString(), Modifier::command, [&] { ran.push_back("Delete"); });
    ActionMenuItem(menu, QStringLiteral("Mute & Solo"), QStringLiteral("m"), {}, [&] { ran.push_back("Mute"); });
    ActionMenuItem(menu, QStringLiteral("Duplicate"), QStringLiteral("d"), Modifier::command, [&] { ran.push_back("Dup"); });
    ActionMenuItem(menu, QStringLiteral("Take"), QStringLiteral("t"), Modifier::command | Modifier::shift, [] {});

    const auto actions = menu.actions();
    // Stops the test if an entry is missing, because the indexed reads below would otherwise run
    // past the list.
    ASSERT_EQ(actions.size(), 4);
    // Shown as given: the "&" is doubled, so it is no mnemonic.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Mute && Solo"));
    EXPECT_TRUE(QKeySequence::mnemonic(actions[1]->text()).isEmpty());

    // An empty key shows none whatever the modifiers; a key shows with its modifiers.
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_EQ(actions[1]->shortcut().toString(QKeySequence::PortableText), QStringLiteral("M"));
    EXPECT_EQ(actions[2]->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+D"));
    EXPECT_EQ(actions[3]->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Shift+T"));
    // Starts at 1, as the entry at 0 has no key to show.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(actions[i]->isShortcutVisibleInContextMenu());
        EXPECT_EQ(actions[i]->shortcutContext(), Qt::WidgetShortcut); // only while the menu is open
    }

    // Triggered out of build order: the expected {"Dup", "Delete"} shows that each action runs its
    // own handler and that nothing ran while the menu was being built.
    actions[2]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(ran, (std::vector<QString>{"Dup", "Delete"}));

    // The item's data is its action object, whose `run` calls the handler once per call.
    auto* action = qobject_cast<MenuAction*>(actions[1]->data().value<QObject*>());
    ASSERT_NE(action, nullptr);
    // As a child of the QAction, the object lives exactly as long as its entry, since Qt deletes
    // children with their parent.
    EXPECT_EQ(action->parent(), actions[1]);
    action->run();
    EXPECT_EQ(ran.back(), QStringLiteral("Mute"));
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ActionMenuItems, TheMenuReleasesTheClosureAndWhatItCaptured) {
    auto captured = std::make_shared<int>(7);
    auto menu = std::make_unique<QMenu>();
    ActionMenuItem(*menu, QStringLiteral("Rename"), QString(), {}, [captured] { ++*captured; });
    // One owner is the local variable, the other the copy inside the stored handler; a 3 would
    // mean that a spare copy was left behind while building.
    EXPECT_EQ(captured.use_count(), 2);
    menu->actions().front()->trigger();
    EXPECT_EQ(*captured, 8);
    menu.reset();
    // A handler that outlived the menu would hold the count at 2 and keep what it captured alive.
    EXPECT_EQ(captured.use_count(), 1);
}

TEST(MenuAccessibility, AChooserReadsAsAPopUpMenuWhoseItemsAct) {
    QWidget chooser;
    std::vector<QString> chosen;
    menuAccessibility(chooser, QStringLiteral("Grid"), std::nullopt, QStringLiteral("Snap grid"),
                      {{QStringLiteral("Bar"), [&] { chosen.push_back("Bar"); }},
                       {QStringLiteral("Beat"), [&] { chosen.push_back("Beat"); }}});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&chooser);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Grid"));
    EXPECT_EQ(iface->text(QAccessible::Value), QString()); // none: empty
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Snap grid"));
    ASSERT_EQ(iface->childCount(), 2);
    QAccessibleInterface* beat = iface->child(1);
    ASSERT_NE(beat, nullptr);
    EXPECT_EQ(beat->role(), QAccessible::MenuItem);
    EXPECT_EQ(beat->text(QAccessible::Name), QStringLiteral("Beat"));
    EXPECT_EQ(beat->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(beat), 1);
    beat->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, std::vector<QString>{"Beat"});

    // Applied again: the new value and items replace the old.
    menuAccessibility(chooser, QStringLiteral("Grid"), QStringLiteral("1/8"), QString(),
                      {{QStringLiteral("Smart"), {}}, {QStringLiteral("Bar"), {}}, {QStringLiteral("1/8"), [&] {
                           chosen.push_back("1/8");
                       }}});
    // Asked for afresh, so that the checks do not rest on the pointer from before the second call.
    iface = QAccessible::queryAccessibleInterface(&chooser);
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("1/8"));
    ASSERT_EQ(iface->childCount(), 3);
    std::vector<QString> titles;
    for (int i = 0; i < 3; ++i) titles.push_back(iface->child(i)->text(QAccessible::Name));
    EXPECT_EQ(titles, (std::vector<QString>{"Smart", "Bar", "1/8"}));
    iface->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen.back(), QStringLiteral("1/8"));
}

TEST(MenuAccessibility, AnInterfaceMadeBeforeTheMenuFormIsReplaced) {
    QWidget chooser;
    // Qt caches the interface it makes for an object, so this early query would leave the plain
    // widget's role in place unless the menu form replaces the cached one.
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(&chooser);
    ASSERT_NE(before, nullptr);
    EXPECT_NE(before->role(), QAccessible::ButtonMenu);
    menuAccessibility(chooser, QStringLiteral("Scale"), QStringLiteral("Chromatic"), QString(), {});
    QAccessibleInterface* after = QAccessible::queryAccessibleInterface(&chooser);
    EXPECT_EQ(after->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(after->text(QAccessible::Value), QStringLiteral("Chromatic"));
    // An empty list of items is allowed and gives a pop-up without children.
    EXPECT_EQ(after->childCount(), 0);
}

} // namespace
