/*
 * Checks the header rows from three sides: the plain rule for which toggles fit on a row's first
 * line, the rows inside a shown column, and a row's menu. Positions are compared with an
 * ArrangementLayout computed from the same session and viewport, so headers and lanes cannot drift
 * apart unnoticed. Headers are made on demand, which makes the lookup matter: hasRow() asks
 * without making one, while row() makes the header it is asked for. Changes go in through the
 * session or through mouse, key and drop events, settle() comes before checks on what follows
 * later, and history labels and step counts tell what was recorded.
 */
#include "tests/studio/ui/headers/HeadersFixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QAction>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <limits>

#include "studio/model/values/FaderLaw.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/color/TrackColorPicker.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/text/RenameableText.h"
#include "studio/ui/headers/LaneHeaderRows.h"
#include "studio/ui/headers/NewTrackDropZone.h"
#include "tests/studio/ui/MenuListing.h"

using namespace quorl::studio;

namespace {

// ---------------------------------------------------------------- first-line places

struct PlacesCase {
    // Printed when a case fails, as the test itself is named by its index.
    const char* name;
    FirstLineState state;
    // The expected toggles in the order record, takes, automation.
    FirstLineToggles shown;
};

class FirstLinePlaces : public ::testing::TestWithParam<PlacesCase> {};

// Calls the rule directly, with no widget involved. One place is free from a width of 182. At 213
// with take lanes both T and R fit, at 212 T alone. A toggle that is on comes before one that is
// merely offered: with automation shown, 200 leaves no place for R and 216 leaves one. Armed and
// automated tracks keep their toggles even at 60, where no place is free.
TEST_P(FirstLinePlaces, FollowTheWidthTakeLanesAndStates) {
    EXPECT_EQ(firstLineToggles(GetParam().state), GetParam().shown) << GetParam().name;
}

// {rowWidth, takeLanes, bus, armed, automationShown, selectedOrHovered} → {record, takes, automation}
INSTANTIATE_TEST_SUITE_P(
    Table, FirstLinePlaces,
    ::testing::Values(
        PlacesCase{"one place, selected track: R only", {185, 0, false, false, false, true}, {true, false, false}},
        PlacesCase{"one place, idle track: nothing", {185, 0, false, false, false, false}, {false, false, false}},
        PlacesCase{"one place, selected bus: A, never R", {185, 0, true, false, false, true}, {false, false, true}},
        PlacesCase{"exactly 182: one place", {182, 0, false, false, false, true}, {true, false, false}},
        PlacesCase{"below 182: none", {181.5, 0, false, false, false, true}, {false, false, false}},
        PlacesCase{"take lanes cost a place at 213", {213, 2, false, false, false, true}, {true, true, false}},
        PlacesCase{"take lanes below 213: T alone", {212, 2, false, false, false, true}, {false, true, false}},
        PlacesCase{"armed and automated keep theirs at any width", {60, 0, false, true, true, false}, {true, false, true}},
        PlacesCase{"automation shown takes a place from R", {200, 0, false, false, true, true}, {false, false, true}},
        PlacesCase{"automation shown, room for R too", {216, 0, false, false, true, true}, {true, false, true}},
        PlacesCase{"armed takes a place from A", {200, 0, false, true, false, true}, {true, false, false}},
        PlacesCase{"wide and hovered: both", {400, 0, false, false, false, true}, {true, false, true}},
        PlacesCase{"a width that is not a number: no places", {std::numeric_limits<double>::quiet_NaN(), 0, false,
                                                             false, false, true},
                   {false, false, false}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FirstLinePlacesCount, StartsWithEveryToggleRoomAndCountsTakesAsOne) {
    // The count stops at 8 however wide the row is; take lanes then cost one place.
    EXPECT_EQ(freeTogglePlaces(400, 0), 8);
    // Three take lanes cost the same single place as one would, since one toggle serves them all.
    EXPECT_EQ(freeTogglePlaces(400, 3), 7);
    // Just under 182 the count is 0 and does not go negative.
    EXPECT_EQ(freeTogglePlaces(181.9, 0), 0);
}

// ---------------------------------------------------------------- the real column

class HeaderRows : public HeadersFixture {
protected:
    // An instrument track with two recorded takes.
    std::string trackWithTakes() {
        // An instrument track, because the takes made below are MIDI clips.
        const std::string id = add(NewTrack::instrument);
        for (const char* clip : {"take-a", "take-b"}) {
            // The two clips share start and length, which puts them on separate take lanes of the
            // one track. The second test argument for the source is made from the clip's name, so
            // the two sources differ as well.
            EXPECT_TRUE(session->commit("Take", "ui", [&](std::uint64_t revision) {
                return session->engine().run([&](const char* key, quorl_result* result) {
                    return quorl_project_create_midi_clip_with_take(handle(), revision, id.c_str(), clip,
                                                                    (std::string(clip) + "-source").c_str(), 0, 1920,
                                                                    nullptr, 0, nullptr, 0, key, result);
                });
            })) << noticeText();
        }
        settle();
        return id;
    }
    // Sends text as a drag that enters and then drops. With DragEnter as the type it stops
    // halfway, which leaves the target as it looks while the pointer is still over it.
    void send(QWidget& target, const QString& text, QEvent::Type type = QEvent::Drop) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        // Returns before lastDropAccepted is written, so after a mere enter the flag still tells
        // of the last full drop.
        if (type == QEvent::DragEnter) return;
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        lastDropAccepted = drop.isAccepted();
    }
    // Audio tracks added in one step.
    std::vector<std::string> audioTracks(int count) {
        std::vector<std::string> ids;
        // One batch for all the tracks, so forty of them become a single step instead of forty. A
        // track that could not be added leaves an empty id in its place.
        session->batch("Tracks", [&] {
            for (int i = 0; i < count; ++i) ids.push_back(session->tracks().addTrack(NewTrack::audio).value_or(""));
        });
        settle();
        return ids;
    }
    // Ids in the session's own track order, which is the order that a header drop changes.
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const Track& t : session->state().tracks.notes()) ids.push_back(t.id);
        return ids;
    }
    // Written by send() after a full drop; read it right after the call it belongs to.
    bool lastDropAccepted = false;
};

