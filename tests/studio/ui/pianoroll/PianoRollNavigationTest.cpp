// Scrolling, zooming and the pinch by hand-made events, the cursor after hand-sent moves, and the
// note menu's items and what each one does.
#include "tests/studio/ui/pianoroll/PianoRollFixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QMenu>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Sends synthetic Qt events to a real canvas and checks the results in the session's viewport, the
// canvas cursor, the selection and the notes. The helpers build each event on the stack and
// deliver it with sendEvent, which returns only after handling, so a test can assert on the next
// line. Most checks run from tables whose loop first puts the shared session back into a known
// state, because scroll position, zoom, tool, lane and edited notes would otherwise carry over
// into the next row. The coordinates assume a grid that begins at x = 58 and rows 14 points high.
class PianoRollNavigationFixture : public PianoRollCanvasFixture {
protected:
    PianoRollViewport& viewport() { return session->pianoViewport(); }
    // A wheel notch arrives in `angle` with empty `pixels`, a trackpad or precise wheel in
    // `pixels`; the cases fill one and leave the other null.
    void wheel(QPointF at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods = {},
               Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent event(at, canvas->mapToGlobal(at), pixels, angle, Qt::NoButton, mods, phase, false);
        QApplication::sendEvent(canvas.get(), &event);
    }
    // `value` is the relative change of scale for this one event: 0.5 multiplies the zoom by 1.5,
    // and -0.9 leaves a tenth of it.
    void pinch(QPointF at, double value) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  canvas->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(canvas.get(), &event);
    }
    void hover(QPointF at) {
        // No button is pressed or held, so the canvas gets this as a hover and not as a drag.
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(canvas.get(), &event);
    }
    void enter(QPointF at) {
        QEnterEvent event(at, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas.get(), &event);
    }
    Qt::CursorShape shape() const { return canvas->cursor().shape(); }
    // The tick under a canvas x.
    double tickAt(double x) { return viewport().originTick() + (x - 58) / viewport().pixelsPerTick(); }
};

TEST_F(PianoRollNavigationFixture, WheelAndPinchScrollAndZoom) {
    struct Case {
        const char* name;
        double origin;
        QPoint pixels, angle;
        Qt::KeyboardModifiers mods;
        double wantOrigin, wantTop, wantPixelsPerTick;
    };
    // Zoom grows by 1% a point, and one wheel notch of 120 counts as 6 points, the same as the
    // precise case's {0, 6}. That gives about 0.10615 points per tick and an origin near tick
    // 289.8.
    const double zoomed = 0.1 * std::pow(1.01, 6);
    const double anchored = 5000 - 500 / zoomed; // the tick under x = 558 stays under it
    const std::vector<Case> cases{
        {"a wheel scrolls pitches by 8 points a line", 0, {}, {0, -120}, {}, 0, 84 - 8.0 / 14, 0.1},
        {"a trackpad scrolls both at once", 1000, {30, 14}, {}, {}, 700, 85, 0.1},
        {"shift turns a wheel to time", 1000, {}, {0, 120}, Qt::ShiftModifier, 920, 84, 0.1},
        {"never left of tick 0", 0, {}, {0, 120}, Qt::ShiftModifier, 0, 84, 0.1},
        {"command zooms under the pointer", 0, {}, {0, 120}, Qt::ControlModifier, anchored, 84, zoomed},
        {"alt zooms", 0, {}, {0, 120}, Qt::AltModifier, anchored, 84, zoomed},
        {"a precise zoom takes points", 0, {0, 6}, {}, Qt::ControlModifier, anchored, 84, zoomed},
    };
    for (const Case& k : cases) {
        viewport().setPixelsPerTick(0.1);
        viewport().setOriginTick(k.origin);
        viewport().setTopPitch(84);
        // x = 558 is 500 points into the grid, which is tick 5000 when the origin is 0 and the
        // zoom 0.1. For scrolling, distance becomes ticks through the zoom: 8 points of shifted
        // wheel are 80 ticks, so 1000 becomes 920.
        wheel({558, 100}, k.pixels, k.angle, k.mods);
        EXPECT_NEAR(viewport().originTick(), k.wantOrigin, 1e-6) << k.name;
        EXPECT_NEAR(viewport().topPitch(), k.wantTop, 1e-9) << k.name;
        EXPECT_NEAR(viewport().pixelsPerTick(), k.wantPixelsPerTick, 1e-12) << k.name;
    }

    // Pitch scrolling stays between the lowest full page and pitch 127.
    for (int i = 0; i < 200; ++i) wheel({558, 100}, {}, {0, 120});
    EXPECT_EQ(viewport().topPitch(), 127);
    for (int i = 0; i < 400; ++i) wheel({558, 100}, {}, {0, -120});
    // The 400-point canvas loses 24 at the top and 72 for the lane, which leaves 304 points or
    // about 21.71 rows. Subtracting 1 puts pitch 0 in the last full row, so the top stops near
    // 20.71.
    EXPECT_NEAR(viewport().topPitch(), (400 - 24 - 72) / 14.0 - 1, 1e-9);

    // A pinch zooms around the pointer; the zoom never leaves 0.004…2.
    viewport().setPixelsPerTick(0.1);
    viewport().setOriginTick(0);
    pinch({558, 100}, 0.5);
    EXPECT_NEAR(viewport().pixelsPerTick(), 0.15, 1e-12);
    EXPECT_NEAR(tickAt(558), 5000, 1e-6);
    for (int i = 0; i < 40; ++i) pinch({558, 100}, 1.0);
    // Repeated events run far past the limit, so the result is the limit itself and can be
    // compared exactly.
    EXPECT_EQ(viewport().pixelsPerTick(), 2.0);
    for (int i = 0; i < 40; ++i) pinch({558, 100}, -0.9);
    EXPECT_EQ(viewport().pixelsPerTick(), 0.004);
    // Keeping the pointer's tick in place at 0.004 would need 125000 ticks to its left and so an
    // origin far below 0; the origin limit wins over the anchor.
    EXPECT_GE(viewport().originTick(), 0);
}

