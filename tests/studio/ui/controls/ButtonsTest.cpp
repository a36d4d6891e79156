/*
 * Puts state toggles and tool buttons into a shown window and checks their size, clicks,
 * accessible texts and hover help. The fixture window is the parent of the controls, and the
 * actions that count write to the shared clicks member. Clicks and hover events are sent to the
 * widgets directly, and the results are read back from the widget, from its accessibility
 * interface or from the shared InfoStrip.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>

namespace {

using namespace quorl::studio;

class ButtonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    int clicks = 0;
};

TEST_F(ButtonFixture, SizesFollowTheWidth) {
    struct Case {
        double size;
        QSize toggle, tool;
    };
    // The width equals the size argument; the toggle is 2 lower and the tool button 4 lower, so 20
    // gives 20 x 18 and 20 x 16.
    for (const Case c : {Case{20, {20, 18}, {20, 16}}, Case{18, {18, 16}, {18, 14}}, Case{28, {28, 26}, {28, 24}}}) {
        StateToggle toggle(QStringLiteral("M"), false, Qt::yellow, c.size, [] {}, &window);
        ToolButton tool(QStringLiteral("xmark"), QStringLiteral("Close editor"), false, c.size, [] {}, &window);
        EXPECT_EQ(toggle.QWidget::size(), c.toggle) << c.size;
        EXPECT_EQ(tool.QWidget::size(), c.tool) << c.size;
        EXPECT_EQ(toggle.sizeHint(), c.toggle);
    }
}

TEST_F(ButtonFixture, AClickRunsTheActionOnceAndChangesNoState) {
    auto* toggle = new StateToggle(QStringLiteral("S"), false, Qt::yellow, 20, [this] { ++clicks; }, &window);
    auto* tool = new ToolButton(QStringLiteral("backward.end.fill"), QStringLiteral("Go to start (Return)"), false, 28,
                                [this] { clicks += 10; }, &window);
    // Both buttons start at the window's origin, so one is moved clear of the other, which is 20
    // wide.
    tool->move(40, 0);
    toggle->show();
    tool->show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(toggle->isOn); // the caller decides
    QTest::mouseClick(tool, Qt::LeftButton);
    // The two actions add different amounts, so the sum tells who ran: 1 + 10 = 11, while a second
    // run of the toggle's action would give 12.
    EXPECT_EQ(clicks, 11);
    EXPECT_FALSE(tool->active);
}

TEST_F(ButtonFixture, ScreenReadersHearTheToggleFunctionAndState) {
    struct Case {
        const char* title;
        const char* name;
    };
    // Five titles map to a spoken function; a title without one, such as X, is read as it stands.
    for (const Case c : {Case{"R", "Record arm"}, Case{"M", "Mute"}, Case{"S", "Solo"}, Case{"A", "Automation"},
                         Case{"T", "Takes"}, Case{"X", "X"}}) {
        StateToggle toggle(QString::fromLatin1(c.title), true, Qt::red, 20, [] {}, &window);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("On"));
        toggle.setOn(false);
        // The same interface object must report the new state, so the value is worked out when
        // asked and not stored at the query.
        EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Off"));
    }
    // A tool button is read by its help text; pressing it is a click.
    ToolButton tool(QStringLiteral("xmark"), QStringLiteral("Close editor"), false, 28, [this] { ++clicks; }, &window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&tool);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Close editor"));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonFixture, AToolButtonExplainsItselfWhileHovered) {
    auto* tool = new ToolButton(QStringLiteral("xmark"), QStringLiteral("Close editor"), false, 28, [] {}, &window);
    tool->show();
    EXPECT_EQ(tool->toolTip(), QStringLiteral("Close editor"));
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(tool, &enter);
    EXPECT_TRUE(tool->hovering);
    ASSERT_TRUE(InfoStrip::shared().shown().has_value());
    EXPECT_EQ(InfoStrip::shared().shown()->text, QStringLiteral("Close editor"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tool, &leave);
    EXPECT_FALSE(tool->hovering);
    // The strip is shared by the whole process and may hold entries of others, so only the absence
    // of this button's text is checked, not an empty stack.
    for (const auto& entry : InfoStrip::shared().stack()) EXPECT_NE(entry.text, QStringLiteral("Close editor"));

    // A state toggle has no tooltip of its own, and the pointer changes nothing on it.
    StateToggle toggle(QStringLiteral("R"), false, Qt::red, 20, [] {}, &window);
    EXPECT_TRUE(toggle.toolTip().isEmpty());
}

} // namespace
