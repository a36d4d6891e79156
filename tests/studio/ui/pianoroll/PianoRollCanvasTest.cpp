/*
 * Drives the piano roll canvas with synthetic mouse and key events and checks what reaches the
 * session: notes, selection, history steps, notices and playback position. Other tests look at the
 * canvas itself, reading its gesture, playhead, glow, edge scroller, dirty flag and the pixels of
 * its rendered cache. The fixture supplies the session, the canvas and four notes, A to D, and the
 * tests call its helpers to send events and count steps. Coordinates rest on the starting view:
 * tick 0 at x 58, 0.1 pixel per tick and rows 14 pixels high, so a grid step of 240 ticks is 24
 * pixels wide. Changing that view or the notes shifts the numbers throughout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/pianoroll/PianoRollCanvasView.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/ui/pianoroll/PianoRollFixture.h"

namespace {

// Lets QPainter do the blending on a single pixel, so expected colours carry the same kind of
// rounding as painted ones. Nested calls stack layers, the innermost being painted first.
QColor over(QColor base, QColor top) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(base);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // pixel is read back.
    QPainter(&pixel).fillRect(0, 0, 1, 1, top);
    return pixel.pixelColor(0, 0);
}
// Works on its own copy of the colour, so a theme colour passed in keeps its alpha.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

} // namespace

// Each row: the tool, the selection before, events, and what the history, the selection and the
// notes read afterwards.
TEST_F(PianoRollCanvasFixture, GesturesEndAsOneLabelledStepEach) {
    using E = QEvent;
    struct Event {
        QEvent::Type type;
        QPointF at;
        Qt::KeyboardModifiers mods = {};
    };
    struct Case {
        const char* name;
        PianoTool tool;
        std::set<std::string> selected;
        std::vector<Event> events;
        // When set, the newest history step must carry this label; when empty, the step count must
        // not change at all.
        std::optional<std::string> label; // none: no step
        // Runs after the events and the common expectations, and reads the session as the gesture
        // left it.
        std::function<void()> check;
    };
    // Named after the Mac keys: on macOS Qt reports Command as ControlModifier and Control as
    // MetaModifier. Swapping the two would exchange the fine-tune rows with the one that resizes
    // off the grid.
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, option = Qt::AltModifier, command = Qt::ControlModifier,
                                control = Qt::MetaModifier;
    // The middle of note A, whose ticks 960 to 1440 lie at x 154 to 202. A drag of 50 pixels is
    // 500 ticks and snaps to two grid steps, 480, so A goes from 960 to 1440 and the off-grid D
    // from 100 to 580.
    const QPointF a(178, kRow72);
    // The latched row differs from the plain off-grid one. D starts at 100 and is first dragged
    // 200 ticks left, past tick 0, then to 300 ticks right of the press. Whole steps alone would
    // give 100 + 240 = 340, but after touching the start D no longer keeps its offset: 100 + 300 =
    // 400 goes to the nearest grid line, 480.
    const std::vector<Case> cases{
            {"click selects alone",
             PianoTool::pointer,
             {"B"},
             {{E::MouseButtonPress, a}, {E::MouseButtonRelease, a}},
             {},
             [&] { EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"A"}); }},
            {"shift-click adds",
             PianoTool::pointer,
             {"B"},
             {{E::MouseButtonPress, a, shift}, {E::MouseButtonRelease, a, shift}},
             {},
             [&] {
                 // B was selected before the press and must stay, whereas the plain click in the
                 // row above replaces it with A.
                 EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"A", "B"}));
             }},
            {"shift-click on a selected note removes it on release",
             PianoTool::pointer,
             {"A", "B"},
             {{E::MouseButtonPress, a, shift}, {E::MouseButtonRelease, a, shift}},
             {},
             [&] { EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"B"}); }},
            {"marquee",
             PianoTool::pointer,
             {"C"},
             {{E::MouseButtonPress, {500, 100}},
              {E::MouseMove, {300, 150}},
              {E::MouseMove, {150, 210}},
              {E::MouseButtonRelease, {150, 210}}},
             {},
             [&] { EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"A"}); }},
            {"move snaps to whole steps",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(50, 0)},
              {E::MouseButtonRelease, a + QPointF(50, 0)}},
             "Move Notes",
             [&] { EXPECT_EQ(find("A")->start, 1440); }},
            {"off-grid note keeps its offset",
             PianoTool::pointer,
             {"D"},
             {{E::MouseButtonPress, {78, kRow70}},
              {E::MouseMove, {128, kRow70}},
              {E::MouseButtonRelease, {128, kRow70}}},
             "Move Notes",
             [&] { EXPECT_EQ(find("D")->start, 580); }},
            {"latched at the source start",
             PianoTool::pointer,
             {"D"},
             {{E::MouseButtonPress, {78, kRow70}},
              {E::MouseMove, {58, kRow70}},
              {E::MouseMove, {108, kRow70}},
              {E::MouseButtonRelease, {108, kRow70}}},
             "Move Notes",
             [&] { EXPECT_EQ(find("D")->start, 480); }},
            {"shift locks the axis",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(50, -30), shift},
              {E::MouseButtonRelease, a + QPointF(50, -30), shift}},
             "Move Notes",
             [&] {
                 // The drag is 50 pixels across and 30 up, a little over two rows. The larger,
                 // horizontal part wins under shift, so the pitch stays at 72 while the start
                 // still snaps to 1440.
                 EXPECT_EQ((std::pair{find("A")->start, find("A")->pitch}), (std::pair<std::int64_t, int>{1440, 72}));
             }},
            {"option duplicates",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(50, 0), option},
              {E::MouseButtonRelease, a + QPointF(50, 0), option}},
             "Duplicate Notes",
             [&] {
                 // The original stays where it was; the offset goes to the copy.
                 EXPECT_EQ(find("A")->start, 960);
                 // The copy's id is not known beforehand, so it is found through the selection,
                 // which must hold the copy and no longer A. A failing ASSERT leaves this lambda
                 // but not the loop, so later cases still run.
                 ASSERT_EQ(session->selection().noteIDs.size(), 1u);
                 const auto copy = find(*session->selection().noteIDs.begin());
                 ASSERT_TRUE(copy);
                 EXPECT_EQ(copy->id.rfind("note-", 0), 0u);
                 EXPECT_EQ((std::pair{copy->start, copy->pitch}), (std::pair<std::int64_t, int>{1440, 72}));
                 // Four notes plus one copy: the intermediate move event must not leave a second
                 // copy behind.
                 EXPECT_EQ(session->notes().editorNotes().size(), 5u);
             }},
            {"option dragged back writes nothing",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(50, 0), option},
              {E::MouseMove, a, option},
              {E::MouseButtonRelease, a, option}},
             {},
             [&] { EXPECT_EQ(session->notes().editorNotes().size(), 4u); }},
            {"command fine-tunes",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(0, -20), command},
              {E::MouseButtonRelease, a + QPointF(0, -20), command}},
             "Fine-Tune Notes",
             [&] {
                 const auto n = find("A");
                 // 20 pixels up is 20 / 14 = 1.43 semitones. The whole semitone goes into the
                 // pitch, 72 to 73, and the rest into a single bend point.
                 EXPECT_EQ(n->pitch, 73);
                 ASSERT_EQ(n->bend.size(), 1u);
                 // The tight tolerance demands a value rounded to hundredths: the unrounded rest,
                 // 0.42857, would fail.
                 EXPECT_NEAR(n->bend.front().semitones, 0.43, 1e-9);
             }},
            {"command with a time offset moves",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(50, -20), command},
              {E::MouseButtonRelease, a + QPointF(50, -20), command}},
             "Move Notes",
             [&] {
                 // With a time offset the same 20 pixels no longer bend the note: 1.43 rows round
                 // to one semitone, and the step is labelled as a plain move.
                 EXPECT_EQ((std::pair{find("A")->start, find("A")->pitch}), (std::pair<std::int64_t, int>{1440, 73}));
             }},
            {"transpose",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, a},
              {E::MouseMove, a + QPointF(0, -28)},
              {E::MouseButtonRelease, a + QPointF(0, -28)}},
             "Transpose",
             [&] { EXPECT_EQ(find("A")->pitch, 74); }},
            {"right edge",
             PianoTool::pointer,
             {"A"},
             {{E::MouseButtonPress, {198, kRow72}},
              {E::MouseMove, {xOf(1680), kRow72}},
              {E::MouseButtonRelease, {xOf(1680), kRow72}}},
             "Resize Notes",
             [&] {
                 // The press at x 198 lies 4 pixels inside A's right end and so grabs the edge
                 // instead of moving the note. The end follows the pointer to tick 1680, which
                 // leaves 1680 - 960 = 720.
                 EXPECT_EQ(find("A")->length, 720);
                 // A resize also sets the length used for the next added note, which is why the
                 // loop puts it back to 240 before each case.
                 EXPECT_EQ(session->notes().noteLength(), 720);
             }},
            {"left edge keeps every end",
             PianoTool::pointer,
             {"A", "D"},
             {{E::MouseButtonPress, {156, kRow72}},
              {E::MouseMove, {xOf(660), kRow72}, control},
              {E::MouseButtonRelease, {xOf(660), kRow72}, control}},
             "Resize Notes",
             [&] {
                 // Tick 660 is not a multiple of 240, so control has to bypass the grid. A's end
                 // stays at 1440: 1440 - 660 = 780.
                 EXPECT_EQ((std::pair{find("A")->start, find("A")->length}),
                           (std::pair<std::int64_t, std::int64_t>{660, 780}));
                 // D (100–340) pushed 300 ticks left stops at 0 and still ends at 340.
                 EXPECT_EQ((std::pair{find("D")->start, find("D")->length}),
                           (std::pair<std::int64_t, std::int64_t>{0, 340}));
             }},
            {"pencil adds at the grid line",
             PianoTool::pencil,
             {},
             {{E::MouseButtonPress, {500, kRow72}}, {E::MouseButtonRelease, {500, kRow72}}},
             "Add Note",
             [&] {
                 const auto n = find(*session->selection().noteIDs.begin());
                 // x 500 is tick 4420. Adding takes the grid line at or before the pointer, 4320,
                 // and not the nearest one, 4320 + 240 = 4560 being closer by a little less than
                 // half a step is never chosen. The length is the 240 set by the loop.
                 EXPECT_EQ((std::vector<std::int64_t>{n->start, n->length, n->pitch}),
                           (std::vector<std::int64_t>{4320, 240, 72}));
             }},
            {"pencil draws the length",
             PianoTool::pencil,
             {},
             {{E::MouseButtonPress, {500, kRow72}},
              {E::MouseMove, {xOf(5000), kRow72}},
              {E::MouseButtonRelease, {xOf(5000), kRow72}}},
             "Resize Note",
             [&] {
                 const auto n = find(*session->selection().noteIDs.begin());
                 // The pointer ends at tick 5000, 680 ticks after the start, and the end snaps to
                 // 5040, three grid steps from 4320.
                 EXPECT_EQ((std::pair{n->start, n->length}), (std::pair<std::int64_t, std::int64_t>{4320, 720}));
                 // Drawing makes two steps: the press adds the note and the drag then resizes it.
                 // The add must therefore sit just below the newest entry.
                 EXPECT_EQ(session->history()[session->history().size() - 2].label, "Add Note");
                 EXPECT_EQ(session->notes().noteLength(), 720);
             }},
            {"double-click deletes",
             PianoTool::pointer,
             {},
             {{E::MouseButtonPress, a},
              {E::MouseButtonRelease, a},
              {E::MouseButtonPress, a},
              {E::MouseButtonDblClick, a},
              {E::MouseButtonRelease, a}},
             "Delete Note",
             [&] { EXPECT_FALSE(find("A")); }},
            {"double-click on empty grid adds",
             PianoTool::pointer,
             {},
             {{E::MouseButtonPress, {500, kRow72}},
              {E::MouseButtonRelease, {500, kRow72}},
              {E::MouseButtonPress, {500, kRow72}},
              {E::MouseButtonDblClick, {500, kRow72}},
              {E::MouseButtonRelease, {500, kRow72}}},
             "Add Note",
             [&] { EXPECT_EQ(session->notes().editorNotes().size(), 5u); }},
            {"mute paint",
             PianoTool::mute,
             {},
             {{E::MouseButtonPress, a}, {E::MouseMove, {273, kRow67}}, {E::MouseMove, a}, {E::MouseButtonRelease, a}},
             "Mute 2 Notes",
             [&] {
                 // The stroke crosses A, then B, then A again. A stays muted, so a note already
                 // painted in this stroke is not toggled back, and both changes share one step.
                 EXPECT_TRUE(find("A")->muted);
                 EXPECT_TRUE(find("B")->muted);
                 EXPECT_FALSE(find("C")->muted);
             }},
            {"ruler seek snaps",
             PianoTool::pointer,
             {},
             {{E::MouseButtonPress, {xOf(1930), 10}}, {E::MouseButtonRelease, {xOf(1930), 10}}},
             {},
             [&] { EXPECT_EQ(session->transportClock().position(), session->state().clock.samplesForTicks(1920)); }},
    };
    // The cases share one session and canvas, so whatever a row may change has to be put back here
    // before its events are sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same four notes.
        const auto reset = session->commit("Reset", "ui", [&](std::uint64_t base) {
            std::vector<std::string> removals;
            // The four base notes have one-letter ids. Anything longer was made by an earlier case
            // and is removed; a base note with a longer id would be removed here too.
            for (const MidiNote& n : session->notes().editorNotes())
                if (n.id.size() > 1) removals.push_back(n.id); // the copies and the added notes
            // Writing A to D under their own ids restores moved or resized notes and brings back a
            // deleted one. The empty pitch lists clear the bend left by fine-tuning.
            return session->engine().writeNotes(source,
                                                {{"A", 72, 100, 960, 480, std::vector<PitchPoint>{}},
                                                 {"B", 67, 100, 1920, 480, std::vector<PitchPoint>{}},
                                                 {"C", 64, 100, 2880, 480, std::vector<PitchPoint>{}},
                                                 {"D", 70, 100, 100, 240, std::vector<PitchPoint>{}}},
                                                removals, base);
        });
        ASSERT_TRUE(reset);
        // Muting is undone by a separate call, since the note values written above do not include
        // it.
        session->notes().setNotesMuted({"A", "B", "C", "D"}, false);
        session->setPianoTool(c.tool);
        session->notes().setNoteLength(240);
        select(c.selected);
        session->setNotice(std::nullopt);
        clock += 10000;
        // Counted after the whole setup, because the reset itself is committed to the history.
        const std::size_t before = steps();
        for (const Event& e : c.events) send(e.type, e.at, e.mods);
        if (c.label) {
            EXPECT_EQ(newest(), *c.label);
            // The row that makes two steps is recognised by its name, so renaming it in the table
            // must be matched here or its count fails.
            const bool pencilDraw = std::string(c.name) == "pencil draws the length";
            EXPECT_EQ(steps(), before + (pencilDraw ? 2 : 1));
        } else {
            EXPECT_EQ(steps(), before);
        }
        // Whatever the gesture was, the release must leave the canvas idle, the session's drag
        // flag down and no warning shown.
        EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
        EXPECT_FALSE(session->draggingNotes());
        EXPECT_FALSE(session->notice().has_value());
        c.check();
    }
}

TEST_F(PianoRollCanvasFixture, ModifierKeysReevaluateAMoveWithoutMotion) {
    select({"A"});
    const QPointF a(178, kRow72);
    send(QEvent::MouseButtonPress, a);
    send(QEvent::MouseMove, a + QPointF(50, 0));
    EXPECT_FALSE(canvas->duplicating);
    // A key event carries no position, so the real pointer has to stand at the drag point when the
    // canvas works out the move again. Where the platform refuses to place it, the test is
    // skipped.
    QCursor::setPos(canvas->mapToGlobal((a + QPointF(50, 0)).toPoint()));
    if (canvas->mapFromGlobal(QCursor::pos()) != (a + QPointF(50, 0)).toPoint())
        GTEST_SKIP() << "the platform does not place the pointer";
    // Option pressed after the press (a window manager may have taken an Alt-press drag).
    // A modifier key's own event carries the state before it (Qt reports the state after).
    key(QEvent::KeyPress, Qt::Key_Alt, {});
    EXPECT_TRUE(canvas->duplicating);
    // The pointer has not moved, so the offset must still be the snapped 480 and not start again
    // from zero.
    EXPECT_EQ(canvas->moveTicks, 480);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(canvas->duplicating);
    // Alt is held again so that the release ends the gesture as a duplicate, which the label then
    // confirms.
    key(QEvent::KeyPress, Qt::Key_Alt, {});
    send(QEvent::MouseButtonRelease, a + QPointF(50, 0), Qt::AltModifier);
    EXPECT_EQ(newest(), "Duplicate Notes");
}

TEST_F(PianoRollCanvasFixture, RefusedWritesWarnOnceAndResetTheGesture) {
    const QPointF a(178, kRow72);
    // A double-click delete against a project that moved on.
    staleState();
    session->setNotice(std::nullopt);
    const std::size_t before = steps();
    send(QEvent::MouseButtonPress, a);
    send(QEvent::MouseButtonRelease, a);
    // Made stale again right before the double-click, so that the delete itself meets the refusal,
    // whatever the first click did.
    staleState();
    send(QEvent::MouseButtonPress, a);
    send(QEvent::MouseButtonDblClick, a);
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
    send(QEvent::MouseButtonRelease, a);
    EXPECT_TRUE(find("A"));
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    EXPECT_NE(newest(), "Delete Note");
    EXPECT_GE(steps(), before);

    // A refused pencil add starts no draw: the release rewrites none of the old selection.
    session->setPianoTool(PianoTool::pencil);
    // A is selected on purpose: if the refused add still began a draw, the drag to tick 5000 would
    // resize A, and its length would no longer be 480.
    select({"A"});
    clock += 10000;
    staleState();
    session->setNotice(std::nullopt);
    send(QEvent::MouseButtonPress, {500, kRow72});
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    send(QEvent::MouseMove, {xOf(5000), kRow72});
    send(QEvent::MouseButtonRelease, {xOf(5000), kRow72});
    EXPECT_EQ(find("A")->length, 480);
    EXPECT_EQ(session->notes().editorNotes().size(), 4u);
    EXPECT_NE(newest(), "Resize Note");
}

TEST_F(PianoRollCanvasFixture, KeyStripAuditionsAndSilencesOnEveryEnding) {
    const double y72 = kRow72, y67 = kRow67;
    // x 20 lies on the key strip, which is 57 pixels wide and ends just before the grid at 58.
    send(QEvent::MouseButtonPress, {20, y72});
    ASSERT_TRUE(std::holds_alternative<G::Key>(canvas->gesture));
    EXPECT_EQ(std::get<G::Key>(canvas->gesture).pitch, 72);
    // Sliding to another row with the button held changes the sounding pitch within the same
    // gesture.
    send(QEvent::MouseMove, {20, y67});
    EXPECT_EQ(std::get<G::Key>(canvas->gesture).pitch, 67);
    EXPECT_EQ(canvas->lastAuditioned, 67);
    send(QEvent::MouseButtonRelease, {20, y67});
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));

    // A lost grab ends the gesture; hiding and destruction silence a held key too.
    send(QEvent::MouseButtonPress, {20, y72});
    QEvent ungrab(QEvent::UngrabMouse);
    // sendEvent delivers at once, so the gesture can be checked without running the event loop.
    QApplication::sendEvent(canvas.get(), &ungrab);
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    clock += 10000;
    send(QEvent::MouseButtonPress, {20, y72});
    canvas->hide();
    canvas->show();
    canvas.reset();
}

TEST_F(PianoRollCanvasFixture, FrameTickMovesThePlayheadAndLightsNotesWithoutRendering) {
    session->setLowerPanel(LowerPanel::editor);
    Selection primary = session->selection();
    primary.primaryTrackID = track;
    session->setSelection(primary);
    canvas->renderCache();
    // Runs pending paints before the render count is taken, so that none of them is charged to the
    // frame ticks below.
    QCoreApplication::processEvents();
    const int renders = canvas->cacheRenders();
    const pianoroll::View v = canvas->view();
    const QRectF aRect = v.noteRect(*session->notes().editorClip(), *find("A"));
    TransportClock& transport = session->transportClock();
    // Tick 1000 lies inside A (960 to 1440) and outside the other three notes. At 0.1 pixel per
    // tick it is x 58 + 100 = 158.
    transport.livePosition = session->state().clock.samplesForTicks(1000);

    transport.setPlaying(true);
    canvas->frameTick();
    EXPECT_TRUE(canvas->playheadView->lineShown());
    EXPECT_EQ(canvas->playheadView->lineX(), 158);
    EXPECT_EQ(canvas->glowView->notes, std::vector<QRectF>{aRect});
    EXPECT_TRUE(canvas->glowView->keys.empty());

    transport.setPlaying(false);
    canvas->frameTick();
    EXPECT_TRUE(canvas->glowView->notes.empty()); // stopped with nothing held

    // While stopped, a held key takes over: it lights its own key and the note of that pitch under
    // the playhead.
    session->keyboard().sounding = {72};
    canvas->frameTick();
    EXPECT_EQ(canvas->glowView->notes, std::vector<QRectF>{aRect});
    EXPECT_EQ(canvas->glowView->keys, std::vector<QRectF>{QRectF(0, v.rowTop(72), 57, 14)});
    session->keyboard().sounding = {67}; // B is not under the playhead
    canvas->frameTick();
    EXPECT_TRUE(canvas->glowView->notes.empty());
    EXPECT_EQ(canvas->glowView->keys, std::vector<QRectF>{QRectF(0, v.rowTop(67), 57, 14)});
    const int changes = canvas->glowView->changes();
    canvas->frameTick();
    EXPECT_EQ(canvas->glowView->changes(), changes); // the same lists repaint nothing

    // Left of the grid the playhead hides.
    session->pianoViewport().setOriginTick(2000);
    canvas->frameTick();
    EXPECT_FALSE(canvas->playheadView->lineShown());
    session->pianoViewport().setOriginTick(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->cacheRenders(), renders);
}

TEST_F(PianoRollCanvasFixture, WrapperWakesOnlyForWhatThePictureReads) {
    // Removes the fixture's canvas so that the wrapper's own is the one following the session
    // here.
    canvas.reset();
    PianoRollCanvasView wrapper(*session);
    wrapper.resize(1000, 400);
    wrapper.show();
    QCoreApplication::processEvents();
    PianoRollCanvas& c = *wrapper.canvas();
    // Stops the frame callbacks, so that a dirty flag can come from nothing but the change being
    // tested.
    if (c.displayLink != nullptr) c.displayLink->stop();
    c.renderCache();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool wakes;
    };
    // Rows run in order on one session and their changes add up, so a new row must really change
    // the value it finds.
    const std::vector<Case> cases{
            {"transport position", [&] { session->transportClock().seek(48000); }, false},
            {"playing", [&] { session->transportClock().setPlaying(true); }, false},
            {"metronome", [&] { session->transport().toggleMetronome(); }, false},
            {"selection", [&] { select({"B"}); }, true},
            {"grid", [&] { session->setGrid(GridDivision::beat); }, true},
            {"tool (its cursor only)", [&] { session->setPianoTool(PianoTool::pencil); }, false},
            {"origin", [&] { session->pianoViewport().setOriginTick(240); }, true},
            {"zoom", [&] { session->pianoViewport().setPixelsPerTick(0.2); }, true},
            {"state", [&] { session->notes().setNotesMuted({"C"}, true); }, true},
    };
    for (const Case& k : cases) {
        // Clears the flag left by the row before. It is read again straight after the change, with
        // no event loop in between, so no paint can clear it first.
        c.renderCache();
        ASSERT_FALSE(c.dirty());
        k.change();
        EXPECT_EQ(c.dirty(), k.wakes) << k.name;
    }
    session->transportClock().setPlaying(false);
}

TEST_F(PianoRollCanvasFixture, GrabShowsRowsClipWindowNotesKeyboardAndRuler) {
    session->notes().setNotesMuted({"B"}, true);
    select({"A"});
    canvas->markDirty(); // the bare canvas follows nothing by itself
    canvas->renderCache();
    const QImage image = canvas->cache().convertToFormat(QImage::Format_ARGB32);
#ifdef QUORL_GRAB_DIR
    QDir().mkpath(QUORL_GRAB_DIR);
    image.save(QString(QUORL_GRAB_DIR) + "/pianoroll.png");
#endif
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = canvas->view();
    const auto at = [&](double x, double y) { return image.pixelColor(int(x), int(y)); };
    // Rows between grid lines: a white key's row is `lane`, a black key's `well`.
    EXPECT_LE(distance(at(58 + 24 * 20 + 12, v.rowTop(71) + 7), colors.lane), 3);
    EXPECT_LE(distance(at(58 + 24 * 20 + 12, v.rowTop(70) + 7), colors.well), 3);
    // Right of the clip's end (x 826) the grid is shaded, and the end has its line.
    EXPECT_LE(distance(at(910, v.rowTop(71) + 7), over(colors.lane, withAlpha(colors.graphite, 0.55))), 3);
    const QColor shaded = over(colors.lane, withAlpha(colors.graphite, 0.55));
    // The end line, with the bar line of tick 7680 over it.
    EXPECT_LE(distance(at(826, v.rowTop(71) + 7),
                       over(over(shaded, withAlpha(colors.silver, 0.25)), withAlpha(colors.silver, 0.12))),
              6);
    // The selected note: silver inside, the accent along its top edge.
    EXPECT_LE(distance(at(178, kRow72), colors.silver), 6);
    // Compares two distances instead of fixing a colour, since the edge pixel may be a blend of
    // accent and silver.
    EXPECT_LT(distance(at(178, 193), colors.accent), distance(at(178, 193), colors.silver));
    // The muted note's outline is dashed: its left edge alternates; a plain note's is even.
    const auto edge = [&](double left, double top) {
        std::set<QRgb> seen;
        for (int y = int(top) + 4; y < int(top) + 9; ++y) seen.insert(image.pixel(int(left), y)); // below the corners
        return seen.size();
    };
    EXPECT_GE(edge(250, 263), 2u);
    EXPECT_EQ(edge(346, 305), 1u);
    // The keyboard: white and black keys.
    EXPECT_LE(distance(at(10, v.rowTop(71) + 7), colors.whiteKey), 3);
    EXPECT_LE(distance(at(10, v.rowTop(70) + 7), colors.blackKey), 3);
    // The ruler's clip band in the track colour over the surface.
    const QColor band = over(colors.surface, withAlpha(toQColor(session->trackColor(track)), 0.8));
    EXPECT_LE(distance(at(300, 22), band), 6);
    EXPECT_LE(distance(at(900, 22), colors.surface), 3); // past the clip's end
    // The cache follows the device-pixel ratio: the same frame at scale 2.
    canvas->markDirty();
    canvas->renderCache(2.0);
    const QImage sharp = canvas->cache().convertToFormat(QImage::Format_ARGB32);
    // The 1000 by 400 canvas doubles in both directions. Image pixels are device pixels, so the
    // sample points below are doubled as well.
    EXPECT_EQ(sharp.size(), QSize(2000, 800));
    EXPECT_EQ(canvas->cache().devicePixelRatio(), 2.0);
#ifdef QUORL_GRAB_DIR
    sharp.save(QString(QUORL_GRAB_DIR) + "/pianoroll@2x.png");
#endif
    EXPECT_LE(distance(sharp.pixelColor(2 * 178, 2 * kRow72), colors.silver), 6);
    EXPECT_LE(distance(sharp.pixelColor(2 * (58 + 24 * 20 + 12), int(2 * (v.rowTop(71) + 7))), colors.lane), 3);
    EXPECT_LE(distance(sharp.pixelColor(20, int(2 * (v.rowTop(70) + 7))), colors.blackKey), 3);
    // Without a clip only the background shows.
    session->setEditorClipID(std::nullopt);
    canvas->markDirty();
    canvas->renderCache();
    const QImage empty = canvas->cache().convertToFormat(QImage::Format_ARGB32);
    EXPECT_LE(distance(empty.pixelColor(10, 10), colors.graphite), 3);
    EXPECT_LE(distance(empty.pixelColor(500, 200), colors.graphite), 3);
}

TEST_F(PianoRollCanvasFixture, EdgeScrollKeepsTheBandOnItsMusicalPositionAndStopsOnRelease) {
    // A marquee near the right edge scrolls in time; the band's origin stays on its tick.
    send(QEvent::MouseButtonPress, {500, 100});
    // x 995 is close to the right border of the canvas while y 200 is far from top and bottom, so
    // the scroll must be purely horizontal.
    send(QEvent::MouseMove, {995, 200});
    ASSERT_TRUE(canvas->edgeScroller);
    EXPECT_TRUE(canvas->edgeScroller->running());
    EXPECT_GT(canvas->edgeScroller->velocity().x(), 0);
    EXPECT_EQ(canvas->edgeScroller->velocity().y(), 0);
    // Frame times are passed in by hand, 16 ms apart, so the scroll advances without waiting for a
    // real timer.
    canvas->edgeScroller->fire(1.0);
    canvas->edgeScroller->fire(1.016);
    const double origin = session->pianoViewport().originTick();
    EXPECT_GT(origin, 0);
    ASSERT_TRUE(canvas->marqueeRect);
    // The band's start moves left by the scrolled distance: an origin of 40 ticks would put it at
    // 500 - 4 = 496.
    EXPECT_NEAR(canvas->marqueeRect->left(), 500 - origin * 0.1, 1e-9);
    send(QEvent::MouseButtonRelease, {995, 200});
    EXPECT_FALSE(canvas->edgeScroller->running());

    // A resize near the bottom scrolls in time only; near the left edge the origin stops at 0.
    clock += 10000;
    select({"A"});
    session->pianoViewport().setOriginTick(100);
    // The origin of 100 ticks shifts the picture 10 pixels left, so A's right edge is grabbed at
    // 188 instead of 198.
    send(QEvent::MouseButtonPress, {198 - 10, kRow72});
    send(QEvent::MouseMove, {60, 326});
    EXPECT_EQ(canvas->edgeScroller->velocity().y(), 0);
    EXPECT_LT(canvas->edgeScroller->velocity().x(), 0);
    // Twenty frames are more than the 100 ticks need, so the loop also shows that the origin stops
    // at 0 instead of going negative.
    for (int i = 0; i < 20; ++i) canvas->edgeScroller->fire(2.0 + i * 0.016);
    EXPECT_EQ(session->pianoViewport().originTick(), 0);
    EXPECT_EQ(session->pianoViewport().topPitch(), 84);
    send(QEvent::MouseButtonRelease, {60, 326});
}
