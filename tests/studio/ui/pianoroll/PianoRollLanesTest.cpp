// The lane under the notes, note slides and curve bowing on the real session: values and hit
// tests as tables, gestures by hand-made events read back through the engine's history.
#include "tests/studio/ui/pianoroll/PianoRollFixture.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <vector>

#include "studio/model/project/Curves.h"
#include "studio/model/seams/Preferences.h"

namespace {

using Target = PianoRollCanvas::CurveTarget;
using namespace std::chrono_literals;

// Lane rectangle (58, 328, 942, 72): a value v sits at y = 395 − v × 62 / 127.
double laneY(double value) { return 395 - value * 62.0 / 127.0; }

// Matches the whole title, including the two spaces and bullet after a controller that has points.
// It does not look inside submenus, so those are passed in as menus of their own. The tests use
// the result without a null check, so a changed title ends in a crash rather than a failed
// expectation.
QAction* item(const QMenu& menu, const std::string& title) {
    for (QAction* a : menu.actions())
        if (a->text().toStdString() == title) return a;
    return nullptr;
}

class PianoRollLaneFixture : public PianoRollCanvasFixture {
protected:
    // Mod wheel: a rising segment 480–1440 (20 to 100) and a falling one 1440–2400 (to 40).
    void modWheel(std::vector<ControllerPoint> points = {{480, 20, 0}, {1440, 100, 0}, {2400, 40, 0}}) {
        // The points are written through the session and not by a gesture, so tests that count
        // steps take their count after this call.
        ASSERT_TRUE(session->notes().setEditorController(1, std::move(points), "Points"));
        session->setEditorLane(1);
    }
    // Reads what the session holds. A gesture or bow in progress shows up in
    // canvas->controllerPreview and not here, until it is written.
    std::vector<ControllerPoint> stored(int controller = 1) const {
        return session->notes().editorControllerPoints(controller);
    }
    // A trackpad is imitated with pixels and scroll phases, a classic wheel with angle alone and
    // no phase. The event is delivered before the call returns, so its effect can be checked on
    // the next line.
    void wheel(QPointF at, QPoint pixels, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               Qt::KeyboardModifiers mods = {}) {
        QWheelEvent event(at, canvas->mapToGlobal(at), pixels, angle, Qt::NoButton, mods, phase, false);
        QApplication::sendEvent(canvas.get(), &event);
    }
    void hover(QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(canvas.get(), &event);
    }
    // A's slide written as given, curves included.
    void slideOnA(std::vector<PitchPoint> bend) {
        // The note is read first so that the write changes its slide alone. This matters after an
        // earlier gesture has lengthened A: writing the fixture's 480 back would hide that.
        const MidiNote a = *find("A");
        ASSERT_TRUE(session->commit("Bend", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, {{"A", a.pitch, a.velocity, a.start, a.length, bend}}, {}, base);
        }));
    }
};

TEST_F(PianoRollLaneFixture, ValueScaleOfEveryKindOfController) {
    const QRectF r(0, 0, 100, 137); // 127 points between the margins: v = round(132 − y)
    // 16383 points between the same 5-point margins, so one point is one step of the 14-bit range.
    const QRectF wide(0, 0, 100, 16393);
    struct Case {
        int controller;
        QRectF rect;
        double y;
        int value;
    };
    // Controllers 64 and 69 are switches and jump from 0 at 62 to 127 at 63, while their neighbour
    // 70 runs evenly. Heights outside the margins are held at the ends of the range, for 128 at 0
    // and 16383.
    const std::vector<Case> cases{
        {64, r, 132 - 62, 0},   {64, r, 132 - 63, 127}, {64, r, 132 - 64, 127}, {69, r, 132 - 62, 0},
        {1, r, 132 - 62, 62},   {1, r, 132 - 62.4, 62},  {1, r, -50, 127},       {1, r, 500, 0},
        {128, wide, 5, 16383},  {128, wide, 0, 16383},  {128, wide, 16393, 0},  {128, wide, 16388 - 8192, 8192},
        {70, r, 132 - 63, 63},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PianoRollCanvas::controllerValue(k.y, k.controller, k.rect), k.value)
            << k.controller << " at " << k.y;
    // Converting NaN to an integer is undefined in C++, and the ordinary limits do not catch it in
    // every form, so it has a row of its own.
    EXPECT_EQ(PianoRollCanvas::controllerValue(std::nan(""), 1, r), 0);
}

