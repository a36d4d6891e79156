/*
 * Drives the pitch panel and its canvas with synthetic mouse and wheel events, menus and fields,
 * then reads the outcome back from the session. The fixture puts a hand-made analysis into the
 * session before it builds the panel, so note positions and pitches are known exactly. Notes are
 * named in two ways: helpers take an index into the current note list, while the selection holds
 * start frames within the source. A gesture previews in the canvas and is committed on release,
 * which the tests see as a new step label and as edits on the notes. Drawing happens when a test
 * calls for it, so render counters can be compared.
 */
#include "tests/studio/ui/audioclip/ClipCanvasFixture.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "studio/ui/audioclip/pitch/PitchEditorGeometry.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/audioclip/pitch/PitchEditorCanvas.h"
#include "studio/ui/audioclip/pitch/PitchEditorPanel.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/InfoStrip.h"

namespace {

using PitchNote = Notes::PitchNote;

// A 4-second sung clip whose analysis is put in by hand: four notes of one second each at
// 60.4, 62, 64 and 65, one analysis frame per 256 source frames. The pitch panel is shown at
// 1000 × 300 and fitted to them.
class PitchEditor : public ClipCanvasFixture {
protected:
    void SetUp() override {
        ClipCanvasFixture::SetUp();
        // The base fixture's canvas is not used here; the panel below brings its own.
        canvas.reset();
        clipID = place(sungSteps({60.4, 62, 64, 65}, 1.0), 96000);
        source = shown().sourceID;
        PitchAnalysis analysis;
        analysis.hop = 256;
        const double pitches[] = {60.4, 62, 64, 65};
        for (int f = 0; f < 750; ++f) {
            // Integer division turns a frame into whole seconds: f = 187 gives 47872 / 48000 = 0,
            // f = 188 gives 48128 / 48000 = 1. The 750 frames cover the four seconds exactly.
            analysis.notes.push_back(float(pitches[std::min(f * 256 / 48000, 3)]));
            analysis.levels.push_back(0.5f);
        }
        // Notes start at 0, 48000, 96000 and 144000. These are the values that the selection sets
        // in the tests refer to, counted from the start of the source and not from the clip's
        // place at 96000.
        for (int i = 0; i < 4; ++i)
            analysis.found.push_back({i * 48000, (i + 1) * 48000, pitches[i], 0.0, 0.0, 0.0});
        // Works on a copy of the whole map and writes it back, so analyses of other sources stay
        // as they were.
        std::map<std::string, PitchAnalysis> analyses = session->notes().pitchAnalyses();
        analyses[source] = analysis;
        session->notes().setPitchAnalyses(analyses);
        // Comes after the analysis is stored: the view is fitted to the notes, and without them it
        // would get another row height and top note.
        panel = std::make_unique<PitchEditorPanel>(*session, shown());
        // 33 points go to the panel's own controls, which leaves the canvas 300: 22 of ruler and
        // 278 of rows.
        panel->resize(1000, 333);
        panel->show();
        QCoreApplication::processEvents();
        pitch = panel->canvas();
        // With the link stopped, a frame passes only when a test calls frameTick(), so the
        // playhead cannot move between two checks.
        if (pitch->displayLink != nullptr) pitch->displayLink->stop();
        // Draws once at one pixel per point, so counters and cached picture have a settled
        // starting value, and view coordinates can be used as pixel coordinates.
        pitch->renderCache(1.0);
    }
    void TearDown() override {
        // The panel was built on the session, so it goes before the base fixture takes its own
        // things down.
        panel.reset();
        ClipCanvasFixture::TearDown();
    }

    // Reads the list afresh on each call. After a split or a join the same index may mean another
    // note.
    std::vector<PitchNote> notes() const { return session->notes().pitchNotes(shown()); }
    QPointF centreOf(std::size_t i) const {
        const auto b = pitch->blob(notes()[i], shown(), 0);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    void mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}) {
        // Qt reports the buttons still held after the event, so a release of the only button
        // carries none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, pitch->mapToGlobal(p), Qt::LeftButton, held, mods);
        QApplication::sendEvent(pitch, &event);
    }
    void dragNote(std::size_t i, double rows, Qt::KeyboardModifiers mods = {}) {
        // Both points are taken before the press, since the note moves during the drag. Positive
        // rows go up, against the direction of y, and one row is a semitone.
        const QPointF from = centreOf(i), to = from - QPointF(0, rows * pitch->view.rowHeight);
        mouse(QEvent::MouseButtonPress, from, mods);
        mouse(QEvent::MouseMove, to, mods);
        mouse(QEvent::MouseButtonRelease, to, mods);
    }
    double shiftOf(std::size_t i) const {
        const PitchNote n = notes()[i];
        // A note nobody has touched has no edit at all, which counts as a shift of 0.
        return n.edit ? n.edit->shift : 0.0;
    }
    void select(std::set<std::int64_t> starts) { panel->model().setSelection(std::move(starts)); }

