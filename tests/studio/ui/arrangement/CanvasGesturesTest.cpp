// The pointer on the arrangement: presses, drags and releases on a real session, read back from
// the project state and the history.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QFile>
#include <QUrl>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/BuiltInInstrument.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/FrameClock.h"
#include "studio/ui/arrangement/MarqueeView.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "tests/studio/model/session/CommandFixture.h"
#include "tests/studio/ui/MenuListing.h"

using namespace quorl::studio;
using G = ArrangementCanvas::Gestures;

namespace {

constexpr double perPoint = 480.0;       // samples per point at the test zoom
constexpr std::int64_t beat = 24000;     // a quarter note at 120 BPM, 50 points
constexpr std::int64_t bar = 4 * beat;
// The ruler takes the first 44 points: the loop strip down to y 16, the tempo strip from there to
// the first lane.
constexpr double laneTop = 44.0;
constexpr double laneHeight = 78.0;

const auto none = Qt::NoModifier;
const auto alt = Qt::AltModifier;
const auto bypass = Qt::MetaModifier; // the snap bypass
const auto shift = Qt::ShiftModifier;
const auto command = Qt::ControlModifier;

double xOf(std::int64_t sample) { return static_cast<double>(sample) / perPoint; }
// Counts main lanes only. Once a track above shows an automation lane or take rows, a test has to
// add their heights itself, 60 for an automation lane and 44 for each take row.
double middleOf(int track) { return laneTop + laneHeight * track + laneHeight / 2.0; }

// A canvas in its view on a real session at 480 samples a point with a beat grid: 50 points a
// beat, 200 a bar, tracks 78 points high from y 44.
class PointerGestures : public CommandFixture {
protected:
    // The base fixture comes first because it makes the session and the preferences the rest
    // needs. Grid and zoom are set before the canvas is built, and the host is shown last, so the
    // first settle() already lays out and draws at the test zoom.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toUtf8().constData(), 1);
        CommandFixture::SetUp();
        ThemeStore::shared().load(*preferences);
        session->setGrid(GridDivision::beat);
        session->arrangementViewport().setPixelsPerSample(1.0 / perPoint);
        host = std::make_unique<QWidget>();
        host->resize(1000, 600);
        view = new ArrangementCanvasView(*session, host.get());
        view->setGeometry(0, 0, 1000, 600);
        canvas = view->canvas();
        host->show();
        settle();
    }
    void TearDown() override {
        // Destroying the host deletes the view and its canvas with it. That has to happen while
        // the session is still alive, because the view was built on a reference to it.
        host.reset();
        ::unsetenv("XDG_DATA_HOME");
    }

    // Lets the view catch up with the session (its update runs on the next turn).
    void settle() {
        QCoreApplication::processEvents();
        // With the display link stopped, nothing driven by frames runs between two steps of a
        // test. Tests that need a tick, such as the one for edge scrolling, fire it by hand with
        // times of their own.
        if (canvas->displayLink != nullptr) canvas->displayLink->stop();
    }

    // An audio clip of `frames` frames placed at `at` on `trackID`.
    std::string audioClip(const std::string& trackID, std::int64_t at, std::uint32_t frames = 48000) {
        // The counter gives every file a new name, so two clips of one test do not share a file.
        const auto file = wav("clip" + std::to_string(++files) + ".wav", frames);
        EXPECT_EQ(session->clips().importDecoded({file}, trackID, at), 1) << noticeText();
        std::string id;
        // The import returns how many clips it placed and not their ids, so the new clip is looked
        // up by track and start. Two clips at the same place of a track could not be told apart
        // here.
        for (const AudioClip& clip : session->state().audioClips.notes())
            if (clip.trackID == trackID && clip.start == at) id = clip.id;
        EXPECT_FALSE(id.empty());
        settle();
        return id;
    }
    std::string midiClip(const std::string& trackID, std::int64_t startTicks, std::int64_t lengthTicks) {
        const auto id = session->notes().createMidiClip(trackID, startTicks, lengthTicks, false);
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        return id.value_or("");
    }
    const AudioClip& audio(const std::string& id) const {
        static const AudioClip missing{};
        // An unknown id gives an empty clip instead of a null pointer, so a failed step shows up
        // as a wrong value and the test goes on. The reference leads into the session's state,
        // which is why the tests ask for the clip again after an edit.
        const AudioClip* found = session->state().audioClip(id);
        return found != nullptr ? *found : missing;
    }
    const MidiClip& midi(const std::string& id) const {
        static const MidiClip missing{};
        const MidiClip* found = session->state().midiClip(id);
        return found != nullptr ? *found : missing;
    }

    // Mouse input as the window system delivers it, modifiers included.
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The position is rounded to whole points here and on release, while moveTo() passes it on
        // with its fraction. Expected values that depend on the exact press point have to allow
        // for that.
        QTest::mousePress(canvas, Qt::LeftButton, modifiers, at.toPoint());
    }
    void moveTo(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A drag move has no button of its own but reports the left one as held; with no button
        // held the canvas would take it for hovering. The modifiers travel with each event, so a
        // test can press or let go of a key in the middle of a drag.
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(canvas, &event);
    }
    void releaseAt(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, at.toPoint());
        settle();
    }
    // Press, two steps (the first past every threshold) and release.
    void stroke(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Both moves are sent without letting the session's update run in between; only the
        // release settles. The halfway step is the one that turns the press into a drag, and a
        // stroke of 3 points in all never gets that far.
        press(from, modifiers);
        moveTo((from + to) / 2.0, modifiers);
        moveTo(to, modifiers);
        releaseAt(to, modifiers);
    }
    // The first entry of the history is not an edit made by the test, so a count of 1 still means
    // that nothing was committed.
    std::string newestLabel() const { return steps() > 1 ? newest().label : std::string("<none>"); }

    std::unique_ptr<QWidget> host;
    ArrangementCanvasView* view = nullptr;
    ArrangementCanvas* canvas = nullptr;
    int files = 0;
};

TEST_F(PointerGestures, ModifierTableNamesTheKeysByTheirRoles) {
    // Qt's Control key plays the part of command and its Meta key that of control. The gestures
    // are written in terms of these roles, so swapping the two here would turn each toggle into a
    // snap bypass and the other way round.
    const auto keys = ArrangementCanvas::Keys::of(Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_TRUE(keys.shift);
    EXPECT_TRUE(keys.control);
    EXPECT_FALSE(keys.command);
    EXPECT_FALSE(keys.option);
    const auto other = ArrangementCanvas::Keys::of(Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(other.command);
    EXPECT_TRUE(other.option);
    EXPECT_FALSE(other.control);
    EXPECT_EQ(canvas->sampleAt(0.5), 240); // halves away from zero
    session->arrangementViewport().originSample = -1.0;
    // Positions before the start of the project are not clamped by the conversion; the gestures
    // that must stay at 0 or later do that themselves.
    EXPECT_EQ(canvas->sampleAt(0.0), -1);
}


TEST_F(PointerGestures, ClipBodyDragsMoveCopyAndLinkOnTheGridOrFree) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string b = track(NewTrack::audio, "B");
    const std::string keys = track(NewTrack::instrument, "Keys");
    struct Case {
        const char* name;
        bool midiClip;
        double dx;
        double dy;
        Qt::KeyboardModifiers modifiers;
        // For the drag by 40 points: 19200 samples on from 24000 gives 43200, and the nearest beat
        // is 48000. With the bypass it stays at 43200. Moving 400 points left would end far below
        // 0 and stops at 0 with or without the grid. Six lanes down from the first track ends on
        // the last of the three.
        std::int64_t start;   // of the moved clip or the copy
        int trackIndex;       // of the moved clip or the copy
        std::size_t clips;    // afterwards, of that kind
        std::string label;    // "" : nothing committed
    };
    // Audio clips start at beat 2 of track A (index 0); MIDI clips at beat 2 of Keys (index 2).
    const std::vector<Case> cases{
        {"one beat right", false, 50, 0, none, 2 * beat, 0, 1, "Move Clip"},
        {"40 points snap to a beat", false, 40, 0, none, 2 * beat, 0, 1, "Move Clip"},
        {"40 points bypassed", false, 40, 0, bypass, beat + 40 * 480, 0, 1, "Move Clip"},
        {"down one track", false, 0, laneHeight, none, beat, 1, 1, "Move Clip"},
        {"past the last track: clamped", false, 0, 6 * laneHeight, none, beat, 2, 1, "Move Clip"},
        {"far left: stops at 0", false, -400, 0, none, 0, 0, 1, "Move Clip"},
        {"far left bypassed: stops at 0", false, -400, 0, bypass, 0, 0, 1, "Move Clip"},
        {"3 points: below the threshold", false, 3, 0, none, beat, 0, 1, ""},
        {"Alt copies", false, 100, 0, alt, 3 * beat, 0, 2, "Duplicate Clip"},
        {"Shift+Alt makes linked copies", true, 100, 0, shift | alt, 3 * beat, 2, 2, "Duplicate Linked Clip"},
    };
    for (const Case& c : cases) {
        for (const AudioClip& clip : session->state().audioClips.notes()) session->clips().removeClips({clip.id});
        for (const MidiClip& clip : session->state().midiClips.notes()) session->clips().removeClips({clip.id});
        settle();
        // Tick 960 is sample 24000 at 120 BPM and 1920 ticks are 48000 samples, so both kinds of
        // clip cover x 50 to 150 and one grab point serves them all.
        const std::string id = c.midiClip ? midiClip(keys, 960, 1920) : audioClip(a, beat);
        const int from = c.midiClip ? 2 : 0;
        // Counted after the clip was made, so only what the stroke commits adds to it.
        const std::size_t before = steps();
        // A quarter into the clip and halfway down, which is clear of both edge zones and of the
        // repeat handle. The press therefore starts a move and not a trim.
        const QPointF grab(xOf(beat) + 25, middleOf(from));
        stroke(grab, grab + QPointF(c.dx, c.dy), c.modifiers);
        EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture)) << c.name;
        EXPECT_FALSE(canvas->dragStarted) << c.name;
        if (c.label.empty()) {
            EXPECT_EQ(steps(), before) << c.name;
            EXPECT_EQ(audio(id).start, beat) << c.name;
            // Nothing was committed, so there is no moved clip or copy to look for.
            continue;
        }
        ASSERT_EQ(steps(), before + 1) << c.name << ": " << noticeText();
        EXPECT_EQ(newestLabel(), c.label) << c.name;
        const auto clips = session->state().allClips();
        const std::size_t count =
            std::count_if(clips.begin(), clips.end(), [&](const Clip& k) { return (k.midi() != nullptr) == c.midiClip; });
        EXPECT_EQ(count, c.clips) << c.name;
        // The moved clip, or the copy (the clip that is not the original).
        const Clip* moved = nullptr;
        // With two clips of the kind the one with a new id is the copy; with one clip left it is
        // the moved clip itself, which keeps its id.
        for (const Clip& k : clips)
            if ((k.midi() != nullptr) == c.midiClip && (c.clips == 1 || k.id() != id)) moved = &k;
        ASSERT_NE(moved, nullptr) << c.name;
        const std::string& trackID = c.midiClip ? moved->midi()->trackID : moved->audio()->trackID;
        // MIDI clips keep their place in ticks and audio clips in samples, so the ticks are
        // converted before both are compared with the same expected sample.
        const std::int64_t start = c.midiClip ? session->state().clock.samplesForTicks(moved->midi()->startTicks)
                                              : moved->audio()->start;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(session->state().trackIndex(trackID), std::optional<std::size_t>(c.trackIndex)) << c.name;
        if (c.midiClip) {
            EXPECT_FALSE(session->clips().linkedSourceIDs().empty()) << c.name;
        }
        // Copying must leave the original where it was. Its place is checked in its own unit: tick
        // 960 or sample 24000, the same beat.
        if (c.clips == 2) {
            EXPECT_EQ(c.midiClip ? midi(id).startTicks : audio(id).start, c.midiClip ? 960 : beat) << c.name;
        }
    }
    (void)b;
}