TEST_F(PianoRollLaneFixture, WalkingTheLaneReadsWhatASearchReads) {
    // The two points at 400 form a jump from 127 to 10, and the curves bend both ways, up to the
    // limit of 1.
    const ControllerLaneShape lane{1, {{100, 0, 0.4}, {400, 127, -0.7}, {400, 10, 0}, {900, 90, 1}, {1300, 5, 0}}};
    const ControllerLaneShape sustain{64, {{0, 0, 0}, {500, 127, 0}, {700, 0, 0}}};
    for (const ControllerLaneShape* shape : {&lane, &sustain}) {
        // The cursor starts anew for each shape and the ticks only rise, which is the walk a
        // drawing loop makes. The range begins before the first point and ends after the last, so
        // both flat ends are compared too.
        std::size_t cursor = 0;
        for (std::int64_t t = -10; t < 1400; t += 7) EXPECT_EQ(shape->valueAt(t, cursor), shape->valueAt(t)) << t;
    }
    // Two points may share a tick: the bend takes the last one at or before the tick.
    MidiNote n;
    // At 480 the second of the two points counts, so 720 lies halfway from 5 to 0. One tick
    // earlier the first segment still holds, at 2 × 479 / 480. After the last point its value
    // stays.
    n.bend = {{0, 0, 0}, {480, 2, 0}, {480, 5, 0}, {960, 0, 0}};
    EXPECT_DOUBLE_EQ(n.bendAt(480), 5.0);
    EXPECT_DOUBLE_EQ(n.bendAt(720), 2.5);
    EXPECT_NEAR(n.bendAt(479), 2.0 * 479 / 480, 1e-12);
    EXPECT_DOUBLE_EQ(n.bendAt(5000), 0.0);
}

TEST_F(PianoRollLaneFixture, LaneMenuOrderSubmenuMarksAndClear) {
    modWheel();
    const auto menu = canvas->laneMenu();
    // The bullet marks a controller that has points, and the Clear entry at the end names the lane
    // being shown.
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Velocity", "-", "Mod Wheel  \u2022", "Pitch Bend", "Expression",
                                                       "Sustain", "Aftertouch", "Volume", "Pan", "Breath",
                                                       "Other Controllers", "-", "Clear Mod Wheel"}));
    EXPECT_FALSE(item(*menu, "Velocity")->isChecked());
    EXPECT_TRUE(item(*menu, "Mod Wheel  \u2022")->isChecked());
    const QMenu* others = item(*menu, "Other Controllers")->menu();
    ASSERT_NE(others, nullptr);
    const auto other = titles(*others);
    // Six entries of the main menu are MIDI control changes; Pitch Bend and Aftertouch are
    // separate messages. That leaves 128 − 6 = 122 for the submenu.
    ASSERT_EQ(other.size(), 122u);
    EXPECT_EQ(other.front(), "CC 0");
    EXPECT_EQ(other.back(), "CC 127");
    for (const char* named : {"CC 65 · Portamento", "CC 66 · Sostenuto", "CC 67 · Soft Pedal", "CC 74 · Brightness"})
        EXPECT_NE(std::find(other.begin(), other.end(), named), other.end()) << named;
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->shortcut().isEmpty());

    item(*others, "CC 74 · Brightness")->trigger();
    EXPECT_EQ(session->editorLane(), 74);
    // The menu is asked for again, because titles and the Clear entry are fixed when a menu is
    // built.
    EXPECT_EQ(titles(*canvas->laneMenu()).back(), "Other Controllers"); // no points: no "Clear"

    session->setEditorLane(1);
    item(*canvas->laneMenu(), "Clear Mod Wheel")->trigger();
    EXPECT_EQ(newest(), "Clear Mod Wheel");
    EXPECT_TRUE(stored().empty());
    item(*canvas->laneMenu(), "Velocity")->trigger();
    EXPECT_FALSE(session->editorLane());

    // A left press in the label column shows the same menu and starts no gesture.
    std::vector<std::string> shown;
    // Replacing showMenu keeps a real pop-up from opening and waiting for input. The titles are
    // copied inside the callback, while the menu is certain to exist.
    canvas->showMenu = [&](QMenu& m, QPoint) { shown = titles(m); };
    send(QEvent::MouseButtonPress, {20, 360});
    send(QEvent::MouseButtonRelease, {20, 360});
    EXPECT_EQ(shown.front(), "Velocity");
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
}