    std::string source;
    std::unique_ptr<PitchEditorPanel> panel;
    PitchEditorCanvas* pitch = nullptr;
};

TEST_F(PitchEditor, FitsTheNotesAndDrawsThePlayheadRightOfTheKeys) {
    EXPECT_TRUE(pitch->fitted);
    // Four semitones are left free below 60.4 and above 65. That makes about 22.06 points a row,
    // under the limit of 26, so the clamp plays no part.
    EXPECT_EQ(notes().size(), 4u);
    // 56.4 ... 69 over the 278 points below the ruler.
    EXPECT_NEAR(pitch->view.rowHeight, 278 / (69 - 56.4), 1e-9);
    session->transportClock().livePosition = 96000; // the clip's start, right of the keys
    pitch->frameTick();
    EXPECT_TRUE(pitch->playheadView->lineShown());
    session->transportClock().livePosition = 0; // left of x 40
    pitch->frameTick();
    EXPECT_FALSE(pitch->playheadView->lineShown());
#ifdef QUORL_GRAB_DIR
    select({48000});
    dragNote(0, 1);
    QDir().mkpath(QUORL_GRAB_DIR);
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        pitch->markDirty();
        pitch->renderCache(1.0);
        pitch->cache().save(QStringLiteral(QUORL_GRAB_DIR "/pitch-editor-%1.png").arg(QString::fromUtf8(rawValue(theme).data())));
    }
    // The theme store is shared by the whole process, so the theme is put back for the tests that
    // follow.
    ThemeStore::shared().select(ThemeID::ultramarine);
#endif
}

TEST_F(PitchEditor, DragLandsOnWholeSemitonesUnlessAltIsHeld) {
    dragNote(0, 0.3);
    EXPECT_EQ(newestLabel(), "Move Note Pitch");
    EXPECT_NEAR(shiftOf(0), 0.6, 1e-9); // 60.4 lands on 61
    dragNote(1, 0.3, Qt::AltModifier);
    EXPECT_NEAR(shiftOf(1), 0.3, 1e-9);
    // Counted after the two drags, so only a step made by the click itself would show.
    const std::size_t before = steps();
    mouse(QEvent::MouseButtonPress, centreOf(2));
    mouse(QEvent::MouseButtonRelease, centreOf(2));
    EXPECT_EQ(steps(), before) << "a click selects and commits nothing";
    EXPECT_EQ(panel->model().selection(), (std::set<std::int64_t>{96000}));
}

TEST_F(PitchEditor, ADragStepRedrawsNeitherRowsNorKeysWhileTheRowsFollowTheScale) {
    // Two counters tell the work apart: one for the rows and keys behind the notes, one for each
    // redraw of the picture.
    const int layers = pitch->layerRenders(), renders = pitch->contentRenders();
    const QPointF from = centreOf(1);
    mouse(QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 2; ++step) {
        // Moves by a whole row each time, so that the rounded shift changes at each step and both
        // steps have something to redraw.
        mouse(QEvent::MouseMove, from - QPointF(0, step * pitch->view.rowHeight));
        pitch->renderCache(1.0);
    }
    EXPECT_EQ(pitch->contentRenders(), renders + 2);
    EXPECT_EQ(pitch->layerRenders(), layers) << "only the notes and curves move";
    mouse(QEvent::MouseButtonRelease, from - QPointF(0, 2 * pitch->view.rowHeight));
    // Beside the first note, off the beat lines: rows of F♯4, G4 and G♯4.
    const auto rowPixel = [&](int note) {
        pitch->renderCache(1.0);
        return pitch->cache().pixelColor(QPoint(int(centreOf(0).x()) + 3, int(pitch->view.y(note))));
    };
    EXPECT_EQ(rowPixel(66), rowPixel(67)) << "chromatic: every row is in the scale";
    // In C Major G is in the scale while F♯ and G♯ are not, so row 67 now differs from its two
    // neighbours.
    panel->model().setScale(1); // C Major
    EXPECT_NE(rowPixel(66), rowPixel(67));
    EXPECT_EQ(rowPixel(66), rowPixel(68));
    EXPECT_GT(pitch->layerRenders(), layers);
}

