#include <gtest/gtest.h>

#include "studio/ui/support/WidgetPrompter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

namespace {

using quorl::studio::Prompter;
using quorl::studio::WidgetPrompter;

const Prompter::Choice saveChoice{"Save changes?", "<b>Song</b> has changes.", {"Save", "Don't Save", "Cancel"},
                                  Prompter::Style::warning};

TEST(WidgetPrompter, ButtonsKeepTheCallersOrderAndEscapeAnswersTheLast) {
    auto box = WidgetPrompter::choiceBox(saveChoice, nullptr);
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->text().toStdString(), saveChoice.buttons[i]);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttons[0]);
    EXPECT_EQ(box->textFormat(), Qt::PlainText); // a name with markup is shown as typed

    // Laid out left to right in the caller's order (one role: Qt does not re-sort them).
    box->show();
    QApplication::processEvents();
    EXPECT_LT(buttons[0]->mapToGlobal(QPoint()).x(), buttons[1]->mapToGlobal(QPoint()).x());
    EXPECT_LT(buttons[1]->mapToGlobal(QPoint()).x(), buttons[2]->mapToGlobal(QPoint()).x());

    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_EQ(WidgetPrompter::answer(*box, 3), 2u);
}

TEST(WidgetPrompter, ClickedButtonGivesItsIndex) {
    auto box = WidgetPrompter::choiceBox(saveChoice, nullptr);
    box->show();
    QTest::mouseClick(box->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(WidgetPrompter::answer(*box, 3), 1u);
}

TEST(WidgetPrompter, ACheckBoxIsShownOnlyWhenTheChoiceNamesOne) {
    EXPECT_EQ(WidgetPrompter::choiceBox(saveChoice, nullptr)->checkBox(), nullptr);
    Prompter::Choice deletion{"Delete 2 notes?", "You can undo this.", {"Delete", "Cancel"},
                              Prompter::Style::warning, "Don't ask again"};
    auto box = WidgetPrompter::choiceBox(deletion, nullptr);
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text().toStdString(), "Don't ask again");
    EXPECT_FALSE(WidgetPrompter::checked(*box));
    box->show();
    QTest::mouseClick(box->checkBox(), Qt::LeftButton);
    EXPECT_TRUE(WidgetPrompter::checked(*box));
    QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(WidgetPrompter::answer(*box, 2), 0u);
}

TEST(WidgetPrompter, ATextQuestionHasANameSizedFieldWithTheKeyboard) {
    WidgetPrompter prompter(nullptr);
    bool inspected = false;
    // The dialog runs its own loop: look at it from there, then answer as a person would.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->size(), QSize(260, 24));
        EXPECT_EQ(dialog->focusWidget(), field);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("New name"));
        EXPECT_EQ(field->text(), QStringLiteral("Bot"));
        field->setText(QStringLiteral("Mixer Bot"));
        inspected = true;
        dialog->accept();
    });
    const auto answer = prompter.askText({"Rename “Bot” in History", "Bot", {"Rename", "Cancel"}, "", "New name"});
    EXPECT_TRUE(inspected);
    EXPECT_EQ(answer, "Mixer Bot");
}

TEST(WidgetPrompter, PackageStateFileNamesThePackage) {
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl/project.state"), "/songs/Demo.quorl");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl"), "/songs/Demo.quorl");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/other/project.state"), "/songs/other/project.state");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl/media/a.wav"), "/songs/Demo.quorl/media/a.wav");
}

} // namespace