TEST_F(PianoRollLaneFixture, LaneChooserIsAnAccessiblePopUp) {
    modWheel();
    canvas->markDirty();
    canvas->renderCache();
    QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(canvas->laneChooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(chooser->text(QAccessible::Value).toStdString(), "Mod Wheel");
    // The accessible children are one flat list: Velocity, the 8 named controllers, the 122 others
    // and Clear. Separators and the submenu's own entry are not counted.
    ASSERT_EQ(chooser->childCount(), 1 + 8 + 122 + 1);
    EXPECT_EQ(chooser->child(0)->text(QAccessible::Name).toStdString(), "Velocity");
    EXPECT_EQ(chooser->child(chooser->childCount() - 1)->text(QAccessible::Name).toStdString(), "Clear Mod Wheel");
    // The action goes through the accessibility interface, and the same interface pointer is read
    // again after the next frame. It must follow the lane without a new query: the value changes
    // and the Clear child disappears.
    chooser->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(session->editorLane());
    canvas->markDirty();
    canvas->renderCache();
    EXPECT_EQ(chooser->text(QAccessible::Value).toStdString(), "Velocity");
    EXPECT_EQ(chooser->childCount(), 1 + 8 + 122);
}

// Each row: the lane shown, the selection, the events, and the step and points afterwards.
TEST_F(PianoRollLaneFixture, LaneGesturesEndAsOneLabelledStepEach) {
    using E = QEvent;
    const Qt::KeyboardModifiers option = Qt::AltModifier;
    struct Event {
        QEvent::Type type;
        QPointF at;
        Qt::KeyboardModifiers mods = {};
    };
    // A case without a label expects no new step in the history. controllerLane chooses between
    // the Mod Wheel lane and the velocity lane.
    struct Case {
        const char* name;
        bool controllerLane;
        std::vector<Event> events;
        std::optional<std::string> label;
        std::function<void()> check;
    };
    // Positions follow from xOf and laneY: the points at 480, 1440 and 2400 lie at x 106, 202 and
    // 298. A height of 360 reads (395 − 360) × 127 / 62 = 71.7, so 72, and 380 reads 31.
    const std::vector<Case> cases{
        {"velocity drag moves every selected note",
         false,
         {{E::MouseButtonPress, {154, 380}}, {E::MouseMove, {154, 370}}, {E::MouseButtonRelease, {154, 370}}},
         "Velocity",
         [&] {
             // Ten points up are 10 × 127 / 62 = 20.5 in value, applied as 20. The press is on A's
             // start, B follows because it is selected, and C is not.
             EXPECT_EQ(find("A")->velocity, 120);
             EXPECT_EQ(find("B")->velocity, 120);
             EXPECT_EQ(find("C")->velocity, 100);
         }},
        {"velocity press far from every note start", false,
         {{E::MouseButtonPress, {600, 380}}, {E::MouseMove, {600, 340}}, {E::MouseButtonRelease, {600, 340}}}, {},
         [&] { EXPECT_EQ(find("A")->velocity, 100); }},
        {"a click adds a point", true, {{E::MouseButtonPress, {xOf(2880), 360}}, {E::MouseButtonRelease, {xOf(2880), 360}}},
         "Edit Mod Wheel", [&] { EXPECT_EQ(stored().back(), (ControllerPoint{2880, 72, 0})); }},
        {"a click at a point's tick makes a jump", true,
         {{E::MouseButtonPress, {xOf(2400), 330 + 30}}, {E::MouseButtonRelease, {xOf(2400), 360}}}, "Edit Mod Wheel",
         [&] {
             // The old point of value 40 sits at y 375.5, some 15 points below the click, so it is
             // not grabbed. The new point goes after it at the same tick, and that order makes the
             // jump.
             ASSERT_EQ(stored().size(), 4u);
             EXPECT_EQ(stored()[2].tick, 2400);
             EXPECT_EQ(stored()[3], (ControllerPoint{2400, 72, 0}));
         }},
        {"a point dragged stops at its neighbour", true,
         {{E::MouseButtonPress, {202, laneY(100)}}, {E::MouseMove, {400, laneY(100)}},
          {E::MouseButtonRelease, {400, laneY(100)}}},
         "Edit Mod Wheel", [&] { EXPECT_EQ(stored()[1], (ControllerPoint{2400, 100, 0})); }},
        {"a press on a point without a drag writes nothing", true,
         {{E::MouseButtonPress, {202, laneY(100)}}, {E::MouseButtonRelease, {202, laneY(100)}}}, {}, [] {}},
        {"double-click deletes a point", true,
         {{E::MouseButtonPress, {106, laneY(20)}}, {E::MouseButtonRelease, {106, laneY(20)}},
          {E::MouseButtonPress, {106, laneY(20)}}, {E::MouseButtonDblClick, {106, laneY(20)}},
          {E::MouseButtonRelease, {106, laneY(20)}}},
         "Delete Mod Wheel Point", [&] { EXPECT_EQ(stored().front().tick, 1440); }},
        {"option draws freehand and keeps the points outside the stroke", true,
         {{E::MouseButtonPress, {xOf(2880), 360}, option}, {E::MouseMove, {xOf(3360), 380}, option},
          {E::MouseButtonRelease, {xOf(3360), 380}, option}},
         "Edit Mod Wheel",
         [&] {
             // The stroke covers 2880 to 3360, where no point lay, so the three earlier points
             // stay and its two ends are added.
             EXPECT_EQ(stored(), (std::vector<ControllerPoint>{
                                     {480, 20, 0}, {1440, 100, 0}, {2400, 40, 0}, {2880, 72, 0}, {3360, 31, 0}}));
         }},
        {"a stroke back across its start restores what it passed", true,
         {{E::MouseButtonPress, {xOf(2880), 360}, option}, {E::MouseMove, {xOf(1920), 380}, option},
          {E::MouseMove, {xOf(3120), 380}, option}, {E::MouseButtonRelease, {xOf(3120), 380}, option}},
         "Edit Mod Wheel", [&] { EXPECT_EQ(stored().size(), 5u); }},
        {"a press outside the clip window places nothing", true,
         {{E::MouseButtonPress, {xOf(8000), 360}}, {E::MouseButtonRelease, {xOf(8000), 360}}}, {}, [] {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share one session and canvas, so points, lane, notes and selection are put
        // back before each. Without this a deleted point or a raised velocity would carry over to
        // the next row.
        ASSERT_TRUE(session->notes().setEditorController(1, {{480, 20, 0}, {1440, 100, 0}, {2400, 40, 0}}, "Points"));
        session->setEditorLane(k.controllerLane ? std::optional<std::int64_t>(1) : std::nullopt);
        ASSERT_TRUE(session->commit("Reset", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source,
                                                {{"A", 72, 100, 960, 480, std::vector<PitchPoint>{}},
                                                 {"B", 67, 100, 1920, 480, std::vector<PitchPoint>{}},
                                                 {"C", 64, 100, 2880, 480, std::vector<PitchPoint>{}}},
                                                {}, base);
        }));
        select({"A", "B"});
        // Taken after the resets, which are steps of their own.
        const std::size_t before = steps();
        // The fixture puts presses 100 ms apart. The jump in time keeps the first press of a case
        // from counting as the second click of the case before.
        clock += 10000;
        for (const Event& e : k.events) send(e.type, e.at, e.mods);
        if (k.label) {
            EXPECT_EQ(steps(), before + 1);
            EXPECT_EQ(newest(), *k.label);
        } else {
            EXPECT_EQ(steps(), before);
        }
        k.check();
        // A gesture or preview left behind, even after a case that wrote nothing, would leak into
        // the next one and into what is drawn.
        EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
        EXPECT_FALSE(canvas->controllerPreview);
        EXPECT_TRUE(canvas->velocityPreview.empty());
    }
}

TEST_F(PianoRollLaneFixture, LaneResizeKeepsBothLimitsAndIsRemembered) {
    const std::size_t before = steps();
    send(QEvent::MouseButtonPress, {500, 328});
    ASSERT_TRUE(std::holds_alternative<G::LaneResize>(canvas->gesture));
    send(QEvent::MouseMove, {500, 300});
    // The upper edge of the lane is at 400 − 72 = 328, where the press was. Dragged to 300, the
    // lane is 400 − 300 = 100 high, and the viewport is told the new grid height as well.
    EXPECT_EQ(canvas->laneHeight, 100);
    EXPECT_EQ(session->pianoViewport().gridHeight(), 400 - 24 - 100);
    send(QEvent::MouseMove, {500, -500});
    EXPECT_EQ(canvas->laneHeight, 400 - 84); // the grid keeps 60 points
    send(QEvent::MouseMove, {500, 399});
    EXPECT_EQ(canvas->laneHeight, 40);
    // Back within the limits before the release, since the height at the release is what gets
    // stored.
    send(QEvent::MouseMove, {500, 300});
    send(QEvent::MouseButtonRelease, {500, 300});
    EXPECT_EQ(preferences->number("pianoRollLaneHeight"), 100.0);
    EXPECT_EQ(steps(), before);
    // A canvas made afterwards reads the stored height as it is built, so the preference is
    // checked from both sides.
    PianoRollCanvas next(*session);
    EXPECT_EQ(next.laneHeight, 100);
}

TEST_F(PianoRollLaneFixture, SlideGeometryAndHitTests) {
    slideOnA({{0, 0, 0}, {480, 2, 0.5}});
    const MidiClip clip = *session->notes().editorClip();
    const MidiNote a = *find("A");
    struct Place {
        std::int64_t tick;
        double semitones;
        double x, y;
    };
    // Slide ticks count from the note's start: tick 240 is at 58 + (960 + 240) × 0.1 = 178. A
    // semitone is one row of 14 points, measured from the middle of row 72 at 199, so −0.5 lies 7
    // points lower.
    for (const Place& p : std::vector<Place>{{0, 0, 154, 199}, {240, 1, 178, 185}, {480, -0.5, 202, 206}}) {
        EXPECT_DOUBLE_EQ(canvas->slideX(a, p.tick, clip), p.x);
        EXPECT_DOUBLE_EQ(canvas->slideY(a, p.semitones), p.y);
    }
    struct Hit {
        QPointF at;
        std::optional<int> point, segment;
    };
    const double bowed = 199 - 14 * a.bendAt(240); // the curve's y halfway
    // A point wins over the segment next to it: (157, 198) is about 3 from the first point and
    // reports that alone. (206, 174) is 5 away and still a hit. (156, 192) is too far for the
    // point and too near the end for the segment, so it finds neither.
    const std::vector<Hit> hits{
        {{202, 171}, 1, std::nullopt},     {{206, 174}, 1, std::nullopt}, {{154, 199}, 0, std::nullopt},
        {{178, bowed}, std::nullopt, 0},   {{178, bowed + 7.5}, std::nullopt, std::nullopt},
        {{157, 198}, 0, std::nullopt},     {{156, 192}, std::nullopt, std::nullopt}, // within 4 of the end
        {{500, 100}, std::nullopt, std::nullopt},
    };
    for (const Hit& h : hits) {
        const auto point = canvas->slidePointHit(h.at, clip);
        const auto segment = canvas->slideSegmentHit(h.at, clip);
        EXPECT_EQ(point ? std::optional<int>(point->index) : std::nullopt, h.point) << h.at.x() << "," << h.at.y();
        EXPECT_EQ(segment ? std::optional<int>(segment->index) : std::nullopt, h.segment) << h.at.x() << "," << h.at.y();
    }
}

TEST_F(PianoRollLaneFixture, AKeptSlidePictureFollowsTheSlidesShape) {
    // The cached frame keeps each slide's picture; drawn literally, the curve is stroked where
    // it lies. Along the curve both must agree, also once the same note bends the other way.
    const auto frame = [&](bool literal) {
        canvas->setLiteralDrawing(literal);
        canvas->markDirty();
        canvas->renderCache(1.0);
        QImage image = canvas->cache().convertToFormat(QImage::Format_ARGB32);
        // Switched back inside the helper, so that the next kept frame is not drawn literally by
        // mistake.
        canvas->setLiteralDrawing(false);
        return image;
    };
    // Note, start and ticks stay the same from round to round while the bend changes, so a picture
    // kept by the note alone would show the curve of the round before.
    for (const double up : {2.0, -2.0, 3.0}) {
        SCOPED_TRACE(up);
        slideOnA({{0, 0, 0}, {480, up, 0.0}});
        // Read again after the write, because the sampled positions come from this copy's bend.
        const MidiNote a = *find("A");
        const MidiClip clip = *session->notes().editorClip();
        const QImage kept = frame(false), literal = frame(true);
        for (const std::int64_t tick : {120, 240, 360}) {
            const int x = static_cast<int>(std::lround(canvas->slideX(a, tick, clip)));
            const int y = static_cast<int>(std::lround(canvas->slideY(a, a.bendAt(tick))));
            const QColor k = kept.pixelColor(x, y), l = literal.pixelColor(x, y);
            // The channels may differ by up to 24 of 255, since a kept picture and a direct stroke
            // need not agree to the pixel.
            EXPECT_NEAR(k.red(), l.red(), 24) << tick;
            EXPECT_NEAR(k.green(), l.green(), 24) << tick;
            EXPECT_NEAR(k.blue(), l.blue(), 24) << tick;
        }
    }
}

TEST_F(PianoRollLaneFixture, SlideGesturesEndAsOneLabelledStepEach) {
    session->setPianoTool(PianoTool::slide);
    // A click with the slide tool adds (0, 0) and the point under it; dragged up two rows.
    send(QEvent::MouseButtonPress, {178, kRow72});
    ASSERT_TRUE(std::holds_alternative<G::SlidePoint>(canvas->gesture));
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"A"});
    // The pressed point at tick 240 is the one being dragged. 24 points to the right take it to
    // tick 480 and 28 points up to 2 semitones, so no point remains at 240.
    send(QEvent::MouseMove, {202, kRow72 - 28});
    send(QEvent::MouseButtonRelease, {202, kRow72 - 28});
    EXPECT_EQ(newest(), "Slide");
    EXPECT_EQ(find("A")->bend, (std::vector<PitchPoint>{{0, 0, 0}, {480, 2, 0}}));
    EXPECT_FALSE(canvas->slidePreview);

    // Any tool drags an existing point: past the note's end it lengthens the note.
    session->setPianoTool(PianoTool::pointer);
    clock += 10000;
    send(QEvent::MouseButtonPress, {202, kRow72 - 28});
    send(QEvent::MouseMove, {250, kRow72 - 42}, Qt::ControlModifier); // Command: hundredths
    send(QEvent::MouseButtonRelease, {250, kRow72 - 42}, Qt::ControlModifier);
    EXPECT_EQ(newest(), "Edit Slide");
    // x 250 is tick 1920 on the timeline, 960 into the note, and 42 points up are 3 semitones. The
    // note ended at 480 and has to grow to 960 to hold the point.
    EXPECT_EQ(find("A")->bend.back(), (PitchPoint{960, 3, 0}));
    EXPECT_EQ(find("A")->length, 960);

    // Pressing a point and letting go writes nothing.
    clock += 10000;
    const std::size_t before = steps();
    send(QEvent::MouseButtonPress, {250, kRow72 - 42});
    send(QEvent::MouseButtonRelease, {250, kRow72 - 42});
    EXPECT_EQ(steps(), before);

    // A double click deletes the point; "Straighten Curve" from the menu flattens a bent segment.
    clock += 10000;
    // The two presses are 100 ms apart, and the first pair changes nothing by itself, so the
    // double click leaves only the deletion.
    send(QEvent::MouseButtonPress, {250, kRow72 - 42});
    send(QEvent::MouseButtonRelease, {250, kRow72 - 42});
    send(QEvent::MouseButtonPress, {250, kRow72 - 42});
    send(QEvent::MouseButtonDblClick, {250, kRow72 - 42});
    send(QEvent::MouseButtonRelease, {250, kRow72 - 42});
    EXPECT_EQ(newest(), "Delete Slide Point");
    EXPECT_TRUE(find("A")->bend.empty()); // what is left bends nothing

    slideOnA({{0, 0, 0.5}, {480, 2, 0}});
    // Taken from the note just written, since the bent curve no longer passes the straight halfway
    // height of 1 semitone.
    const double bowed = 199 - 14 * find("A")->bendAt(240);
    const auto menu = canvas->menu({178, bowed});
    EXPECT_EQ(titles(*menu).front(), "Straighten Curve");
    EXPECT_EQ(titles(*menu)[1], "-");
    item(*menu, "Straighten Curve")->trigger();
    EXPECT_EQ(newest(), "Straighten Curve");
    EXPECT_EQ(find("A")->bend.front().curve, 0.0);
    // The curve now runs through 199 − 14 at this place. The segment is hit again, but being
    // straight it gets no such entry.
    EXPECT_NE(titles(*canvas->menu({178, 199 - 14})).front(), "Straighten Curve");

    // This menu is held open across the write below, so its action meets a note that no longer has
    // the point it was built for. It must look the point up again and do nothing.
    const auto pointMenu = canvas->menu({202, 171});
    EXPECT_EQ(titles(*pointMenu).front(), "Delete Slide Point");
    slideOnA({{0, 0, 0}}); // the point went away while the menu was open
    // Counted after slideOnA, which adds a step.
    const std::size_t steady = steps();
    item(*pointMenu, "Delete Slide Point")->trigger();
    EXPECT_EQ(steps(), steady);
}

