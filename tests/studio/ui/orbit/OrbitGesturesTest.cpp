/*
 * Sends mouse, wheel and menu input to an orbit canvas and checks what reaches the session: the
 * notes, the newest history label and the number of history steps. Places on the disc are named by
 * pitch and turn and converted with the canvas's current lanes, so a rebuild has to come before a
 * position on a new lane is asked for. While a gesture runs, the canvas holds its result in
 * preview members and the history stays as it was. Releasing the button commits a drag as one
 * step; wheel changes wait for a pause or for the canvas to be hidden.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <chrono>
#include <memory>
#include <string>

#include "studio/ui/support/EditorViews.h"
#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/orbit/OrbitCanvas.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;
using namespace std::chrono_literals;

TEST(OrbitPointer, AngleToleranceAndDistance) {
    const QPointF c(100, 100);
    EXPECT_DOUBLE_EQ(pointerAngle({100, 50}, c), 0);     // twelve o'clock
    EXPECT_DOUBLE_EQ(pointerAngle({150, 100}, c), 0.25); // three o'clock: clockwise
    // Angles are signed turns from twelve o'clock, so nine o'clock is −0.25 and not 0.75.
    EXPECT_DOUBLE_EQ(pointerAngle({50, 100}, c), -0.25);
    // 7 points along the circle at least; half a lane when that is wider.
    EXPECT_DOUBLE_EQ(turnTolerance(10, 100), 7 / (6.283185307179586 * 100));
    // Half of a 30-point lane is 15, more than the least value of 7; on a circle of radius 100,
    // about 628 points round, that is roughly 0.024 of a turn.
    EXPECT_DOUBLE_EQ(turnTolerance(30, 100), 15 / (6.283185307179586 * 100));
    // The shorter way crosses twelve o'clock, giving 0.1 where a plain difference would give 0.9.
    EXPECT_NEAR(circularDistance(0.95, 0.05), 0.1, 1e-12);
    EXPECT_NEAR(circularDistance(0.05, 0.95), 0.1, 1e-12);
}

namespace {

// A one-bar clip (3840 ticks, grid 1/16: 16 steps of 240) on the first of two tracks, in the
// whole size on a 1000 × 300 canvas: lanes 60, 64 and 67 of 20.5 points from radius 64.4.
class OrbitGestureFixture : public SessionFixture {
protected:
    OrbitGestureFixture() {
        ThemeStore::shared().load(*preferences);
        EditorViews::shared().load(*preferences);
        // The views object is shared by the whole process, and the radii and positions the tests
        // expect hold for the whole disc only, so the size is set explicitly.
        EditorViews::shared().setOrbitSize(EditorViews::OrbitSize::whole);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        other = session->tracks().addTrack(NewTrack::instrument).value_or("");
        clip = session->notes().createMidiClip(track, 0, 3840, false).value_or("");
        otherClip = session->notes().createMidiClip(other, 0, 1920, false).value_or("");
        // Written before the canvas exists, which is why write() checks the pointer before
        // rebuilding.
        write(clip, {{"a", 60, 100, 0, 480, std::nullopt},
                     {"b", 64, 90, 960, 240, std::nullopt},
                     {"c", 67, 80, 1920, 960, std::nullopt}});
        write(otherClip, {{"x", 48, 90, 0, 240, std::nullopt}});
        session->notes().openEditor(clip);
        session->setGrid(GridDivision::sixteenth);
        canvas = std::make_unique<OrbitCanvas>(*session);
        canvas->resize(1000, 300);
        canvas->show();
        QCoreApplication::processEvents();
        // With the frame clock stopped, no frame can turn the disc between working out a position
        // and sending the event.
        canvas->displayLink->stop();
        // Fills the lanes and the geometry that laneRadius() reads.
        canvas->rebuild();
        // As the view wrapper does: every refresh of the state rebuilds the rings.
        QObject::connect(session.get(), &Session::stateChanged, canvas.get(), [c = canvas.get()] { c->rebuild(); });
    }
    // The canvas works on the session held by the base class, so it is destroyed first.
    ~OrbitGestureFixture() override { canvas.reset(); }

    void write(const std::string& clipID, std::vector<NoteWrite> notes) {
        // Notes are written to the clip's source, so the source id is looked up first. The clip
        // must exist, as the lookup is dereferenced at once.
        const std::string source = session->state().midiClip(clipID)->sourceID;
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, notes, {}, base);
        }));
        if (canvas) canvas->rebuild();
    }
    // The radius follows from the lane's index in the latest rebuild, not from the pitch itself. A
    // pitch without a lane fails the test and yields 0, the disc's centre, and the test goes on.
    double laneRadius(int pitch) const {
        for (std::size_t j = 0; j < canvas->lanes.size(); ++j)
            if (canvas->lanes[j] == pitch) return canvas->geometry.laneMiddle(int(j));
        ADD_FAILURE() << "no lane " << pitch;
        return 0;
    }
    // The turn is a place in the clip, its tick divided by 3840, and viewPoint() allows for how
    // far the disc has turned. With the disc at 0, a turn of 0.25 lies at three o'clock.
    QPointF on(int pitch, double turn) const { return canvas->viewPoint(turn, laneRadius(pitch)); }
    // Step 3 is 3/16 of a turn, tick 720. The divisor fits only a one-bar clip on the sixteenth
    // grid.
    QPointF step(int pitch, int index) const { return on(pitch, index / 16.0); }

    void mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        // Qt reports the buttons still down after the event, so a release carries none, while a
        // move has held buttons but no button of its own.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, p, canvas->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        // sendEvent() delivers before it returns, so the next line of a test already sees the
        // effect.
        QApplication::sendEvent(canvas.get(), &event);
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = {}) { mouse(QEvent::MouseButtonPress, p, mods); }
    void moveTo(QPointF p, Qt::KeyboardModifiers mods = {}) { mouse(QEvent::MouseMove, p, mods); }
    void releaseAt(QPointF p, Qt::KeyboardModifiers mods = {}) { mouse(QEvent::MouseButtonRelease, p, mods); }
    void click(QPointF p, Qt::KeyboardModifiers mods = {}) {
        press(p, mods);
        releaseAt(p, mods);
    }
    // A notch of the mouse wheel with Alt held, as the window system delivers it: on the other axis.
    void altNotch(QPointF p) {
        // One notch is 120 and sits on the x axis with y at 0; a handler reading only y would see
        // no movement.
        QWheelEvent event(p, canvas->mapToGlobal(p), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::AltModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &event);
    }

    // These are the notes of the clip open in the editor, so opening another clip changes what
    // find() and startsOf() see.
    std::vector<MidiNote> notes() const { return session->notes().editorNotes(); }
    std::optional<MidiNote> find(const std::string& id) const {
        for (const MidiNote& n : notes())
            if (n.id == id) return n;
        return std::nullopt;
    }
    std::vector<std::int64_t> startsOf(int pitch) const {
        std::vector<std::int64_t> out;
        for (const MidiNote& n : notes())
            if (n.pitch == pitch) out.push_back(n.start);
        // Sorted so that the checks don't depend on the order in which the session keeps its
        // notes.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string newest() const { return session->history().back().label; }
    std::size_t steps() const { return session->history().size(); }

    std::string track, other, clip, otherClip;
    std::unique_ptr<OrbitCanvas> canvas;
};

// Searches depth first, comparing an entry's own title before going into its submenu, so "4 of 16"
// is found from the top menu. Returns null when nothing matches, which callers must not
// dereference.
QAction* item(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions()) {
        if (a->text() == title) return a;
        if (a->menu() != nullptr)
            if (QAction* inner = item(*a->menu(), title)) return inner;
    }
    return nullptr;
}

// Lists the top level only: a submenu appears as its title and a separator as "-", so one
// comparison covers both order and grouping.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

} // namespace

TEST_F(OrbitGestureFixture, PaintingAndErasingWriteOneLabelledStep) {
    ASSERT_EQ(canvas->lanes, (std::vector<int>{60, 64, 67}));
    // A click on an empty step adds one note there, a step long.
    click(step(60, 3));
    EXPECT_EQ(newest(), "Add Note");
    EXPECT_EQ(startsOf(60), (std::vector<std::int64_t>{0, 720}));
    for (const MidiNote& n : notes())
        if (n.pitch == 60 && n.start == 720) {
            EXPECT_EQ(n.length, 240);
            EXPECT_EQ(n.velocity, session->notes().noteVelocity());
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            EXPECT_EQ(n.id.rfind("note-", 0), 0u);
            EXPECT_EQ(n.id.size(), 5u + 36u);
        }

    // A drag across four steps paints four hits, a step over twice only once.
    std::size_t before = steps();
    press(step(67, 4));
    moveTo(step(67, 5));
    // Half a point further is still step 5, so this move must not add a fifth hit.
    moveTo(step(67, 5) + QPointF(0.5, 0));
    moveTo(step(67, 6));
    moveTo(step(67, 7));
    EXPECT_EQ(canvas->painted.size(), 4u);
    EXPECT_EQ(steps(), before) << "nothing is written while dragging";
    releaseAt(step(67, 7));
    EXPECT_EQ(newest(), "Paint Hits");
    EXPECT_EQ(steps(), before + 1);
    // Steps 4 to 7 start at 960, 1200, 1440 and 1680; 1920 is note "c", which was there before.
    EXPECT_EQ(startsOf(67), (std::vector<std::int64_t>{960, 1200, 1440, 1680, 1920}));

    // A click on a hit deletes it; a drag from a hit erases every hit it crosses.
    click(on(64, 0.25));
    EXPECT_EQ(newest(), "Delete Note");
    EXPECT_FALSE(find("b").has_value());
    // Step 4 now holds a hit, so this press starts erasing, where the same press on the empty step
    // started painting. Steps 4 to 6 go and 1680 remains.
    press(step(67, 4));
    moveTo(step(67, 5));
    moveTo(step(67, 6));
    releaseAt(step(67, 6));
    EXPECT_EQ(newest(), "Erase Hits");
    EXPECT_EQ(startsOf(67), (std::vector<std::int64_t>{1680, 1920}));

    // A right press paints nothing.
    before = steps();
    // Calls mouse() directly because press() sends the left button only.
    mouse(QEvent::MouseButtonPress, step(60, 8), {}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, step(60, 8), {}, Qt::RightButton);
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(canvas->painted.empty());
}

TEST_F(OrbitGestureFixture, MovingStretchingAndSpinning) {
    // Ctrl-drag moves a note in paint mode; a drag that ends where it began writes nothing.
    press(on(64, 0.25), Qt::ControlModifier);
    moveTo(on(64, 0.5), Qt::ControlModifier);
    // The preview holds the new start and pitch: half of 3840 is 1920, and the pitch stays 64.
    EXPECT_EQ(canvas->preview.at("b"), (std::pair<std::int64_t, int>{1920, 64}));
    releaseAt(on(64, 0.5), Qt::ControlModifier);
    EXPECT_EQ(newest(), "Move Note");
    EXPECT_EQ(find("b")->start, 1920);
    std::size_t before = steps();
    press(on(64, 0.5), Qt::ControlModifier);
    // On this ring, about 95 points from the centre, 3 points are some 19 ticks, far less than
    // half a step of 240, so the note snaps back to its own start.
    moveTo(on(64, 0.5) + QPointF(3, 0), Qt::ControlModifier);
    releaseAt(on(64, 0.5) + QPointF(3, 0), Qt::ControlModifier);
    EXPECT_EQ(steps(), before);

    // The tail tip of "c" (1920 + 960: three quarters round) stretches it to the pointer.
    ASSERT_TRUE(canvas->tailTip(on(67, 0.75)).has_value());
    press(on(67, 0.75));
    // Stops the test unless the press on the tip began a stretch; any other gesture would make the
    // moves below mean something else.
    ASSERT_TRUE(std::holds_alternative<OrbitCanvas::StretchGesture>(canvas->gesture));
    moveTo(on(67, 0.8125));
    moveTo(on(67, 0.875));
    releaseAt(on(67, 0.875));
    EXPECT_EQ(newest(), "Resize Note");
    // The pointer ends at 0.875 of 3840, tick 3360; less the start at 1920 that leaves 1440, and
    // the start does not move.
    EXPECT_EQ(find("c")->length, 1440);

    // Spin mode: dragging a ring turns its notes; with Shift every ring turns.
    EditorViews::shared().setOrbitDrag(EditorViews::OrbitDrag::spin);
    // Presses an empty part of the ring, since spinning takes hold of the ring and needs no note
    // under the pointer.
    press(on(60, 0.5));
    moveTo(on(60, 0.625));
    releaseAt(on(60, 0.625));
    EXPECT_EQ(newest(), "Spin Ring");
    // An eighth of a turn is 480 ticks. Note "b" lies on another ring and stays at 1920.
    EXPECT_EQ(find("a")->start, 480);
    EXPECT_EQ(find("b")->start, 1920);
    press(on(60, 0.5), Qt::ShiftModifier);
    // A quarter turn adds 960 ticks to the notes on all three rings, whichever ring is held.
    moveTo(on(60, 0.75), Qt::ShiftModifier);
    releaseAt(on(60, 0.75), Qt::ShiftModifier);
    EXPECT_EQ(newest(), "Spin Ring");
    EXPECT_EQ(find("a")->start, 480 + 960);
    EXPECT_EQ(find("b")->start, 1920 + 960);
    EXPECT_EQ(find("c")->start, 1920 + 960);
    // In spin mode a click on a note deletes it.
    click(on(64, (1920 + 960) / 3840.0));
    EXPECT_EQ(newest(), "Delete Note");
    EXPECT_FALSE(find("b").has_value());
    // The setting outlives this test because the views object is shared, so it is put back.
    EditorViews::shared().setOrbitDrag(EditorViews::OrbitDrag::paint);
}

TEST_F(OrbitGestureFixture, OrbitClickOpensThatClipAndDraggingWhileStoppedSeeks) {
    ASSERT_EQ(canvas->others.size(), 1u);
    const double orbitRadius = canvas->geometry.orbitRadii[0];
    click(canvas->viewPoint(0.3, orbitRadius));
    EXPECT_EQ(session->editorClipID(), otherClip);
    EXPECT_EQ(session->selection().primaryTrackID, other);
    // The click opened the other clip; the drag below is meant for the fixture's clip again.
    session->notes().openEditor(clip);
    canvas->rebuild();

    // Off the rings, a drag turns the disc; stopped and following, the playhead moves instead.
    const double rim = canvas->geometry.bandOuter + 8;
    // Gives points fixed on the screen. viewPoint() turns with the disc, so points taken from it
    // during the drag would shift along with the thing being dragged.
    const auto screen = [&](double angle) { return canvas->geometry.center + orbitPoint(angle, rim); };
    press(screen(0));
    moveTo(screen(-0.125));
    moveTo(screen(-0.25));
    releaseAt(screen(-0.25));
    // Turning the disc back by a quarter brings a later part of the clip to twelve o'clock: 0.25 ×
    // 3840 is tick 960.
    EXPECT_EQ(session->transportClock().position(), 960 * perTick);
    EXPECT_NEAR(canvas->viewTurn, 0.25, 1e-9);
    EXPECT_TRUE(EditorViews::shared().orbitFollow());
}

TEST_F(OrbitGestureFixture, AltWheelChangesVelocityCommittedAfterAPause) {
    const std::size_t before = steps();
    for (int i = 0; i < 3; ++i) altNotch(on(60, 0));
    // Each notch adds 3, and notches sent before the commit build on one another: 100 + 3 × 3 is
    // 109.
    EXPECT_EQ(canvas->velocityPreview.at("a"), 109);
    // The timers run on a clock moved by hand, so 399 ms and then 1 ms more pin the pause to
    // exactly 400 ms.
    timers.advance(399ms);
    EXPECT_EQ(steps(), before);
    timers.advance(1ms);
    // Three notches make a single step, so one undo takes them all back.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest(), "Velocity");
    EXPECT_EQ(find("a")->velocity, 109);
    EXPECT_TRUE(canvas->velocityPreview.empty());

    // A hide before the pause commits it once, and the timer then writes nothing more.
    canvas->rebuild();
    altNotch(on(60, 0));
    canvas->hide();
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(find("a")->velocity, 112);
    // Goes well past the 400 ms pause to show that no second commit was left waiting after the
    // hide.
    timers.advance(1s);
    EXPECT_EQ(steps(), before + 2);

    // Without Alt the wheel turns the disc instead.
    canvas->show();
    // With Follow on, turning a stopped disc moves the playhead, as the drag test shows; with it
    // off, only the view turns.
    EditorViews::shared().setOrbitFollow(false);
    QWheelEvent plain(on(60, 0), canvas->mapToGlobal(on(60, 0)), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.get(), &plain);
    EXPECT_TRUE(canvas->velocityPreview.empty());
    EXPECT_GT(canvas->viewTurn, 0);
}

TEST_F(OrbitGestureFixture, RingMenuOffersAndWritesEachCommandAsOneStep) {
    std::unique_ptr<QMenu> menu(canvas->buildRingMenu(on(60, 0.5)));
    ASSERT_NE(menu, nullptr);
    // The unique_ptr owns the menu. If the menu also deleted itself on closing, it would be freed
    // twice, so this is repeated for each new menu.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Ring C4", "Spread Hits Evenly", "Move Ring Up an Octave",
                                                       "Move Ring Down an Octave", "Spin One Step Earlier",
                                                       "Spin One Step Later", "Clear Ring", "-", "Add Ring"}));
    QMenu* spread = item(*menu, "Spread Hits Evenly")->menu();
    ASSERT_EQ(spread->actions().size(), 16);
    EXPECT_EQ(spread->actions().front()->text(), "1 of 16");
    EXPECT_EQ(spread->actions().back()->text(), "16 of 16");

    // Up an octave keeps the ring's timing.
    item(*menu, "Move Ring Up an Octave")->trigger();
    EXPECT_EQ(newest(), "Move Ring Up an Octave");
    EXPECT_EQ(find("a")->pitch, 72);
    EXPECT_EQ(find("a")->start, 0);
    EXPECT_EQ(find("a")->length, 480);
    // The notes now sit at pitch 72, and on(72, 0.5) below needs that lane to be in the list.
    canvas->rebuild();

    menu.reset(canvas->buildRingMenu(on(72, 0.5)));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    item(*menu, "4 of 16")->trigger();
    EXPECT_EQ(newest(), "Spread Hits Evenly");
    // Four hits over sixteen steps are four steps apart, 4 × 240 = 960 ticks.
    EXPECT_EQ(startsOf(72), (std::vector<std::int64_t>{0, 960, 1920, 2880}));
    // Spreading replaces the ring's notes: a hit still starts at 0, but the old id is gone.
    EXPECT_FALSE(find("a").has_value());
    canvas->rebuild();

    menu.reset(canvas->buildRingMenu(on(67, 0.5)));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    item(*menu, "Spin One Step Later")->trigger();
    EXPECT_EQ(newest(), "Spin Ring");
    EXPECT_EQ(find("c")->start, 2160);
    canvas->rebuild();

    menu.reset(canvas->buildRingMenu(on(67, 0.5)));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    item(*menu, "Clear Ring")->trigger();
    EXPECT_EQ(newest(), "Clear Ring");
    EXPECT_TRUE(startsOf(67).empty());
    canvas->rebuild();
    EXPECT_EQ(canvas->lanes.back(), 72);
    // Clearing keeps the empty lane, whereas moving ring 60 up an octave left no lane behind, as
    // the list after the removal below shows.
    EXPECT_NE(std::find(canvas->lanes.begin(), canvas->lanes.end(), 67), canvas->lanes.end()) << "the emptied lane stays";
    menu.reset(canvas->buildRingMenu(on(67, 0.5)));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(item(*menu, "Clear Ring")->isEnabled());
    const std::size_t before = steps();
    item(*menu, "Remove Ring")->trigger();
    EXPECT_EQ(canvas->lanes, (std::vector<int>{64, 72}));
    // Removing an empty ring changes only the canvas's lanes, so history gains no step.
    EXPECT_EQ(steps(), before);
}

TEST_F(OrbitGestureFixture, AddRingListsAroundTheLanesAndSpreadCountsBars) {
    // Starts at 7680, clear of the fixture's clip, which ends at 3840, and has no notes to bring
    // lanes of their own.
    const std::string empty = session->notes().createMidiClip(track, 7680, 3840 * 4, false).value_or("");
    session->notes().openEditor(empty);
    canvas->rebuild();
    // Set after the rebuild for the newly opened clip, because added lanes are dropped when the
    // open clip changes.
    canvas->extraLanes = {36, 48};
    canvas->rebuild();
    ASSERT_EQ(canvas->lanes, (std::vector<int>{36, 48}));
    // The corner lies off the disc, so there is no ring to act on and only Add Ring is offered.
    std::unique_ptr<QMenu> menu(canvas->buildRingMenu(QPointF(1, 1)));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Add Ring"}));
    const std::vector<std::string> add = titles(*item(*menu, "Add Ring")->menu());
    // Twelve pitches above the highest lane, a separator, then twelve below the lowest: 49 to 60
    // and 24 to 35 around lanes 36 and 48.
    ASSERT_EQ(add.size(), 12u + 1u + 12u);
    EXPECT_EQ(add.front(), "C♯3");
    EXPECT_EQ(add[11], "C4");
    EXPECT_EQ(add[12], "-");
    EXPECT_EQ(add[13], "C1");
    EXPECT_EQ(add.back(), "B1");

    // Four bars: 64 steps, still only sixteen choices.
    menu.reset(canvas->buildRingMenu(canvas->viewPoint(0.5, canvas->geometry.laneMiddle(0))));
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    QMenu* spread = item(*menu, "Spread Hits Evenly")->menu();
    ASSERT_EQ(spread->actions().size(), 16);
    EXPECT_EQ(spread->actions().front()->text(), "1 of 64");
    EXPECT_EQ(spread->actions().back()->text(), "16 of 64");
    // An empty ring that is an added lane can be removed.
    EXPECT_NE(item(*menu, "Remove Ring"), nullptr);
    item(*menu, "Add Ring")->menu()->actions().front()->trigger();
    // The first entry is C♯3, pitch 49, which joins the lanes without a note being written.
    EXPECT_EQ(canvas->lanes, (std::vector<int>{36, 48, 49}));
}

TEST_F(OrbitGestureFixture, RefusedCommitWritesNothing) {
    const std::vector<MidiNote> was = notes();
    // The engine moves on without the session: its next write is a revision conflict.
    quorl_result result{};
    // Passes the revision the session knows, so the engine accepts this change and moves on,
    // leaving the session one revision behind.
    ASSERT_EQ(quorl_project_set_tempo(handle(), session->state().revision, 121.0, "stale-1", &result), QUORL_STATUS_OK)
        << result.message;
    click(step(60, 3));
    // Brings the session up to date first, so the comparison is with the engine's notes and not
    // with an old copy.
    session->refresh();
    EXPECT_EQ(notes(), was);
    EXPECT_TRUE(canvas->painted.empty());
}

TEST_F(OrbitGestureFixture, NoWriteWhenTheClipChangedDuringTheGesture) {
    const std::size_t before = steps();
    press(step(60, 3));
    session->notes().openEditor(otherClip);
    // Without the change of clip, this press and release on an empty step would add a note, as in
    // the painting test.
    releaseAt(step(60, 3));
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(canvas->painted.empty());
}

TEST_F(OrbitGestureFixture, AltDrawsOneNoteWhoseTailFollowsThePointer) {
    // Alt swaps painting hits for drawing a tail; the tail snaps to steps and never folds back
    // past its start into a whole turn.
    press(step(64, 8), Qt::AltModifier);
    ASSERT_TRUE(std::holds_alternative<OrbitCanvas::TailGesture>(canvas->gesture));
    EXPECT_EQ(canvas->lengthPreview.at(""), 240);
    moveTo(step(64, 11), Qt::AltModifier);
    // The tail ends at the pointer's step: from step 8 to step 11 is three steps, 720 ticks.
    EXPECT_EQ(canvas->lengthPreview.at(""), 720);
    moveTo(step(64, 9), Qt::AltModifier);
    moveTo(step(64, 7), Qt::AltModifier);
    // Step 7 is fifteen steps clockwise from step 8, so measuring round the circle would give 3600
    // ticks; the length stays at one step instead.
    EXPECT_EQ(canvas->lengthPreview.at(""), 240) << "dragged back across its start it shrinks to one step";
    moveTo(step(64, 12), Qt::AltModifier);
    releaseAt(step(64, 12), Qt::AltModifier);
    EXPECT_EQ(newest(), "Add Note");
    // The new note starts at 8 × 240 = 1920, and "b" at 960 on the same ring is untouched.
    EXPECT_EQ(startsOf(64), (std::vector<std::int64_t>{960, 1920}));
    for (const MidiNote& n : notes())
        if (n.pitch == 64 && n.start == 1920) {
            // Step 12 is four steps past the start, and the length follows the last position even
            // after the tail had shrunk to one step.
            EXPECT_EQ(n.length, 960);
        }
}
