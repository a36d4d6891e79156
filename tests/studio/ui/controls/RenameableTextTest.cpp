/*
 * Drives a RenameableText with synthesised mouse and key events and checks what reaches its commit
 * callback. A double click opens a line edit, which field() hands out. Return, Enter or a loss of
 * focus ends the edit with one commit, and Escape ends it with none. The callback only records the
 * text and never calls setText, so a test can compare the whole history of commits.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/text/RenameableText.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <vector>

namespace {

using namespace quorl::studio;

// A name in an active window; every commit is recorded.
class RenameFixture : public ::testing::Test {
protected:
    // Keyboard focus needs an active window, so the tests wait for it. If the wait fails, the
    // fatal assertion keeps the test body from running.
    void SetUp() override {
        window.resize(300, 60);
        name = new RenameableText(QStringLiteral("Bass"), controlFont(12, QFont::DemiBold), Qt::ElideMiddle,
                                  [this](const QString& text) { commits.push_back(text); }, &window);
        name->setGeometry(10, 10, 200, 20);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The point is in the name's own 200 by 20 coordinates. The result is null if no edit opened
    // and belongs to this edit only, so call it again for the next one.
    QLineEdit* open() {
        QTest::mouseDClick(name, Qt::LeftButton, {}, QPoint(20, 10));
        return name->field();
    }

    std::vector<QString> commits; // outlives the window: closing it mid-edit commits
    QWidget window;
    RenameableText* name = nullptr;
};

TEST_F(RenameFixture, ADoubleClickOpensAFocusedFieldWithTheName) {
    QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(name->field(), nullptr); // one click does nothing
    QLineEdit* field = open();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(name->editing);
    EXPECT_EQ(field->text(), QStringLiteral("Bass"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(name->focused);
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("Name"));
}

TEST_F(RenameFixture, ReturnCommitsTheDraftOnceAsTyped) {
    QLineEdit* field = open();
    QTest::keyClick(field, Qt::Key_Return); // unchanged: still one commit
    EXPECT_EQ(commits, std::vector<QString>{"Bass"});
    EXPECT_FALSE(name->editing);
    EXPECT_EQ(name->field(), nullptr);
    // Lets posted events run, so that a late focus-out would show up as a second commit.
    QApplication::processEvents();
    EXPECT_EQ(commits.size(), 1u); // the field's focus-out found the edit over

    field = open();
    // Typing goes on after the existing name, so the field is emptied first. The spaces around the
    // new text must survive: the draft is not trimmed.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Sub <b>&</b> "));
    QTest::keyClick(field, Qt::Key_Enter);
    field = open();
    field->clear();
    QTest::keyClick(field, Qt::Key_Return); // empty: the caller decides what it means
    EXPECT_EQ(commits, (std::vector<QString>{"Bass", "  Sub <b>&</b> ", ""}));
}

TEST_F(RenameFixture, EscapeEndsWithoutACommitAndTheNextEditStartsFromTheName) {
    QLineEdit* field = open();
    QTest::keyClicks(field, QStringLiteral("xyz"));
    // Built by hand because QTest::keyClick would not show whether the event was accepted.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    EXPECT_TRUE(escape.isAccepted()); // taken by the field: no dialog or popup closes
    EXPECT_FALSE(name->editing);
    EXPECT_TRUE(commits.empty());
    QApplication::processEvents();
    EXPECT_TRUE(commits.empty());
    field = open();
    EXPECT_EQ(field->text(), QStringLiteral("Bass"));
}

TEST_F(RenameFixture, MovingTheFocusAwayCommitsOnce) {
    QLineEdit* field = open();
    QTest::keyClicks(field, QStringLiteral(" 2"));
    // Activating a second window takes the focus from the field with no key pressed, while the
    // draft is "Bass 2".
    QWidget other;
    other.resize(100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(commits, std::vector<QString>{"Bass 2"});
    EXPECT_FALSE(name->editing);
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(RenameFixture, NamesArePlainTextAndCutWhereTheTruncationSays) {
    name->setText(QStringLiteral("Drums & <b>Bass</b>"));
    EXPECT_EQ(name->shownText(), QStringLiteral("Drums & <b>Bass</b>"));
    EXPECT_FALSE(name->toolTip().contains(QStringLiteral("<b>"))); // escaped: shown as typed
    EXPECT_TRUE(name->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    QLineEdit* field = open();
    EXPECT_EQ(field->text(), QStringLiteral("Drums & <b>Bass</b>"));
    // Ends the edit, so that the next setText meets a closed control.
    QTest::keyClick(field, Qt::Key_Escape);

    name->setText(QStringLiteral("Bass"));
    EXPECT_EQ(name->toolTip(), QStringLiteral("Bass \u00B7 double-click to rename"));

    const QString longName = QStringLiteral("Lead vocal take seven, the one we kept");
    name->setText(longName);
    // Too narrow for the long name. Where the cut falls depends on the font, so only two letters
    // at each end are checked.
    name->resize(80, 20);
    const QString middle = name->shownText();
    EXPECT_TRUE(middle.contains(QChar(0x2026)));
    EXPECT_TRUE(middle.startsWith(QStringLiteral("Le")));
    EXPECT_TRUE(middle.endsWith(QStringLiteral("pt")));

    RenameableText tail(longName, controlFont(12), Qt::ElideRight, [](const QString&) {}, &window);
    tail.resize(80, 20);
    EXPECT_TRUE(tail.shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(tail.shownText().startsWith(QStringLiteral("Lead")));
}

} // namespace