TEST_F(PointerGestures, MarqueeSelectsWhatItCrossesAddedToItsBase) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string b = track(NewTrack::audio, "B");
    const std::string c1 = audioClip(a, beat);    // x 50 ... 150 on A
    const std::string c2 = audioClip(b, beat);    // the same on B
    const std::string c3 = audioClip(a, 2 * bar); // x 400 ... 500 on A
    const std::size_t before = steps();
    using Set = std::set<std::string>;
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        Qt::KeyboardModifiers modifiers;
        Set selected;
    };
    // The cases run on one canvas and each begins with the selection the one before left behind.
    // The two that keep their base rely on it: the first case selects c1 and c2, and Shift then
    // adds c3, crossed between x 450 and 600. With Ctrl the marquee adds as well and does not
    // toggle, so c3 stays selected when crossed again.
    const std::vector<Case> cases{
        {"across two tracks", {300, middleOf(0)}, {120, middleOf(1)}, none, Set{c1, c2}},
        {"Shift keeps the base", {600, middleOf(0)}, {450, middleOf(0) + 5}, shift, Set{c1, c2, c3}},
        {"Ctrl keeps the base, crossing a selected clip keeps it", {350, middleOf(0)}, {480, middleOf(0) + 5}, command,
         Set{c1, c2, c3}},
        {"a fresh marquee starts empty", {300, middleOf(1)}, {600, middleOf(1) + 5}, none, Set{}},
        {"below the last track", {600, 400}, {450, middleOf(0)}, none, Set{c3}},
    };
    for (const Case& c : cases) {
        press(c.from, c.modifiers);
        moveTo(c.to, c.modifiers);
        ASSERT_TRUE(canvas->marqueeRect.has_value()) << c.name;
        // The marquee view begins at the top of the lanes, so its rectangle is the canvas's one
        // moved up by the 44 points of the ruler.
        EXPECT_EQ(canvas->marqueeView->marqueeRect(), canvas->marqueeRect->translated(0, -laneTop)) << c.name;
        EXPECT_EQ(session->selection().clipIDs, c.selected) << c.name;
        // The tiles stay in use and the marquee redrew clip by clip.
        EXPECT_TRUE(canvas->tilesShown()) << c.name;
        releaseAt(c.to, c.modifiers);
        EXPECT_EQ(session->selection().clipIDs, c.selected) << c.name;
        EXPECT_FALSE(canvas->marqueeRect) << c.name;
        EXPECT_FALSE(canvas->marqueeView->marqueeRect()) << c.name;
        EXPECT_FALSE(canvas->marqueeRedrawn) << c.name;
    }
    EXPECT_EQ(steps(), before); // selection is no history step
    // A click on empty space of a track selects it; below the last track leaves the tracks alone.
    EXPECT_EQ(session->selection().trackIDs, Set{b});
}

TEST_F(PointerGestures, TrimsStayInsideTheSourceAndAboveTheShortestLengthAtTwoTempos) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string keys = track(NewTrack::instrument, "Keys");
    for (const double tempo : {120.0, 90.0}) {
        for (const AudioClip& clip : session->state().audioClips.notes()) session->clips().removeClips({clip.id});
        for (const MidiClip& clip : session->state().midiClips.notes()) session->clips().removeClips({clip.id});
        session->transport().setTempo(tempo);
        settle();
        // The shortest clip is 120 ticks long, and in samples that depends on the tempo: 25 × 120
        // = 3000 at 120 BPM, 4000 at 90. Audio clips are measured in samples, so their limits
        // below contain this value.
        const std::int64_t m = static_cast<std::int64_t>(2880000.0 / (tempo * 960.0) * 120.0); // 120 ticks
        const std::string clip = audioClip(a, 2 * beat); // 48000 ... 96000, the whole source
        const std::string notes = midiClip(keys, 3840, 1920);
        const MusicalClock clock = session->state().clock;
        // The MIDI clip's edges are asked from the clock because its ticks fall on other samples
        // at 90 BPM, while the audio clip stays at samples 48000 to 96000.
        const std::int64_t midiStart = clock.samplesForTicks(3840);
        const std::int64_t midiEnd = clock.samplesForTicks(5760);
        struct Step {
            const char* name;
            bool midiClip;
            bool left;
            double toX;
            bool undoFirst;
            std::int64_t start; // audio: samples; MIDI: ticks
            std::int64_t offset;
            std::int64_t length;
            std::string label;
        };
        // The steps build on each other. After the first, 24000 samples are hidden at the left, so
        // the second can pull the edge out again, but no further than the source's first frame.
        // The fourth cuts the right half away, and the fifth pushes the left edge against the new
        // end: the start stops m before 72000 and the offset grows by the same amount. The steps
        // that undo first take back the one before them, so they start from the longer clip.
        const std::vector<Step> steps_{
            {"audio left in by 24000", false, true, xOf(72000), false, 72000, 24000, 24000, "Trim Clip"},
            {"audio left far out: the source's first frame", false, true, 0, false, 48000, 0, 48000, "Trim Clip"},
            {"audio right far out: the source's last frame", false, false, 900, false, 48000, 0, 48000, ""},
            {"audio right in", false, false, xOf(72000), false, 48000, 0, 24000, "Trim Clip"},
            {"audio left far in: the shortest clip", false, true, 900, false, 72000 - m, 24000 - m, m, "Trim Clip"},
            {"audio right far in: the shortest clip", false, false, 0, true, 48000, 0, m, "Trim Clip"},
            {"MIDI right beyond its notes", true, false, xOf(midiEnd) + 200, false, 3840, 0,
             clock.ticksForSamples(midiEnd + 96000) - 3840, "Resize Clip"},
            {"MIDI left far out: the source's tick 0", true, true, 0, false, 3840, 0,
             clock.ticksForSamples(midiEnd + 96000) - 3840, ""},
            {"MIDI left in", true, true, xOf(midiStart) + 100, false, clock.ticksForSamples(midiStart + 48000),
             clock.ticksForSamples(midiStart + 48000) - 3840, clock.ticksForSamples(midiEnd + 96000) -
                                                                  clock.ticksForSamples(midiStart + 48000),
             "Resize Clip"},
            {"MIDI right far in: the shortest clip", true, false, 0, true, 3840, 0, 120, "Resize Clip"},
        };
        for (const Step& step : steps_) {
            if (step.undoFirst) {
                session->undo();
                settle();
            }
            const std::string id = step.midiClip ? notes : clip;
            const ShownTakeLanes takes;
            // The layout is made anew for each step, because the step before has moved the edges
            // that are to be grabbed.
            const ArrangementLayout layout(canvas->laneState, session->arrangementViewport(), QRectF(canvas->rect()),
                                           session->visibleAutomation(), takes);
            const Clip current = step.midiClip ? Clip{midi(id)} : Clip{audio(id)};
            const QRectF r = layout.clipRect(current, step.midiClip ? 1 : 0);
            // One point inside the edge is within the edge zone of a clip of any width used here,
            // and at half height the press is clear of the repeat handle in the lower right
            // corner.
            const QPointF grab(step.left ? r.left() + 1 : r.right() - 1, r.center().y());
            const std::size_t before = steps();
            // Meta: the edge lands on the pointer's exact sample.
            stroke(grab, QPointF(step.toX, grab.y()), bypass);
            const std::string name = std::string(step.name) + " at " + std::to_string(tempo);
            EXPECT_FALSE(canvas->trimPreview) << name;
            // An edge that was already at its limit ends where it began. That must not leave an
            // empty entry in the history.
            if (step.label.empty()) {
                EXPECT_EQ(steps(), before) << name;
            } else {
                EXPECT_EQ(steps(), before + 1) << name << ": " << noticeText();
                EXPECT_EQ(newestLabel(), step.label) << name;
            }
            if (step.midiClip) {
                EXPECT_EQ(midi(id).startTicks, step.start) << name;
                EXPECT_EQ(midi(id).offsetTicks, step.offset) << name;
                EXPECT_EQ(midi(id).lengthTicks, step.length) << name;
            } else {
                EXPECT_EQ(audio(id).start, step.start) << name;
                EXPECT_EQ(audio(id).sourceOffset, step.offset) << name;
                EXPECT_EQ(audio(id).length, step.length) << name;
            }
        }
    }
}

TEST_F(PointerGestures, ATrimWithoutADragStepCommitsNothingAndTheEdgeSnaps) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string clip = audioClip(a, 2 * beat);
    const std::size_t before = steps();
    const QPointF edge(xOf(2 * beat) + 1, middleOf(0));
    // The press alone begins the trim, yet the edge is not taken to the pointer, which stands one
    // point inside it. If it were, each click near an edge would shorten the clip a little.
    press(edge);
    EXPECT_TRUE(std::holds_alternative<G::Trim>(canvas->gesture));
    releaseAt(edge);
    EXPECT_EQ(steps(), before);
    // 60 points in (28800 samples) snaps to the next beat: 72000.
    stroke(edge, edge + QPointF(60, 0));
    // 48000 + 28800 = 76800, which is closer to the beat at 72000 than to the one at 96000. The
    // offset grows by the 24000 samples the start moved, so what is left keeps sounding at its old
    // time.
    EXPECT_EQ(audio(clip).start, 72000);
    EXPECT_EQ(audio(clip).sourceOffset, 24000);
}

TEST_F(PointerGestures, SplitAndMuteTools) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string b = track(NewTrack::audio, "B");
    const std::string c1 = audioClip(a, beat);    // 24000 ... 72000
    const std::string c2 = audioClip(b, beat);
    const std::string c3 = audioClip(a, 2 * bar); // 192000 ... 240000
    session->setArrangementTool(ArrangementTool::split);
    using Set = std::set<std::string>;

    // On the clip's start after snapping: nothing.
    std::size_t before = steps();
    // x 54 is sample 25920 and snaps back to 24000, the clip's own start. A split there would
    // leave a piece of no length, so nothing is committed.
    press({xOf(beat) + 4, middleOf(0)});
    releaseAt({xOf(beat) + 4, middleOf(0)});
    EXPECT_EQ(steps(), before);

    // Meta splits at the exact sample.
    press({90, middleOf(1)}, bypass);
    releaseAt({90, middleOf(1)}, bypass);
    ASSERT_EQ(steps(), before + 1) << noticeText();
    // x 90 is sample 43200, so the left piece keeps the id and is 43200 - 24000 = 19200 samples
    // long. The right piece is a new clip, and both are selected afterwards.
    EXPECT_EQ(audio(c2).length, 90 * 480 - beat);
    EXPECT_EQ(session->selection().clipIDs.size(), 2u);
    EXPECT_TRUE(session->selection().clipIDs.contains(c2));

    // A press on a selected clip splits every selected clip that spans the sample.
    session->clips().selectClip(c1, false);
    session->clips().selectClip(c3, true);
    // The right piece got its id from the split, so it is found as the one clip on B that is not
    // c2.
    std::string piece2;
    for (const AudioClip& clip : session->state().audioClips.notes())
        if (clip.trackID == b && clip.id != c2) piece2 = clip.id;
    session->clips().selectClip(piece2, true); // 43200 ... 72000 on B
    settle();
    before = steps();
    press({100, middleOf(0)}); // 48000
    releaseAt({100, middleOf(0)});
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(audio(c1).length, beat);
    // The piece on B runs from 43200, so a cut at 48000 leaves 4800 samples of it.
    EXPECT_EQ(audio(piece2).length, 48000 - 43200);
    EXPECT_EQ(audio(c3).length, 48000); // did not span the sample
    // Two clips were cut into two pieces each, and these four are the selection now. The clip that
    // was not cut is dropped from it.
    EXPECT_EQ(session->selection().clipIDs.size(), 4u);
    EXPECT_FALSE(session->selection().clipIDs.contains(c3));
    EXPECT_FALSE(canvas->splitHover);

    // The mute tool: the first clip decides, every clip crossed once, committed at release.
    session->setArrangementTool(ArrangementTool::mute);
    before = steps();
    // The first clip is audible, so this stroke mutes. The decision is made once at the press; a
    // clip that is already muted further along the way would stay muted and not flip.
    press({60, middleOf(0)});
    moveTo({300, middleOf(0)});
    moveTo({450, middleOf(0)});
    EXPECT_EQ(steps(), before); // nothing before the release
    ASSERT_TRUE(canvas->mutePaint);
    EXPECT_TRUE(canvas->mutePaint->muted);
    // The release itself paints nothing new here: x 700 lies behind the last clip, which ends at x
    // 500. What was crossed up to then goes into the history as one step.
    releaseAt({700, middleOf(0)}); // ends over empty space
    ASSERT_EQ(steps(), before + 1);
    EXPECT_TRUE(audio(c1).muted);
    EXPECT_TRUE(audio(c3).muted);
    EXPECT_FALSE(audio(c2).muted);
    EXPECT_FALSE(canvas->mutePaint);
    // Starting on a muted clip unmutes.
    stroke({450, middleOf(0)}, {60, middleOf(0)});
    EXPECT_FALSE(audio(c1).muted);
    EXPECT_FALSE(audio(c3).muted);
    (void)Set{};
}