// Gives the tracks different heights and extras on purpose: an automation lane on the first, two
// take lanes on the second, a height of 120 on the third, and the master's lane below. An error in
// one of them would shift the rows after it.
TEST_F(HeaderRows, EveryRowStandsLevelWithItsLaneAtEveryScroll) {
    const std::string a = add();
    const std::string b = trackWithTakes();
    const std::string c = add();
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.setTrackHeights({{c, 120.0}});
    session->setVisibleTakes({b});
    session->setVisibleAutomation({{a, AutomationParameter::gain()}, {"@master", AutomationParameter::master()}});
    showColumn(400);
    ASSERT_EQ(session->state().takeLanes(b).size(), 2u);

    // Built from the session's own lane numbers, so the layout and the column are asked about the
    // same lanes.
    ShownTakeLanes takes{{b, session->state().takeLanes(b)}};
    const VisibleAutomation& automation = session->visibleAutomation();
    for (double scroll : {0.0, 37.0, 140.0, 900.0}) {
        SCOPED_TRACE(scroll);
        viewport.scrollY = scroll;
        // The scroll position is written straight to the viewport; follow() has to run before the
        // rows are measured.
        column->scrollView().follow();
        EXPECT_EQ(column->scrollView().laneOffsetError(), 0.0);
        // Made anew for each scroll, because its rectangles take the viewport's position into
        // account.
        const ArrangementLayout layout(session->state(), viewport, QRectF(0, 0, 800, 400), automation, takes);
        const auto same = [](const QRect& row, const QRectF& lane) {
            // Widgets stand on whole points while the lanes may lie between them, so both edges
            // are compared after rounding.
            EXPECT_EQ(row.y(), std::lround(lane.y()));
            EXPECT_EQ(row.height(), std::lround(lane.height()));
        };
        const std::vector<std::string> ids{a, b, c};
        for (int i = 0; i < 3; ++i) same(inColumn(row(ids[i])), layout.laneRect(i));
        // The argument is the track's place in the list: 1 is the track with the takes.
        const auto takeRects = layout.takeRows(1);
        ASSERT_EQ(takeRects.size(), 2u);
        for (const auto& take : takeRects) same(inColumn(*rows().takeRow(b, take.lane)), take.rect);
        same(inColumn(*rows().automationRow(a)), *layout.automationRect(0));
        // Tracks are asked for by index but the master by key, since it has no index among the
        // tracks.
        same(inColumn(*rows().automationRow("@master")), *layout.automationRect(std::string_view("@master")));
        // The height handle straddles each header's bottom edge.
        const QRect handle = inColumn(*rows().heightHandle(c));
        // The handle is 6 high and the edge runs through its middle, so 3 points reach into this
        // header and 3 past it.
        EXPECT_EQ(handle.y() + 3, std::lround(layout.laneRect(2).bottom()));
        EXPECT_EQ(handle.height(), 6);
    }
    EXPECT_EQ(rows().takeRow(b, session->state().takeLanes(b)[1])->title(), "Take 2");
    // The add-track row follows the master's lane.
    EXPECT_EQ(rows().dropZone()->y(), std::lround(rows().rowsHeight()));
}

