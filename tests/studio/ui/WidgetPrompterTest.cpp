#include <gtest/gtest.h>

#include "studio/ui/support/WidgetPrompter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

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

// Escape answers "Cancel" wherever the buttons offer one, not the last button: the unsaved-
// changes question lists "Don't Save" last, and Escape must never throw the song away.
TEST(WidgetPrompter, EscapeAnswersCancelWhereverItStands) {
    const struct Case {
        std::vector<std::string> buttons;
        std::size_t escaped;
    } cases[] = {
        {{"Save", "Cancel", "Don't Save"}, 1},
        {{"Save", "Don't Save", "Cancel"}, 2},
        {{"Delete", "Keep"}, 1},
        {{"OK"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons.front());
        auto box = WidgetPrompter::choiceBox(Prompter::Choice{"Save changes?", "", c.buttons, Prompter::Style::warning},
                                             nullptr);
        box->show();
        QApplication::processEvents();
        QTest::keyClick(box.get(), Qt::Key_Escape);
        EXPECT_EQ(WidgetPrompter::answer(*box, c.buttons.size()), c.escaped);
    }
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

// The checkpoint question's long explanation wraps: the dialog stays a dialog's width.
TEST(WidgetPrompter, ALongExplanationWrapsInsteadOfWideningTheDialog) {
    WidgetPrompter prompter(nullptr);
    int width = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        width = dialog->width();
        dialog->reject();
    });
    std::string words;
    for (int i = 0; i < 60; ++i) words += "checkpoint ";
    (void)prompter.askText({"Name this point in history", "", {"Name Checkpoint", "Cancel"}, words, ""});
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 480);
}

TEST(WidgetPrompter, PackageStateFileNamesThePackage) {
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl/project.state"), "/songs/Demo.quorl");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl"), "/songs/Demo.quorl");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/other/project.state"), "/songs/other/project.state");
    EXPECT_EQ(WidgetPrompter::documentPath("/songs/Demo.quorl/media/a.wav"), "/songs/Demo.quorl/media/a.wav");
}

// The window manager's stacking of the managed windows, bottom to top, as xprop reads it.
std::vector<WId> stackingOrder() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(5000)) return {};
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    std::vector<WId> ids;
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    if (hash < 0) return ids;
    for (const QString& part : line.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = part.trimmed().toULongLong(&ok, 16);
        if (ok) ids.push_back(id);
    }
    return ids;
}

// On a desktop with a window manager (Xvfb under openbox: the ".xvfb" run), while another
// program's window is in front: the question brings the studio window up and its box is the
// window that has the focus when the person answers. Skipped elsewhere.
TEST(PromptOverOtherPrograms, TheApprovalComesToTheFrontOverAnotherProgram) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || std::getenv("QUORL_TEST_WINDOW_MANAGER") == nullptr)
        GTEST_SKIP() << "needs an X server with a window manager (tests/xvfb-window-manager.sh)";
    QWidget studio;
    studio.setGeometry(100, 100, 500, 350);
    studio.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&studio));

    // Another program's window over the studio's, and in front.
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(QUORL_DRAG_PROBE), {QStringLiteral("target"), QStringLiteral("150"), QStringLiteral("150")});
    QString output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(other.readAllStandardOutput());
            return output.contains(QStringLiteral("ready")) && QGuiApplication::focusWindow() == nullptr;
        },
        15000))
        << "the other program never came to the front: " << output.toStdString();
    ASSERT_FALSE(studio.isActiveWindow());
    // Put away as well: nothing of the studio shows until the question brings it back.
    studio.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio.isMinimized(); }, 15000));

    WidgetPrompter prompter(&studio);
    std::vector<WId> stacking;
    std::vector<WId> ours;
    bool inFront = false;
    QString title;
    // Answered from the box's own loop once it has the focus, or after the wait without it.
    QTimer watch;
    int turns = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        inFront = box->isActiveWindow();
        if (!inFront && ++turns < 300) return;
        watch.stop();
        stacking = stackingOrder();
        ours = {box->winId(), studio.winId()};
        title = box->text();
        box->buttons().front()->click();
    });
    watch.start(50);
    const Prompter::Choice approval{"Allow \u201Cci\u201D to connect to Quorl?", "It will be able to see this project.",
                                    {"Allow Changes", "Read Only", "Don't Allow"}, Prompter::Style::warning};
    EXPECT_EQ(prompter.choose(approval), 0u);
    EXPECT_EQ(title.toStdString(), approval.title);
    EXPECT_TRUE(inFront) << "the box had the focus over the other program";
    // Bottom to top: the studio window and its box above every window of the other program.
    ASSERT_GE(stacking.size(), 3u);
    const auto place = [&](WId id) { return std::find(stacking.begin(), stacking.end(), id) - stacking.begin(); };
    const auto lowestOurs = std::min(place(ours[0]), place(ours[1]));
    ASSERT_LT(std::size_t(place(ours[1])), stacking.size()) << "the studio window is managed";
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        if (std::find(ours.begin(), ours.end(), stacking[i]) == ours.end()) {
            EXPECT_LT(std::ptrdiff_t(i), lowestOurs) << "another program's window stays above the studio";
        }
    }
    EXPECT_FALSE(studio.isMinimized()) << "the studio window is shown again";
    other.closeWriteChannel();
    if (!other.waitForFinished(5000)) other.kill();
    other.waitForFinished(1000);
}

} // namespace