TEST_F(PitchEditor, ShiftClickDeselectsYetStillMovesTheRest) {
    select({0, 48000});
    const QPointF from = centreOf(0);
    // Shift on a selected note takes it out of the selection at the press, yet the note stays the
    // one that is grabbed and measured.
    mouse(QEvent::MouseButtonPress, from, Qt::ShiftModifier);
    EXPECT_EQ(panel->model().selection(), (std::set<std::int64_t>{48000}));
    mouse(QEvent::MouseMove, from - QPointF(0, 1.0 * pitch->view.rowHeight));
    EXPECT_NE(pitch->dragShift, 0.0);
    // The release is back at the starting point, with no move event before it. The shift committed
    // is the one from the last move, not one worked out from the release.
    mouse(QEvent::MouseButtonRelease, from);
    EXPECT_EQ(newestLabel(), "Move Note Pitch");
    EXPECT_DOUBLE_EQ(shiftOf(0), 0.0);
    // The grabbed 60.4 would land on 61: the note that stays selected moves as far.
    EXPECT_NEAR(shiftOf(1), 0.6, 1e-9);
}

TEST_F(PitchEditor, MarqueeSelectsTheNotesItTouches) {
    const QPointF a = centreOf(1), b = centreOf(2);
    // 68.5 is above the highest note, so the press grabs nothing and starts a marquee. Its sides
    // run through the middles of the second and third notes: touching is enough, enclosing is not
    // needed.
    mouse(QEvent::MouseButtonPress, QPointF(a.x(), pitch->view.y(68.5)));
    mouse(QEvent::MouseMove, QPointF(b.x(), pitch->view.y(58)));
    // Checked before the release: the selection follows the marquee while it is being drawn.
    EXPECT_EQ(panel->model().selection(), (std::set<std::int64_t>{48000, 96000}));
    EXPECT_TRUE(pitch->marquee);
    mouse(QEvent::MouseButtonRelease, b);
    EXPECT_FALSE(pitch->marquee);
    // A press on empty space without Shift empties the selection.
    mouse(QEvent::MouseButtonPress, QPointF(a.x(), pitch->view.y(50)));
    mouse(QEvent::MouseButtonRelease, QPointF(a.x(), pitch->view.y(50)));
    EXPECT_TRUE(panel->model().selection().empty());
}

TEST_F(PitchEditor, MenuOnEmptySpaceActsOnAllNotesWithOneStepEach) {
    // Nothing is selected and no note is at this pitch, so the menu's commands take in all four
    // notes.
    const QPointF empty(centreOf(1).x(), pitch->view.y(50));
    auto menu = pitch->menu(empty);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Correct to Scale", "Correct Halfway", "Straighten",
                                                       "Remove Vibrato", "-", "Up a Semitone", "Down a Semitone",
                                                       "Up an Octave", "Down an Octave", "-", "(Join Notes)",
                                                       "Select All Notes", "-", "Reset to As Sung"}));
    const struct { const char* item; const char* label; } steps[] = {
        {"Straighten", "Straighten Pitch"},     {"Remove Vibrato", "Note Vibrato"},
        {"Up a Semitone", "Move Notes' Pitch"}, {"Correct to Scale", "Correct Pitch"},
        {"Reset to As Sung", "Reset Pitch"},
    };
    for (const auto& s : steps) {
        // The menu is made anew for each choice, so its entries reflect the state that the
        // previous command left.
        choose(*pitch->menu(empty), s.item);
        EXPECT_EQ(newestLabel(), s.label) << s.item;
    }
    // The table above ends with a reset, so Straighten is chosen once more before the edits are
    // read.
    choose(*pitch->menu(empty), "Straighten");
    for (const PitchNote& n : notes()) {
        ASSERT_TRUE(n.edit);
        EXPECT_DOUBLE_EQ(n.edit->straighten, 1.0);
    }
}

TEST_F(PitchEditor, RightClickOnANoteSelectsItAndOffersSplitAndJoin) {
    // Building the menu is what selects the note; no mouse press is sent.
    auto menu = pitch->menu(centreOf(2));
    EXPECT_EQ(panel->model().selection(), (std::set<std::int64_t>{96000}));
    const std::vector<std::string> items = titles(*menu);
    EXPECT_NE(std::find(items.begin(), items.end(), "Split Note Here"), items.end());
    choose(*menu, "Split Note Here");
    EXPECT_EQ(newestLabel(), "Split Note");
    EXPECT_EQ(notes().size(), 5u);
    // The split was in the third note, so the first two keep their indices and starts and can
    // still be joined.
    select({0, 48000});
    choose(*pitch->menu(centreOf(0)), "Join Notes");
    EXPECT_EQ(newestLabel(), "Join Notes");
    EXPECT_TRUE(panel->model().selection().empty());
}

