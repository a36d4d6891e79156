/*
 * Drives real mixer widgets over a session: a test edits through the session or sends a widget an
 * event, calls settle(), then reads back strips, menus, pixels or history steps. MixerPanelView
 * hosts a whole panel and finds strips by track id, while MacroStripView hosts the macro column
 * and finds knobs by macro name. Both look widgets up afresh on each call, so an edit that
 * replaces a widget does not leave a test reading the old one. The device drag and the theme
 * outlive a single widget, so they are put back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <string>
#include <vector>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/ui/mixer/ChannelStrip.h"
#include "studio/ui/mixer/MacroStrip.h"
#include "studio/ui/mixer/MixerLayout.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "tests/studio/ui/mixer/MixerFixture.h"

using namespace quorl::studio;

namespace {

// Keeps one entry for each action, separators included, so an index into the result is also an
// index into menu.actions().
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return out;
}

// The first match wins. Null is a normal answer here: tests use it to show that an item is absent.
QAction* action(const QMenu& menu, const std::string& title) {
    for (QAction* a : menu.actions())
        if (a->text().toStdString() == title) return a;
    return nullptr;
}

} // namespace

// A mixer 1200 × 360 points on a real session.
class MixerPanelView : public MixerFixture {
protected:
    // The drag payload is reached through a static accessor, so it would carry over into the next
    // test. Clearing it in the destructor also covers a test that an ASSERT ended early.
    ~MixerPanelView() override { DeviceDrag::current().reset(); }
    // Ownership goes to host(); the fixture keeps only a plain pointer. Tracks may be added before
    // or after this call, and the tests do both.
    MixerPanel& show() {
        panel = host(std::make_unique<MixerPanel>(*session), QSize(1200, 360));
        return *panel;
    }
    // A function that returns a value cannot use ASSERT_NE, so a missing strip is reported through
    // EXPECT_NE with its id. The id must belong to a track the panel shows now.
    ChannelStrip& strip(const std::string& id) const {
        ChannelStrip* found = panel->strip(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    // Press and release land on the same point near the strip's top edge, with no move between
    // them, so the pair counts as a click and not as a drag.
    void click(const std::string& id, Qt::KeyboardModifiers modifiers = {}) {
        press(strip(id), QPoint(48, 4), modifiers);
        release(strip(id), QPoint(48, 4), modifiers);
    }
    // Null until show() or a test's own host() call sets it; strip() and click() need it set.
    MixerPanel* panel = nullptr;
};

TEST_F(MixerPanelView, LinesStripsUpAfterTheHintAndMarksBusesApart) {
    show();
    EXPECT_TRUE(panel->strips().empty());
    EXPECT_FALSE(panel->emptyHint()->isHidden());
    EXPECT_EQ(panel->emptyHint()->text(), "Tracks you add appear here as channel strips.");

    // The tracks arrive after the panel is up, so this also checks that a live panel picks up new
    // tracks and hides its hint.
    const std::string a = add(), b = add(), bus = add(NewTrack::bus);
    ASSERT_EQ(panel->strips().size(), 3u);
    EXPECT_TRUE(panel->emptyHint()->isHidden());
    settle();
    // An 8 pixel margin, then 102 pixels from one strip to the next: the three stand at 8, 110 and
    // 212.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(panel->strips()[k]->x(), 8 + 102 * int(k)) << k;
    EXPECT_EQ(panel->strips()[2], &strip(bus));
    EXPECT_EQ(panel->rack(), 40);

    ChannelStrip& busStrip = strip(bus);
    EXPECT_EQ(busStrip.contents()->mark()->accessibleName(), "arrow.triangle.merge");
    // A bus has no arm button at all, so null is the expected value; the track's button is checked
    // for null before its title is read.
    EXPECT_EQ(busStrip.contents()->arm(), nullptr);
    ASSERT_NE(strip(a).contents()->arm(), nullptr);
    EXPECT_EQ(strip(a).contents()->arm()->title, "R");
    // The ground beside the contents: `raised` for the bus, `surface` for a track.
    const auto& palette = ThemeStore::shared().palette();
    // Samples x 4 at half height, in the narrow margin beside the contents, where no control
    // covers the fill. A point further in could hit a label or a knob.
    const auto ground = [](ChannelStrip& s) { return s.grab().toImage().pixelColor(4, s.height() / 2).rgb(); };
    // Selecting b alone leaves the bus and a unselected, so one pass can compare all three
    // grounds.
    session->selectTrack(b, false, false);
    settle();
    EXPECT_EQ(ground(busStrip), paletteColor(palette.raised).rgb());
    EXPECT_EQ(ground(strip(a)), paletteColor(palette.surface).rgb());
    EXPECT_EQ(ground(strip(b)), paletteColor(palette.raisedHigh).rgb()) << "selected";
    EXPECT_EQ(strip(a).contents()->name()->accessibleName(), QString::fromStdString(track(a).name));
}

// Six tracks named alike ("Instrument 1" … "Instrument 6") shorten in the middle, in all the
// room the strip's header has: a freeze badge that shows nothing takes none of it.
TEST_F(MixerPanelView, NamesAlikeShortenInTheMiddleInAllTheHeadersRoom) {
    show();
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(add(NewTrack::instrument));
    settle();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QLabel* name = strip(ids[i]).contents()->name();
        const QString full = QString::fromStdString(track(ids[i]).name);
        const QString shown = name->text();
        // The expected text is worked out from the label's own font and width, so the check holds
        // whatever font the machine provides.
        EXPECT_EQ(shown, QFontMetricsF(name->font()).elidedText(full, Qt::ElideMiddle, name->width()));
        // Spells out what the middle cut must keep: the third track has to start with "Inst" and
        // end with "nt 3". A cut at the end would lose the number, the one part that tells the six
        // apart.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Inst")) && shown.endsWith(QStringLiteral("nt %1").arg(i + 1)))
            << shown.toStdString() << " in " << name->width();
        auto* badge = strip(ids[i]).findChild<QWidget*>(QStringLiteral("freezeBadge"));
        ASSERT_NE(badge, nullptr);
        // A hidden widget takes no room in a Qt layout, so the name can have the badge's share of
        // the header.
        EXPECT_TRUE(badge->isHidden());
    }
}

// A name of 16 MiB: the strip shows and names a bounded start of it, elided to its width.
TEST_F(MixerPanelView, AHugeNameIsShownFromABoundedStart) {
    show();
    const std::string a = add();
    // Built from a chunk with two-byte characters, so byte length and character count differ, and
    // a start cut off at an arbitrary byte could split a letter. The loop stops at the first size
    // of at least 16,777,216 bytes.
    std::string huge;
    while (huge.size() < (std::size_t{16} << 20)) huge += "Stem \u00E9t\u00E9 ";
    session->tracks().renameTrack(a, huge);
    settle();
    const QLabel* name = strip(a).contents()->name();
    // The accessible name is held to the character limit plus one, while the visible text is cut
    // further, to the label's width. The two are checked apart because they are bounded by
    // different things.
    EXPECT_LE(name->accessibleName().size(), kMostShownCharacters + 1);
    EXPECT_TRUE(name->accessibleName().startsWith(QStringLiteral("Stem \u00E9t\u00E9")));
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("\u2026"))) << name->text().toStdString();
    EXPECT_LT(name->text().size(), 100);
}

TEST_F(MixerPanelView, ClicksSelectExtendAndToggleAndFocusTheMixer) {
    const std::string a = add(), b = add(), c = add();
    show();
    // Focus is moved to the arrangement first; otherwise the mixer could already hold it and the
    // check after the click would prove nothing.
    session->setFocus(EditingFocus::arrangement);
    click(a);
    EXPECT_EQ(session->focus(), EditingFocus::mixer);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{a}));
    // Shift takes the whole run from a to c, so b joins although it was never clicked.
    click(c, Qt::ShiftModifier);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{a, b, c}));
    // Control on a strip that is already selected takes it out and leaves the others alone.
    click(b, Qt::ControlModifier);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{a, c}));
    // A plain click replaces the selection, even when several strips were selected and the clicked
    // one was not among them.
    click(b);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{b}));
}

TEST_F(MixerPanelView, TheMenuOfASelectedStripActsOnEverySelectedTrack) {
    const std::string a = add(), b = add(), c = add();
    show();
    session->selectTrack(a, false, false);
    session->selectTrack(b, true, false);
    settle();
    // An unselected strip: its own routing items only.
    const auto alone = strip(c).menu();
    // The strip's own selection state decides which items it offers: two tracks are selected, yet
    // c is not one of them, so the group items are absent and "Output" comes first.
    EXPECT_EQ(action(*alone, "Mute or Unmute All"), nullptr);
    EXPECT_EQ(titles(*alone).front(), "Output");

    const auto both = strip(b).menu();
    const auto items = titles(*both);
    // Guards the begin() + 7 below, which would run past the end of a shorter list.
    ASSERT_GE(items.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 7),
              (std::vector<std::string>{"2 Selected Tracks", "Random Colours", "Mute or Unmute All",
                                        "Solo or Unsolo All", "Group into Bus", "Delete 2 Tracks", "—"}));
    // The first entry is a heading that gives the count, so it cannot be chosen.
    EXPECT_FALSE(both->actions().front()->isEnabled());

    // Leaves the selection mixed, a muted and b not. From there the shared item must mute both;
    // flipping each track by itself would only swap them.
    session->tracks().toggleMute(a);
    settle();
    action(*strip(b).menu(), "Mute or Unmute All")->trigger();
    settle();
    EXPECT_EQ(newest().label, "Mute 2 Tracks");
    EXPECT_TRUE(track(a).muted && track(b).muted);
    EXPECT_TRUE(strip(a).contents()->mute()->isOn);
    // Both are muted now, so the same item goes the other way. The menu is asked for again instead
    // of reusing one built before the change.
    action(*strip(a).menu(), "Mute or Unmute All")->trigger();
    settle();
    EXPECT_EQ(newest().label, "Unmute 2 Tracks");
    EXPECT_FALSE(track(a).muted || track(b).muted);
}

TEST_F(MixerPanelView, AGainCommitRebuildsOnlyThatStrip) {
    const std::string a = add(), b = add();
    add();
    show();
    // The counter is static and covers strips made by earlier tests too, so only differences from
    // this reading mean anything.
    const long long before = StripContents::rebuilds();
    // Kept to compare addresses later: the same pointer shows that b's contents were not replaced.
    StripContents* untouched = strip(b).contents();
    session->tracks().setGain(a, -6);
    settle();
    EXPECT_EQ(StripContents::rebuilds() - before, 1);
    EXPECT_EQ(strip(a).contents()->inputs().track.gainDB, -6);
    EXPECT_EQ(strip(b).contents(), untouched);
    // A selection change repaints the strips and rebuilds none; nor do the meters' frames.
    session->selectTrack(b, false, false);
    // Five clock ticks stand in for five meter frames.
    for (int frame = 0; frame < 5; ++frame) session->transportClock().tick();
    settle();
    // Still 1, counted from before the gain edit, so neither the selection change nor the ticks
    // added a rebuild.
    EXPECT_EQ(StripContents::rebuilds() - before, 1);
}

TEST_F(MixerPanelView, ShortStripsDropTheRackAndTallOnesShowPan) {
    const std::string a = add();
    // Hosted directly because show() has a fixed height of 360, and this test needs one low enough
    // for the tiny layout.
    panel = host(std::make_unique<MixerPanel>(*session), QSize(600, 200));
    EXPECT_TRUE(strip(a).contents()->inputs().tiny);
    EXPECT_EQ(strip(a).contents()->rack(), nullptr);
    // The same panel grows in place instead of being hosted anew, so this checks that existing
    // strips change layout when their height does.
    window->resize(600, 420);
    panel->resize(600, 420);
    settle();
    EXPECT_FALSE(strip(a).contents()->inputs().tiny);
    EXPECT_TRUE(strip(a).contents()->inputs().showsPan);
    // The rack was null at the low height, so the pointer must be fetched again after the resize
    // and checked before its height is read.
    ASSERT_NE(strip(a).contents()->rack(), nullptr);
    EXPECT_EQ(strip(a).contents()->rack()->height(), 40);
}

TEST_F(MixerPanelView, DropsTakeOnlyOurDeviceDragsThatNameSomething) {
    const std::string a = add();
    show();
    ChannelStrip& target = strip(a);
    QMimeData foreign;
    // The text is well formed on purpose. The same data is taken further down once it counts as
    // coming from inside, so the refusal here cannot be put down to its wording.
    foreign.setText(QStringLiteral("quorl-add-device:stock:effect:eq"));
    // Text from another program lights the strip but is refused.
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&target, &enter);
    // Entering is accepted and highlights the strip; the decision falls at the drop, which must
    // also clear the highlight.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(target.dropTargeted());
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&target, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(target.dropTargeted());

    // Read after the refused drop, so the single step expected at the end belongs to the one take
    // that succeeds.
    const std::size_t before = steps();
    const auto eq = PluginCatalog::engineHosted("stock:effect:eq");
    ASSERT_TRUE(eq);
    DeviceDrag::current() = DeviceDrag::Payload{*eq};
    QMimeData nothing;
    nothing.setText(QStringLiteral("a note from elsewhere"));
    // A device is waiting in the drag and the call says it comes from inside, yet the text names
    // no device. The result must be false, and the waiting payload is used up all the same.
    EXPECT_FALSE(target.take(nothing, true)) << "read as text is not success";
    EXPECT_FALSE(DeviceDrag::current());

    // Set again because the take before emptied it.
    DeviceDrag::current() = DeviceDrag::Payload{*eq};
    // Tried before the inside take, so that a device added by mistake here would show up as a
    // second step and a second device below.
    EXPECT_FALSE(target.take(foreign, false)) << "from outside";
    EXPECT_TRUE(target.take(foreign, true));
    settle();
    EXPECT_EQ(steps(), before + 1) << noticeText();
    ASSERT_EQ(session->state().devicesOn(a).size(), 1u);
    EXPECT_EQ(session->state().devicesOn(a).front().plugin, "stock:effect:eq");
    EXPECT_FALSE(DeviceDrag::current());
}

// A row of thirty strips in a narrow panel: only those in view make their contents. An edit
// to a track whose strip was never seen makes nothing, and shows once the row scrolls to it;
// strips the scroll jumps over stay unmade.
TEST_F(MixerPanelView, StripsMakeTheirContentsAsTheyScrollIntoView) {
    std::vector<std::string> ids;
    // One batch adds all thirty tracks, and the panel is hosted only afterwards, so it meets the
    // full row at once.
    session->batch("Tracks", [&] {
        for (int i = 0; i < 30; ++i) ids.push_back(session->tracks().addTrack(NewTrack::audio).value_or(""));
    });
    settle();
    panel = host(std::make_unique<MixerPanel>(*session), QSize(700, 360));
    ASSERT_EQ(panel->strips().size(), 30u);
    // Collects indices in rising order, so back() is the furthest strip made so far.
    const auto made = [&] {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < panel->strips().size(); ++k)
            if (panel->strips()[k]->hasContents()) out.push_back(k);
        return out;
    };
    const QScrollBar* bar = panel->row()->horizontalScrollBar();
    const int view = panel->row()->viewport()->width();
    // Every strip that overlaps the view is made; far ones are not.
    for (std::size_t k = 0; k < 30; ++k) {
        // Moves the strip's x into view coordinates. It overlaps when its left edge lies before
        // the view's right edge and its right edge beyond 0, so a partly visible strip counts as
        // in view.
        const int x = int(MixerLayout::stripX(k)) - bar->value();
        if (x < view && x + ChannelStrip::width > 0) {
            EXPECT_TRUE(panel->strips()[k]->hasContents()) << k;
        }
    }
    ASSERT_FALSE(made().empty());
    // At 102 pixels a strip, strip 6 starts at 620 and strip 7 at 722, outside a 700 pixel panel.
    // The limit of 12 leaves room for strips made a little ahead without letting the whole row
    // through.
    EXPECT_LT(made().back(), 12u);

    const std::string far = ids.back();
    // Three different edits to the last track while its strip has no contents. None may be lost:
    // the contents made later have to start from the current track.
    session->tracks().renameTrack(far, "Far Away");
    session->tracks().setGain(far, -6);
    session->tracks().toggleMute(far);
    settle();
    EXPECT_FALSE(panel->strip(far)->hasContents()) << "an edit alone makes nothing";

    // Goes to the end in one step, so the strips between are never in view, as they would be in a
    // gradual scroll.
    panel->row()->horizontalScrollBar()->setValue(bar->maximum());
    settle();
    ChannelStrip& shown = strip(far);
    ASSERT_TRUE(shown.hasContents());
    EXPECT_EQ(panel->strips().back(), &shown);
    EXPECT_EQ(shown.track().id, far);
    EXPECT_TRUE(shown.contents()->isVisible());
    EXPECT_EQ(shown.contents()->name()->accessibleName(), "Far Away");
    EXPECT_EQ(shown.contents()->inputs().track.gainDB, -6);
    EXPECT_TRUE(shown.contents()->mute()->isOn);
    // Strip 15 starts at about 1538, beyond the first 700 pixels and well left of the last ones,
    // so neither view touched it.
    EXPECT_FALSE(panel->strips()[15]->hasContents()) << "jumped over";
    EXPECT_TRUE(panel->strips().front()->hasContents()) << "made once, kept";

    // Strips made later stand in the tab order among the others, as if made at once.
    panel->row()->horizontalScrollBar()->setValue(int(MixerLayout::stripX(14)));
    // Strip 14 is now at the left edge and 15 beside it. These contents are made after those of
    // the strips at the far end, which is what puts the tab order to the test.
    settle();
    ASSERT_TRUE(panel->strips()[15]->hasContents());
    // Climbs from a control through its parents to the strip that holds it and gives that strip's
    // index, or -1 for a widget outside the row.
    const auto stripOf = [&](QWidget* w) {
        for (; w != nullptr; w = w->parentWidget()) {
            const auto at = std::find(panel->strips().begin(), panel->strips().end(), w);
            if (at != panel->strips().end()) return int(at - panel->strips().begin());
        }
        return -1;
    };
    std::vector<int> tabbed;
    // Qt's focus chain is a ring, so the walk ends when it is back at the window. Only widgets
    // that take tab focus and sit in a strip are noted.
    for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && stripOf(w) >= 0) tabbed.push_back(stripOf(w));
    ASSERT_FALSE(tabbed.empty());
    // Repeats are fine, since a strip can hold several tab stops. Order by time of creation would
    // fail here: the last strip was made before strip 15, so 29 would come ahead of 15.
    EXPECT_TRUE(std::is_sorted(tabbed.begin(), tabbed.end()));
    // Focus in a strip makes the next one, so the tab key goes on into it.
    int last = 15;
    while (panel->strips()[std::size_t(last) + 1]->hasContents()) ++last;
    // The loop above stopped at the end of the unbroken run of made strips that begins at 15. The
    // strip after it must still be unmade, or the focus step would show nothing.
    ASSERT_FALSE(panel->strips()[std::size_t(last) + 1]->hasContents());
    for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && stripOf(w) == last) {
            // Focus goes to the first tab stop of that last made strip and the view is not
            // scrolled by the test, so focus is what brings the neighbour into being.
            w->setFocus();
            break;
        }
    settle();
    EXPECT_TRUE(panel->strips()[std::size_t(last) + 1]->hasContents());
}

// Grabs of a 64-strip mixer (62 tracks with two inserts and two sends, 2 buses, 4 macros) at a
// compact and a full height in a dark and a light theme, into QUORL_MIXER_GRABS when set (else
// a temporary folder). Each is checked for the panel's ground right of the last strip's row
// and for a strip's own ground.
TEST_F(MixerPanelView, GrabsSixtyFourStripsAtTwoHeightsInTwoThemes) {
    const auto eq = PluginCatalog::engineHosted("stock:effect:eq");
    ASSERT_TRUE(eq);
    session->batch("Mixer", [&] {
        std::vector<std::string> buses;
        // The buses come first because each track needs their ids for its sends. That also puts a
        // bus at the front of the track list, which the pixel check relies on.
        for (int i = 0; i < 2; ++i) buses.push_back(session->tracks().addTrack(NewTrack::bus).value_or(""));
        for (int i = 0; i < 62; ++i) {
            const std::string id = session->tracks().addTrack(NewTrack::audio).value_or("");
            for (int d = 0; d < 2; ++d) session->devices().addPlugin(*eq, id, false);
            for (const std::string& bus : buses) session->tracks().addSend(id, bus, -6, false);
        }
        for (int i = 0; i < 4; ++i) session->addMacro(std::nullopt, {}, 0.25 * i);
    });
    settle();
    // Two buses and 62 tracks; checked before any image is made, so a failed add is not mistaken
    // for a drawing problem.
    ASSERT_EQ(session->state().tracks.notes().size(), 64u) << noticeText();
    const char* target = std::getenv("QUORL_MIXER_GRABS");
    // An unset variable and an empty one both fall back to the temporary folder.
    const QString folderPath = target != nullptr && *target != '\0' ? QString::fromLocal8Bit(target) : folder.path();
    QDir().mkpath(folderPath);
    const std::string first = session->state().tracks.notes().front().id;
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        // The theme is chosen before the panel is built, so each panel is made and drawn under one
        // theme.
        ThemeStore::shared().select(theme);
        // One height on either side of 220, where the tiny layout ends: 200 gives tiny strips and
        // 420 full ones. With two themes that makes four images.
        for (const int height : {200, 420}) {
            panel = host(std::make_unique<MixerPanel>(*session), QSize(1400, height));
            EXPECT_EQ(panel->strips().size(), 64u);
            EXPECT_EQ(strip(first).contents()->inputs().tiny, height < 220);
            const QImage image = panel->grab().toImage();
            const QString name = QStringLiteral("%1/mixer-%2-%3.png")
                                     .arg(folderPath, QString::fromLatin1(rawValue(theme).data()))
                                     .arg(height);
            ASSERT_TRUE(image.save(name)) << name.toStdString();
            const auto& palette = ThemeStore::shared().palette();
            // x 3 lies in the 8 pixels before the first strip, so only the panel's own ground can
            // show there.
            EXPECT_EQ(image.pixelColor(3, height / 2).rgb(), paletteColor(palette.graphite).rgb()) << name.toStdString();
            // The first strip is a bus's.
            EXPECT_EQ(image.pixelColor(8 + 4, height / 2).rgb(), paletteColor(palette.raised).rgb()) << name.toStdString();
        }
    }
    // The theme store is shared by the whole process, and later tests would otherwise run in the
    // light theme.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

// ---------------------------------------------------------------- macros

class MacroStripView : public MixerFixture {
protected:
    // Adds a macro column of its own size without a mixer panel around it. Ownership goes to
    // host(), and the plain pointer is for the lookups.
    MacroStrip& show() {
        strip = host(std::make_unique<MacroStrip>(*session), QSize(92, 400));
        return *strip;
    }
    // Throws instead of returning null because callers use the reference at once; the test
    // framework reports the exception as a failure with the missing name. Looking the knob up on
    // each call avoids holding one that an edit has replaced.
    MacroKnob& knob(const std::string& name) const {
        for (MacroKnob* k : strip->knobs())
            if (k->macro().name == name) return *k;
        throw std::runtime_error("no macro " + name);
    }
    MacroStrip* strip = nullptr;
};

TEST_F(MacroStripView, AddsTheFirstFreeNumberAndRemovesInOneStep) {
    show();
    EXPECT_FALSE(strip->emptyText()->isHidden());
    EXPECT_TRUE(strip->bannerText().isEmpty());
    ASSERT_TRUE(session->addMacro(std::string("Macro 1"), {}, 0));
    ASSERT_TRUE(session->addMacro(std::string("Macro 3"), {}, 0));
    settle();
    static_cast<QAbstractButton*>(strip->addButton())->click();
    settle();
    EXPECT_EQ(newest().label, "Add Macro");
    ASSERT_EQ(strip->knobs().size(), 3u);
    // With "Macro 1" and "Macro 3" present, the new one is "Macro 4": the gap at 2 is not filled,
    // and the taken 3 is passed over.
    EXPECT_EQ(strip->knobs().back()->macro().name, "Macro 4");
    EXPECT_TRUE(strip->emptyText()->isHidden());
    EXPECT_EQ(knob("Macro 4").countText(), "Not mapped");

    const std::size_t before = steps();
    // The menu comes as plain entries with a run function, so a test can read and run them without
    // opening a popup.
    const auto entries = knob("Macro 3").menuModel();
    std::vector<std::string> shown;
    for (const auto& e : entries) shown.push_back(e.divider ? "—" : e.title.toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Map Controls…", "Automate", "—", "Rename…", "Remove Macro"}));
    // The last entry is "Remove Macro", as the comparison above has just established.
    entries.back().run();
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Remove Macro 3");
    EXPECT_EQ(strip->knobs().size(), 2u);
    session->undo();
    settle();
    ASSERT_EQ(strip->knobs().size(), 3u);
    // Checks the position as well as the count: a macro put back at the end would also give three
    // knobs.
    EXPECT_EQ(strip->knobs()[1]->macro().name, "Macro 3") << "one undo brings it back in its place";
}

TEST_F(MacroStripView, ADragPreviewsAndCommitsOnceClampedAndAClickCommitsNothing) {
    const std::string a = add();
    ASSERT_TRUE(session->devices().addPlugin(*PluginCatalog::engineHosted("stock:effect:eq"), a, false));
    settle();
    const Processor eq = session->state().devicesOn(a).front();
    // One target, parameter "0" of the equaliser, moving from 0.0 to 1.0, with the macro itself
    // starting at 0.25.
    ASSERT_TRUE(session->addMacro(std::string("Drive"), {{eq.id, "0", 0.0, 1.0}}, 0.25));
    show();
    MacroKnob& drive = knob("Drive");
    EXPECT_EQ(drive.countText(), "1 controls");
    const std::size_t before = steps();

    drive.commit(); // the end of a drag without a step: a click
    EXPECT_EQ(steps(), before);

    drive.change(0.8);
    // Goes past the top on purpose. The preview keeps the raw 1.4, and only the commit brings it
    // into range.
    drive.change(1.4);
    EXPECT_EQ(drive.dragged(), 1.4);
    // Read from the session and not from the knob, which already shows the preview.
    EXPECT_EQ(session->macro(drive.macro().id)->value, 0.25) << "no stored change while dragging";
    EXPECT_EQ(steps(), before);
    drive.commit();
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Drive");
    // 1.4 was stored as 1.0. Two changes and one commit gave a single step, so one undo takes back
    // the whole drag. The knob is looked up again because the commit may have replaced it.
    EXPECT_EQ(session->macro(knob("Drive").macro().id)->value, 1.0);
    // With the preview gone, the knob follows the stored value again.
    EXPECT_FALSE(knob("Drive").dragged());
    EXPECT_EQ(MacroKnob::percentText(0.5), "50%");

    // Each target gets its own submenu under "Moves", which turns it the other way.
    const auto entries = knob("Drive").menuModel();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1].title, "Moves");
    ASSERT_EQ(entries[1].children.size(), 1u);
    const auto& target = entries[1].children.front();
    EXPECT_EQ(target.title.toStdString(),
              session->automation().automationTitle(AutomationParameter::device(eq.id, "0")));
    ASSERT_EQ(target.children.size(), 2u);
    EXPECT_EQ(target.children[1].title, "Stop Moving It");
    // Swaps the ends of the target's range, so 0.0 to 1.0 becomes 1.0 to 0.0; device and parameter
    // stay as they were.
    target.children[0].run();
    settle();
    EXPECT_EQ(session->macro(knob("Drive").macro().id)->targets,
              (std::vector<Macro::Target>{{eq.id, "0", 1.0, 0.0}}));
}

TEST_F(MacroStripView, MappingMovesFromOneMacroToAnother) {
    const auto a = session->addMacro(std::string("A"), {}, 0);
    const auto b = session->addMacro(std::string("B"), {}, 0);
    ASSERT_TRUE(a && b);
    show();
    // The first entry switches mapping on or off for its macro, and its title tells which of the
    // two it will do.
    knob("A").menuModel().front().run();
    settle();
    EXPECT_EQ(session->macroMapping(), a);
    EXPECT_EQ(strip->bannerText(), "Move controls for A");
    EXPECT_EQ(knob("A").menuModel().front().title, "Done Mapping");
    EXPECT_EQ(knob("A").knob()->tint(), paletteColor(ThemeStore::shared().palette().muteAmber));
    EXPECT_EQ(knob("B").menuModel().front().title, "Map Controls…");

    // B is chosen while A is still mapping. The session holds one mapping macro at a time, so A
    // gives way without "Done Mapping" being chosen, and its tint and title have to fall back.
    knob("B").menuModel().front().run();
    settle();
    EXPECT_EQ(session->macroMapping(), b);
    EXPECT_EQ(strip->bannerText(), "Move controls for B");
    EXPECT_EQ(knob("A").knob()->tint(), paletteColor(ThemeStore::shared().palette().accent));
    EXPECT_EQ(knob("A").menuModel().front().title, "Map Controls…");
    knob("B").menuModel().front().run(); // "Done Mapping"
    settle();
    EXPECT_FALSE(session->macroMapping());
    EXPECT_TRUE(strip->bannerText().isEmpty());
}