// Forty tracks in a column of 400 points: only the headers in view are made. An edit to a
// track whose header was never seen makes nothing, and shows once the column scrolls to it,
// level with its lane; headers the scroll jumps over stay unmade.
TEST_F(HeaderRows, HeadersAreMadeAsTheyScrollIntoView) {
    // Far more tracks than fit, so that made and unmade headers can be told apart.
    const std::vector<std::string> ids = audioTracks(40);
    showColumn(400);
    // Counts with hasRow(), because counting with row() would make the very headers it is meant to
    // find missing.
    const auto madeCount = [&] {
        return std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return rows().hasRow(id); });
    };
    const double height = session->arrangementViewport().trackHeight();
    // The corner takes 44 of the 400 points and a header is 78 high: 356 / 78 = 4.56, so five
    // headers are at least partly in view.
    const int inView = int(std::ceil((400 - TrackHeaderColumn::cornerHeight) / height));
    for (int i = 0; i < inView; ++i) EXPECT_TRUE(rows().hasRow(ids[std::size_t(i)])) << i;
    // An exact count: the column makes no headers ahead of the view while it is merely shown.
    EXPECT_EQ(madeCount(), inView);

    const std::string far = ids.back();
    // Both edits go to the last track while it has no header; the values have to be there when the
    // header is made later.
    session->tracks().setGain(far, -6.0);
    session->tracks().toggleMute(far);
    settle();
    EXPECT_FALSE(rows().hasRow(far)) << "an edit alone makes nothing";

    ArrangementViewport& viewport = session->arrangementViewport();
    // With forty headers of 78 the rows are 3120 high and the scroll is 2920. That shows tracks 38
    // to 40 and jumps over those in the middle.
    viewport.scrollY = rows().rowsHeight() - 200;
    column->scrollView().follow();
    settle();
    // Asked before row() is called below, since row() would make the header and hide a column that
    // failed to.
    ASSERT_TRUE(rows().hasRow(far));
    EXPECT_FALSE(rows().hasRow(ids[20])) << "jumped over";
    TrackHeaderRow& shown = row(far);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.inputs().track.id, far);
    EXPECT_EQ(shown.gainText().toStdString(), FaderLaw::label(-6.0));
    // The header was made after the mute, so it has to read the state at that time instead of
    // waiting for a change.
    EXPECT_TRUE(shown.toggle(QStringLiteral("M"))->isOn);
    EXPECT_EQ(column->scrollView().laneOffsetError(), 0.0);
    const ShownTakeLanes noTakes;
    const ArrangementLayout layout(session->state(), viewport, QRectF(0, 0, 800, 400), session->visibleAutomation(),
                                   noTakes);
    EXPECT_EQ(inColumn(shown).y(), std::lround(layout.laneRect(39).y()));
    EXPECT_EQ(inColumn(*rows().heightHandle(far)).y() + 3, std::lround(layout.laneRect(39).bottom()));
    // Bounds the total at two views of headers and a little more, which a column that made the
    // headers it passed over would exceed.
    EXPECT_LT(madeCount(), 2 * inView + 2);

    // Asked for, a header out of view is made on the spot and stands at its place.
    TrackHeaderRow& asked = row(ids[20]);
    EXPECT_EQ(inColumn(asked).y(), std::lround(layout.laneRect(20).y()));
    // Asking for the full list makes the headers still missing, so there is one for each track
    // from here on.
    EXPECT_EQ(rows().rows().size(), ids.size());
    // Made in three turns, the headers take the tab key in the tracks' order.
    std::vector<int> tabbed;
    // The focus chain is a ring, so the walk ends when it comes back to the column.
    for (QWidget* w = column->nextInFocusChain(); w != column.get(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == 0) continue;
        // hasRow() is asked first because row() would otherwise make a header and change the chain
        // during the walk.
        for (int i = 0; i < 40; ++i)
            if (rows().hasRow(ids[std::size_t(i)]) && row(ids[std::size_t(i)]).isAncestorOf(w)) tabbed.push_back(i);
    }
    // All headers should add the same number of stops, which makes the total a multiple of 40; a
    // rest means that one header has more or fewer.
    EXPECT_EQ(tabbed.size() % 40, 0u);
    // One header adds its number several times, so equal neighbours are fine; a number smaller
    // than the one before it means that a late header went into the chain at the wrong place.
    EXPECT_TRUE(std::is_sorted(tabbed.begin(), tabbed.end()));
}