TEST_F(PianoRollLaneFixture, RefusedSlideWriteWarnsOnce) {
    session->setPianoTool(PianoTool::slide);
    send(QEvent::MouseButtonPress, {178, kRow72});
    send(QEvent::MouseMove, {202, kRow72 - 28});
    // Called between the move and the release: the gesture begins on a good state, and its write
    // then meets a revision the session has not seen.
    staleState();
    // Cleared so that the notice checked below can only come from the release.
    session->setNotice(std::nullopt);
    send(QEvent::MouseButtonRelease, {202, kRow72 - 28});
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Notice::Tone::warning);
    EXPECT_TRUE(find("A")->bend.empty());
    EXPECT_FALSE(canvas->slidePreview);
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
}

TEST_F(PianoRollLaneFixture, CurveTargetsOverSegments) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> lane;
        std::vector<ControllerPoint> points;
        QPointF at;
        std::optional<Target> target;
    };
    // The index names the point a segment starts from, so with three points 0 and 1 are segments.
    const auto ctl = [](int c, int i) { return Target{Target::Kind::controller, c, {}, i}; };
    const std::vector<ControllerPoint> mod{{480, 20, 0}, {1440, 100, 0}, {2400, 40, 0}};
    const std::vector<ControllerPoint> jump{{480, 20, 0}, {960, 20, 0}, {960, 100, 0}, {1440, 100, 0}};
    // The 6-point rule is measured from the segment's ends: the left end is at x 106, so 111
    // misses and 112 hits; the right end is at 202, so 197 misses. The jump at 960 lies at x 154,
    // where 158 is too near, while 170 finds segment 2, the one that starts at the jump's upper
    // point.
    const std::vector<Case> cases{
        {"rising segment", 1, mod, {154, laneY(60)}, ctl(1, 0)},
        {"falling segment", 1, mod, {250, laneY(70)}, ctl(1, 1)},
        {"off the curve", 1, mod, {154, laneY(60) + 8}, std::nullopt},
        {"5 points from the left end", 1, mod, {111, laneY(24)}, std::nullopt},
        {"6 points from the left end", 1, mod, {112, laneY(25)}, ctl(1, 0)},
        {"5 points from the right end", 1, mod, {197, laneY(96)}, std::nullopt},
        {"beside a jump", 1, jump, {158, laneY(100)}, std::nullopt},
        {"past a jump", 1, jump, {170, laneY(100)}, ctl(1, 2)},
        {"right of the last point", 1, mod, {400, laneY(40)}, std::nullopt},
        {"a switch controller", 64, {{480, 0, 0}, {1440, 127, 0}}, {154, laneY(0)}, std::nullopt},
        {"the velocity lane", std::nullopt, mod, {154, laneY(60)}, std::nullopt},
        {"a slide segment", std::nullopt, mod, {178, kRow72 - 14}, Target{Target::Kind::slide, 0, "A", 0}},
    };
    slideOnA({{0, 0, 0}, {480, 2, 0}});
    for (const Case& k : cases) {
        // Rows without a lane still write points to controller 1. The velocity row then proves
        // that a lane which is not shown offers no target, even exactly on its curve.
        ASSERT_TRUE(session->notes().setEditorController(k.lane.value_or(1) == 64 ? 64 : 1, k.points, "Points"));
        session->setEditorLane(k.lane);
        EXPECT_EQ(canvas->curveTarget(k.at), k.target) << k.name;
    }
}