TEST_F(PianoRollNavigationFixture, CursorTellsWhatAPressWouldDo) {
    // Note A runs from tick 960 to 1440, x = 154 to 202. The slide ends 2 semitones up, so its
    // last point is at x = 202, 28 points above the row, and the middle of its segment at x = 178,
    // 14 points above.
    ASSERT_TRUE(session->notes().setSlide("A", {{0, 0, 0}, {480, 2, 0}}, "Bend"));
    // The segment's middle is tick 960 (x = 154) with value 60, halfway from 20 to 100. The lane
    // draws 0 to 127 over 62 points upwards from y = 395, hence the y in the controller case.
    ASSERT_TRUE(session->notes().setEditorController(1, {{480, 20, 0}, {1440, 100, 0}}, "Points"));
    struct Case {
        const char* name;
        PianoTool tool;
        std::optional<std::int64_t> lane;
        QPointF at;
        Qt::CursorShape shape;
    };
    const std::vector<Case> cases{
        {"the lane's top edge", PianoTool::pointer, {}, {500, 330}, Qt::SizeVerCursor},
        {"empty grid", PianoTool::pointer, {}, {600, 100}, Qt::ArrowCursor},
        {"a note's right edge", PianoTool::pointer, {}, {198, kRow72}, Qt::SizeHorCursor},
        {"a note's left edge", PianoTool::pointer, {}, {156, kRow72 + 6}, Qt::SizeHorCursor},
        {"a note's body", PianoTool::pointer, {}, {176, kRow72 + 5}, Qt::ArrowCursor},
        {"a slide point", PianoTool::pointer, {}, {202, kRow72 - 28}, Qt::OpenHandCursor},
        {"a slide segment", PianoTool::pointer, {}, {178, kRow72 - 14}, Qt::SizeVerCursor},
        {"a controller segment", PianoTool::pointer, 1, {154, 395 - 60 * 62.0 / 127}, Qt::SizeVerCursor},
        {"the slide tool anywhere", PianoTool::slide, {}, {600, 100}, Qt::CrossCursor},
        {"the slide tool over a note's edge", PianoTool::slide, {}, {198, kRow72}, Qt::CrossCursor},
        {"the pencil", PianoTool::pencil, {}, {600, 100}, Qt::CrossCursor},
        {"the pencil over a note's edge", PianoTool::pencil, {}, {198, kRow72}, Qt::SizeHorCursor},
        {"the shape tool", PianoTool::shape, {}, {600, 100}, Qt::CrossCursor},
    };
    for (const Case& k : cases) {
        session->setPianoTool(k.tool);
        // Set on each pass, also when empty, so that the controller lane of one case does not stay
        // open for the next.
        session->setEditorLane(k.lane);
        hover(k.at);
        enter(k.at); // the tool is read when the pointer comes in
        EXPECT_EQ(shape(), k.shape) << k.name;
    }
    // Over a segment the hint follows the pointer; leaving the view clears it.
    session->setPianoTool(PianoTool::pointer);
    hover({178, kRow72 - 14});
    // Without a hint here, the checks after the leave event would pass without proving anything.
    ASSERT_TRUE(canvas->hoverCurve);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas.get(), &leave);
    EXPECT_FALSE(canvas->hoverCurve);
    EXPECT_FALSE(canvas->hoverCurveCursor);

    // The mute tool's own cursor shows only with the pointer over the grid.
    session->setPianoTool(PianoTool::mute);
    // The three points are left of the grid, on it, and in the lane below it. BitmapCursor is the
    // shape Qt reports for a cursor made from an image.
    for (const auto& [at, want] : std::vector<std::pair<QPoint, Qt::CursorShape>>{
             {{20, 100}, Qt::ArrowCursor}, {{600, 100}, Qt::BitmapCursor}, {{600, 360}, Qt::ArrowCursor}}) {
        // The system pointer is moved too, as the events alone only carry a position. Where the
        // platform refuses, the rest of this test is skipped, but the checks above have already
        // run.
        QCursor::setPos(canvas->mapToGlobal(at));
        if (canvas->mapFromGlobal(QCursor::pos()) != at) GTEST_SKIP() << "the platform does not place the pointer";
        hover(at);
        enter(at);
        EXPECT_EQ(shape(), want) << at.x() << "," << at.y();
    }
}