// The tab key runs on from the last header in view through headers never scrolled to: each is
// made as the focus nears it, in the tracks' order, and the column scrolls just far enough to
// show the one the focus is in. Headers nobody focuses stay unmade.
TEST_F(HeaderRows, TabRunsOnPastTheHeadersInView) {
    const std::vector<std::string> ids = audioTracks(40);
    showColumn(400);
    QApplication::setActiveWindow(column.get());
    // Keyboard focus goes to widgets in the active window, so without this wait the key presses
    // below might go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(column.get()));
    std::size_t next = 0;
    while (rows().hasRow(ids[next])) ++next;
    // Stops the test unless one header is made and at least five are not, which the walk and the
    // last two checks need.
    ASSERT_GT(next, 0u);
    ASSERT_LT(next + 4, ids.size());
    // Gives the index of the header a widget lies in, or -1 outside them. It skips unmade headers,
    // so that looking does not make any.
    const auto trackOf = [&](const QWidget* w) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (w != nullptr && rows().hasRow(ids[i]) && row(ids[i]).isAncestorOf(w)) return int(i);
        return -1;
    };
    // Ends up as the last stop in the last made header: the loop runs through the whole chain and
    // each later match replaces the earlier one. One press of the tab key from there has to leave
    // the made headers.
    QWidget* start = nullptr;
    for (QWidget* w = column->nextInFocusChain(); w != column.get(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(column.get()) && w->isEnabled() &&
            trackOf(w) == int(next) - 1)
            start = w;
    ASSERT_NE(start, nullptr);
    start->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), start);

    int track = int(next) - 1;
    // Goes three headers on, with 60 presses as a limit so that a focus that gets stuck ends the
    // test. With five headers made, it starts in index 4 and ends in index 7.
    for (int presses = 0; track < int(next) + 2 && presses < 60; ++presses) {
        // Sent to whatever has the focus now, as each press may have moved it to another widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        const int now = trackOf(QApplication::focusWidget());
        // Catches both ways of going wrong, since leaving the headers gives -1 and that is below
        // any index.
        ASSERT_GE(now, track) << "the tab key left the headers or went back, at press " << presses;
        // A header has several stops, so staying in the same one is normal; the checks below are
        // for the moment the focus enters a new one.
        if (now == track) continue;
        EXPECT_EQ(now, track + 1) << "skipped a header";
        track = now;
        SCOPED_TRACE(track);
        const QRect header = inColumn(row(ids[std::size_t(track)]));
        // The header's bottom edge meets the column's at 400. More scrolling would put it higher,
        // less would cut it off.
        EXPECT_EQ(header.y() + header.height(), 400) << "scrolled to the header and no further";
        EXPECT_EQ(column->scrollView().laneOffsetError(), 0.0);
        const ShownTakeLanes noTakes;
        // Computed inside the loop because entering a new header has just scrolled the viewport.
        const ArrangementLayout layout(session->state(), session->arrangementViewport(), QRectF(0, 0, 800, 400),
                                       session->visibleAutomation(), noTakes);
        EXPECT_EQ(header.y(), std::lround(layout.laneRect(track).y()));
    }
    EXPECT_EQ(track, int(next) + 2);
    // The next header must exist before the focus gets there, or the tab key would find nothing to
    // go to and leave the column.
    EXPECT_TRUE(rows().hasRow(ids[next + 3])) << "the focused header's neighbour";
    EXPECT_FALSE(rows().hasRow(ids[next + 4]));
}

TEST_F(HeaderRows, OneTracksGainChangeRebuildsOneRow) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(add());
    showColumn();
    // Notes the counts first, as the rows were already built when the column was shown and the
    // totals do not start from zero.
    std::map<std::string, int> before;
    for (const auto& id : ids) before[id] = row(id).rebuilds();
    session->tracks().setGain(ids[3], -6.0);
    settle();
    EXPECT_EQ(rows().lastRebuilds(), 1);
    // Checks the other five as well: the sum alone could be right with the wrong row rebuilt.
    for (const auto& id : ids) EXPECT_EQ(row(id).rebuilds(), before[id] + (id == ids[3] ? 1 : 0)) << id;
    EXPECT_EQ(row(ids[3]).gainText().toStdString(), FaderLaw::label(-6.0));

    // Selection and heights update the rows without rebuilding any.
    session->setSelection(Selection{{ids[1]}, ids[1], {}, {}});
    session->arrangementViewport().setTrackHeight(100);
    settle();
    // Still the counts from after the gain change, so neither the selection nor the new height
    // added one.
    for (const auto& id : ids) EXPECT_EQ(row(id).rebuilds(), before[id] + (id == ids[3] ? 1 : 0)) << id;
    EXPECT_EQ(row(ids[1]).height(), 100);
    EXPECT_TRUE(row(ids[1]).selected());
}

