/*
 * Drives the editor panel as a user and the session would, and checks which controls it shows,
 * where they stand, what they repaint and what they write back. The fixture builds a session with
 * one instrument track and a two-bar MIDI clip; a test then calls `open()` and changes the
 * session, the preferences or the shared editor views, and the live panel has to follow. Clicks
 * are mostly synthetic events sent straight to a widget, so most tests need no active window. The
 * on-screen fixture is the exception: it sends keys through a real X window to test the routing by
 * focus.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "studio/ui/support/EditorViews.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/audioclip/AudioClipEditor.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/harmony/HarmonyControls.h"
#include "studio/ui/harmony/TonnetzCanvasView.h"
#include "studio/ui/orbit/OrbitCanvasView.h"
#include "studio/ui/orbit/OrbitControls.h"
#include "studio/ui/arrangement/ArrangementSelectionBar.h"
#include "studio/ui/pianoroll/EditorPanel.h"
#include "studio/ui/transport/GridMenu.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/pianoroll/LabeledValue.h"
#include "studio/ui/pianoroll/PianoRollCanvas.h"
#include "studio/ui/pianoroll/PianoRollCanvasView.h"
#include "studio/ui/pianoroll/PianoRollGeometry.h"
#include "studio/ui/pianoroll/ShapeControls.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "tests/studio/model/session/CommandFixture.h"

using namespace quorl::studio;

namespace {

// Delivers a press and a release at the widget's centre, bypassing the window system. `sendEvent`
// returns after the handlers have run, so a test can check the result on the next line. The
// release carries no held buttons because the left one is already up by then. The widget must not
// be null.
void click(QWidget* w) {
    const QPointF centre = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Reads the choice from the accessible state, so the tests rely on the segments reporting their
// selection there and not just painting it.
bool selected(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state().selected; }

// The title must match exactly, case included. Callers pass the result on without a null check, so
// a renamed segment has to be renamed in the tests too.
SegmentBar::Segment* segment(SegmentBar* bar, const QString& title) {
    for (SegmentBar::Segment* s : bar->segments())
        if (s->item.title == title) return s;
    return nullptr;
}

// The panel refers to the session held by the base class. Members of this class are destroyed
// before the base, so the panel is gone before the session is.
class EditorPanelFixture : public CommandFixture {
protected:
    void SetUp() override {
        // The theme store and the editor views are shared by the whole process, so they are loaded
        // from this test's preferences before anything is built on them.
        ThemeStore::shared().load(*preferences);
        EditorViews::shared().load(*preferences);
        make();
        track = session->tracks().addTrack(NewTrack::instrument).value_or("");
        session->tracks().renameTrack(track, "Keys");
        // A quarter note is 960 ticks here, so a 4/4 bar is 3840 and 7680 ticks make two bars. If
        // creation fails the ID is left empty, and the failure shows up later in the test that
        // uses it.
        clip = session->notes().createMidiClip(track, 0, 7680, true).value_or("");
        session->setLowerPanel(LowerPanel::editor);
    }
    // The shared views outlive the test, so they are read again from a store the tests leave
    // alone. Without this, a setting such as shape hold could leak into the next test. The body
    // runs before the members are destroyed, so `fresh` still exists here.
    ~EditorPanelFixture() override { EditorViews::shared().load(fresh); }

    // Builds a new panel and drops the one before it, so pointers to the old panel's widgets are
    // invalid after a second call. Processing events lets the layout settle before a test measures
    // anything. The default width is enough for a one-row toolbar.
    void open(int width = 1400) {
        panel = std::make_unique<EditorPanel>(*session);
        panel->resize(width, 400);
        panel->show();
        QCoreApplication::processEvents();
    }
    // Asks whether the widget would be visible if the panel were, so the answer depends on what
    // the panel has hidden and not on the state of the window.
    bool shown(QWidget* w) const { return w->isVisibleTo(panel.get()); }

    quorl::studio::Preferences fresh{folder.filePath("fresh.ini").toStdString()};
    std::string track, clip;
    std::unique_ptr<EditorPanel> panel;
};

using EditorPanelTest = EditorPanelFixture;

TEST_F(EditorPanelTest, EachControlShowsUnderItsViewAndTool) {
    struct Case {
        std::string view;
        PianoTool tool;
        bool picker, shape, grid, orbit, harmony, quantize, whole;
    };
    // The tool matters only in the notes view, where the shape tool swaps Quantize for the shape
    // options. Orbits and harmony show the same controls under either tool listed, and harmony
    // alone drops the grid menu.
    const std::vector<Case> cases{
        {"notes", PianoTool::pointer, true, false, true, false, false, true, true},
        {"notes", PianoTool::shape, true, true, true, false, false, false, true},
        {"orbits", PianoTool::pointer, false, false, true, true, false, false, false},
        {"orbits", PianoTool::shape, false, false, true, true, false, false, false},
        {"harmony", PianoTool::pencil, false, false, false, false, true, false, false},
        {"harmony", PianoTool::shape, false, false, false, false, true, false, false},
        // An unknown stored text: the piano roll with the grid menu alone.
        {"Notes", PianoTool::pointer, false, false, true, false, false, false, false},
        {"Notes", PianoTool::shape, false, false, true, false, false, false, false},
    };
    open();
    // One panel goes through all the rows, so the table also tests the switch from each state to
    // the next, including that controls shown by an earlier row are hidden again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view + " " + std::to_string(static_cast<int>(c.tool)));
        preferences->set("midiEditor.view", c.view);
        session->setPianoTool(c.tool);
        EXPECT_EQ(shown(panel->toolPicker()), c.picker);
        EXPECT_EQ(shown(panel->shapeControls()), c.shape);
        EXPECT_EQ(shown(panel->gridMenu()), c.grid);
        EXPECT_EQ(shown(panel->orbitControls()), c.orbit);
        EXPECT_EQ(shown(panel->harmonyControls()), c.harmony);
        EXPECT_EQ(shown(panel->quantizeButton()), c.quantize);
        EXPECT_EQ(shown(panel->wholeClipButton()), c.whole);
        EXPECT_TRUE(shown(panel->closeButton()));
        EXPECT_TRUE(shown(panel->noteCount()));
        const bool orbits = c.view == "orbits", harmony = c.view == "harmony";
        EXPECT_EQ(shown(panel->pianoRoll()), !orbits && !harmony);
        // The orbit and Tonnetz views may be null while another view is chosen, which counts as
        // not shown.
        EXPECT_EQ(panel->orbitView() != nullptr && shown(panel->orbitView()), orbits);
        EXPECT_EQ(panel->tonnetzView() != nullptr && shown(panel->tonnetzView()), harmony);
        // Counting the selected segments catches two being lit at once as well as none. The stored
        // text is case-sensitive: "Notes" matches no segment, so the count is 0 there.
        int chosen = 0;
        for (SegmentBar::Segment* s : panel->viewSwitch()->segments()) chosen += selected(s) ? 1 : 0;
        EXPECT_EQ(chosen, c.view == "Notes" ? 0 : 1);
    }
}

TEST_F(EditorPanelTest, ClicksChooseTheToolAndWriteTheView) {
    open();
    click(segment(panel->toolPicker(), "Pencil"));
    EXPECT_EQ(session->pianoTool(), PianoTool::pencil);
    EXPECT_TRUE(selected(segment(panel->toolPicker(), "Pencil")));
    EXPECT_FALSE(selected(segment(panel->toolPicker(), "Pointer")));
    // The key routing's plain keys test for the piano roll's focus.
    EXPECT_EQ(session->focus(), EditingFocus::pianoRoll);
    click(segment(panel->toolPicker(), "Shape"));
    EXPECT_TRUE(shown(panel->shapeControls()));
    EXPECT_FALSE(shown(panel->quantizeButton()));

    // The preference takes the view's lower-case key and not the segment's title, the same form
    // the table of views above stores directly.
    click(segment(panel->viewSwitch(), "Orbits"));
    EXPECT_EQ(preferences->text("midiEditor.view"), "orbits");
    EXPECT_TRUE(selected(segment(panel->viewSwitch(), "Orbits")));
    EXPECT_FALSE(selected(segment(panel->viewSwitch(), "Notes")));
    EXPECT_FALSE(shown(panel->toolPicker()));
    click(segment(panel->viewSwitch(), "Notes"));
    EXPECT_EQ(preferences->text("midiEditor.view"), "notes");
    EXPECT_TRUE(shown(panel->pianoRoll()));
}

// Counts the paint events of every widget in the application.
class PaintCounter final : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    // Keys are raw pointers, so the counts may be read only while the counted widgets are alive.
    std::map<QWidget*, int> paints;

protected:
    // Installed on the application, the filter sees a paint event before its widget does. It has
    // to return false: true would swallow the event, and the widget would not be painted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* w = qobject_cast<QWidget*>(watched)) ++paints[w];
        return false;
    }
};

TEST_F(EditorPanelTest, AToolChangeRepaintsThePickerAndSetsTheCursorOnly) {
    open();
    PianoRollCanvas* canvas = panel->pianoRoll()->canvas();
    SegmentBar* picker = panel->toolPicker();
    // Frames are driven by hand: the first one lays the playhead and the glow over the canvas,
    // then whatever showing the panel left to paint is painted before counting.
    if (canvas->displayLink != nullptr) canvas->displayLink->stop();
    // With the display link stopped, no timed frame can repaint the canvas during the count and be
    // blamed on the tool change.
    canvas->frameTick();
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    PaintCounter counter;
    // The shape tool swaps Quantize for the shape options, which repaints them; the other tools
    // change the picker's choice and the canvas's cursor alone.
    const std::vector<std::pair<PianoTool, Qt::CursorShape>> tools{{PianoTool::pencil, Qt::CrossCursor},
                                                                   {PianoTool::slide, Qt::CrossCursor},
                                                                   {PianoTool::pointer, Qt::ArrowCursor},
                                                                   {PianoTool::pencil, Qt::CrossCursor}};
    // Neighbouring tools in the list differ, because every pass expects the picker to repaint.
    // Counts are cleared first, and the events are processed after the change because widget
    // updates are posted, not painted at once.
    for (const auto& [tool, cursor] : tools) {
        counter.paints.clear();
        const int renders = canvas->cacheRenders();
        session->setPianoTool(tool);
        QCoreApplication::processEvents();
        int segments = 0;
        QStringList others;
        // Paints are sorted into three groups: the picker's segments, which must repaint; the
        // picker and its ancestors, which may; and the rest, which fail the test by class name.
        for (const auto& [w, count] : counter.paints) {
            if (w->parentWidget() == picker) segments += count;
            // The picker's bar and the toolbar beneath its segments show through their corners.
            else if (w != picker && !w->isAncestorOf(picker))
                others << QString::fromLatin1(w->metaObject()->className());
        }
        EXPECT_GT(segments, 0) << static_cast<int>(tool);
        EXPECT_TRUE(others.isEmpty()) << others.join(", ").toStdString() << " after tool " << static_cast<int>(tool);
        // An unchanged render count shows that the canvas did not rebuild its cached drawing
        // either.
        EXPECT_EQ(canvas->cacheRenders(), renders);
        EXPECT_EQ(canvas->cursor().shape(), cursor) << static_cast<int>(tool);
    }
}

TEST_F(EditorPanelTest, TheToolbarFoldsIntoTwoRowsWhenNarrow) {
    open(1400);
    EXPECT_FALSE(panel->twoRows());
    EXPECT_EQ(panel->pianoToolbar()->height(), 36);
    const int ideal = panel->oneRowWidth();
    // One pixel under the ideal width must fold the toolbar, and exactly the ideal width, set
    // further down, must unfold it. Together they pin the threshold from both sides.
    panel->resize(ideal - 1, 400);
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->twoRows());
    EXPECT_EQ(panel->pianoToolbar()->height(), 68);
    // The name, length, view switch and note count on the first row; tools, grid and Quantize
    // on the second.
    const auto rowOf = [&](QWidget* w) { return w->mapTo(panel->pianoToolbar(), QPoint(0, w->height() / 2)).y() / 36; };
    // The casts give the list one element type; without them the different widget classes could
    // not share a braced list.
    for (QWidget* w : {static_cast<QWidget*>(panel->trackName()), static_cast<QWidget*>(panel->viewSwitch()),
                       static_cast<QWidget*>(panel->noteCount()), static_cast<QWidget*>(panel->closeButton())})
        EXPECT_EQ(rowOf(w), 0) << w->metaObject()->className();
    for (QWidget* w : {static_cast<QWidget*>(panel->toolPicker()), static_cast<QWidget*>(panel->gridMenu()),
                       static_cast<QWidget*>(panel->quantizeButton())})
        EXPECT_EQ(rowOf(w), 1) << w->metaObject()->className();
    EXPECT_EQ(panel->toolPicker()->mapTo(panel->pianoToolbar(), QPoint(0, 0)).x(), 12);
    panel->resize(ideal, 400);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->twoRows());
    EXPECT_EQ(panel->pianoToolbar()->height(), 36);
    EXPECT_EQ(panel->trackName()->parentWidget(), panel->leading()) << "moved, not rebuilt";
}

TEST_F(EditorPanelTest, GrabsOfBothLayouts) {
    const ThemeColors& colors = ThemeColors::current();
    // 1400 gives the one-row toolbar and 520 the folded one. The sampled image pixels match widget
    // coordinates only at a device pixel ratio of 1.
    for (const int width : {1400, 520}) {
        open(width);
        const QImage image = panel->grab().toImage();
#ifdef QUORL_GRAB_DIR
        QDir().mkpath(QUORL_GRAB_DIR);
        image.save(QString(QUORL_GRAB_DIR) + "/editor-panel-" + QString::number(width) + ".png");
#endif
        const int toolbar = panel->twoRows() ? 68 : 36;
        EXPECT_EQ(panel->twoRows(), width == 520);
        // The toolbar's ground down to its height, then the strong hairline, then the roll.
        EXPECT_EQ(image.pixelColor(4, toolbar - 1), colors.surface);
        EXPECT_NE(image.pixelColor(4, toolbar), colors.surface);
        // The dot starts 12 points in.
        const int dotX = panel->leading()->mapTo(panel.get(), QPoint(0, 0)).x();
        EXPECT_EQ(dotX, 12);
        const int dotY = panel->trackName()->mapTo(panel.get(), QPoint(0, panel->trackName()->height() / 2)).y();
        EXPECT_EQ(image.pixelColor(11, dotY), colors.surface);
        EXPECT_NE(image.pixelColor(16, dotY), colors.surface);
    }
}

TEST_F(EditorPanelTest, NoteCountLengthAndName) {
    open();
    EXPECT_EQ(panel->noteCount()->text(), "0 notes");
    EXPECT_EQ(panel->clipLength()->text(), "2 bars");
    EXPECT_EQ(panel->trackName()->text(), "Keys");
    // Notes are written to the clip's source and not to the clip itself, hence the lookup by
    // source ID.
    const std::string source = session->state().midiClip(clip)->sourceID;
    // Both notes go in with one commit, and the open panel must go from 0 to 2 notes without being
    // rebuilt.
    ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
        return session->engine().writeNotes(source, {{"a", 60, 90, 0, 240, std::nullopt}, {"b", 62, 90, 240, 240, std::nullopt}},
                                            {}, base);
    }));
    EXPECT_EQ(panel->noteCount()->text(), "2 notes");
    session->tracks().renameTrack(track, "Lead");
    EXPECT_EQ(panel->trackName()->text(), "Lead");
}

// The floating note bar stands at the top right of the notes but below the ruler, so the bar
// numbers and the marks drawn there stay in sight.
TEST_F(EditorPanelTest, TheNoteBarStandsClearOfTheRuler) {
    open();
    const std::string source = session->state().midiClip(clip)->sourceID;
    ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
        return session->engine().writeNotes(source, {{"a", 60, 90, 0, 240, std::nullopt}}, {}, base);
    }));
    // The bar appears for a selection of notes. Its position is read only after the pending events
    // have run.
    session->notes().selectAllNotes();
    QCoreApplication::processEvents();
    auto* bar = panel->findChild<NoteSelectionBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    QWidget* roll = panel->pianoRoll();
    const QRect placed(bar->mapTo(panel.get(), QPoint(0, 0)), bar->size());
    // Both rectangles are in panel coordinates, so they can be compared. The ruler's height is
    // rounded up, so a partly covered pixel row still belongs to the ruler.
    const QRect ruler(roll->mapTo(panel.get(), QPoint(0, 0)),
                      QSize(roll->width(), int(std::ceil(quorl::studio::pianoroll::rulerHeight))));
    EXPECT_FALSE(placed.intersects(ruler)) << placed.y() << " " << ruler.y();
    EXPECT_EQ(placed.right(), ruler.right());
}

TEST_F(EditorPanelTest, NewClipLandsAtTheBarOfThePlayhead) {
    struct Case { int numerator, denominator; std::int64_t tick, expected; };
    // The tick is rounded down to the start of its bar. In 6/8 a bar is 6 * 480 = 2880 ticks, so
    // 5860 gives 5760. The 3/4 rows stand one tick on either side of a bar line: 2879 gives 0 and
    // 2881 gives 2880.
    for (const Case& c : {Case{4, 4, 7680 + 960, 7680}, Case{6, 8, 2880 * 2 + 100, 5760}, Case{4, 4, 0, 0},
                          Case{3, 4, 2879, 0}, Case{3, 4, 2881, 2880}}) {
        MusicalClock clock(120, c.numerator, c.denominator, {});
        EXPECT_EQ(EditorPanel::newClipTick(clock, clock.samplesForTicks(c.tick)), c.expected)
            << c.numerator << "/" << c.denominator << " at " << c.tick;
    }
    // A position before the start of the song gives tick 0, not a negative bar.
    EXPECT_EQ(EditorPanel::newClipTick(MusicalClock(120, 4, 4, {}), -48000), 0);

    // Clearing the editor's clip first makes the panel open on its empty state, where the new-clip
    // button is.
    session->setEditorClipID(std::nullopt);
    open();
    ASSERT_EQ(panel->body(), panel->emptyState());
    ASSERT_TRUE(shown(panel->newClipButton()));
    EXPECT_FALSE(shown(panel->emptyInstruction()));
    EXPECT_EQ(panel->newClipButton()->text(), "New MIDI Clip on \u201CKeys\u201D");
    // Tick 8640 lies inside the third bar, so the clip must start at 7680, right where the
    // fixture's own clip ends.
    session->transport().seek(session->state().clock.samplesForTicks(7680 + 960)); // bar 3, beat 2
    click(panel->newClipButton());
    const auto made = session->notes().editorClip();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->startTicks, 7680);
    EXPECT_EQ(made->lengthTicks, 7680);
    EXPECT_TRUE(shown(panel->pianoToolbar()));

    Selection none = session->selection();
    none.primaryTrackID.reset();
    // The clip just made is open in the editor, so it has to be cleared again to bring back the
    // empty state.
    session->setEditorClipID(std::nullopt);
    session->setSelection(none);
    EXPECT_FALSE(shown(panel->newClipButton()));
    EXPECT_TRUE(shown(panel->emptyInstruction()));
}

// The empty editor offers a MIDI clip only on a track that takes notes.
TEST_F(EditorPanelTest, OnlyATrackThatTakesNotesIsOfferedANewClip) {
    session->setEditorClipID(std::nullopt);
    open();
    const std::string audio = session->tracks().addTrack(NewTrack::audio).value_or("");
    const std::string bus = session->tracks().addTrack(NewTrack::bus).value_or("");
    // A failed `addTrack` was turned into an empty ID above, so these checks stop the test before
    // it selects a track that does not exist.
    ASSERT_FALSE(audio.empty());
    ASSERT_FALSE(bus.empty());
    const struct Case {
        std::string track;
        bool offered;
    } cases[] = {{track, true}, {audio, false}, {bus, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(session->state().track(c.track)->name);
        session->selectTrack(c.track, false, false);
        EXPECT_EQ(shown(panel->newClipButton()), c.offered);
        // Exactly one of the button and the instruction is shown for each kind of track.
        EXPECT_EQ(shown(panel->emptyInstruction()), !c.offered);
    }
}

TEST_F(EditorPanelTest, CloseEditorClearsTheClipAndShowsTheMixer) {
    open();
    click(panel->closeButton());
    EXPECT_FALSE(session->editorClipID());
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer);
    EXPECT_EQ(panel->body(), panel->emptyState());
    session->notes().openEditor(clip);
    // Closing falls back to the mixer only when the editor is the current lower panel. Here
    // another panel was chosen meanwhile, and closing must leave it in place.
    session->setLowerPanel(LowerPanel::instrument);
    click(panel->closeButton());
    EXPECT_FALSE(session->editorClipID());
    EXPECT_EQ(session->lowerPanel(), LowerPanel::instrument);
}

TEST_F(EditorPanelTest, GridMenuGroupsAndCheckMark) {
    open();
    session->setGrid(GridDivision::sixteenth);
    QStringList items;
    for (QAction* a : panel->gridMenu()->menu()->actions()) items << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(items.join(" "), "Smart | Bar Beat 1/8 1/16 1/32 | 1/8 T 1/16 T | Off");
    // Joins the titles of all checked actions, so two ticks at once would read as "1/16,1/8 T" and
    // fail the comparison.
    const auto checked = [&] {
        QStringList out;
        for (QAction* a : panel->gridMenu()->menu()->actions())
            if (a->isChecked()) out << a->text();
        return out.join(",");
    };
    EXPECT_EQ(checked(), "1/16");
    EXPECT_EQ(panel->gridMenu()->text(), "1/16");
    QSignalSpy changes(session.get(), &Session::gridChanged);
    const auto action = [&](const QString& title) {
        for (QAction* a : panel->gridMenu()->menu()->actions())
            if (a->text() == title) return a;
        // The cast keeps the lambda's return type the same in both returns; a bare nullptr would
        // not compile.
        return static_cast<QAction*>(nullptr);
    };
    // Choosing the division already in force must keep its tick and emit no change.
    action("1/16")->trigger();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(checked(), "1/16");
    action("1/8 T")->trigger();
    EXPECT_EQ(session->grid(), GridDivision::eighthTriplet);
    EXPECT_EQ(checked(), "1/8 T");
    EXPECT_EQ(panel->gridMenu()->text(), "1/8 T");
    EXPECT_TRUE(panel->gridMenu()->toolTip().contains("hold Meta while dragging")) << panel->gridMenu()->toolTip().toStdString();
}

TEST_F(EditorPanelTest, ShapeOptionsFollowTheirSettings) {
    EditorViews& views = EditorViews::shared();
    // Hold is set before the panel opens, so the buttons' first state is checked against a known
    // setting. From there the test goes both ways: clicks must reach the settings, and a changed
    // setting must reach the controls.
    views.setShapeHold(false);
    session->setPianoTool(PianoTool::shape);
    open();
    ShapeControls* controls = panel->shapeControls();
    EXPECT_EQ(controls->scale()->accessibleName(), "Scale");
    // The cast is unchecked, so it holds only for buttons whose style is a `ChipButtonStyle`.
    const auto prominent = [](QPushButton* b) { return static_cast<ChipButtonStyle*>(b->style())->prominent(); };
    EXPECT_FALSE(prominent(controls->hold()));
    EXPECT_TRUE(prominent(controls->replace()));
    click(controls->hold());
    click(controls->replace());
    EXPECT_TRUE(views.shapeHold());
    EXPECT_FALSE(views.shapeReplace());
    EXPECT_TRUE(prominent(controls->hold()));
    EXPECT_FALSE(prominent(controls->replace()));
    // Emits the signal a user's choice would send. `setCurrentIndex` would not emit it, so the
    // connected handler would not run.
    controls->scale()->activated(2);
    EXPECT_EQ(views.shapeScale(), EditorViews::ShapeScale::chromatic);
    views.setShapeScale(EditorViews::ShapeScale::pentatonic);
    EXPECT_EQ(controls->scale()->currentText(), "Pentatonic");
}

TEST_F(EditorPanelTest, AnAudioClipShowsItsEditor) {
    open();
    const std::string audioTrack = session->tracks().addTrack(NewTrack::audio).value_or("");
    ASSERT_EQ(session->clips().importDecoded({wav("Take.wav")}, audioTrack, 0), 1) << noticeText();
    // The state's audio clips are read through a collection whose accessor is also called
    // `notes()`; the import above left exactly one to take.
    const std::string audio = session->state().audioClips.notes().front().id;
    session->notes().openEditor(audio);
    ASSERT_NE(panel->audioEditor(), nullptr);
    EXPECT_EQ(panel->body(), panel->audioEditor()->parentWidget());
    EXPECT_EQ(panel->audioEditor()->clip.id, audio);
    EXPECT_EQ(panel->audioEditor()->viewKey, "clipEditor.view");
    // Opening a MIDI clip leaves no audio editor at all, so a pointer to it must not be kept
    // across a change of clip.
    session->notes().openEditor(clip);
    EXPECT_EQ(panel->audioEditor(), nullptr);
    EXPECT_TRUE(shown(panel->pianoToolbar()));
}

// The studio window with the editor panel in its dock, shown by the X server, and the key
// routing installed on the application.
class EditorPanelOnScreen : public EditorPanelFixture {
protected:
    // The platform check comes before anything is built. `TearDown` still runs after a skip, which
    // is harmless because resetting the empty pointers does nothing.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the keys travel through a real window here; run under Xvfb for this test";
        EditorPanelFixture::SetUp();
        session->setGrid(GridDivision::sixteenth);
        const std::string source = session->state().midiClip(clip)->sourceID;
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            // The note starts 10 ticks after a sixteenth line, 250 against 240, so quantizing has
            // a visible effect.
            return session->engine().writeNotes(source, {{"n", 60, 90, 250, 240, std::nullopt}}, {}, base);
        }));
        Selection selection = session->selection();
        selection.noteIDs = {"n"};
        session->setSelection(selection);
        session->setFocus(EditingFocus::arrangement);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("studio"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        // This panel belongs to the window, and the inherited `panel` stays empty. The tests here
        // use `shownPanel()` instead.
        layout->addWidget(new EditorPanel(*session, "midiEditor.view", "notes", window.get()));
        window->resize(1400, 500);
        window->show();
        router = std::make_unique<KeyRouter>(*session, preferences.get());
        window->activateWindow();
        // Activation comes from the window system some time after the request, and focus-dependent
        // keys are not reliable before it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The keys start on the window itself, which takes no text.
        window->setFocusPolicy(Qt::StrongFocus);
        // Focus is put on the window so that the text field does not receive the first keys.
        window->setFocus(Qt::OtherFocusReason);
    }
    void TearDown() override {
        router.reset();
        window.reset();
    }
    EditorPanel& shownPanel() const { return *window->findChild<EditorPanel*>(); }
    void type(Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }
    // Needs at least one selected note, since it takes the front of the list unchecked.
    std::int64_t start() const { return session->notes().selectedNotes().front().start; }

    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    std::unique_ptr<KeyRouter> router;
};

TEST_F(EditorPanelOnScreen, PlainKeysReachTheKeyRoutingThroughThePianoRollsFocus) {
    // Without the piano roll's focus, G and Q are no studio shortcuts.
    type(Qt::Key_G);
    type(Qt::Key_Q);
    EXPECT_EQ(session->pianoTool(), PianoTool::pointer);
    EXPECT_EQ(start(), 250);

    // Choosing a tool hands the focus to the piano roll.
    QTest::mouseClick(segment(shownPanel().toolPicker(), "Pencil"), Qt::LeftButton);
    ASSERT_EQ(session->pianoTool(), PianoTool::pencil);
    EXPECT_EQ(QApplication::focusWidget(), shownPanel().pianoRoll()->canvas());
    EXPECT_EQ(session->focus(), EditingFocus::pianoRoll);
    type(Qt::Key_G);
    EXPECT_EQ(session->pianoTool(), PianoTool::slide);
    type(Qt::Key_Escape);
    EXPECT_EQ(session->pianoTool(), PianoTool::pointer);
    type(Qt::Key_B);
    EXPECT_EQ(session->pianoTool(), PianoTool::pencil);
    type(Qt::Key_Q);
    // 250 snaps to the nearest sixteenth, 240. The same key did nothing earlier, when the
    // arrangement had the focus.
    EXPECT_EQ(start(), 240);
    EXPECT_EQ(session->history().back().label, "Quantize");

    // Typed into a text field, the same keys are text.
    field->setFocus(Qt::MouseFocusReason);
    type(Qt::Key_G);
    // B left the pencil chosen, and a routed G would have moved it on to slide as before, so an
    // unchanged tool shows that the key went to the field alone.
    EXPECT_EQ(session->pianoTool(), PianoTool::pencil);
    EXPECT_EQ(field->text(), "g");
}

TEST(LabeledValue, TitleOverValue) {
    LabeledValue value("Tempo", "120.00");
    // Sizing the unparented widget lays out its labels; their positions mean nothing before that.
    // The title is shown in capitals while the value stays as given.
    value.adjustSize();
    EXPECT_EQ(value.titleLabel()->text(), "TEMPO");
    EXPECT_EQ(value.value(), "120.00");
    EXPECT_LT(value.titleLabel()->y(), value.valueLabel()->y());
}

} // namespace