TEST_F(PointerGestures, TheRepeatHandleFillsWithLinkedOrIndependentCopies) {
    const std::string keys = track(NewTrack::instrument, "Keys");
    const std::string clip = midiClip(keys, 0, 3840); // one bar, x 0 ... 200
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool linked;
    };
    for (const Case& c : std::vector<Case>{{"linked", none, true}, {"Alt: independent", alt, false}}) {
        const std::size_t before = steps();
        // The handle is a square of 14 points, one point in from the clip's lower right corner.
        // The clip ends at x 200 and y 120, so (192, 112) is well inside it.
        const QPointF handle(200 - 8, laneTop + laneHeight - 2 - 8);
        press(handle, c.modifiers);
        ASSERT_TRUE(std::holds_alternative<G::RepeatClip>(canvas->gesture)) << c.name;
        EXPECT_EQ(canvas->repeatLinked, c.linked) << c.name;
        moveTo({400, handle.y()}, c.modifiers);
        moveTo({600, handle.y()}, c.modifiers);
        // x 600 is sample 288000, the end of bar 3. The pattern is one bar long, so two copies fit
        // behind the original and three clips are expected.
        EXPECT_EQ(canvas->repeatEnd, std::optional<std::int64_t>(3 * bar)) << c.name;
        EXPECT_EQ(canvas->dragCursor, c.linked ? ArrangementCanvas::DragCursor::link
                                               : ArrangementCanvas::DragCursor::repeat)
            << c.name;
        releaseAt({600, handle.y()}, c.modifiers);
        ASSERT_EQ(steps(), before + 1) << c.name << ": " << noticeText();
        EXPECT_EQ(session->state().midiClips.notes().size(), 3u) << c.name;
        EXPECT_EQ(session->clips().linkedSourceIDs().empty(), !c.linked) << c.name;
        EXPECT_FALSE(canvas->repeatEnd) << c.name;
        EXPECT_EQ(canvas->dragCursor, ArrangementCanvas::DragCursor::none) << c.name;
        // Both cases must start from the single clip. Undo takes the copies away, and selecting
        // the clip again makes up for the selection the repeat left.
        session->undo();
        session->clips().selectClip(clip, false);
        settle();
    }
    // Not reaching past what the pattern fills commits nothing.
    const std::size_t before = steps();
    // The end is pulled back to x 150, inside the original itself, so no copy would have room.
    stroke({192, laneTop + laneHeight - 10}, {150, laneTop + laneHeight - 10});
    EXPECT_EQ(steps(), before);
}

TEST_F(PointerGestures, LoopStripDrawsMovesAndStretchesTheLoop) {
    track(NewTrack::audio, "A");
    const double strip = 8.0;
    struct Case {
        const char* name;
        double from;
        double to;
        Qt::KeyboardModifiers modifiers;
        FrameRange loop;
    };
    // The cases run one after another on the same loop. Creating rounds both ends to the nearest
    // beat: 48480 to 48000 and 191040 to 192000. Moving keeps the length, so 100 points shift both
    // ends by 48000, and 10 points without the grid by 4800. An edge pushed past the other stops
    // 8192 samples from it and does not swap sides, which is why the last two cases end alike.
    const std::vector<Case> cases{
        {"create, snapped", 101, 398, none, {48000, 192000}},
        {"move by 100 points", 250, 350, none, {96000, 240000}},
        {"move unsnapped", 300, 310, bypass, {100800, 244800}},
        {"left edge", xOf(100800), xOf(72000), none, {72000, 244800}},
        {"right edge", xOf(244800), xOf(288000), none, {72000, 288000}},
        {"left edge past the right one", xOf(72000), 900, none, {288000 - 8192, 288000}},
        {"right edge past the left one", xOf(288000), 0, none, {288000 - 8192, 288000}},
    };
    for (const Case& c : cases) {
        const std::size_t before = steps();
        stroke({c.from, strip}, {c.to, strip}, c.modifiers);
        EXPECT_EQ(session->transport().loopRange(), std::optional<FrameRange>(c.loop)) << c.name;
        EXPECT_TRUE(session->transport().loopEnabled()) << c.name;
        // The loop belongs to the transport and not to the edits, so drawing it adds no step to
        // undo.
        EXPECT_EQ(steps(), before) << c.name;
    }
    // A double-click inside switches it off without moving it.
    const QPointF inside(xOf(288000 - 4000), strip);
    press(inside);
    releaseAt(inside);
    // A real double-click arrives as press, release, double-click, release. The first click must
    // leave the loop alone as well, or the range compared at the end would differ.
    QMouseEvent twice(QEvent::MouseButtonDblClick, inside, canvas->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &twice);
    releaseAt(inside);
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->transport().loopRange(), std::optional<FrameRange>(FrameRange{288000 - 8192, 288000}));
}

TEST_F(PointerGestures, TheTempoStripSeeksOnTheGridOrExactly) {
    track(NewTrack::audio, "A");
    // 123 points are sample 59040, nearer to 48000 than to 72000. The press already moves the
    // playhead, each drag step moves it again, and the snapping is decided anew per step from the
    // keys held then.
    press({123, 30});
    EXPECT_EQ(session->transportClock().position(), 48000);
    moveTo({301, 30});
    EXPECT_EQ(session->transportClock().position(), 144000);
    moveTo({301, 30}, bypass);
    EXPECT_EQ(session->transportClock().position(), 301 * 480);
    moveTo({-50, 30}, bypass);
    EXPECT_EQ(session->transportClock().position(), 0);
    releaseAt({-50, 30});
    // y 16 already is the tempo strip, y 44 a lane.
    press({200, 16});
    releaseAt({200, 16});
    EXPECT_EQ(session->transportClock().position(), 96000);
}

TEST_F(PointerGestures, DoubleClicksOnEmptyLanesMakeAClipOrAskForAudio) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string keys = track(NewTrack::instrument, "Keys");
    // The last release goes through QTest and not releaseAt(), because that would settle. Pending
    // events would then run inside this helper, and the caller could no longer see that the
    // question for a file was put off.
    const auto doubleClick = [this](QPointF at) {
        press(at);
        releaseAt(at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &twice);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    };
    // x is a little over 350, in the last beat of bar 2. The clip starts at the bar's first tick,
    // 3840, and is two bars long; the place inside the bar plays no part.
    doubleClick({xOf(bar + 3 * beat + 100), middleOf(1)});
    settle();
    ASSERT_EQ(session->state().midiClips.notes().size(), 1u) << noticeText();
    const MidiClip made = session->state().midiClips.notes().front();
    EXPECT_EQ(made.trackID, keys);
    EXPECT_EQ(made.startTicks, 3840); // the start of its bar
    EXPECT_EQ(made.lengthTicks, 7680);
    EXPECT_EQ(session->editorClipID(), std::optional<std::string>(made.id));

    prompter.asked.clear();
    // x 430 is sample 206400. The nearest beat is 216000, one beat after bar 3 begins, and the
    // playhead goes there so that the chosen audio can land on it.
    doubleClick({xOf(2 * bar) + 30, middleOf(0)});
    // The panel is asked for only after the handler returned.
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(session->transportClock().position(), 2 * bar + beat);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});
    settle();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked.front(), "Choose audio to add at the playhead");
}

TEST_F(PointerGestures, AnAutomationPointDragsBetweenItsNeighbours) {
    const std::string a = track(NewTrack::audio, "A");
    session->setVisibleAutomation({{a, AutomationParameter::pan()}});
    settle();
    // The lane lies below the track's main lane: y 122 ... 182.
    const double lane = laneTop + laneHeight;
    const std::size_t before = steps();
    // The lane was empty, so the press makes a point at once: x 100 is sample 48000, tick 1920.
    // The point and the drag that follows count as one step in the history.
    press({100, lane + 30}); // adds a point at beat 2 and grabs it
    ASSERT_TRUE(std::holds_alternative<G::Automation>(canvas->gesture));
    // The curve has a margin of 6 points at the top and bottom of its lane, so lane + 6 is the
    // position 1.0, the highest value the parameter has.
    moveTo({300, lane + 6}); // the top of the lane
    moveTo({400, lane + 6});
    releaseAt({400, lane + 6});
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Automation");
    const AutomationLane* written = session->state().automationLane(a, AutomationParameter::pan());
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->points.size(), 1u);
    // x 400 is sample 192000, at 25 samples a tick tick 7680. Only one point is left: the drag
    // moves the point and leaves none behind where it was pressed.
    EXPECT_EQ(written->points[0].tick, 7680);
    EXPECT_NEAR(written->points[0].value, AutomationParameter::pan().valueAtPosition(1.0), 1e-9);
    EXPECT_FALSE(canvas->automationPreview);
}

TEST_F(PointerGestures, AnAudioClipDraggedBelowTheCanvasBecomesADragOfItsSource) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string clip = audioClip(a, beat);
    std::unique_ptr<QMimeData> carried;
    QPixmap image;
    QPoint hotSpot;
    int drags = 0;
    // Stands in for the system's drag loop, which would block until a real drop. The mime data
    // belongs to the drag, so its formats are copied to be compared after the drag is gone.
    canvas->execDrag = [&](QDrag& drag) {
        ++drags;
        carried = std::make_unique<QMimeData>();
        for (const QString& format : drag.mimeData()->formats()) carried->setData(format, drag.mimeData()->data(format));
        image = drag.pixmap();
        hotSpot = drag.hotSpot();
        // The move is over before the system drag runs.
        EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
        EXPECT_FALSE(canvas->dragStarted);
        return Qt::CopyAction;
    };
    const std::size_t before = steps();
    const QPointF grab(100, middleOf(0));
    press(grab);
    moveTo(grab + QPointF(10, 10));
    ASSERT_TRUE(canvas->dragStarted);
    // The edge scroller's re-drag below the canvas starts nothing.
    const QPointF below(110, canvas->height() + 20);
    // The null event marks a step that did not come from the mouse. The move goes on with it, and
    // the system drag starts only with the next real mouse move at the same place.
    canvas->drag(below, Qt::NoModifier, nullptr);
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(std::holds_alternative<G::Move>(canvas->gesture));
    moveTo(below);
    EXPECT_EQ(drags, 1);
    releaseAt(below);
    // The system drag reports a copy, but the clip stays where it was and the move under way is
    // given up without a step.
    EXPECT_EQ(steps(), before); // nothing moved
    EXPECT_EQ(audio(clip).start, beat);
    ASSERT_TRUE(carried);
    // The clip shows its whole source, so the range carried along is 0 to 48000. A trimmed clip
    // would hand over its own part.
    EXPECT_EQ(SourceDrag::read(*carried), (SourceDrag{audio(clip).sourceID, SourceDrag::Range{0, 48000}}));
    EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(140, 28));
    EXPECT_EQ(hotSpot, QPoint(12, 14));

    // A MIDI clip dragged there keeps moving.
    const std::string keys = track(NewTrack::instrument, "Keys");
    midiClip(keys, 0, 1920);
    press({20, middleOf(1)});
    moveTo({30, middleOf(1) + 10});
    // A MIDI clip has no audio source to hand out, so below the canvas it is simply moved on and
    // the count of drags stays at 1.
    moveTo({30, canvas->height() + 20.0});
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(std::holds_alternative<G::Move>(canvas->gesture));
    releaseAt({30, canvas->height() + 20.0});
}