TEST_F(PianoRollLaneFixture, BowDirectionFollowsTheSegment) {
    modWheel();
    slideOnA({{0, 0, 0}, {480, 2, 0}, {960, -1, 0}});
    // The sign is turned for a rising segment: the same 0.1 is kept as −0.1 from 20 to 100 and as
    // 0.1 from 100 to 40. Both segments belong to one lane, so they gather in one preview and
    // nothing is written between them.
    canvas->bowCurve(Target{Target::Kind::controller, 1, {}, 0}, 0.1); // rising
    canvas->bowCurve(Target{Target::Kind::controller, 1, {}, 1}, 0.1); // falling
    ASSERT_TRUE(canvas->controllerPreview);
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[0].curve, -0.1);
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[1].curve, 0.1);
    // −0.1 + 2.0 would be 1.9, and a curve is held within 1.
    canvas->bowCurve(Target{Target::Kind::controller, 1, {}, 0}, -2.0);
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[0].curve, 1.0); // held at the end
    canvas->bowCurve(Target{Target::Kind::slide, 0, "A", 0}, 0.1); // another target: the lane's bow is written
    EXPECT_EQ(newest(), "Curve Mod Wheel");
    EXPECT_EQ(stored()[1].curve, 0.1);
    // Another segment of the same slide does not force a write. Both bows wait together and end as
    // one step.
    canvas->bowCurve(Target{Target::Kind::slide, 0, "A", 1}, 0.1);
    ASSERT_TRUE(canvas->slidePreview);
    EXPECT_DOUBLE_EQ(canvas->slidePreview->bend[0].curve, -0.1);
    EXPECT_DOUBLE_EQ(canvas->slidePreview->bend[1].curve, 0.1);
    // Targets that lead nowhere are ignored: they neither disturb the waiting preview nor cancel
    // its write.
    canvas->bowCurve(Target{Target::Kind::slide, 0, "A", 2}, 0.1); // no point after it
    canvas->bowCurve(Target{Target::Kind::slide, 0, "gone", 0}, 0.1);
    timers.advance(400ms);
    EXPECT_EQ(newest(), "Curve Slide");
    EXPECT_EQ(find("A")->bend[1].curve, 0.1);
    EXPECT_FALSE(canvas->slidePreview);

    // A slide bow that comes back to where it started writes nothing.
    slideOnA({{0, 0, 0}, {480, 2, 0}});
    const std::size_t before = steps();
    // The two amounts cancel to a curve of 0, equal to what is stored, so the timer finds nothing
    // to write and the history stays clean.
    canvas->bowCurve(Target{Target::Kind::slide, 0, "A", 0}, 0.25);
    canvas->bowCurve(Target{Target::Kind::slide, 0, "A", 0}, -0.25);
    timers.advance(400ms);
    EXPECT_EQ(steps(), before);
}

