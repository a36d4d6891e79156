/*
 * Checks where a track's sound is sent, through the output picker, the shared routing items and
 * the track header's menu. A test builds tracks, reads a menu as a list of titles, triggers an
 * item with choose() and then reads the resulting output or send from the session, often with the
 * history steps it took. A menu reflects the tracks at the time it was built, so tests build a new
 * one after an edit, except where an older menu is the point of the test.
 */
#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QMenu>

#include "studio/model/session/Session.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/headers/TrackHeaderRow.h"
#include "studio/ui/mixer/OutputPicker.h"
#include "studio/ui/mixer/RoutingMenuItems.h"
#include "tests/studio/ui/MenuListing.h"

using namespace quorl::studio;
using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

namespace {

class Routing : public MixerFixture {
protected:
    // Triggers the action directly, without showing the menu, then settles so that callers can
    // read the result at once. A missing title fails the test but only leaves this helper; the
    // caller goes on.
    void choose(const QMenu& menu, const std::string& title) {
        QAction* action = menuItem(menu, title);
        ASSERT_NE(action, nullptr) << title;
        action->trigger();
        settle();
    }
    // Fills a bare menu with the routing items alone, for the track as it is now. The caller owns
    // the menu, and submenus taken from it are usable only while it lives.
    std::unique_ptr<QMenu> routing(const std::string& id) {
        auto menu = std::make_unique<QMenu>();
        RoutingMenuItems(*menu, *session, track(id));
        return menu;
    }
    using List = std::vector<std::string>;
};

TEST_F(Routing, ThePickerNamesTheDestinationAndRoutesThroughItsMenu) {
    const std::string a = add(), b = add();
    OutputPicker* picker = host(std::make_unique<OutputPicker>(*session, track(a), slice(a), false), QSize(90, 30));
    EXPECT_EQ(picker->destinationText(), "Master");
    EXPECT_EQ(picker->labelColor(), QColor::fromRgb(ThemeStore::shared().palette().muted));
    EXPECT_EQ(picker->height(), 17) << "no source and none reserved: no second line";
    EXPECT_EQ(picker->button()->toolTip(), "Output: where this track goes");
    // In these listings "▸" marks a submenu and "-" a separator. "Tracks" is there because b
    // exists as a possible destination.
    EXPECT_EQ(menuListing(*picker->menu()), (List{"Master", "Tracks ▸", "-", "New Bus"}));
    EXPECT_TRUE(menuItem(*picker->menu(), "Master")->isChecked());

    // "New Bus": the session's own name, then the route: two steps.
    const std::size_t before = steps();
    choose(*picker->menu(), "New Bus");
    ASSERT_EQ(steps(), before + 2) << noticeText();
    // History indices start at 0, so the old step count is the index of the first new step: the
    // bus is made there, and the route is the one after it.
    EXPECT_EQ(session->history()[before].label, "New Bus");
    EXPECT_EQ(newest().label, "Output to “Bus 1”");
    const Track bus = session->state().buses().at(0);
    EXPECT_EQ(bus.name, "Bus 1");
    EXPECT_EQ(track(a).output, bus.id);
    EXPECT_EQ(picker->destinationText(), "Bus 1");
    EXPECT_EQ(picker->labelColor(), QColor::fromRgb(ThemeStore::shared().palette().silver));
    EXPECT_TRUE(menuItem(*picker->menu(), "Bus 1")->isChecked());
    EXPECT_FALSE(menuItem(*picker->menu(), "Master")->isChecked());

    // Into the other track, checked inside "Tracks".
    choose(*picker->menu(), session->state().track(b)->name);
    EXPECT_EQ(track(a).output, b);
    const auto menu = picker->menu();
    // The item is found by name although it sits in the "Tracks" submenu, so the search goes into
    // submenus as well.
    EXPECT_TRUE(menuItem(*menu, track(b).name)->isChecked());

    // A bus shows the bus's help; a strip that reserves the source line keeps its height.
    auto* reserved = new OutputPicker(*session, bus, slice(bus.id), true, window.get());
    // 23 against 17: the second line's height is kept even with no source to name, so reserving
    // strips line up with those that have one. The picker's parent is the window, which deletes
    // it.
    EXPECT_EQ(reserved->height(), 23);
    EXPECT_TRUE(reserved->sourceText().isEmpty());
    EXPECT_EQ(reserved->button()->toolTip(), "Output: where this bus goes");

    // Fed by the second output pair of an instrument: the source line names it and the pair.
    Track fed = track(a);
    // The pair index starts at 0, so pair 1 covers outputs 3 and 4, which the line shows as "3-4".
    // The device id needs no real device, since only this local copy of the track is given to the
    // picker.
    fed.source = InstrumentOutput{"device-1", 1};
    TrackSlice named = slice(a);
    named.sourceName = "Drum Kit";
    picker->setInputs(fed, named);
    EXPECT_EQ(picker->sourceText(), "from Drum Kit 3-4");
    EXPECT_EQ(picker->height(), 23);
    // Without a name for the source the line falls back to the word "instrument" and keeps the
    // pair.
    named.sourceName.reset();
    picker->setInputs(fed, named);
    EXPECT_EQ(picker->sourceText(), "from instrument 3-4");
}

TEST_F(Routing, APressOpensTheOutputMenuAtThePointerAndReturns) {
    const std::string a = add();
    OutputPicker* picker = host(std::make_unique<OutputPicker>(*session, track(a), slice(a), false), QSize(90, 30));
    // Away from the button's corner, so a menu placed at the button instead of at the pointer
    // would fail the position check.
    const QPoint local(30, 8);
    press(*picker->button(), local);
    release(*picker->button(), local);
    // The press came back (no nested loop): the menu is up, owned by the picker, at the pointer.
    QMenu* shown = picker->findChild<QMenu*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->geometry().topLeft(), picker->button()->mapToGlobal(local));
    EXPECT_EQ(menuListing(*shown), (List{"Master", "-", "New Bus"}));
    shown->close();
    settle();
    // The picker owned the menu while it was up. If closed menus stayed, each press would leave
    // one more child behind.
    EXPECT_EQ(picker->findChild<QMenu*>(), nullptr) << "gone once closed";
}