TEST_F(PointerGestures, NearAnEdgeTheViewScrollsAndTheDragFollows) {
    const std::string a = track(NewTrack::audio, "A");
    audioClip(a, 3 * bar);
    press({500, middleOf(0)});
    moveTo({995, middleOf(0)}); // 5 points inside the right edge: 180 points a second
    EdgeScroller& scroller = canvas->scroller();
    ASSERT_TRUE(scroller.running());
    // The rectangle is copied here, since the canvas replaces it with each tick of the scroller.
    const QRectF before = *canvas->marqueeRect;
    scroller.fire(1.0);
    scroller.fire(1.0 + 1.0 / 30.0);
    // The first tick has no earlier one to measure from and counts as a sixtieth of a second; the
    // second covers the thirtieth that has passed. That makes 3 + 6 = 9 points, or 4320 samples.
    const double moved = 180.0 / 60.0 + 180.0 / 30.0;
    EXPECT_NEAR(session->arrangementViewport().originSample, moved * perPoint, 1.0);
    // The press corner stays on its content: the marquee grew by the scrolled distance.
    EXPECT_NEAR(canvas->marqueeRect->width(), before.width() + moved, 0.01);
    // The right side follows the pointer, which has not moved. Only the left side goes along with
    // the content, so the width grows by those 9 points.
    EXPECT_EQ(canvas->marqueeRect->right(), 995);
    // Never before sample 0, never above the first lane.
    moveTo({2, middleOf(0) - 20});
    scroller.fire(2.0);
    scroller.fire(2.2);
    scroller.fire(2.4);
    // The way back takes less time than three ticks of 0.2 seconds, so the scroll would go below 0
    // if it were not stopped there.
    EXPECT_EQ(session->arrangementViewport().originSample, 0.0);
    EXPECT_EQ(session->arrangementViewport().scrollY, 0.0);
    releaseAt({2, middleOf(0) - 20});
    EXPECT_FALSE(scroller.running());
}

TEST_F(PointerGestures, LiveCanvasesAreCounted) {
    // The canvas of the fixture is alive already, so the test compares with the count it finds and
    // not with 0.
    const int before = ArrangementCanvas::liveCount;
    auto first = std::make_unique<ArrangementCanvas>(*session);
    auto second = std::make_unique<ArrangementCanvas>(*session);
    EXPECT_EQ(ArrangementCanvas::liveCount, before + 2);
    second.reset();
    EXPECT_EQ(ArrangementCanvas::liveCount, before + 1);
}


TEST_F(PointerGestures, DraggingOnATakeLaneCompsThatRangeAndAClickCompsTheWholeTake) {
    const std::string keys = track(NewTrack::instrument, "Keys");
    // Two recorded takes over the first two bars.
    for (const char* id : {"take-a", "take-b"}) {
        // Recording is done directly on the engine inside a commit. Both clips cover the same two
        // bars of the track, which is what makes them takes in lanes 1 and 2. The ids are fixed,
        // so each take has a source and a note of its own.
        const bool made = session->commit("Record", "ui", [&](std::uint64_t base) {
            return session->engine().createMidiClip(keys, id, std::string(id) + "-source", 0, 7680,
                                                    {{std::string(id) + "-note", 60, 100, 0, 480, std::nullopt}}, {},
                                                    base);
        });
        ASSERT_TRUE(made) << noticeText();
    }
    session->setVisibleTakes({keys});
    settle();
    ASSERT_EQ(session->state().takeLanes(keys), (std::vector<int>{1, 2}));
    // Lists what the main lane plays, without the clips' ids: comping may replace clips by new
    // ones, and only the source, the place and the length tell whether something audible changed.
    const auto mainLane = [this] {
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> clips;
        for (const MidiClip& c : session->state().midiClips.notes())
            clips.emplace_back(c.sourceID, c.startTicks, c.lengthTicks);
        return clips;
    };
    // The take rows follow the main lane and are 44 points high, so 22 is the middle of a row.
    const double take1 = laneTop + laneHeight + 22; // the row of take lane 1
    const double take2 = take1 + 44;

    // Closer than 3 points to the press: no preview yet.
    std::size_t before = steps();
    press({2, take1});
    ASSERT_TRUE(std::holds_alternative<G::Comp>(canvas->gesture));
    moveTo({4, take1});
    EXPECT_FALSE(canvas->compPreview);
    moveTo({101, take1}); // snapped to beat 2
    ASSERT_TRUE(canvas->compPreview);
    // The press at x 2 is sample 960 and snaps to 0; x 101 is 48480 and snaps to 48000. The range
    // therefore covers exactly the first two beats.
    EXPECT_EQ(canvas->compPreview->range, (FrameRange{0, 48000}));
    EXPECT_EQ(canvas->compPreview->lane, 1);
    const auto was = mainLane();
    releaseAt({101, take1});
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Comp");
    EXPECT_NE(mainLane(), was);
    EXPECT_FALSE(canvas->compPreview);

    // A click comps the whole take under it; on empty take-lane space nothing.
    before = steps();
    press({300, take2});
    releaseAt({300, take2});
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Comp");
    const auto whole = mainLane();
    // Before this click the lane was put together from parts. Taking the whole second take
    // replaces them by one clip over both bars, with no rest of the first take left.
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(std::get<1>(whole.front()), 0);
    EXPECT_EQ(std::get<2>(whole.front()), 7680);
    // The takes end at x 400, so at x 700 there is none under the pointer. The step counter must
    // still be the one from the click before.
    press({700, take2});
    releaseAt({700, take2});
    EXPECT_EQ(steps(), before + 1);
}


TEST_F(PointerGestures, LaterMoveStepsRedrawOnlyWhereThePreviewWasAndIs) {
    const std::string a = track(NewTrack::audio, "A");
    track(NewTrack::audio, "B");
    audioClip(a, beat);
    std::vector<ArrangementCanvas::TileCall> calls;
    // Records each redraw request of the canvas. The callback holds a reference to a local list,
    // so it is taken out again at the end of the test, before the list goes and the canvas is
    // destroyed.
    canvas->tileCalls = [&](const ArrangementCanvas::TileCall& call) { calls.push_back(call); };
    press({100, middleOf(0)});
    moveTo({110, middleOf(0)}); // starts: the canvas draws itself from now on
    EXPECT_FALSE(canvas->tilesShown());
    calls.clear();
    // The clip starts at x 50 and was moved by 60 points, which snaps from 110 to the beat at x
    // 100. Old and new preview together cover 50 to 200; the margin of 3 makes it 47 to 203.
    moveTo({160, middleOf(0)}); // one beat on
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ArrangementCanvas::TileCall::Kind::canvasDisplay);
    // The clip's old and new preview, 3 points around each: x 47 ... 203 on track A.
    EXPECT_EQ(calls[0].rect, QRectF(47, laneTop - 1, 156, laneHeight + 2));
    calls.clear();
    moveTo({162, middleOf(0)}); // the same beat: nothing to redraw
    EXPECT_TRUE(calls.empty());
    // A rectangle that is null stands for the whole canvas. From here on the original at x 50 has
    // to be drawn as well, which a strip around the preview would miss.
    moveTo({162, middleOf(0)}, alt); // copies now: the original shows again, so all of it
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().rect.isNull());
    releaseAt({162, middleOf(0)}, alt);
    canvas->tileCalls = nullptr;
}


TEST_F(PointerGestures, ClicksSelectAndToggleClipsAndTracksAndOnlyTheLeftButtonPresses) {
    const std::string a = track(NewTrack::audio, "A");
    const std::string bus = track(NewTrack::bus, "Bus");
    const std::string c1 = audioClip(a, beat);
    const std::string c2 = audioClip(a, 2 * bar);
    using Set = std::set<std::string>;
    const auto click = [this](QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(at, modifiers);
        releaseAt(at, modifiers);
    };
    // Sent through QTest, because press() uses the left button. The clip lies under the pointer,
    // so a right press that was not ignored would select it.
    QTest::mousePress(canvas, Qt::RightButton, Qt::NoModifier, QPoint(100, int(middleOf(0))));
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    EXPECT_TRUE(session->selection().clipIDs.empty());
    QTest::mouseRelease(canvas, Qt::RightButton, Qt::NoModifier, QPoint(100, int(middleOf(0))));

    click({100, middleOf(0)});
    EXPECT_EQ(session->selection().clipIDs, Set{c1});
    click({450, middleOf(0)}, shift);
    EXPECT_EQ(session->selection().clipIDs, (Set{c1, c2}));
    // A press on one clip of a selection keeps it, so the whole selection moves.
    press({100, middleOf(0)});
    // If the press reduced the selection to the clip under it, a drag could never move several
    // clips together.
    EXPECT_EQ(session->selection().clipIDs, (Set{c1, c2}));
    EXPECT_TRUE(std::holds_alternative<G::Move>(canvas->gesture));
    releaseAt({100, middleOf(0)});
    // Ctrl toggles it off again, and no move starts.
    press({450, middleOf(0)}, command);
    EXPECT_EQ(session->selection().clipIDs, Set{c1});
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    releaseAt({450, middleOf(0)}, command);
    EXPECT_EQ(session->focus(), EditingFocus::arrangement);

    // A double-click on a clip opens it in the editor; on a bus it only selects the bus.
    const auto doubleClick = [this](QPointF at) {
        press(at);
        releaseAt(at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &twice);
        releaseAt(at);
    };
    doubleClick({460, middleOf(0)});
    EXPECT_EQ(session->editorClipID(), std::optional<std::string>(c2));
    const std::size_t before = steps();
    prompter.asked.clear();
    // A bus holds no clips, so neither a new MIDI clip nor the question for an audio file may come
    // of it. Both are checked: the step count and the list of what was asked.
    doubleClick({300, middleOf(1)});
    EXPECT_EQ(session->selection().trackIDs, Set{bus});
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(PointerGestures, APressOnATempoFlagPopsItsMenuUpWithoutAGesture) {
    track(NewTrack::audio, "A");
    session->transport().addTempoChange(3840, 90.0);
    settle();
    const auto flags = canvas->tempoFlags();
    ASSERT_FALSE(flags.empty());
    // The place of the flag is asked from the canvas, so the test does not depend on how wide the
    // flag is drawn.
    const QPointF at = flags.front().rect.center();
    const std::int64_t position = session->transportClock().position();
    press(at);
    EXPECT_TRUE(std::holds_alternative<G::None>(canvas->gesture));
    EXPECT_EQ(session->transportClock().position(), position); // no seek
    // The menu is a child of the canvas, which is how it is found. It is open while the test goes
    // on, so the press did not wait for a choice, and it has to be closed before the release is
    // sent.
    QMenu* menu = canvas->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible()); // popped up, the press returned
    menu->close();
    releaseAt(at);
}

} // namespace

// ---------------------------------------------------------------- hover, wheel and pinch

namespace {

// A wheel event as the window system delivers it: notches in 120ths, pixels from a touchpad.
void wheel(QWidget* target, QPointF at, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers modifiers = {},
           Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    // An angle of 120 is one notch of a mouse wheel. A touchpad gives pixels and a phase as well;
    // with the defaults the event is that of a plain wheel without phases.
    QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, phase, false);
    QCoreApplication::sendEvent(target, &event);
}

class CanvasHoverAndWheel : public PointerGestures {
protected:
    void SetUp() override {
        PointerGestures::SetUp();
        a = track(NewTrack::audio, "A");
        b = track(NewTrack::audio, "B");
        settle();
    }
    // Track A's pan lane, y 122 to 182, rising from -1 at x 0 to +1 at x 200, then level to x 400.
    void panLane() {
        // Tick 3840 is x 200 and tick 7680 is x 400, so the two segments are equally wide. Segment
        // 0 climbs through the whole range and segment 1 is level at the top.
        session->automation().setAutomation(a, AutomationParameter::pan(),
                                            {{0, -1.0, 0.0}, {3840, 1.0, 0.0}, {7680, 1.0, 0.0}}, "Automation");
        session->setVisibleAutomation({{a, AutomationParameter::pan()}});
        settle();
    }
    void hoverAt(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Where the window system's pointer is: a redraw that hides a child looks there.
        QCursor::setPos(canvas->mapToGlobal(at.toPoint()));
        // No button is held, which is what makes this a hover and not a step of a drag.
        QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(canvas, &event);
    }
    const AutomationLane* pan() const { return session->state().automationLane(a, AutomationParameter::pan()); }
    static constexpr double lane = laneTop + laneHeight; // top of A's automation lane
    // The lane is 60 points high with 6 free at its lower end and 48 for the range of values.
    // Halfway along the rising segment the value is in the middle, so the curve passes 24 points
    // above the bottom margin: y 152.
    static constexpr double curveMiddle = lane + 60.0 - 6.0 - 0.5 * 48.0; // the curve's y at x 100

    std::string a, b;
};

