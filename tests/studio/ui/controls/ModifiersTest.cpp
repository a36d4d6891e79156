/*
 * Checks that the studio's modifier set converts to Qt's keyboard modifiers and back, one by one
 * and combined, and that Qt flags without a counterpart are dropped.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/support/Modifiers.h"

namespace {

using quorl::studio::Modifier;
using quorl::studio::Modifiers;

TEST(Modifiers, DesignNamesMapOntoQtKeys) {
    struct Case {
        Qt::KeyboardModifiers qt;
        Modifiers ours;
    };
    // The Control flag stands for command and Meta for control, which is how Qt itself reports
    // those keys on macOS.
    const Case cases[] = {
        {Qt::NoModifier, {}},
        {Qt::ShiftModifier, Modifier::shift},
        {Qt::ControlModifier, Modifier::command},
        {Qt::AltModifier, Modifier::option},
        {Qt::MetaModifier, Modifier::control},
        {Qt::ShiftModifier | Qt::AltModifier, Modifier::shift | Modifier::option},
        {Qt::ControlModifier | Qt::MetaModifier, Modifier::command | Modifier::control},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Modifiers::fromQt(c.qt), c.ours) << c.qt.toInt();
        EXPECT_EQ(c.ours.toQt(), c.qt) << c.qt.toInt();
    }
}

TEST(Modifiers, KeypadAndGroupSwitchAreNotModifiersOfOurs) {
    const auto held = Modifiers::fromQt(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier);
    // Shift survives although it arrives together with two flags that are dropped.
    EXPECT_EQ(held, Modifiers(Modifier::shift));
    EXPECT_TRUE(Modifiers::fromQt(Qt::KeypadModifier).empty());
    EXPECT_FALSE(held.contains(Modifier::option));
}

} // namespace