TEST_F(PianoRollLaneFixture, WheelBowsAreOneStepWrittenAfterTheLastChange) {
    modWheel();
    const QPointF middle(154, laneY(60));
    const std::size_t before = steps();
    // One notch of 120 bows by 0.08, with a minus sign here because the segment rises.
    wheel(middle, {}, {0, 120}); // a classic wheel's notch
    timers.advance(300ms);
    wheel(middle, {}, {0, 120});
    timers.advance(300ms);
    // 600 ms have passed since the first notch but 300 since the second, so each notch must start
    // the 400 ms wait again.
    EXPECT_EQ(steps(), before);
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[0].curve, -0.16);
    EXPECT_EQ(session->pianoViewport().topPitch(), 84); // the notches bowed, nothing scrolled
    // Completes the 400 ms after the second notch. Both notches arrive as one step.
    timers.advance(100ms);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest(), "Curve Mod Wheel");
    EXPECT_DOUBLE_EQ(stored()[0].curve, -0.16);
    EXPECT_FALSE(canvas->controllerPreview);

    // Command zooms and a mostly sideways trackpad scroll pans, over the same segment.
    wheel(middle, {0, 10}, {}, Qt::ScrollBegin, Qt::ControlModifier);
    // Each pixel zooms by 1.01, so 10 pixels give a factor of about 1.105.
    EXPECT_NEAR(session->pianoViewport().pixelsPerTick(), 0.1 * std::pow(1.01, 10), 1e-12);
    // Set back by hand, because the pan checked next is worked out at 0.1 points per tick.
    session->pianoViewport().setPixelsPerTick(0.1);
    session->pianoViewport().setOriginTick(1000);
    wheel({500, laneY(60)}, {20, 5}, {}, Qt::ScrollBegin);
    EXPECT_FALSE(canvas->curveLatch);
    // 20 pixels at 0.1 points per tick are 200 ticks, taken from the origin of 1000.
    EXPECT_DOUBLE_EQ(session->pianoViewport().originTick(), 800);
    timers.advance(1s);
    EXPECT_EQ(steps(), before + 1);
}