TEST_F(CanvasHoverAndWheel, TheCursorShowsWhatAPressWouldDo) {
    using C = ArrangementCanvas::HoverCursor;
    audioClip(b, bar); // x 200 ... 300 on track B
    struct Case {
        const char* name;
        bool loop;
        ArrangementTool tool;
        QPointF at;
        C cursor;
        Qt::CursorShape shape;
    };
    // Track B's clips are 60 points lower than middleOf(1) says, because the lane with A's curve
    // lies in between.
    const double inB = middleOf(1) + 60.0; // below A's automation lane
    const std::vector<Case> cases{
        {"loop strip without a loop", false, ArrangementTool::pointer, {300, 8}, C::loopStrip, Qt::CrossCursor},
        {"loop start edge", true, ArrangementTool::pointer, {205, 8}, C::resize, Qt::SizeHorCursor},
        {"exactly 6 from the start edge", true, ArrangementTool::pointer, {206, 8}, C::loopBody, Qt::OpenHandCursor},
        {"loop end edge", true, ArrangementTool::pointer, {395, 8}, C::resize, Qt::SizeHorCursor},
        {"outside the loop", true, ArrangementTool::pointer, {450, 8}, C::loopStrip, Qt::CrossCursor},
        {"tempo strip top", true, ArrangementTool::pointer, {300, 16}, C::arrow, Qt::ArrowCursor},
        {"tempo strip bottom", true, ArrangementTool::pointer, {300, 44}, C::arrow, Qt::ArrowCursor},
        {"empty lane", false, ArrangementTool::pointer, {600, inB}, C::arrow, Qt::ArrowCursor},
        {"clip body", false, ArrangementTool::pointer, {250, inB}, C::arrow, Qt::ArrowCursor},
        {"clip left edge", false, ArrangementTool::pointer, {202, inB}, C::resize, Qt::SizeHorCursor},
        {"clip right edge", false, ArrangementTool::pointer, {298, inB - 20}, C::resize, Qt::SizeHorCursor},
        {"automation lane", false, ArrangementTool::pointer, {300, lane + 40}, C::automation, Qt::CrossCursor},
        {"curve segment", false, ArrangementTool::pointer, {100, curveMiddle}, C::curve, Qt::SizeVerCursor},
        {"curve segment, split tool", false, ArrangementTool::split, {100, curveMiddle}, C::curve, Qt::SizeVerCursor},
        {"split tool below the tracks", false, ArrangementTool::split, {600, 500}, C::split, Qt::BitmapCursor},
        {"mute tool on a clip", false, ArrangementTool::mute, {250, inB}, C::mute, Qt::BitmapCursor},
    };
    panLane();
    for (const Case& c : cases) {
        // The loop runs from x 200 to 400. Its edge zones are 6 points wide with the last point
        // left out, so 205 is still the edge and 206 already the body. The curve is asked before
        // the tool, so the split tool over a curve shows the curve's cursor.
        session->transport().setLoopRange(c.loop ? std::optional(FrameRange{bar, 2 * bar}) : std::nullopt);
        session->transport().setLoopEnabled(false); // a loop that is off still has its edges
        session->setArrangementTool(c.tool);
        settle();
        hoverAt(c.at);
        EXPECT_EQ(canvas->hoverCursor, c.cursor) << c.name;
        EXPECT_EQ(canvas->cursor().shape(), c.shape) << c.name;
    }
    session->setArrangementTool(ArrangementTool::mute);
    hoverAt({250, inB});
    // The split and the mute cursor are both bitmaps, so the shape alone cannot tell them apart.
    // Equal cache keys mean the two share one pixmap.
    EXPECT_EQ(canvas->cursor().pixmap().cacheKey(), ArrangementCanvas::muteCursor().pixmap().cacheKey());
}

TEST_F(CanvasHoverAndWheel, HoverMarksRepaintOnlyTheClipsAndLanesInvolved) {
    const std::string first = audioClip(b, 0);   // x 0 ... 100
    const std::string second = audioClip(b, bar); // x 200 ... 300
    panLane();
    ASSERT_TRUE(canvas->tilesShown());
    std::vector<ArrangementCanvas::TileCall> calls;
    canvas->tileCalls = [&](const ArrangementCanvas::TileCall& call) { calls.push_back(call); };
    // Each repainted content rectangle as (left, right).
    using Span = std::pair<double, double>;
    // Returns the spans collected so far and empties the list, so each use below sees only what
    // the last hover caused. On the way it checks that tiles were invalidated and the canvas was
    // not redrawn as a whole.
    const auto spans = [&] {
        std::vector<Span> out;
        for (const auto& call : calls) {
            EXPECT_EQ(call.kind, ArrangementCanvas::TileCall::Kind::invalidateRect);
            out.emplace_back(call.rect.left(), call.rect.right());
        }
        calls.clear();
        return out;
    };
    const double inB = middleOf(1) + 60.0;
    // The clip reaches from x 0 to 100, and 3 points on each side are repainted with it so that an
    // outline around it is covered too.
    hoverAt({50, inB});
    EXPECT_EQ(canvas->hoveredClipID, first);
    EXPECT_EQ(spans(), (std::vector<Span>{{-3, 103}}));
    hoverAt({60, inB}); // within the same clip
    EXPECT_TRUE(spans().empty());
    hoverAt({250, inB});
    EXPECT_EQ(canvas->hoveredClipID, second);
    // Both clips are repainted, the one that loses its mark and the one that gets it. Leaving out
    // the first would leave its mark standing.
    EXPECT_EQ(spans(), (std::vector<Span>{{-3, 103}, {197, 303}}));
    calls.clear();
    hoverAt({100, curveMiddle});
    ASSERT_TRUE(canvas->hoverCurve.has_value());
    EXPECT_EQ(*canvas->hoverCurve, (ArrangementCanvas::CurveRef{a, AutomationParameter::pan(), 0}));
    EXPECT_FALSE(canvas->hoveredClipID);
    // The lane of A (content y 78 ... 138), then the old clip.
    const std::vector<ArrangementCanvas::TileCall> onCurve = calls;
    // Marking a curve repaints its lane over the full width of 1000, since the lane is treated as
    // one piece. The y of 78 counts from the top of the lanes and not of the canvas.
    EXPECT_EQ(spans(), (std::vector<Span>{{0, 1000}, {197, 303}}));
    ASSERT_FALSE(onCurve.empty());
    EXPECT_EQ(onCurve.front().rect, QRectF(0, 78, 1000, 60));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas, &leave);
    // Leaving must forget the hovered curve by itself, because no further move event will come to
    // do it.
    EXPECT_FALSE(canvas->hoverCurve);
    EXPECT_EQ(canvas->hoverCursor, ArrangementCanvas::HoverCursor::arrow);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(spans(), (std::vector<Span>{{0, 1000}}));
}

TEST_F(CanvasHoverAndWheel, TheSplitMarkFollowsTheGridUnlessControlIsHeld) {
    audioClip(b, 0); // x 0 ... 100
    session->setArrangementTool(ArrangementTool::split);
    const double inB = middleOf(1);
    hoverAt({40, inB});
    ASSERT_TRUE(canvas->splitHover.has_value());
    EXPECT_EQ(canvas->splitHover->sample, beat); // snapped to the beat at x 50
    // The mark is drawn by the canvas itself, so tiles are not wanted as long as it shows.
    EXPECT_FALSE(canvas->wantsTiles());
    // Control goes down while the pointer rests: the mark follows at once, unsnapped.
    // The window system reports the state before the press; Qt adds the key itself.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &down);
    ASSERT_TRUE(canvas->splitHover.has_value());
    // 40 points are 19200 samples. No mouse event was sent, so the canvas must have kept the last
    // place of the pointer to work the mark out again.
    EXPECT_EQ(canvas->splitHover->sample, 40 * 480);
    hoverAt({600, inB});
    // There is no clip at x 600, so there is nothing to split and the mark goes away.
    EXPECT_FALSE(canvas->splitHover);
}