TEST_F(HeaderRows, RenameSelectAndToggleGoThroughTheSession) {
    const std::string a = add(), b = add(), c = add();
    showColumn();
    RenameableText* name = row(a).name();
    // A double click opens the edit field; before that, field() has nothing to give.
    QTest::mouseDClick(name, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(name->field(), nullptr);
    // The ampersand is there because Qt controls can take it for a shortcut mark; the name has to
    // come through unchanged, in the session and on the row.
    name->field()->setText(QStringLiteral("Bass & Drums"));
    QTest::keyClick(name->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(session->state().track(a)->name, "Bass & Drums");
    EXPECT_EQ(row(a).name()->text, QStringLiteral("Bass & Drums"));

    struct Click {
        std::string track;
        Qt::KeyboardModifiers modifiers;
        std::set<std::string> selected;
    };
    // Starts with the focus elsewhere, so the first click has to bring it to the arrangement.
    session->setFocus(EditingFocus::mixer);
    // The clicks build on one another: a plain click picks a, Shift extends to c and takes b
    // along, Control takes b out again, and a last plain click leaves b alone. Changing the order
    // changes the expected sets.
    for (const Click& click : {Click{a, Qt::NoModifier, {a}}, Click{c, Qt::ShiftModifier, {a, b, c}},
                               Click{b, Qt::ControlModifier, {a, c}}, Click{b, Qt::NoModifier, {b}}}) {
        // The point 12, 12 lies past the colour strip at the leading edge, where a click would
        // open the colour popup instead of selecting.
        QTest::mouseClick(&row(click.track), Qt::LeftButton, click.modifiers, QPoint(12, 12));
        EXPECT_EQ(session->selection().trackIDs, click.selected) << click.track;
        EXPECT_EQ(session->focus(), EditingFocus::arrangement);
    }

    QTest::mouseClick(row(b).toggle("M"), Qt::LeftButton);
    EXPECT_TRUE(session->state().track(b)->muted);
    EXPECT_EQ(session->history().back().label, "Mute");
    EXPECT_TRUE(row(b).toggle("M")->isOn);
    QTest::mouseClick(row(c).toggle("S"), Qt::LeftButton);
    EXPECT_TRUE(session->state().track(c)->soloed);
    // The dimming of the other rows is checked after this, since it is a consequence for rows that
    // were not clicked.
    settle();
    // Solo on c silences the others: their strips dim whatever the hover.
    EXPECT_DOUBLE_EQ(row(a).colorStrip()->opacity(), 0.35);
    EXPECT_DOUBLE_EQ(row(c).colorStrip()->opacity(), 1.0);
}

// The strip opens the colour popup for the tracks the click acts on: the whole selection when
// the clicked track is one of several selected, and a swatch colours them all.
TEST_F(HeaderRows, TheColourStripOpensThePickerForTheActionTracks) {
    const std::string a = add(), b = add(), c = add();
    showColumn();
    session->selectTrack(a, false, false);
    // The last argument adds b to the selection instead of replacing a.
    session->selectTrack(b, false, true);
    QTest::mouseClick(row(a).colorStrip(), Qt::LeftButton);
    // The picker is a popup and no child that the row hands out, so it is fetched from the
    // application.
    auto* picker = qobject_cast<TrackColorPicker*>(QApplication::activePopupWidget());
    ASSERT_NE(picker, nullptr);
    // The click was on a alone, yet both selected tracks are listed, so the popup colours the
    // selection.
    EXPECT_EQ(picker->trackIDs, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(row(a).choosingColor);
    // A swatch that the third track does not already wear (new tracks take colours in turn).
    int swatch = 0;
    while (TrackColorPicker::isCurrent(TrackColorPicker::swatches[swatch], session->trackColor(c))) ++swatch;
    QTest::mouseClick(picker->swatchButton(swatch), Qt::LeftButton);
    for (const std::string& id : {a, b})
        EXPECT_TRUE(TrackColorPicker::isCurrent(TrackColorPicker::swatches[swatch], session->trackColor(id))) << id;
    // The swatch was picked as one c does not wear, so a match here would mean that the colour
    // reached a track outside the selection.
    EXPECT_FALSE(TrackColorPicker::isCurrent(TrackColorPicker::swatches[swatch], session->trackColor(c)));
    picker->close();
    // Runs the deletions put off with deleteLater(), which would otherwise wait for an event loop
    // that the test does not run. The row's mark is checked after the popup is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row(a).choosingColor);
}

TEST_F(HeaderRows, AHeaderDroppedOnAnotherMovesItThere) {
    const std::string a = add(), b = add(), c = add();
    showColumn();
    // The caller owns the data here; in a real drag the QDrag would take it over.
    std::unique_ptr<QMimeData> data(row(a).dragData());
    EXPECT_EQ(data->text().toStdString(), "track:" + a);

    const std::size_t before = steps();
    // Dropping a header on itself must not leave an empty reorder step in the history.
    send(row(a), QString::fromStdString("track:" + a));
    EXPECT_EQ(steps(), before) << "onto its own row";
    send(row(c), QString::fromStdString("track:" + a));
    EXPECT_TRUE(lastDropAccepted);
    settle();
    // The header takes the place of the one it was dropped on: a onto c turns a, b, c into b, c,
    // a.
    EXPECT_EQ(order(), (std::vector<std::string>{b, c, a}));
    EXPECT_EQ(session->history().back().label, "Reorder Tracks");
    EXPECT_EQ(row(a).inputs().index, 2);
    EXPECT_TRUE(row(a).inputs().isLast);
    EXPECT_FALSE(row(c).dropTargeted);

    // While a header drag is over a row the move marker shows, not the device marker.
    DeviceDrag::current().reset();
    // No track here has the id x; the marker depends on the kind of text, and the id matters at
    // the drop.
    send(row(b), QStringLiteral("track:x"), QEvent::DragEnter);
    EXPECT_TRUE(row(b).dropTargeted);
    EXPECT_FALSE(row(b).deviceTargeted);
}

TEST_F(HeaderRows, DeviceDropsGoOntoTheTrackUnderTheSessionsRules) {
    const std::string a = add();
    const std::string bus = add(NewTrack::bus);
    showColumn();
    const auto playsNotes = [&](const std::string& track) { return session->state().track(track)->input.notes; };
    // The later check proves something only if the track starts without note input.
    ASSERT_FALSE(playsNotes(a));

    // The built-in keys make the audio track under the pointer play notes and select it.
    DeviceDrag::current() = DeviceDrag::Payload(BuiltInInstrument(BuiltInInstrument::keys));
    // Stops at the enter, while both marks are on: a device over a row sets the general mark and
    // the device mark, and a header drag sets just the first.
    send(row(a), QStringLiteral("quorl-add-instrument:keys"), QEvent::DragEnter);
    EXPECT_TRUE(row(a).dropTargeted);
    EXPECT_TRUE(row(a).deviceTargeted);
    send(row(a), QStringLiteral("quorl-add-instrument:keys"));
    EXPECT_TRUE(lastDropAccepted);
    // The drop has to empty the shared payload, so the drops that follow are judged by their text.
    EXPECT_FALSE(DeviceDrag::current().has_value());
    EXPECT_TRUE(playsNotes(a));
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});

    // Local count that hides the fixture's function of the same name; the refused drop below must
    // not add to it.
    const std::size_t steps = session->history().size();
    send(row(bus), QStringLiteral("quorl-add-instrument:keys"));
    EXPECT_FALSE(lastDropAccepted);
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_EQ(noticeText(),
              "Instruments go on a track, not a bus or the master. Drop it below the tracks for a new one.");

    // A built-in effect is placed on the track's chain.
    send(row(a), QStringLiteral("quorl-add-device:stock:effect:delay"));
    EXPECT_TRUE(lastDropAccepted);
    // Exactly one: the instrument dropped earlier is not in this list, so the effect accounts for
    // the entry.
    EXPECT_EQ(session->state().devicesOn(a).size(), 1u);

    // Other programs offer plain text too; without a known prefix the row has to refuse it and
    // leave the chain alone.
    send(row(a), QStringLiteral("a plain sentence"));
    EXPECT_FALSE(lastDropAccepted);
    EXPECT_EQ(session->state().devicesOn(a).size(), 1u);
}

TEST_F(HeaderRows, RowsAndStripsAreNamedForScreenReaders) {
    const std::string audio = add(NewTrack::audio);
    const std::string keys = add(NewTrack::instrument);
    const std::string bus = add(NewTrack::bus);
    showColumn();
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face != nullptr ? face->text(QAccessible::Name).toStdString() : std::string("<none>");
    };
    const std::string audioName = session->state().track(audio)->name;
    EXPECT_EQ(name(&row(audio)), audioName + ", Audio track");
    EXPECT_EQ(name(&row(keys)), session->state().track(keys)->name + ", Instrument track");
    EXPECT_EQ(name(&row(bus)), session->state().track(bus)->name + ", Bus");
    EXPECT_EQ(name(row(audio).colorStrip()), "Track colour, " + audioName);
    // rfind with position 0 tests for a beginning, so the name may go on after "Mute".
    EXPECT_EQ(name(row(audio).toggle("M")).rfind("Mute", 0), 0u);

    Track both;
    both.input = TrackInput{AudioInput::interface, true};
    // A track that takes audio and notes is neither an audio nor an instrument track, so it gets
    // the plain word.
    EXPECT_EQ(TrackHeaderRow::kindName(both), "Track");
    struct Help {
        TrackInput input;
        const char* text;
    };
    // Covers the ways the two halves of the input go together. With neither audio nor notes there
    // is nothing to arm, so the help says how to choose an input.
    for (const Help& h : {Help{{AudioInput::interface, true}, "Arm to record audio and notes in one take"},
                          Help{{AudioInput::none, true}, "Arm to record notes from the keyboard or a MIDI controller"},
                          Help{{AudioInput::routed, false}, "Arm to record what's routed to this track"},
                          Help{{AudioInput::interface, false}, "Arm to record audio"},
                          Help{{AudioInput::none, false}, "Choose an input to record (right-click \u203A Input)"}})
        EXPECT_EQ(TrackHeaderRow::armHelp(h.input).toStdString(), h.text);
}