TEST_F(PianoRollNavigationFixture, NoteMenuItemsAndWhatTheyDo) {
    std::vector<std::string> shown;
    QString muteKey;
    // Takes the place of showing the menu, so no popup waits for input. The items are copied out
    // during the call, and later checks read the copies.
    canvas->showMenu = [&](QMenu& m, QPoint) {
        shown = titles(m);
        for (QAction* a : m.actions())
            if (a->text() == "Mute" || a->text() == "Unmute") muteKey = a->shortcut().toString();
    };
    const auto rightClick = [&](QPointF at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), canvas->mapToGlobal(at.toPoint()));
        QApplication::sendEvent(canvas.get(), &event);
    };
    // A right click on a note that is not selected selects it alone.
    select({"B"});
    rightClick({176, kRow72});
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"A"});
    // Compared as a whole, so order and separators count; a new or moved menu item needs a change
    // here.
    EXPECT_EQ(shown, (std::vector<std::string>{"Quantize Selection", "Slide into Next Note", "-", "Mute", "Duplicate",
                                               "Transpose Up an Octave", "Transpose Down an Octave", "-", "Delete", "-",
                                               "Select All"}));
    EXPECT_EQ(muteKey, "M");
    // On empty grid with nothing selected.
    select({});
    rightClick({600, 100});
    EXPECT_EQ(shown, (std::vector<std::string>{"Quantize All", "-", "Select All"}));
    // A muted note with a slide offers "Unmute" and "Remove Slides".
    session->notes().setNotesMuted({"A"}, true);
    ASSERT_TRUE(session->notes().setSlide("A", {{0, 0, 0}, {480, 2, 0}}, "Bend"));
    rightClick({176, kRow72 + 5});
    // "Remove Slides" takes index 2 and pushes the separator and the mute item down by one, from 3
    // to 4.
    EXPECT_EQ(shown[2], "Remove Slides");
    EXPECT_EQ(shown[4], "Unmute");
    EXPECT_EQ(muteKey, "M");

    struct Case {
        const char* title;
        std::function<void()> check;
    };
    // Order matters: the reset rewrites A only, so the copy made by "Duplicate" stays. "Select
    // All" expects 4 notes and must come before it.
    const std::vector<Case> cases{
            {"Transpose Up an Octave", [&] { EXPECT_EQ(find("A")->pitch, 84); }},
            {"Transpose Down an Octave", [&] { EXPECT_EQ(find("A")->pitch, 60); }},
            {"Mute", [&] { EXPECT_TRUE(find("A")->muted); }},
            {"Select All", [&] { EXPECT_EQ(session->selection().noteIDs.size(), 4u); }},
            {"Duplicate", [&] { EXPECT_EQ(session->notes().editorNotes().size(), 5u); }},
            {"Delete", [&] { EXPECT_FALSE(find("A")); }},
            {"Slide into Next Note", [&] { EXPECT_FALSE(find("A")->bend.empty()); }},
            {"Quantize Selection", [&] { EXPECT_EQ(find("A")->start, 960); }},
    };
    for (const Case& k : cases) {
        // Brings A back after "Delete" and returns its pitch and start. The empty point list also
        // clears its slide, which "Slide into Next Note" relies on to show that it made one.
        ASSERT_TRUE(session->commit("Reset", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, {{"A", 72, 100, 960, 480, std::vector<PitchPoint>{}}}, {}, base);
        }));
        session->notes().setNotesMuted({"A"}, false);
        select({"A"});
        // The actions belong to this menu, so it has to stay in scope until the chosen one has
        // been triggered.
        const auto menu = canvas->menu({176, kRow72});
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == k.title) chosen = a;
        ASSERT_NE(chosen, nullptr) << k.title;
        EXPECT_TRUE(chosen->isEnabled());
        // Read after the reset, so the reset's own edits are not counted as the action's.
        const std::size_t before = steps();
        chosen->trigger();
        // Other items must add exactly one history step, so that one undo takes them back. "Select
        // All" changes only the selection, and "Quantize Selection" finds A already at its
        // expected start, 960.
        if (std::string(k.title) != "Select All" && std::string(k.title) != "Quantize Selection") {
            EXPECT_EQ(steps(), before + 1) << k.title;
        }
        k.check();
    }
}

} // namespace