// The mended bow: a press within the 0.4 s writes the bow first as its own step, and the timer
// can no longer write a half-finished drag or empty the preview under it.
TEST_F(PianoRollLaneFixture, APressWritesAWaitingBowFirst) {
    modWheel();
    const QPointF middle(154, laneY(60));
    // Bow, then click on empty grid.
    wheel(middle, {}, {0, 120});
    // Counted after the wheel event: the bow is still waiting at this moment and not yet a step.
    const std::size_t before = steps();
    send(QEvent::MouseButtonPress, {600, 100});
    send(QEvent::MouseButtonRelease, {600, 100});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest(), "Curve Mod Wheel");
    EXPECT_DOUBLE_EQ(stored()[0].curve, -0.08);
    // The press has to end the wait as well as write the bow, or the timer would act on it a
    // second time here.
    timers.advance(1s);
    EXPECT_EQ(steps(), before + 1);

    // Bow, then drag a point of the same lane past the timer's time.
    clock += 10000;
    wheel(middle, {}, {0, 120});
    // This press grabs the point at 1440 and writes the bow at once, so the drag starts from
    // points that already hold the curve.
    send(QEvent::MouseButtonPress, {202, laneY(100)});
    EXPECT_EQ(newest(), "Curve Mod Wheel");
    send(QEvent::MouseMove, {226, laneY(100)});
    // More than the bow's wait passes in the middle of the drag. The step count and the preview
    // must both stand still.
    timers.advance(1s);
    EXPECT_EQ(steps(), before + 2);
    ASSERT_TRUE(canvas->controllerPreview);
    send(QEvent::MouseMove, {250, laneY(100)});
    send(QEvent::MouseButtonRelease, {250, laneY(100)});
    // Counted from the first bow: one step for each of the two bows and one for the drag.
    EXPECT_EQ(steps(), before + 3);
    EXPECT_EQ(newest(), "Edit Mod Wheel");
    // The second bow added to the stored −0.08, and the drag that followed kept the result. The
    // point itself went to (250 − 58) / 0.1 = 1920.
    EXPECT_DOUBLE_EQ(stored()[0].curve, -0.16);
    EXPECT_EQ(stored()[1].tick, 1920);

    // The same for a slide bow and a slide-point drag.
    slideOnA({{0, 0, 0}, {480, 2, 0}});
    session->setEditorLane(std::nullopt);
    clock += 10000;
    wheel({178, kRow72 - 14}, {}, {0, 120});
    send(QEvent::MouseButtonPress, {202, kRow72 - 28});
    EXPECT_EQ(newest(), "Curve Slide");
    timers.advance(1s);
    send(QEvent::MouseMove, {202, kRow72 - 42});
    send(QEvent::MouseButtonRelease, {202, kRow72 - 42});
    EXPECT_EQ(newest(), "Edit Slide");
    // The curve of −0.08 survives the drag, which lifted the end point by one row from 2 to 3. A
    // drag started from the slide as it was before the bow would have put the curve back to 0.
    EXPECT_EQ(find("A")->bend, (std::vector<PitchPoint>{{0, 0, -0.08}, {480, 3, 0}}));
}