TEST_F(HeaderRows, ABusShowsItsFeedsAndAnArmedInterfaceTrackItsInputLevel) {
    const std::string bus = add(NewTrack::bus);
    const std::string audio = add(NewTrack::audio);
    showColumn();
    EXPECT_EQ(row(bus).busText().toStdString(), "0 in \u2192 Master");
    // A bus has no input level to show, so its row makes no meter at all and callers have to
    // expect nullptr.
    EXPECT_EQ(row(bus).meter(), nullptr);
    // Selection is what brings up R on a track, so a selected bus shows that buses are left out by
    // the rule.
    session->setSelection(Selection{{bus}, bus, {}, {}});
    settle();
    EXPECT_FALSE(row(bus).toggle("R")->isVisible());

    ASSERT_NE(row(audio).meter(), nullptr);
    // The meter exists before it shows an input: that takes both an audio interface as input and
    // an armed track.
    EXPECT_FALSE(row(audio).showsInputMeter());
    session->tracks().setTrackInput(audio, TrackInput{AudioInput::interface, false});
    session->setArmedTrackIDs({audio});
    settle();
    EXPECT_TRUE(row(audio).showsInputMeter());
    EXPECT_TRUE(row(audio).toggle("R")->isVisible()) << "armed keeps its place at any width";
    session->setArmedTrackIDs({});
    settle();
    // Disarming is enough to end it, although the input is still the interface.
    EXPECT_FALSE(row(audio).showsInputMeter());
}

