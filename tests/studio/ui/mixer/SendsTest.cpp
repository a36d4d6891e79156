/*
 * Drives a mixer row for one send, and the strip that lists a track's sends, with pointer events
 * and menu actions, then checks the session's state and history against what the widgets show. The
 * fixture keeps ids of the track, the bus and the send, so checks read the send again from the
 * state after an edit. History counts taken before and after a gesture show that a drag or a reset
 * makes exactly one step, and a mere click none. Menu actions are followed by settle() before the
 * result is read.
 */
#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QLabel>
#include <QMenu>

#include "studio/model/session/Session.h"
#include "studio/model/values/FaderLaw.h"
#include "studio/ui/mixer/SendSlots.h"
#include "tests/studio/ui/MenuListing.h"
#include "tests/studio/ui/controls/Pointer.h"

using namespace quorl::studio;
using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

namespace {

// A track sending to a bus at −6 dB, the row shown 88 points wide: its bar is 80 minus the
// level text.
class Sends : public MixerFixture {
protected:
    void SetUp() override {
        a = add();
        // The name holds markup characters so that the tests can tell a name shown as plain text
        // from one parsed as rich text.
        bus = add(NewTrack::bus, "Room <b>& Hall");
        const auto id = session->tracks().addSend(a, bus, -6, false);
        // A fatal failure here returns before the empty result is dereferenced, and the test body
        // is then not run.
        ASSERT_TRUE(id) << noticeText();
        sendID = *id;
        settle();
    }
    // Searches the current state on each call and returns a copy, so a value taken before an edit
    // goes stale. When the send is gone the test is marked failed but carries on with a default
    // Send.
    Send send() const {
        for (const Send& s : session->state().sends.notes())
            if (s.id == sendID) return s;
        ADD_FAILURE() << "no send";
        return {};
    }
    SendRow* showRow() {
        return host(std::make_unique<SendRow>(*session, send(), QString::fromStdString(track(bus).name)),
                    QSize(88, 34));
    }
    // Cuts x down to a whole point, so an expected drag distance has to be worked out from the cut
    // positions.
    QPoint onBar(const SendRow& row, double x) const { return QPoint(int(x), row.bar()->height() / 2); }
    // The bar's x for the level's fader-law position.
    static double xOf(const SendRow& row, double db) { return row.bar()->width() * FaderLaw::position(db); }
    std::string a, bus, sendID;
};

TEST_F(Sends, ADragPreviewsThenMakesOneSendLevelStep) {
    SendRow* row = showRow();
    QWidget& bar = *row->bar();
    const double width = bar.width();
    // Above 20 points, a tenth of the width is more than 2, so each move below covers at least two
    // whole points.
    ASSERT_GT(width, 20);
    const double x = xOf(*row, -6);
    const std::size_t before = steps();
    press(bar, onBar(*row, x));
    move(bar, onBar(*row, x + width / 10));
    move(bar, onBar(*row, x + width / 5));
    ASSERT_TRUE(row->dragDB().has_value());
    const double dragged = *row->dragDB();
    EXPECT_DOUBLE_EQ(row->startPosition(), FaderLaw::position(-6));
    // Subtracts two cut positions because that is how far the pointer really went: from 10.6 by
    // 8.5 it goes from 10 to 19, which is 9 points and not 8.
    EXPECT_EQ(dragged, sendDragDb(FaderLaw::position(-6), int(x + width / 5) - int(x), width, false));
    EXPECT_EQ(row->levelText()->text().toStdString(), FaderLaw::label(dragged)) << "the text follows the drag";
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(send().gainDB, -6) << "the project keeps the old level meanwhile";
    release(bar, onBar(*row, x + width / 5));
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Send Level");
    EXPECT_EQ(send().gainDB, dragged);
    EXPECT_FALSE(row->dragDB().has_value());
    EXPECT_EQ(row->send().gainDB, dragged) << "the row follows the committed send";
}

TEST_F(Sends, AClickLeavesALevelOffTheTenthsAlone) {
    session->tracks().setSendLevel(send(), -6.04); // as automation or a client may leave it
    settle();
    SendRow* row = showRow();
    // Counted after the level was set above, so that step is not mistaken for one made by the
    // click.
    const std::size_t before = steps();
    const QPointF p = onBar(*row, xOf(*row, -6.04));
    // A hand that trembles less than a point on the way.
    Pointer pointer(row->bar());
    pointer.press(p, 1000);
    // Uses fractions that onBar() cannot give: 0.4 across and 0.5 down is about 0.64 of a point.
    pointer.move(p + QPointF(0.4, 0.5));
    pointer.release(p + QPointF(0.4, 0.5));
    settle();
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(send().gainDB, -6.04);
    // The text rounds −6.04 to a tenth; committing that rounded value would change the project
    // without a drag.
    EXPECT_EQ(row->levelText()->text(), QStringLiteral("\u22126.0"));
}

TEST_F(Sends, ADoubleClickResetsOnceAndItsPressCommitsNothingMore) {
    SendRow* row = showRow();
    QWidget& bar = *row->bar();
    const QPoint p = onBar(*row, xOf(*row, -6));
    const std::size_t before = steps();
    // The second press is dragged on before it is let go: the old level must not come back.
    Pointer pointer(&bar);
    pointer.click(p, 1000);
    EXPECT_EQ(steps(), before) << "the first click is a click";
    pointer.doublePress(p, 1200);
    pointer.move(p - QPoint(20, 0));
    pointer.release(p - QPoint(20, 0));
    settle();
    // One step means the reset alone was written. Had the 20 points of movement counted as a drag,
    // there would be a second step or a level other than 0.
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Send Level");
    EXPECT_EQ(send().gainDB, 0);
    EXPECT_FALSE(row->dragDB().has_value());
}

TEST_F(Sends, TheRowShowsItsNameAsTextAndItsMenuActs) {
    SendRow* row = showRow();
    // The escaped tooltip shows the markup characters as written.
    EXPECT_TRUE(row->toolTip().contains(QStringLiteral("Send to Room &lt;b&gt;&amp; Hall. Drag to set the level; "
                                                       "double-click for 0 dB.")))
        << row->toolTip().toStdString();
    EXPECT_EQ(row->badge()->toolTip(), "After the fader (click for before)");

    // The badge flips the send, and its explanation follows.
    press(*row->badge(), QPoint(3, 3));
    release(*row->badge(), QPoint(3, 3));
    EXPECT_TRUE(send().preFader);
    EXPECT_EQ(newest().label, "Send Pre-Fader");
    EXPECT_EQ(row->badge()->toolTip(), "Before the fader: the fader doesn't change it");

    // Built after the badge flipped the send, so its first entry offers the opposite state,
    // Post-Fader.
    auto menu = row->menu();
    EXPECT_EQ(menuListing(*menu), (std::vector<std::string>{"Post-Fader", "Reset to 0 dB", "-", "Remove Send"}));
    EXPECT_TRUE(menuItem(*menu, "Remove Send")->property("destructive").toBool());
    menuItem(*menu, "Post-Fader")->trigger();
    settle();
    EXPECT_FALSE(send().preFader);
    menuItem(*row->menu(), "Reset to 0 dB")->trigger();
    settle();
    EXPECT_EQ(send().gainDB, 0);
    menuItem(*row->menu(), "Remove Send")->trigger();
    settle();
    // Asks for the track's sends instead of calling send(), which would report a failure now that
    // the id is gone.
    EXPECT_TRUE(session->state().sendsFrom(a).empty());
}

TEST_F(Sends, TheSlotsListTheSendsAndAddWhatIsLeft) {
    // A second track without sends, because the fixture's track already sends to the bus.
    const std::string other = add();
    SendSlots* strip = host(std::make_unique<SendSlots>(*session, track(other), slice(other)), QSize(88, 120));
    EXPECT_TRUE(strip->rows().empty());
    EXPECT_TRUE(strip->addShowsText());
    EXPECT_EQ(strip->addButton()->toolTip(), "Send a copy of this signal to a bus (a shared reverb, say)");
    EXPECT_EQ(menuListing(*strip->addMenu()),
              (std::vector<std::string>{"Room <b>& Hall", "Tracks ▸", "-", "New Bus"}));

    menuItem(*strip->addMenu(), "Room <b>& Hall")->trigger();
    settle();
    ASSERT_EQ(strip->rows().size(), 1u) << noticeText();
    EXPECT_EQ(strip->rows()[0]->name(), "Room <b>& Hall");
    // This −6 is the level a send gets when added from the menu; the fixture passes its own −6 by
    // hand.
    EXPECT_EQ(strip->rows()[0]->send().gainDB, -6);
    EXPECT_FALSE(strip->addShowsText());
    // A bus that already receives a send from this track is no longer offered.
    EXPECT_EQ(menuListing(*strip->addMenu()), (std::vector<std::string>{"Tracks ▸", "-", "New Bus"}));

    menuItem(*strip->addMenu(), "New Bus")->trigger();
    settle();
    ASSERT_EQ(strip->rows().size(), 2u) << noticeText();
    EXPECT_EQ(strip->rows()[1]->name(), "FX 2");
    SendRow* first = strip->rows()[0];
    menuItem(*first->menu(), "Remove Send")->trigger();
    settle();
    // The rows are read again after the removal instead of through the earlier pointer, and the
    // size is asserted before indexing.
    ASSERT_EQ(strip->rows().size(), 1u);
    EXPECT_EQ(strip->rows()[0]->name(), "FX 2");
}

} // namespace