TEST_F(PitchEditor, DoubleClickSplitsAtThePointerAndLeavesNothingSelected) {
    const QPointF p = centreOf(3);
    // Qt delivers a double click as press, release, double click, release. The first press selects
    // the note, so the empty selection at the end shows that the split cleared it.
    mouse(QEvent::MouseButtonPress, p);
    mouse(QEvent::MouseButtonRelease, p);
    mouse(QEvent::MouseButtonDblClick, p);
    mouse(QEvent::MouseButtonRelease, p);
    EXPECT_EQ(newestLabel(), "Split Note");
    EXPECT_TRUE(panel->model().selection().empty());
}

TEST_F(PitchEditor, PanelStatusFieldsAndHelpFollowTheSelection) {
    EXPECT_EQ(panel->status->text().toStdString(),
              "Drag a note to move it (Alt off the semitones) · drag across notes to select");
    EXPECT_EQ(panel->straightenField->shownText(), "0%");
    EXPECT_EQ(panel->vibratoField->shownText(), "100%");
    EXPECT_EQ(panel->glideField->shownText(), "0 ms");
    // Joining takes at least two notes; with none selected the button stays off, and it goes off
    // again once a join has emptied the selection.
    EXPECT_FALSE(panel->joinButton->isEnabled());
    select({48000});
    EXPECT_EQ(panel->status->text(), "1 selected");
    EXPECT_EQ(panel->correctButton->toolTip(), "Each of the note onto the nearest note of the scale");
    EXPECT_EQ(panel->glideField->toolTip(), "How long the note take to glide in from the note before");

    // A committed 50 ms glide is 2400 frames, and the field reads it back as "50 ms".
    panel->glideField->beginEditing();
    auto* editor = qobject_cast<QLineEdit*>(panel->glideField->editor());
    ASSERT_NE(editor, nullptr);
    editor->setText("50");
    panel->glideField->finishEditing();
    EXPECT_EQ(newestLabel(), "Note Glide");
    // Stops the test here if no edit was stored, as the next line reads through it.
    ASSERT_TRUE(notes()[1].edit);
    EXPECT_EQ(notes()[1].edit->transition, 2400);
    EXPECT_EQ(panel->glideField->shownText(), "50 ms");

    select({0, 48000});
    EXPECT_TRUE(panel->joinButton->isEnabled());
    EXPECT_EQ(panel->resetButton->toolTip(), "The selected notes back as sung");
    panel->join();
    EXPECT_EQ(newestLabel(), "Join Notes");
    EXPECT_FALSE(panel->joinButton->isEnabled());

    std::set<std::string> rendering{clipID};
    // The rendering notice takes the place of the text that the selection would give.
    session->setRenderingClipIDs(rendering);
    EXPECT_EQ(panel->status->text(), "Rendering…");
}

TEST_F(PitchEditor, KeyAndScaleMenusListTheTuneTablesAndCorrectUsesTheirMask) {
    auto keys = panel->keyMenu();
    ASSERT_EQ(keys->actions().size(), 12);
    EXPECT_EQ(keys->actions()[3]->text(), "E♭");
    auto scales = panel->scaleMenu();
    ASSERT_EQ(scales->actions().size(), 13);
    EXPECT_EQ(scales->actions()[12]->text(), "Blues");
    // Both choices go through the menus and so reach the model the way a user's click does.
    // Nothing is selected, so the correction below applies to all notes.
    choose(*keys, "E♭");
    choose(*scales, "Dorian");
    EXPECT_EQ(panel->keyButton->text(), "Key: E♭");
    EXPECT_EQ(panel->scaleButton->text(), "Dorian");
    // E♭ Dorian allows D♭, E♭, F, G♭, A♭, B♭ and C (1, 3, 5, 6, 8, 10, 0): 60.4 goes to 60.
    panel->correct();
    EXPECT_EQ(newestLabel(), "Correct Pitch");
    // C is 0.4 away from 60.4 and D♭ 0.6, so the note goes down, although plain E is not allowed
    // and would play no part either way.
    EXPECT_NEAR(pitch->shownPitch(notes()[0]), 60.0, 1e-6);
    // A new panel remembers the choice.
    PitchEditorPanel again(*session, shown());
    EXPECT_EQ(again.keyButton->text(), "Key: E♭");
}