// The distances given to resizeTrack() count from where the drag began. From 78, a distance of 500
// asks for 578 and stops at 260, and -500 stops at 44.
TEST_F(HeaderRows, HeightHandleResizesOneTrackOrAllAndStopsAtTheLimits) {
    const std::string a = add(), b = add();
    showColumn();
    ArrangementViewport& viewport = session->arrangementViewport();
    using Phase = Session::ResizePhase;
    using Scope = Session::ResizeScope;
    session->resizeTrack(a, 0, Phase::began, Scope::oneTrack);
    // The flag spans the drag from its first phase to its last, so a drag that is never ended
    // would leave it set.
    EXPECT_TRUE(session->resizingTrack());
    session->resizeTrack(a, 500, Phase::changed, Scope::oneTrack);
    EXPECT_EQ(viewport.height(a), 260.0);
    session->resizeTrack(a, -500, Phase::ended, Scope::oneTrack);
    EXPECT_EQ(viewport.height(a), 44.0);
    EXPECT_FALSE(session->resizingTrack());
    settle();
    EXPECT_EQ(row(a).height(), 44);
    // The row below moves up with the smaller height and now starts where the first one ends, at
    // 44.
    EXPECT_EQ(row(b).y(), 44);

    // Resizing all starts from the height of the track that is dragged: 78 + 22 = 100. The
    // separate height of 44 on the other track is dropped, so both follow the common value again.
    session->resizeTrack(b, 0, Phase::began, Scope::allTracks);
    session->resizeTrack(b, 22, Phase::ended, Scope::allTracks);
    EXPECT_TRUE(viewport.trackHeights().empty());
    EXPECT_EQ(viewport.trackHeight(), 100.0);

    // Through the handle itself.
    ResizeHandle* handle = rows().heightHandle(a);
    // Presses in the handle's middle, which is the edge itself. Moving from y 3 to y 33 is 30
    // points: 100 + 30 = 130.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 3));
    QTest::mouseMove(handle, QPoint(20, 33));
    // The handle follows the edge it drags, so the pointer is back at its own point 3.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(20, 3));
    EXPECT_EQ(viewport.height(a), 130.0);
}

// ---------------------------------------------------------------- the row's menu

using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

// Returns nothing because a gtest ASSERT can leave only a void function. The events that the
// action posted run before it returns, so callers may check the result at once.
void choose(const QMenu& menu, const std::string& title) {
    QAction* action = menuItem(menu, title);
    ASSERT_NE(action, nullptr) << title;
    action->trigger();
    QCoreApplication::processEvents();
}