TEST_F(PianoRollLaneFixture, ATrackpadBowLatchesItsSegmentAndSwallowsItsMomentum) {
    modWheel();
    const QPointF middle(154, laneY(60));
    // A trackpad pixel bows by 0.01, so this event gives −0.1 and the next one −0.2. The first
    // event also fixes the segment for the rest of the gesture.
    wheel(middle, {0, 10}, {}, Qt::ScrollBegin);
    ASSERT_EQ(canvas->curveLatch, (Target{Target::Kind::controller, 1, {}, 0}));
    wheel({700, 100}, {0, 10}, {}, Qt::ScrollUpdate); // off the segment: still bowing it
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[0].curve, -0.2);
    EXPECT_EQ(session->pianoViewport().topPitch(), 84);
    wheel({700, 100}, {0, 30}, {}, Qt::ScrollMomentum); // the fingers lifted
    EXPECT_FALSE(canvas->curveLatch);
    EXPECT_TRUE(canvas->swallowMomentum);
    wheel({700, 100}, {0, 30}, {}, Qt::ScrollMomentum);
    // Momentum is dropped over the segment as well as away from it. Otherwise these 30 pixels
    // would bow the curve by a further 0.3.
    wheel(middle, {0, 30}, {}, Qt::ScrollMomentum);
    wheel({700, 100}, {}, {}, Qt::ScrollEnd);
    EXPECT_FALSE(canvas->swallowMomentum);
    EXPECT_EQ(session->pianoViewport().topPitch(), 84);
    EXPECT_DOUBLE_EQ((*canvas->controllerPreview)[0].curve, -0.2);

    // Without momentum the end event releases the latch and swallows what follows.
    wheel(middle, {0, 10}, {}, Qt::ScrollBegin);
    // The end comes without knowing whether momentum will follow, so swallowing is switched on in
    // advance and lasts until another gesture begins.
    wheel(middle, {}, {}, Qt::ScrollEnd);
    EXPECT_FALSE(canvas->curveLatch);
    EXPECT_TRUE(canvas->swallowMomentum);
    // A gesture that begins elsewhere scrolls, even over the segment.
    wheel({700, 100}, {0, 14}, {}, Qt::ScrollBegin);
    EXPECT_FALSE(canvas->swallowMomentum);
    // The choice between bowing and scrolling was made at the gesture's beginning, so passing over
    // the segment does not change it. Each 14 pixels scroll one row, from 84 to 86.
    wheel(middle, {0, 14}, {}, Qt::ScrollUpdate);
    EXPECT_EQ(session->pianoViewport().topPitch(), 86);
    // No time was advanced before this, so the bows of both gestures, three times 10 pixels, share
    // one waiting write and are stored together as −0.3.
    timers.advance(400ms);
    EXPECT_EQ(newest(), "Curve Mod Wheel");
    EXPECT_DOUBLE_EQ(stored()[0].curve, -0.3);
}

} // namespace