TEST_F(CanvasHoverAndWheel, AutomationSegmentsNeedTheCurveAndRoomFromBothEnds) {
    panLane();
    using Ref = std::optional<ArrangementCanvas::CurveRef>;
    const Ref first = ArrangementCanvas::CurveRef{a, AutomationParameter::pan(), 0};
    const Ref second = ArrangementCanvas::CurveRef{a, AutomationParameter::pan(), 1};
    struct Case {
        QPointF at;
        Ref segment;
    };
    const double level = lane + 6.0; // the level segment, at +1
    // The pointer may be up to 7 points above or below the curve, and it has to keep 6 from both
    // ends, where the points themselves are grabbed. x 5 is too near the first point, 6 is enough;
    // 195 and 396 are too near the points at 200 and 400. Behind the last point there is a value
    // but no segment to bend.
    const std::vector<Case> cases{
        {{100, curveMiddle}, first},     {{100, curveMiddle + 7}, first}, {{100, curveMiddle + 8}, Ref{}},
        {{5, lane + 54}, Ref{}},         {{6, lane + 53.5}, first},       {{195, level + 1}, Ref{}},
        {{300, level}, second},          {{396, level}, Ref{}},           {{450, level}, Ref{}},
        {{100, middleOf(0)}, Ref{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canvas->automationSegment(c.at), c.segment) << c.at.x() << ", " << c.at.y();
    // A lane being dragged is tested against its dragged points.
    canvas->automationPreview =
        ArrangementCanvas::AutomationPreview{a, {{0, 1.0, 0.0}, {3840, 1.0, 0.0}}, AutomationParameter::pan()};
    // The preview holds two points, both at the top, so its only segment is level up to x 200. x
    // 300 belonged to a segment of the stored lane and must find none now.
    EXPECT_EQ(canvas->automationSegment({100, level}), first);
    EXPECT_EQ(canvas->automationSegment({300, level}), Ref{});
    canvas->automationPreview.reset();
}

TEST_F(CanvasHoverAndWheel, WheelInputReadsNotchesPixelsAndTheAltSwap) {
    struct Case {
        QPoint angle, pixels;
        Qt::KeyboardModifiers modifiers;
        bool swaps;
        WheelInput expected;
    };
    // One notch is 120, so 240 reads as 2 and -60 as half a notch back. If pixels are given they
    // win over the angle, and the reading is marked as precise. With Alt held, X11 hands a
    // vertical wheel over as a horizontal one, so there the two axes are swapped back.
    const std::vector<Case> cases{
        {{0, 240}, {}, {}, true, {0, 2, false}},
        {{0, -60}, {}, {}, true, {0, -0.5, false}},
        {{0, 120}, {3, -7}, {}, true, {3, -7, true}},
        {{120, 0}, {}, Qt::AltModifier, true, {0, 1, false}},  // X11 made the wheel horizontal
        {{120, 0}, {}, Qt::AltModifier, false, {1, 0, false}}, // elsewhere it is horizontal
    };
    for (const Case& c : cases) {
        const QWheelEvent event({}, {}, c.pixels, c.angle, Qt::NoButton, c.modifiers, Qt::NoScrollPhase, false);
        const WheelInput read = WheelInput::of(event, c.swaps);
        EXPECT_EQ(read.dx, c.expected.dx);
        EXPECT_EQ(read.dy, c.expected.dy);
        EXPECT_EQ(read.precise, c.expected.precise);
    }
    using P = WheelPhases::Phase;
    // Qt uses the same end phase for the fingers and for the momentum after them. This flag,
    // passed along from event to event, remembers which of the two is running; for that reason the
    // sequence must be read in order.
    bool momentum = false;
    const std::vector<std::pair<Qt::ScrollPhase, std::pair<P, P>>> sequence{
        {Qt::ScrollBegin, {P::began, P::none}},    {Qt::ScrollUpdate, {P::changed, P::none}},
        {Qt::ScrollEnd, {P::ended, P::none}},      {Qt::ScrollMomentum, {P::none, P::began}},
        {Qt::ScrollMomentum, {P::none, P::changed}}, {Qt::ScrollEnd, {P::none, P::ended}},
        {Qt::NoScrollPhase, {P::none, P::none}},
    };
    for (const auto& [qt, phases] : sequence) {
        const WheelPhases read = WheelPhases::of(qt, momentum);
        EXPECT_EQ(read.phase, phases.first);
        EXPECT_EQ(read.momentum, phases.second);
    }
}

TEST_F(CanvasHoverAndWheel, TheWheelScrollsWithinTheLanesAndTime) {
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.setLaneHeight(100.0);
    // Two 78-point tracks: 156 points of lanes, plus 120 of room, in a 100-point view.
    const std::vector<std::tuple<const char*, QPoint, QPoint, Qt::KeyboardModifiers, double, double>> cases{
        {"one notch down", {0, -120}, {}, {}, 0.0, 8.0},
        {"far down: stops at the largest scroll", {0, -120 * 100}, {}, {}, 0.0, 176.0},
        {"touchpad up 50 points", {}, {0, 50}, {}, 0.0, 126.0},
        {"far up: stops at 0", {0, 120 * 100}, {}, {}, 0.0, 0.0},
        {"Shift turns a notch into time", {0, -120}, {}, Qt::ShiftModifier, 8.0 * perPoint, 0.0},
        {"touchpad right 10 points", {}, {-10, 0}, {}, 18.0 * perPoint, 0.0},
        {"left past 0: stops at 0", {}, {1000, 0}, {}, 0.0, 0.0},
        {"Shift with sideways movement changes only time", {}, {-5, 3}, Qt::ShiftModifier, 5.0 * perPoint, 0.0},
    };
    // The cases go on from each other's scroll. A notch is 8 points; the largest scroll is 156 +
    // 120 - 100 = 176, and 50 points back from there gives 126. Sideways, 8 points and then 10
    // more make 18 × 480 samples. Where both axes move with Shift held, only the sideways 5 points
    // count and the 3 vertical ones are dropped.
    for (const auto& [name, angle, pixels, modifiers, origin, scrollY] : cases) {
        wheel(canvas, {300, 200}, angle, pixels, modifiers);
        EXPECT_DOUBLE_EQ(viewport.originSample, origin) << name;
        EXPECT_DOUBLE_EQ(viewport.scrollY, scrollY) << name;
    }
    // The master automation lane adds its 60 points to the reach.
    session->setVisibleAutomation({{std::string(masterID), AutomationParameter::master()}});
    settle();
    wheel(canvas, {300, 200}, {0, -120 * 100});
    // The lane of the master adds its height to the content: 156 + 60 + 120 - 100 = 236.
    EXPECT_DOUBLE_EQ(viewport.scrollY, 236.0);
}

TEST_F(CanvasHoverAndWheel, CtrlAltAndPinchZoomAboutThePointer) {
    ArrangementViewport& viewport = session->arrangementViewport();
    viewport.originSample = 48000.0;
    // The sample under x 300. Zooming must leave it in place, here 48000 + 300 × 480 = 192000, so
    // the origin has to move along with each change of zoom.
    const auto underPointer = [&] { return viewport.originSample + 300.0 / viewport.pixelsPerSample(); };
    const double anchored = underPointer();
    wheel(canvas, {300, 200}, {0, 120}, {}, Qt::ControlModifier);
    // Each point of zoom is a factor of 1.01 and a wheel notch counts as 6 points. Factors
    // multiply, so one notch followed by 20 touchpad points the other way leaves an exponent of 6
    // - 20 = -14.
    EXPECT_NEAR(viewport.pixelsPerSample(), std::pow(1.01, 6.0) / perPoint, 1e-15);
    EXPECT_NEAR(underPointer(), anchored, 1e-6);
    wheel(canvas, {300, 200}, {}, {0, -20}, Qt::AltModifier);
    EXPECT_NEAR(viewport.pixelsPerSample(), std::pow(1.01, 6.0 - 20.0) / perPoint, 1e-15);
    EXPECT_NEAR(underPointer(), anchored, 1e-6);
    // A pinch opens by its value plus one.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(300, 200),
                              QPointF(300, 200), canvas->mapToGlobal(QPointF(300, 200)), 0.5, QPointF(), 0);
    QCoreApplication::sendEvent(canvas, &pinch);
    EXPECT_NEAR(viewport.pixelsPerSample(), 1.5 * std::pow(1.01, -14.0) / perPoint, 1e-15);
    EXPECT_NEAR(underPointer(), anchored, 1e-6);
    // Clamped at both ends; zooming out far from the start shows sample 0 at the left.
    wheel(canvas, {300, 200}, {0, 120 * 100}, {}, Qt::ControlModifier);
    EXPECT_EQ(viewport.pixelsPerSample(), ArrangementViewport::maximumPixelsPerSample);
    // A hundred notches are a factor of 1.01 to the power of 600, about 390. It is sent twice to
    // get from the largest zoom down to the smallest, and what does not fit is cut off at the
    // limit.
    wheel(canvas, {300, 200}, {0, -120 * 100}, {}, Qt::ControlModifier);
    wheel(canvas, {300, 200}, {0, -120 * 100}, {}, Qt::ControlModifier);
    EXPECT_EQ(viewport.pixelsPerSample(), ArrangementViewport::minimumPixelsPerSample);
    // Keeping the sample under the pointer would ask for an origin before 0 at this zoom. The
    // origin stops at 0 instead, so here the anchor gives way.
    EXPECT_EQ(viewport.originSample, 0.0);
}

TEST_F(CanvasHoverAndWheel, AWheelOverACurveBendsItAndCommitsOnceItRests) {
    panLane();
    const std::size_t before = steps();
    // Rising segment: a notch up bends it towards higher values (a negative curve).
    wheel(canvas, {100, curveMiddle}, {0, 120});
    // The first notch has bent the curve upwards a little, so the pointer follows it by 3 points
    // to stay on the segment. Both notches add up in the preview, 0.08 each, and nothing is
    // written yet.
    wheel(canvas, {100, curveMiddle - 3}, {0, 120});
    ASSERT_TRUE(canvas->automationPreview.has_value());
    EXPECT_DOUBLE_EQ(canvas->automationPreview->points[0].curve, -0.16);
    EXPECT_EQ(steps(), before);
    // The bend is written 400 ms after the last wheel event. One millisecond earlier it is still
    // only a preview, which lets any number of notches end up in a single step.
    timers.advance(std::chrono::milliseconds(399));
    EXPECT_EQ(steps(), before);
    timers.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Automation");
    ASSERT_NE(pan(), nullptr);
    EXPECT_DOUBLE_EQ(pan()->points[0].curve, -0.16);
    EXPECT_FALSE(canvas->automationPreview);
    // With Ctrl held over the segment the view zooms and nothing bends.
    const double zoom = session->arrangementViewport().pixelsPerSample();
    // The pointer still rests on the segment, so this shows that Ctrl is looked at before the
    // curve is.
    wheel(canvas, {100, curveMiddle}, {0, 120}, {}, Qt::ControlModifier);
    EXPECT_FALSE(canvas->automationPreview);
    EXPECT_GT(session->arrangementViewport().pixelsPerSample(), zoom);
}

TEST_F(CanvasHoverAndWheel, ATouchpadBendLatchesItsSegmentAndSwallowsTheMomentum) {
    panLane();
    const QPointF on(100, curveMiddle);
    // A gesture that begins over a segment stays with it until the fingers lift. Its first event
    // bends already: 10 points are 0.1, and the 10 of the next event make 0.2.
    wheel(canvas, on, {}, {0, 10}, {}, Qt::ScrollBegin);
    ASSERT_TRUE(canvas->curveLatch.has_value());
    wheel(canvas, {600, 400}, {}, {0, 10}, {}, Qt::ScrollUpdate); // far from the segment: still bends
    EXPECT_DOUBLE_EQ(canvas->automationPreview->points[0].curve, -0.2);
    wheel(canvas, {600, 400}, {}, {0, 0}, {}, Qt::ScrollEnd);
    EXPECT_FALSE(canvas->curveLatch);
    // The fingers have lifted, but the touchpad goes on sending movement. Without this flag the
    // momentum would scroll the view or bend the curve further.
    EXPECT_TRUE(canvas->swallowMomentum);
    const double scrollY = session->arrangementViewport().scrollY;
    wheel(canvas, on, {}, {0, -40}, {}, Qt::ScrollMomentum);
    wheel(canvas, on, {}, {0, -20}, {}, Qt::ScrollMomentum);
    wheel(canvas, on, {}, {0, 0}, {}, Qt::ScrollEnd);
    EXPECT_FALSE(canvas->swallowMomentum);
    EXPECT_DOUBLE_EQ(canvas->automationPreview->points[0].curve, -0.2);
    EXPECT_EQ(session->arrangementViewport().scrollY, scrollY);
    // Mostly sideways over the segment, the gesture scrolls instead.
    timers.advance(std::chrono::milliseconds(400));
    settle();
    wheel(canvas, on, {}, {-10, 4}, {}, Qt::ScrollBegin);
    EXPECT_FALSE(canvas->curveLatch);
    EXPECT_FALSE(canvas->automationPreview);
    // The 10 points to the side become time, and the 4 vertical ones do not bend anything.
    EXPECT_DOUBLE_EQ(session->arrangementViewport().originSample, 10.0 * perPoint);
    // A level segment bends like a rising one, and never past -1.
    wheel(canvas, {300, lane + 6}, {}, {0, 500}, {}, Qt::ScrollBegin);
    ASSERT_TRUE(canvas->automationPreview.has_value());
    // 500 points would come to -5, so the curve stops at its limit of -1. The segment is still
    // under x 300, although the view has moved by 10 points since.
    EXPECT_EQ(canvas->automationPreview->points[1].curve, -1.0);
}

TEST_F(CanvasHoverAndWheel, AWaitingBendIsWrittenBeforeAnotherLaneAPressOrAParameterSwitch) {
    panLane();
    session->automation().setAutomation(b, AutomationParameter::pan(), {{0, 1.0, 0.0}, {3840, -1.0, 0.0}},
                                        "Automation");
    session->setVisibleAutomation({{a, AutomationParameter::pan()}, {b, AutomationParameter::pan()}});
    settle();
    // Above it lie the ruler, both main lanes and A's automation lane: 44 + 156 + 60 = 260.
    const double laneB = laneTop + 2 * laneHeight + 60.0; // top of B's automation lane
    const std::size_t before = steps();
    // Two lanes bent within 0.4 s: both are kept.
    wheel(canvas, {100, curveMiddle}, {0, 120});
    // Only one bend can wait at a time, so starting on lane B writes the one of lane A at once.
    // B's own follows with the timer, which makes the two steps counted below.
    wheel(canvas, {100, laneB + 30}, {0, 120});
    timers.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_EQ(steps(), before + 2) << noticeText();
    EXPECT_DOUBLE_EQ(pan()->points[0].curve, -0.08);
    // Upwards means towards higher values, so on a falling segment the sign turns: +0.08 here for
    // the same notch that gave -0.08 on the rising one.
    EXPECT_DOUBLE_EQ(session->state().automationLane(b, AutomationParameter::pan())->points[0].curve, 0.08); // falling
    // A press on a lane writes the waiting bend first and starts from it.
    wheel(canvas, {100, curveMiddle}, {0, 120});
    press({300, laneB + 10});
    releaseAt({300, laneB + 10});
    // The curve stood at -0.08 and the waiting notch brought it to -0.16. Had the press dropped
    // the preview, the old value would still be there.
    EXPECT_DOUBLE_EQ(pan()->points[0].curve, -0.16);
    // Switching the lane's parameter writes the bend under the parameter it bent.
    wheel(canvas, {100, curveMiddle}, {0, 120});
    session->setVisibleAutomation({{a, AutomationParameter::gain()}, {b, AutomationParameter::pan()}});
    settle();
    EXPECT_DOUBLE_EQ(pan()->points[0].curve, -0.24);
    // The bend belonged to the pan curve. If it were written after the switch under the parameter
    // now shown, a gain lane would have come into being.
    EXPECT_EQ(session->state().automationLane(a, AutomationParameter::gain()), nullptr);
    timers.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(canvas->automationPreview);
}

// ---------------------------------------------------------------- drops

class CanvasDrops : public PointerGestures {
protected:
    void SetUp() override {
        PointerGestures::SetUp();
        a = track(NewTrack::audio, "A");
        bus = track(NewTrack::bus, "Bus");
        settle();
    }
    // Makes real files on disk, each with a name of its own, and hands them over as local links
    // like a file manager does. Another extension is put behind the first, as in drop1.wav.txt:
    // the content stays a sound and only the name says otherwise.
    std::unique_ptr<QMimeData> files(int count, const char* extension = "wav") {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            const auto path = wav("drop" + std::to_string(++files_) + ".wav", 48000);
            QString name = QString::fromStdString(path.string());
            if (std::string(extension) != "wav") {
                const QString renamed = name + "." + extension;
                QFile::rename(name, renamed);
                name = renamed;
            }
            urls.push_back(QUrl::fromLocalFile(name));
        }
        data->setUrls(urls);
        return data;
    }
    std::unique_ptr<QMimeData> text(const std::string& line) {
        auto data = std::make_unique<QMimeData>();
        data->setText(QString::fromStdString(line));
        return data;
    }
    // A drag from another application: synthesised events carry no source. They go to the
    // canvas's handler itself, as the application delivers them only inside a real drag.
    void deliver(QEvent& event) { static_cast<QObject*>(canvas)->event(&event); }
    Qt::DropAction dragFromOutside(const QMimeData& data, QPointF at) {
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event is set to ignored first, so being accepted afterwards can only come from the
        // canvas.
        event.ignore();
        deliver(event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    bool dropFromOutside(const QMimeData& data, QPointF at) {
        // The move comes before the drop as in a real drag, because it is the move that sets the
        // target the drop then uses.
        EXPECT_NE(dragFromOutside(data, at), Qt::IgnoreAction);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        deliver(event);
        // The files decode in the background and are placed on the main thread.
        for (int turn = 0; turn < 4; ++turn) {
            // Decoding ends on the background queue and leaves work for the main thread, which may
            // in turn queue more. A few rounds of both carry the import through without any real
            // waiting.
            background.runAll();
            timers.runPending();
        }
        settle();
        return event.isAccepted();
    }
    std::string at(std::int64_t sample) const {
        return session->state().clock.barsBeatsLabel(canvasdrawing::ticksForSamples(session->state().clock, sample));
    }
    std::string a, bus;
    int files_ = 0;
};

TEST_F(CanvasDrops, TheTargetSaysWhereTheDropLandsAndWhatItMakes) {
    const std::string clipID = audioClip(a, 0);
    const SourceDrag source{audio(clipID).sourceID, std::nullopt};
    // 130 points are sample 62400, or 2.6 beats, so the nearest beat is the third at 72000. All
    // the labels below are built from this one position.
    const std::string beat3 = at(3 * beat); // x 130 snaps to the beat at x 150
    const double overA = middleOf(0), overBus = middleOf(1), below = 500;
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool inside;
        QPointF point;
        std::optional<ArrangementCanvas::DropTarget> target;
    };
    // The index is empty when the drop would make new tracks. A bus cannot hold clips, so it
    // counts like the empty space here and not like a track to place on.
    const auto made = [&](std::optional<int> index, const std::string& label) {
        return std::optional(ArrangementCanvas::DropTarget{index, 3 * beat, label});
    };
    std::vector<Case> cases;
    cases.push_back({"a file over the ruler", files(1), false, {130, 30}, made({}, "New track at " + beat3)});
    cases.push_back({"a file over a track", files(1), false, {130, overA}, made(0, "Place at " + beat3)});
    cases.push_back({"a file over a bus", files(1), false, {130, overBus}, made({}, "New track at " + beat3)});
    cases.push_back({"three files over a track", files(3), false, {130, overA}, made(0, "Place 3 files at " + beat3)});
    cases.push_back({"three files below the tracks", files(3), false, {130, below}, made({}, "3 new tracks at " + beat3)});
    cases.push_back({"a text file", files(1, "txt"), false, {130, overA}, std::nullopt});
    auto own = std::make_unique<QMimeData>();
    own->setData(QString::fromLatin1(SourceDrag::mimeType.data()), QByteArray::fromStdString(source.encoded()));
    cases.push_back({"a source from inside", std::move(own), true, {130, overA}, made(0, "Place at " + beat3)});
    auto foreign = std::make_unique<QMimeData>();
    foreign->setData(QString::fromLatin1(SourceDrag::mimeType.data()), QByteArray::fromStdString(source.encoded()));
    // The bytes are the same as in the case before; only the origin of the drag differs. A source
    // is an id of this project, so it is accepted only from a drag that began inside.
    cases.push_back({"a source from outside", std::move(foreign), false, {130, overA}, std::nullopt});
    auto unknown = std::make_unique<QMimeData>();
    unknown->setText(QString::fromStdString(std::string(SourceDrag::textPrefix) + "audio-source-99"));
    cases.push_back({"a source the project lacks", std::move(unknown), true, {130, overA}, std::nullopt});
    cases.push_back({"an instrument", text("quorl-add-instrument:keys"), true, {130, overA}, std::nullopt});
    for (Case& c : cases) {
        const Qt::DropAction action =
            c.inside ? canvas->updateDrop(*c.data, c.point, true) : dragFromOutside(*c.data, c.point);
        // A refused drag must also clear the target of the case before, otherwise the canvas would
        // go on showing a place where nothing can land.
        EXPECT_EQ(canvas->dropTarget, c.target) << c.name;
        EXPECT_EQ(action, c.target ? Qt::CopyAction : Qt::IgnoreAction) << c.name;
    }
    // While a device drag of ours goes on, files are refused too, and left of 0 clamps to 0.
    const auto data = files(1);
    // The current device drag is shared by the whole program, so it has to be reset right after
    // the check or the updates below would be refused too.
    DeviceDrag::current() = BuiltInInstrument(BuiltInInstrument::keys);
    EXPECT_EQ(canvas->updateDrop(*data, {130, overA}, false), Qt::IgnoreAction);
    DeviceDrag::current().reset();
    session->arrangementViewport().originSample = 1000.0;
    // 50 points left of the view at an origin of 1000 would be sample -23000, and a clip cannot
    // begin before 0.
    canvas->updateDrop(*data, {-50, overA}, false);
    ASSERT_TRUE(canvas->dropTarget.has_value());
    EXPECT_EQ(canvas->dropTarget->sample, 0);
    QDragLeaveEvent leave;
    deliver(leave);
    EXPECT_FALSE(canvas->dropTarget);
}

TEST_F(CanvasDrops, DroppedFilesAndSourcesBecomeClipsOrTracks) {
    ASSERT_TRUE(dropFromOutside(*files(1), {130, middleOf(0)})) << noticeText();
    ASSERT_EQ(session->state().audioClips.notes().size(), 1u);
    EXPECT_EQ(session->state().audioClips.notes()[0].trackID, a);
    EXPECT_EQ(session->state().audioClips.notes()[0].start, 3 * beat);
    EXPECT_FALSE(canvas->dropTarget);
    const std::size_t tracks = session->state().tracks.notes().size();
    // Three files below the tracks give a track each, so the clips grow from one to 1 + 3 = 4.
    ASSERT_TRUE(dropFromOutside(*files(3), {130, 500})) << noticeText();
    EXPECT_EQ(session->state().tracks.notes().size(), tracks + 3);
    EXPECT_EQ(session->state().audioClips.notes().size(), 4u);

    // A source from inside, with a range reaching past its frames: clamped to them.
    const AudioClip first = session->state().audioClips.notes()[0];
    auto data = std::make_unique<QMimeData>();
    const SourceDrag past{first.sourceID, SourceDrag::Range{24000, 480000}};
    data->setData(QString::fromLatin1(SourceDrag::mimeType.data()), QByteArray::fromStdString(past.encoded()));
    // The drop itself is given no point and takes the target found here, so this call has to come
    // first and has to accept.
    ASSERT_EQ(canvas->updateDrop(*data, {300, middleOf(0)}, true), Qt::CopyAction);
    ASSERT_TRUE(canvas->performDrop(*data, true)) << noticeText();
    settle();
    const auto& clips = session->state().audioClips.notes();
    // x 300 is sample 144000, the sixth beat, and no other clip starts there.
    const auto placed = std::find_if(clips.begin(), clips.end(), [&](const AudioClip& c) { return c.start == 6 * beat; });
    ASSERT_NE(placed, clips.end());
    EXPECT_EQ(placed->length, 48000 - 24000);
    // A range that holds none of the source's frames places nothing and says so.
    const std::size_t count = clips.size();
    const SourceDrag beyond{first.sourceID, SourceDrag::Range{96000, 120000}};
    data->setData(QString::fromLatin1(SourceDrag::mimeType.data()), QByteArray::fromStdString(beyond.encoded()));
    // Whether the range holds any audio is not looked at while hovering: the drag is accepted
    // here, and only the drop finds the part empty, since the source ends at 48000.
    ASSERT_EQ(canvas->updateDrop(*data, {500, middleOf(0)}, true), Qt::CopyAction);
    EXPECT_FALSE(canvas->performDrop(*data, true));
    EXPECT_EQ(session->state().audioClips.notes().size(), count);
    EXPECT_EQ(noticeText(), "That part of the source holds no audio.");
}

// ---------------------------------------------------------------- context menus

using quorl::studio::testing::menuItem;
using quorl::studio::testing::menuListing;

class CanvasMenus : public PointerGestures {
protected:
    void SetUp() override {
        PointerGestures::SetUp();
        a = track(NewTrack::audio, "A");
        keys = track(NewTrack::instrument, "Keys");
        bus = track(NewTrack::bus, "Bus");
        settle();
    }
    std::unique_ptr<QMenu> at(QPointF point) {
        // Building the menu can already change the selection and the focus, so the session's
        // update runs before the test looks at either. The caller owns the menu and may keep it
        // open while it changes the project.
        auto menu = canvas->menuFor(point);
        settle();
        return menu;
    }
    void choose(const QMenu& menu, const std::string& title) {
        // An item that is missing ends this helper with a failure before the null pointer is used.
        QAction* action = menuItem(menu, title);
        ASSERT_NE(action, nullptr) << title;
        action->trigger();
        settle();
    }
    std::string a, keys, bus;
};

TEST_F(CanvasMenus, TheRulerTracksBusesAndTheSpaceBelowOfferTheirOwnItems) {
    session->transport().addTempoChange(3840, 90.0);
    settle();
    const QRectF flag = canvas->tempoFlags().front().rect;
    // The click is 2.5 points beside the flag and still counts as on it. 40 points further to the
    // right the ruler's own menu comes up.
    EXPECT_EQ(menuListing(*at({flag.right() + 2.5, flag.center().y()})).back(), "Delete Tempo Change");
    const auto ruler = menuListing(*at({flag.right() + 40, 20}));
    ASSERT_EQ(ruler.size(), 3u);
    // The titles go on with a place or a tempo that depends on the click, so only their beginnings
    // are compared.
    EXPECT_EQ(ruler[0].rfind("Add Tempo Change at ", 0), 0u);
    EXPECT_EQ(ruler[1].rfind("Add Tempo Ramp to ", 0), 0u);
    EXPECT_EQ(ruler[2], "Move Playhead Here");

    EXPECT_EQ(menuListing(*at({450, middleOf(2)})), (std::vector<std::string>{"Move Playhead Here", "-", "Delete Bus"}));
    const std::vector<std::string> lane{"New MIDI Clip Here", "Import Audio Here…", "Move Playhead Here", "-",
                                        "Duplicate Track", "Delete Track"};
    EXPECT_EQ(menuListing(*at({450, middleOf(0)})), lane);
    const auto below = menuListing(*at({450, 500}));
    EXPECT_EQ(below, (std::vector<std::string>{"New Audio Track", "New Instrument Track", "New Bus", "-",
                                               "Show Master Automation"}));

    // Inside bar 3, on an audio track too: the clip starts at the bar; the playhead goes to the grid.
    const std::size_t before = steps();
    // x 460 is sample 220800. From bar 2 on a beat is 32000 samples, so the nearest one is at
    // 224000, which is tick 7680 and the first of bar 3.
    choose(*at({460, middleOf(0)}), "New MIDI Clip Here");
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "New MIDI Clip");
    ASSERT_EQ(session->state().midiClips.notes().size(), 1u);
    EXPECT_EQ(session->state().midiClips.notes()[0].trackID, a);
    EXPECT_EQ(session->state().midiClips.notes()[0].startTicks, 7680);
    choose(*at({463, middleOf(2)}), "Move Playhead Here");
    // Sample 222240 goes to the same beat: 96000 for the first bar plus four beats of 32000 is
    // 224000.
    EXPECT_EQ(session->transportClock().position(), bar + 4 * 32000); // 90 BPM from bar 2: beats of 32000
    choose(*at({450, 500}), "Show Master Automation");
    EXPECT_EQ(menuListing(*at({450, 500})).back(), "Hide Master Automation");

    // The secondary click shows the menu it built.
    std::vector<std::string> shown;
    // Takes the place of popping the menu up, which would wait for the user, and keeps the titles
    // for the comparison.
    canvas->showMenu = [&](QMenu& menu, QPoint) { shown = menuListing(menu); };
    const QPoint click(100, int(middleOf(0)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, click, canvas->mapToGlobal(click));
    QCoreApplication::sendEvent(canvas, &event);
    EXPECT_EQ(shown, lane);
}

TEST_F(CanvasMenus, AClipMenuActsOnTheSelectionAsItWasWhenItOpened) {
    const std::string first = audioClip(a, 0);      // x 0 ... 100
    const std::string second = audioClip(a, bar);   // x 200 ... 300
    const std::string notes = midiClip(keys, 0, 3840);
    // An unselected clip becomes the only selection.
    session->clips().selectClip(first, false);
    session->setFocus(EditingFocus::pianoRoll);
    // This menu opens on the second clip while the first is selected. The focus was left in the
    // piano roll so that the change made by opening can be seen.
    auto menu = at({250, middleOf(0)});
    EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{second});
    EXPECT_EQ(session->focus(), EditingFocus::arrangement); // its Delete reaches clips, never the editor's notes
    EXPECT_EQ(menuListing(*menu),
              (std::vector<std::string>{"Open in Editor", "-", "Split at Playhead", "Duplicate", "Duplicate Special ▸",
                                        "Loop Selection", "Mute", "Send to Sampler", "-", "Detect Tempo",
                                        "Warp (Follow Tempo Changes)", "Set Project Tempo from Clip", "-", "Delete"}));
    EXPECT_EQ(menuItem(*menu, "Split at Playhead")->shortcut().toString(), "Ctrl+T");
    EXPECT_EQ(menuItem(*menu, "Duplicate")->shortcut().toString(), "Ctrl+D");
    EXPECT_EQ(menuItem(*menu, "Mute")->shortcut().toString(), "M");
    EXPECT_EQ(menuListing(*menuItem(*menu, "Duplicate Special")->menu()),
              (std::vector<std::string>{"Duplicate Linked", "Repeat…", "Repeat Linked…", "Fill Loop with Copies",
                                        "Fill Loop with Linked Copies"}));

    // A selected clip keeps the whole selection; the mute item acts on the clips selected then.
    Selection both;
    both.clipIDs = {first, second};
    session->setSelection(both);
    menu = at({50, middleOf(0)});
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{first, second}));
    // Changes the selection behind the open menu. The item must still mute the two audio clips it
    // was opened for and leave the MIDI clip alone.
    session->clips().selectClip(notes, false);
    choose(*menu, "Mute");
    EXPECT_TRUE(audio(first).muted);
    EXPECT_TRUE(audio(second).muted);
    EXPECT_FALSE(midi(notes).muted);
    session->setSelection(both);
    // Both clips are muted by now, so the same place in the menu offers the opposite.
    EXPECT_NE(menuItem(*at({50, middleOf(0)}), "Unmute"), nullptr);

    // A MIDI clip: no sampler, tempo or warp items; a linked one can be made unique.
    EXPECT_EQ(menuListing(*at({20, middleOf(1)})),
              (std::vector<std::string>{"Open in Editor", "-", "Split at Playhead", "Duplicate", "Duplicate Special ▸",
                                        "Loop Selection", "Mute", "-", "Delete"}));
    // Opening the menu above on the MIDI clip made it the only selection, so it is the clip that
    // gets a linked copy here.
    session->duplicateSelection(true);
    settle();
    EXPECT_NE(menuItem(*at({20, middleOf(1)}), "Make Unique"), nullptr);

    // A known tempo names itself; warp markers bring their own two items instead of the warp item.
    session->clips().setKnownTempos({{second, ClipTempo{93.5, 0.8, std::nullopt}}});
    const auto known = menuListing(*at({250, middleOf(0)}));
    EXPECT_NE(std::find(known.begin(), known.end(), "Warp from 93.50 BPM to the Project Tempo"), known.end());
    EXPECT_NE(std::find(known.begin(), known.end(), "Set Project Tempo to 93.50 BPM"), known.end());
    EXPECT_NE(std::find(known.begin(), known.end(), "Detect Tempo Again"), known.end());
    // A marker ties a frame of the source to a tick. These two say that 24000 frames last 960
    // ticks, one quarter note.
    ASSERT_TRUE(session->clips().setWarpMarkers(second, {{0, 0.0}, {24000, 960.0}}, "Warp")) << noticeText();
    settle();
    const auto warped = menuListing(*at({250, middleOf(0)}));
    EXPECT_NE(std::find(warped.begin(), warped.end(), "Edit Warp…"), warped.end());
    EXPECT_NE(std::find(warped.begin(), warped.end(), "Set Project Tempo to 93.50 BPM"), warped.end());
    // Looks for the beginning "Warp " with its blank, so that "Edit Warp…" and "Unwarp" are not
    // mistaken for the item that has to be gone.
    EXPECT_EQ(std::find_if(warped.begin(), warped.end(), [](const std::string& t) { return t.rfind("Warp ", 0) == 0; }),
              warped.end());
    const std::size_t before = steps();
    choose(*at({250, middleOf(0)}), "Unwarp");
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Unwarp");
    EXPECT_TRUE(audio(second).warp.empty());
}