TEST_F(HeaderRows, TheRowMenuActsOnTheSelectedTracksFirstThenOnThisTrack) {
    const std::string a = add(), b = add(), c = add(), d = add();
    const std::string bus = add(NewTrack::bus);
    showColumn();
    // The list for the first track. "~" stands before an item that cannot be chosen, "-" is a
    // separator and "▸" a submenu. The first row cannot move up.
    const std::vector<std::string> own{"Duplicate Track", "~Freeze Track", "-", "Mute", "Solo",
                                       "New MIDI Clip at Playhead", "Import Audio…", "Input ▸", "-", "Output ▸",
                                       "Add Send ▸", "Group into Bus", "-", "Add Trim", "Colour…", "-", "~Move Up",
                                       "Move Down", "-", "Delete Track"};
    EXPECT_EQ(menuListing(*row(a).menu()), own); // no clips: nothing to freeze
    EXPECT_EQ(menuListing(*menuItem(*row(a).menu(), "Input")->menu()),
              (std::vector<std::string>{"No Audio", "Audio Interface", "What's Routed Here", "-",
                                        "Notes (Keyboard and MIDI)"}));
    // A bus has no clips and no input, so freezing, the clip items and the input submenu are
    // missing. It stands last, so here "Move Down" is the disabled one.
    EXPECT_EQ(menuListing(*row(bus).menu()),
              (std::vector<std::string>{"Duplicate Track", "-", "Mute", "Solo", "-", "Output ▸", "Add Send ▸",
                                        "Group into Bus", "-", "Add Trim", "Colour…", "-", "Move Up", "~Move Down",
                                        "-", "Delete Track"}));

    // Three of them selected: the first section acts on all three, the rest on the row's own.
    session->setSelection(Selection{{a, b, d}, a, {}, {}});
    settle();
    auto alone = own; // an unselected row: no section, and it can move up
    // Index 16 is the place of "~Move Up"; an item added before it in the list above moves this
    // number too.
    alone[16] = "Move Up";
    EXPECT_EQ(menuListing(*row(c).menu()), alone);
    // The row must belong to the selection to get the section for several tracks; the unselected
    // one above got its plain menu.
    const auto menu = row(b).menu();
    const auto list = menuListing(*menu);
    // Guards the 13 entries copied out next.
    ASSERT_GT(list.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 13),
              (std::vector<std::string>{"~3 Selected Tracks", "Random Colours", "Colour…", "Mute or Unmute All",
                                        "Solo or Unsolo All", "Select Their Clips", "Duplicate 3 Tracks",
                                        "Group into Bus", "-", "Delete 3 Tracks", "-", "~This Track",
                                        "Duplicate Track"}));
    // In the part for this track the item names the selection, so that it is not mistaken for
    // grouping the one row.
    EXPECT_NE(std::find(list.begin(), list.end(), "Group Selected Tracks into Bus"), list.end());
    choose(*menu, "Mute or Unmute All");
    // One step for the three tracks together, so undoing it brings all three back.
    EXPECT_EQ(session->history().back().label, "Mute 3 Tracks");
    for (const auto& id : {a, b, d}) EXPECT_TRUE(session->state().track(id)->muted) << id;
    EXPECT_FALSE(session->state().track(c)->muted);
    // "Move Down" moves the row's own track, whatever else is selected.
    choose(*menu, "Move Down");
    EXPECT_EQ(session->history().back().label, "Reorder Tracks");
    // The tracks were a, b, c, d and the bus. Moving b down by one gives a, c, b, d, although a
    // and d are selected too.
    EXPECT_EQ(session->state().tracks.notes()[2].id, b);
}

TEST_F(HeaderRows, MuteSoloAndTheNewClipReadTheSessionWhenChosen) {
    const std::string a = add(NewTrack::instrument), b = add();
    showColumn();
    // Muted by another hand while the menu is open: "Mute" flips the state as it is now.
    auto menu = row(a).menu();
    // The menu was built while the track was still audible, so its "Mute" now meets a muted track
    // and has to take the mute away.
    session->tracks().toggleMute(a);
    settle();
    ASSERT_TRUE(session->state().track(a)->muted);
    choose(*menu, "Mute");
    EXPECT_FALSE(session->state().track(a)->muted);
    EXPECT_EQ(session->history().back().label, "Unmute");

    // The playhead moved into bar 3 after the menu opened: the clip starts at that bar.
    menu = row(a).menu();
    // Tick 9000 lies in the third bar: a bar has 3840 ticks, so that bar starts at 7680 and the
    // clip is placed there and not at the playhead itself.
    session->transport().seek(session->state().clock.samplesForTicks(9000));
    std::size_t before = steps();
    choose(*menu, "New MIDI Clip at Playhead");
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(session->history().back().label, "New MIDI Clip");
    ASSERT_EQ(session->state().midiClips.notes().size(), 1u);
    EXPECT_EQ(session->state().midiClips.notes()[0].startTicks, 7680);
    EXPECT_EQ(session->state().midiClips.notes()[0].trackID, a);

    // A track gone by the time its item is chosen: mute and solo do nothing.
    menu = row(b).menu();
    // The menu outlives the track and still names its id, so both actions have to look the track
    // up when chosen.
    ASSERT_TRUE(session->tracks().removeTracks({b})) << noticeText();
    settle();
    // Counted again after the removal, which is a step of its own.
    before = steps();
    choose(*menu, "Mute");
    choose(*menu, "Solo");
    EXPECT_EQ(steps(), before);
}

} // namespace