TEST_F(PitchEditor, ControlsHaveAccessibleNames) {
    const auto name = [](QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        // A widget without an accessible interface gives a readable word in the failure instead of
        // a crash.
        return face != nullptr ? face->text(QAccessible::Name).toStdString() : std::string("<none>");
    };
    // The button's text carries its value, such as "Key: E♭"; the accessible name is the bare
    // word.
    EXPECT_EQ(name(panel->keyButton), "Key");
    EXPECT_EQ(name(panel->scaleButton), "Scale");
    EXPECT_EQ(name(panel->straightenField), "Straighten");
    EXPECT_EQ(name(panel->vibratoField), "Vibrato");
    EXPECT_EQ(name(panel->glideField), "Glide");
    EXPECT_EQ(name(panel->correctButton), "Correct");
    EXPECT_EQ(name(panel->joinButton), "Join");
}

TEST_F(PitchEditor, CurveIsRecomputedOnlyWhenTheShownEditsChange) {
    const int computed = pitch->curveComputations();
    // Forces a full redraw with unchanged edits, which must take the curve from the cache.
    pitch->markDirty();
    pitch->renderCache(1.0);
    EXPECT_EQ(pitch->curveComputations(), computed);
    select({0});
    const QPointF from = centreOf(0);
    mouse(QEvent::MouseButtonPress, from);
    mouse(QEvent::MouseMove, from - QPointF(0, 2 * pitch->view.rowHeight));
    pitch->renderCache(1.0);
    EXPECT_EQ(pitch->curveComputations(), computed + 1) << "the drag previews the move";
    ASSERT_TRUE(pitch->curveCache);
    // Analysis frame 100 is source frame 25600, inside the first note. 60.4 raised by two rows is
    // 62.4, which rounds to 62: a shift of 1.6.
    EXPECT_NEAR(pitch->curveCache->shifts[100], 2 - 0.4, 1e-5);
    mouse(QEvent::MouseButtonRelease, from);
}

} // namespace

namespace {

TEST_F(PitchEditor, WheelZoomsAboutThePointerAndScrollsEightPointsANotch) {
    // Pixels stand for a trackpad's fine movement, angle for a wheel mouse's notches. The pointer
    // is at x 500, y 150 in all cases.
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers mods) {
        QWheelEvent event(QPointF(500, 150), pitch->mapToGlobal(QPointF(500, 150)), pixels, angle, Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(pitch, &event);
    };
    const double zoom = pitch->view.pixelsPerSample, pointed = pitch->view.sample(500);
    wheel({0, 100}, {}, Qt::ControlModifier);
    // Each point zooms by 1 %, so 100 points multiply: 1.01 to the power of 100 is about 2.7.
    EXPECT_NEAR(pitch->view.pixelsPerSample, zoom * std::pow(1.01, 100), 1e-12);
    EXPECT_NEAR(pitch->view.sample(500), pointed, 1e-6);
    // Far more than needed, to reach the upper limit of one point per sample.
    wheel({0, 100000}, {}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(pitch->view.pixelsPerSample, 1.0);
    const double top = pitch->view.topNote, origin = pitch->view.originSample;
    wheel({}, {0, 120}, {}); // one notch of a wheel mouse: 8 points
    EXPECT_NEAR(pitch->view.topNote, top + 8 / pitch->view.rowHeight, 1e-9);
    EXPECT_DOUBLE_EQ(pitch->view.originSample, origin);
    // The pitch under the pointer: rows start below the 22 points of ruler, so y 150 is 128 points
    // down from the top note.
    const double pitchAt = pitch->view.topNote - (150 - 22) / pitch->view.rowHeight;
    wheel({0, 1000}, {}, Qt::AltModifier);
    // The wheel may stretch rows to 40, further than the 26 at which fitting stops.
    EXPECT_DOUBLE_EQ(pitch->view.rowHeight, 40.0);
    EXPECT_NEAR(pitch->view.topNote - (150 - 22) / pitch->view.rowHeight, pitchAt, 1e-9);
}

TEST_F(PitchEditor, AnotherSourceClearsTheSelectionAndWaitsForItsNotes) {
    select({48000});
    panel->setClip(shown()); // the same source: the selection stays
    EXPECT_EQ(panel->model().selection().size(), 1u);
    // Placed at 400000, clear of the first clip, which ends at 288000.
    const std::string other = place(sungSteps({55, 57}, 1.0, "other.wav"), 400000);
    panel->setClip(clip(other));
    EXPECT_TRUE(panel->model().selection().empty());
    EXPECT_EQ(panel->status->text(), "Finding the notes…");
    // The analysis may still be under way or already be done when this line runs, so either state
    // counts.
    EXPECT_TRUE(session->notes().pitchAnalysesPending.count(clip(other).sourceID) > 0 ||
                session->notes().pitchAnalyses().count(clip(other).sourceID) > 0)
        << "the new source's analysis was asked for";
}

} // namespace