TEST_F(CanvasMenus, AutomationPointItemsChangeOnlyTheirPointOfTheLaneAsItIsWhenChosen) {
    const AutomationParameter pan = AutomationParameter::pan();
    session->automation().setAutomation(a, pan, {{0, -1.0, 0.0}, {3840, 1.0, 0.0}, {7680, 1.0, 0.0}}, "Automation");
    session->setVisibleAutomation({{a, pan}, {bus, AutomationParameter::gain()}});
    settle();
    const double lane = laneTop + laneHeight; // A's automation lane, 60 points
    const auto points = [&] {
        std::vector<std::pair<std::int64_t, double>> out;
        for (const AutomationPoint& p : session->state().automationLane(a, pan)->points) out.emplace_back(p.tick, p.value);
        return out;
    };
    // Over the point at tick 3840 (x 200, the top of the lane).
    auto menu = at({203, lane + 8});
    const auto list = menuListing(*menu);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0], "~" + session->automation().automationTitle(pan) + " " + pan.label(1.0));
    EXPECT_EQ(list[1], "Reset to " + pan.label(pan.defaultValue()));
    EXPECT_EQ(list[2], "Delete Point");
    EXPECT_EQ(std::vector<std::string>(list.end() - 2, list.end()),
              (std::vector<std::string>{"Clear Pan Automation", "Hide Lane"}));
    // Another client adds a point while the menu is open: the deletion keeps it.
    session->automation().setAutomation(a, pan, {{0, -1.0, 0.0}, {3840, 1.0, 0.0}, {5760, 0.5, 0.0}, {7680, 1.0, 0.0}}, "Automation");
    settle();
    std::size_t before = steps();
    // The item finds its point again by its tick in the lane as it is now. Had it written back the
    // points it knew when the menu opened, the new one at 5760 would be lost.
    choose(*menu, "Delete Point");
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Delete Automation Point");
    EXPECT_EQ(points(), (std::vector<std::pair<std::int64_t, double>>{{0, -1.0}, {5760, 0.5}, {7680, 1.0}}));

    // Reset: the point at x 0 goes to the default; a change made meanwhile stays.
    menu = at({1, lane + 54});
    session->automation().setAutomation(a, pan, {{0, -1.0, 0.0}, {5760, 0.5, 0.0}, {7680, -0.5, 0.0}}, "Automation");
    settle();
    choose(*menu, "Reset to " + pan.label(pan.defaultValue()));
    EXPECT_EQ(newestLabel(), "Reset Automation Point");
    EXPECT_EQ(points(), (std::vector<std::pair<std::int64_t, double>>{{0, 0.0}, {5760, 0.5}, {7680, -0.5}}));

    // Add, on the grid: it replaces a point that reached its tick meanwhile, nothing else.
    menu = at({101, lane + 30}); // beat 3, tick 1920
    ASSERT_EQ(menuListing(*menu)[0], "Add Point Here");
    // The expected value is read before the other change, from the curve as it was when the menu
    // opened. The new point thus sits on the curve and not at the height of the click, and it
    // takes the place of the 0.9 that appeared at the same tick.
    const double value = session->automation().effectiveValue(a, pan, 2 * beat);
    session->automation().setAutomation(a, pan, {{0, 0.0, 0.0}, {1920, 0.9, 0.0}, {5760, 0.5, 0.0}, {7680, -0.5, 0.0}}, "Automation");
    settle();
    choose(*menu, "Add Point Here");
    EXPECT_EQ(newestLabel(), "Add Automation Point");
    EXPECT_EQ(points(), (std::vector<std::pair<std::int64_t, double>>{{0, 0.0}, {1920, value}, {5760, 0.5}, {7680, -0.5}}));

    // A bent segment offers its straightening first.
    session->automation().setAutomation(a, pan, {{0, -1.0, 0.5}, {3840, 1.0, 0.0}}, "Automation");
    settle();
    // A lane put together only to work out where the bent curve passes at tick 1920. The middle of
    // the lane would miss it, because the bend pulls the curve away from the straight line.
    AutomationLane shape;
    shape.points = session->state().automationLane(a, pan)->points;
    const double y = lane + 54.0 - AutomationParameter::pan().position(*shape.valueAtTick(1920)) * 48.0;
    menu = at({100, y});
    ASSERT_GE(menuListing(*menu).size(), 2u);
    EXPECT_EQ(menuListing(*menu)[0], "Straighten Curve");
    EXPECT_EQ(menuListing(*menu)[1], "-");
    choose(*menu, "Straighten Curve");
    EXPECT_EQ(newestLabel(), "Automation");
    // Only the bend is taken out; the two points keep their places.
    EXPECT_EQ(session->state().automationLane(a, pan)->points[0].curve, 0.0);

    // The parameter lists leave out the shown one and mark those with points; a lane without
    // points cannot be cleared.
    const AutomationParameter gain = AutomationParameter::gain();
    // Gives the second parameter a point, so that its title gets the mark that tells it apart from
    // parameters without any.
    session->automation().setAutomation(a, gain, {{0, -6.0, 0.0}}, "Automation");
    settle();
    menu = at({500, lane + 30});
    QAction* show = menuItem(*menu, "Show");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(show->menu(), nullptr);
    const auto offered = menuListing(*show->menu());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Pan"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Volume  •"), offered.end());
    choose(*menu, "Volume  •");
    EXPECT_EQ(session->visibleAutomation().at(a), gain);
    // The bus is the third track. Above its automation lane lie the ruler, three main lanes and
    // the 60 points of A's automation lane: 44 + 234 + 60 = 338.
    const double busLane = laneTop + 3 * laneHeight + 60.0;
    menu = at({500, busLane + 30});
    ASSERT_NE(menuItem(*menu, "Clear Volume Automation"), nullptr);
    EXPECT_FALSE(menuItem(*menu, "Clear Volume Automation")->isEnabled());
    choose(*menu, "Hide Lane");
    // Hiding takes the bus out of the map of visible lanes altogether.
    EXPECT_EQ(session->visibleAutomation().count(bus), 0u);
}