TEST_F(Routing, TheRoutingItemsOfferEveryRouteThatCannotLoopAndMakeFxBuses) {
    const std::string a = add();
    EXPECT_EQ(menuListing(*routing(a)), (List{"Output ▸", "Add Send ▸", "Group into Bus"}));
    // A track on its own can only go to the master; its own name is not offered.
    EXPECT_EQ(menuListing(*menuItem(*routing(a), "Output")->menu()), (List{"Master"}));
    EXPECT_EQ(menuListing(*menuItem(*routing(a), "Add Send")->menu()), (List{"New Bus"}));

    const std::string x = add(NewTrack::bus, "Verb & Delay"), y = add(NewTrack::bus);
    session->tracks().setOutput(x, a); // x feeds a: offered neither as output nor as send
    settle();
    const auto menu = routing(a);
    QMenu& sends = *menuItem(*menu, "Add Send")->menu();
    // x already feeds a, so a send from a back to x would close a circle. Only y, named "Bus 2",
    // is left.
    EXPECT_EQ(menuListing(sends), (List{"Bus 2", "New Bus"}));
    // Nothing leads from x or a back to y, so both are offered, buses first and tracks after the
    // separator.
    EXPECT_EQ(menuListing(*menuItem(*routing(y), "Output")->menu()), (List{"Master", "Verb & Delay", "-", track(a).name}));
    // The "&" of a name is shown, not taken for a mnemonic.
    EXPECT_EQ(menuItem(*menuItem(*routing(y), "Output")->menu(), "Verb & Delay")->text(), "Verb && Delay");

    // "New Bus" from "Add Send" with two buses: FX 3 and a −6 dB post-fader send to it.
    const std::size_t before = steps();
    // `sends` belongs to `menu`, which was built before this bus existed and must stay alive until
    // the item has run.
    choose(sends, "New Bus");
    ASSERT_EQ(steps(), before + 2) << noticeText();
    const Track fx = session->state().buses().back();
    EXPECT_EQ(fx.name, "FX 3");
    const auto made = session->state().sendsFrom(a);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].busID, fx.id);
    EXPECT_EQ(made[0].gainDB, -6);
    EXPECT_FALSE(made[0].preFader);
}

TEST_F(Routing, GroupingTakesTheSelectionOnlyForATrackInIt) {
    const std::string a = add(), b = add(), c = add();
    session->setSelection(Selection{{a, b}, a, {}, {}});
    settle();
    // Both menus are built while a and b are selected, which fixes their titles; c's is kept for
    // use after the grouping.
    const auto onA = routing(a), onC = routing(c);
    EXPECT_EQ(menuListing(*onA).back(), "Group Selected Tracks into Bus");
    EXPECT_EQ(menuListing(*onC).back(), "Group into Bus");
    choose(*onA, "Group Selected Tracks into Bus");
    ASSERT_EQ(session->state().buses().size(), 1u) << noticeText();
    const std::string group = session->state().buses()[0].id;
    EXPECT_EQ(track(a).output, group);
    EXPECT_EQ(track(b).output, group);
    // c was outside the selection, so it must keep having no output of its own set.
    EXPECT_FALSE(track(c).output.has_value());

    // C's menu was built while A and B were selected; choosing looks again: C alone.
    session->setSelection(Selection{{a, b}, a, {}, {}});
    choose(*onC, "Group into Bus");
    // Had the choice acted on the selection, a and b would have moved to the second bus. The check
    // that a still goes to the first one rules that out.
    ASSERT_EQ(session->state().buses().size(), 2u) << noticeText();
    EXPECT_EQ(track(c).output, session->state().buses()[1].id);
    EXPECT_EQ(track(a).output, group);
}

TEST_F(Routing, TheTrackHeaderMenuCarriesTheSameLists) {
    const std::string a = add(), bus = add(NewTrack::bus);
    TrackHeaderColumn* column = host(std::make_unique<TrackHeaderColumn>(*session), QSize(220, 400));
    settle();
    // The menu comes from the row in the header column, not from routing(), so this covers the
    // header's own use of the lists.
    const auto menu = column->rows()->row(a)->menu();
    EXPECT_EQ(menuListing(*menuItem(*menu, "Output")->menu()), (List{"Master", "Bus 1"}));
    EXPECT_EQ(menuListing(*menuItem(*menu, "Add Send")->menu()), (List{"Bus 1", "New Bus"}));
    // Goes through the header's submenu to the session and ends in the same stored output and step
    // label as the picker gives.
    choose(*menuItem(*menu, "Output")->menu(), "Bus 1");
    EXPECT_EQ(track(a).output, bus);
    EXPECT_EQ(newest().label, "Output to “Bus 1”");
}

} // namespace