TEST_F(CanvasMenus, ATakeLaneMenuCompsTheWholeTakeAndHidesTheLanes) {
    for (const char* id : {"take-a", "take-b"}) {
        ASSERT_TRUE(session->commit("Record", "ui", [&](std::uint64_t base) {
            return session->engine().createMidiClip(keys, id, std::string(id) + "-source", 0, 7680,
                                                    {{std::string(id) + "-note", 60, 100, 0, 480, std::nullopt}}, {},
                                                    base);
        })) << noticeText();
    }
    session->setVisibleTakes({keys});
    settle();
    // The instrument track is the second, so its take rows begin under two main lanes: 44 + 156,
    // and 22 more is the middle of the first row.
    const double take1 = laneTop + 2 * laneHeight + 22;
    // The takes end at x 400, so this click is on the row but beside the take, and the items still
    // act on that row's take. A plain click with the left button at such a place does nothing.
    auto menu = at({700, take1});
    EXPECT_EQ(menuListing(*menu),
              (std::vector<std::string>{"Use Whole Take", "Delete Take", "-", "Flatten Takes", "Hide Takes"}));
    const std::size_t before = steps();
    choose(*menu, "Use Whole Take");
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newestLabel(), "Use Take");
    choose(*at({700, take1}), "Hide Takes");
    // Hiding the rows empties the set of tracks that show takes.
    EXPECT_TRUE(session->visibleTakes().empty());
}

} // namespace
