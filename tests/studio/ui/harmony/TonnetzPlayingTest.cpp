/*
 * Plays the Tonnetz canvas with synthetic mouse and key events and checks what comes out on three
 * sides: the live notes queued for the engine, the notes and history steps in the session, and the
 * canvas's own state. Reading the note queue empties it, so a case must drain it before the action
 * it wants to observe, and the order of the reads is part of the test. Click mode, step, voicing,
 * register and rhythm live in one shared settings object, which the fixtures set before each case
 * and the cases then change. The last two cases leave the mouse aside and check the option bar and
 * how often the view rebuilds.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <utility>

#include "core/interface/ProjectHandle.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/harmony/HarmonyControls.h"
#include "studio/ui/harmony/TonnetzCanvasView.h"
#include "tests/studio/ui/harmony/TonnetzFixture.h"

namespace {

using Triangle = Tonnetz::Triangle;
using Voicing = EditorViews::HarmonyVoicing;

// One note event as the engine's live-note call queued it: (track id, pitch, on).
struct Heard {
    std::string track;
    int pitch = 0;
    // The strip's audition is told apart from the clip's notes by this: it sounds at 90, while the
    // clip's notes are written at 100.
    int velocity = 0;
    bool on = false;
    friend bool operator==(const Heard&, const Heard&) = default;
};

class TonnetzPlaying : public TonnetzCanvasFixture {
protected:
    // The base fixture has already set the step to a bar and the click mode to write. These three
    // settings complete the known start, because values left by an earlier case would still be in
    // the shared object.
    TonnetzPlaying() {
        EditorViews::shared().setHarmonyVoicing(Voicing::close);
        EditorViews::shared().setHarmonyRegister(EditorViews::HarmonyRegister::middle);
        EditorViews::shared().setHarmonyRhythm(EditorViews::HarmonyRhythm::hold);
        heard(); // nothing queued before the case
    }
    // A voicing left at bass or wide would otherwise outlast the case and change the chords of
    // later tests in the same process.
    ~TonnetzPlaying() override { EditorViews::shared().setHarmonyVoicing(Voicing::close); }

    // Drains the engine's audition queue in place of the audio thread, which does not run.
    std::vector<Heard> heard() {
        // Queued notes name their track by an engine key, so the map leads back from key to track
        // id. It is built anew on every call, which lets it find tracks added in the middle of a
        // case.
        std::map<std::uint32_t, std::string> tracks;
        for (const Track& t : session->state().tracks.notes())
            if (const auto key = handle()->engine.bridge->targetFor(quorl::foundation::EntityId(t.id))) tracks[*key] = t.id;
        std::vector<Heard> out;
        quorl::instrument::LiveNote live;
        // The loop runs until the queue is empty, so the next call returns just what was queued in
        // between. An event whose key is not in the map still appears, with an empty track id, and
        // so fails a comparison instead of vanishing.
        while (handle()->engine.instrumentBank().takeAudition(live))
            out.push_back({tracks[live.trackKey], live.pitch, live.velocity, live.on != 0});
        return out;
    }
    // Sorting makes the checks independent of the order in which a chord's notes were queued.
    // Duplicates stay, so a pitch struck twice is noticed.
    std::vector<int> pitches(const std::vector<Heard>& events, bool on) {
        std::vector<int> out;
        for (const Heard& e : events)
            if (e.on == on) out.push_back(e.pitch);
        std::sort(out.begin(), out.end());
        return out;
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {}) {
        // Qt reports the buttons as they are after the event: none once released, but still down
        // during a move, which is what makes the move a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, modifiers);
        // Delivery is synchronous, so the queue and the canvas can be checked as soon as this
        // returns.
        QApplication::sendEvent(canvas.get(), &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    }
    QPointF centre(const Triangle& t) const { return canvas->centroid(t); }
    // Picks notes by where they start, in the half-open range from a to b: a note at tick 3840
    // belongs to bar 2 and not to bar 1. Muted notes are not filtered out. The pairs are (pitch,
    // length), sorted for comparison.
    std::vector<std::pair<int, std::int64_t>> notesFrom(std::int64_t a, std::int64_t b) const {
        std::vector<std::pair<int, std::int64_t>> out;
        for (const MidiNote& n : session->notes().editorNotes())
            if (n.start >= a && n.start < b) out.emplace_back(n.pitch, n.length);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The transport counts in samples, so its position is converted back to ticks through the
    // session's clock.
    std::int64_t playhead() const {
        return session->state().clock.ticksForSamples(session->transportClock().position());
    }
    std::string newest() const { return session->history().back().label; }

    const Triangle cMajor{0, 0, true};
    const Triangle aMinor{-1, 0, false}; // shares C and E with C major
    const Triangle eMinor{0, 0, false};  // shares E and G with C major
};

// The chord is led by its nearest notes: from 60, 64, 67 to A minor, C and E stay and G moves up
// to A.
TEST_F(TonnetzPlaying, PressPlaysAndDragGlidesKeepingCommonTones) {
    EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::play);
    const std::size_t steps = session->history().size();
    mouse(QEvent::MouseButtonPress, centre(cMajor));
    EXPECT_EQ(canvas->target, TonnetzCanvas::Target(cMajor));
    const auto pressed = heard();
    EXPECT_EQ(pitches(pressed, true), (std::vector<int>{60, 64, 67}));
    for (const Heard& e : pressed) EXPECT_EQ(e.track, track);

    mouse(QEvent::MouseMove, centre(cMajor) + QPointF(3, 2)); // inside the same triangle: nothing
    EXPECT_TRUE(heard().empty());

    mouse(QEvent::MouseMove, centre(aMinor));
    // Just the difference is queued: 67 ends and 69 starts. Events for 60 or 64 here would mean
    // that the common tones were struck again.
    const auto glided = heard();
    EXPECT_EQ(pitches(glided, false), (std::vector<int>{67}));
    EXPECT_EQ(pitches(glided, true), (std::vector<int>{69}));
    EXPECT_EQ(canvas->playing, (std::vector<int>{60, 64, 69}));

    mouse(QEvent::MouseButtonRelease, centre(aMinor));
    EXPECT_EQ(pitches(heard(), false), (std::vector<int>{60, 64, 69}));
    EXPECT_TRUE(canvas->playing.empty());
    EXPECT_TRUE(canvas->held.isEmpty());
    EXPECT_EQ(session->history().size(), steps) << "playing writes nothing";

    // A node plays its one class near home; a right press plays nothing.
    canvas->lastClose.clear();
    // With the last chord forgotten there is nothing to lead from, so the node's class G sounds at
    // 67.
    mouse(QEvent::MouseButtonPress, canvas->point({1, 0}));
    EXPECT_EQ(canvas->playing, (std::vector<int>{67}));
    mouse(QEvent::MouseButtonRelease, canvas->point({1, 0}));
    // Drops the node's own note events, which would otherwise make the right press below look as
    // if it had played.
    heard();
    mouse(QEvent::MouseButtonPress, centre(cMajor), Qt::RightButton);
    EXPECT_TRUE(heard().empty());
    EXPECT_FALSE(canvas->target.has_value());
}

TEST_F(TonnetzPlaying, VoicingsSpreadTheCloseChord) {
    struct Case {
        Voicing voicing;
        std::vector<int> close; // the previous chord, or none
        std::vector<int> sounds;
    };
    // All cases ask for C major. With no previous chord its close form is 60, 64, 67; bass adds
    // the root below as 48, and wide lifts the middle note, 64 to 76. Led from 64, 67, 72 the
    // lowest note is E, so the root fits directly beneath it at 60.
    const std::vector<Case> cases{
        {Voicing::close, {}, {60, 64, 67}},
        {Voicing::bass, {}, {48, 60, 64, 67}},     // the root is the lowest note: an octave down
        {Voicing::bass, {64, 67, 72}, {60, 64, 67, 72}},
        {Voicing::wide, {}, {60, 67, 76}},
    };
    for (const Case& c : cases) {
        EditorViews::shared().setHarmonyVoicing(c.voicing);
        canvas->lastClose = c.close;
        // Asks for the voicing directly, without a press, so the reference set above is what the
        // result depends on.
        const auto v = canvas->voice(TonnetzCanvas::Target(cMajor));
        EXPECT_EQ(v.notes, c.sounds) << int(c.voicing);
    }
    // A press plays the spread notes but keeps the close voicing as the next reference.
    EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::play);
    EditorViews::shared().setHarmonyVoicing(Voicing::bass);
    canvas->lastClose.clear();
    mouse(QEvent::MouseButtonPress, centre(cMajor));
    EXPECT_EQ(pitches(heard(), true), (std::vector<int>{48, 60, 64, 67}));
    // The added 48 sounds but stays out of the reference, so the next chord is led from the three
    // close notes.
    EXPECT_EQ(canvas->lastClose, (std::vector<int>{60, 64, 67}));
    mouse(QEvent::MouseButtonRelease, centre(cMajor));
}

TEST_F(TonnetzPlaying, NotesEndOnTheTrackThatStartedThem) {
    EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::play);
    const std::string other = session->tracks().addTrack(NewTrack::instrument).value_or("");
    session->notes().openEditor(clip);
    heard();
    mouse(QEvent::MouseButtonPress, centre(cMajor));
    ASSERT_EQ(heard().size(), 3u);
    // Another instrument track becomes the one live input plays while the chord is held.
    Selection selection = session->selection();
    selection.trackIDs = {other};
    selection.primaryTrackID = other;
    session->setSelection(selection);
    // Without this the case could pass for nothing: had the live target not moved, ending the
    // notes on the first track would prove little.
    ASSERT_EQ(session->transport().liveTarget()->id, other);
    mouse(QEvent::MouseButtonRelease, centre(cMajor));
    const auto released = heard();
    ASSERT_EQ(released.size(), 3u);
    for (const Heard& e : released) {
        EXPECT_FALSE(e.on);
        EXPECT_EQ(e.track, track);
    }

    // Held notes are released when the view goes away from the screen, too.
    mouse(QEvent::MouseButtonPress, centre(cMajor));
    heard();
    // No mouse release is sent here, so the note ends read next come from hiding the canvas.
    canvas->hide();
    EXPECT_EQ(pitches(heard(), false), (std::vector<int>{60, 64, 67}));
    EXPECT_TRUE(canvas->playing.empty());
}

TEST_F(TonnetzPlaying, WritesOneStepAtThePlayheadAndStepsOn) {
    // Tick 3940 lies inside bar 2. With a step of one bar the written span is rounded down to
    // begin at 3840 and runs to 7680, where the playhead then lands, which is also the clip's end.
    stopAt(barTicks + 100);
    click(centre(cMajor)); // write mode: plays and writes
    EXPECT_EQ(newest(), "Write Chord");
    EXPECT_EQ(notesFrom(barTicks, 2 * barTicks),
              (std::vector<std::pair<int, std::int64_t>>{{60, 3840}, {64, 3840}, {67, 3840}}));
    EXPECT_EQ(notesFrom(0, barTicks).size(), 3u) << "bar 1 is left alone";
    EXPECT_EQ(playhead(), 2 * barTicks);
    for (const MidiNote& n : session->notes().editorNotes())
        if (n.start == barTicks) {
            // A search from the back limited to position 0 tests for a prefix: written notes get
            // ids that begin with "note-" and hold no capitals.
            EXPECT_EQ(n.id.rfind("note-", 0), 0u);
            EXPECT_EQ(QString::fromStdString(n.id), QString::fromStdString(n.id).toLower());
        }

    // The playhead at the clip's end: a notice and no step.
    const std::size_t steps = session->history().size();
    click(centre(aMinor));
    EXPECT_EQ(noticeText(), "Move the playhead into the clip to write chords there");
    EXPECT_EQ(session->history().size(), steps);

    // Shift writes in play mode.
    EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::play);
    stopAt(10);
    click(centre(aMinor));
    // A plain click in play mode leaves the history as it was; the same click with Shift adds one
    // step.
    EXPECT_EQ(session->history().size(), steps);
    click(centre(aMinor), Qt::ShiftModifier);
    EXPECT_EQ(session->history().size(), steps + 1);
    // Voiced after the C major just written: C and E stay, G moves up to A.
    EXPECT_EQ(notesFrom(0, barTicks), (std::vector<std::pair<int, std::int64_t>>{{60, 3840}, {64, 3840}, {69, 3840}}));

    // Without an open clip: its notice, and no step.
    session->setEditorClipID(std::nullopt);
    stopAt(10);
    click(centre(cMajor), Qt::ShiftModifier);
    EXPECT_EQ(noticeText(), "Open a MIDI clip to write chords into it");
    EXPECT_EQ(session->history().size(), steps + 1);
}

TEST_F(TonnetzPlaying, WritesOverTheSelectedChordAndDeletesIt) {
    session->notes().setNotesMuted({"c2"}, true);
    // The canvas takes in the changed notes before a chord is selected on it by hand.
    canvas->rebuild();
    canvas->selectedStart = 0;
    stopAt(barTicks + 100); // the playhead elsewhere: the selection decides the span
    click(centre(eMinor));
    EXPECT_EQ(newest(), "Write Chord");
    // Every note that began in bar 1 is replaced, the muted one too.
    EXPECT_EQ(notesFrom(0, barTicks), (std::vector<std::pair<int, std::int64_t>>{{59, 3840}, {64, 3840}, {67, 3840}}));
    // Bar 2 keeps its three notes although the playhead stood in it.
    EXPECT_EQ(notesFrom(barTicks, 2 * barTicks).size(), 3u);
    EXPECT_EQ(canvas->selectedStart, barTicks) << "the next chord is selected";
    EXPECT_EQ(playhead(), barTicks);

    // Delete, as the window delivers it to the focused canvas.
    canvas->activateWindow();
    QApplication::setActiveWindow(canvas.get());
    canvas->setFocus();
    canvas->rebuild();
    // The selection must survive the rebuild, since the chord at this tick still exists; otherwise
    // the Delete below would have nothing to act on.
    ASSERT_EQ(canvas->selectedStart, barTicks);
    QTest::keyClick(canvas.get(), Qt::Key_Delete);
    EXPECT_EQ(newest(), "Delete Chord");
    EXPECT_TRUE(notesFrom(barTicks, 2 * barTicks).empty());
    EXPECT_FALSE(canvas->selectedStart.has_value());
    const std::size_t steps = session->history().size();
    QTest::keyClick(canvas.get(), Qt::Key_Backspace); // nothing selected: nothing happens
    EXPECT_EQ(session->history().size(), steps);

    canvas->selectedStart = 0;
    QTest::keyClick(canvas.get(), Qt::Key_Escape);
    EXPECT_FALSE(canvas->selectedStart.has_value());
    // Qt sends this event before it matches a key against shortcuts. Accepting it makes Delete
    // arrive at the canvas as an ordinary key press, and the canvas does so here even with no
    // chord selected.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(canvas.get(), &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());
}

TEST_F(TonnetzPlaying, StripSelectsAuditionsSeeksAndScrubs) {
    // A copy, so the positions computed from it do not depend on the clip while its notes are
    // deleted below.
    const MidiClip c = *session->notes().editorClip();
    const double y = canvas->stripRect().center().y();
    // C major an octave lower than the clip's own chord: a value that neither chord of the clip
    // would leave behind, so an overwritten reference shows.
    canvas->lastClose = {48, 52, 55};
    stopAt(0);
    heard();
    // The press falls 500 ticks into the A minor chord, yet both the selection and the playhead go
    // to the chord's start, 3840.
    mouse(QEvent::MouseButtonPress, {canvas->stripX(c, barTicks + 500), y});
    EXPECT_EQ(canvas->selectedStart, barTicks);
    EXPECT_EQ(playhead(), barTicks);
    const auto auditioned = heard();
    ASSERT_EQ(auditioned.size(), 3u);
    for (const Heard& e : auditioned) {
        EXPECT_EQ(e.velocity, 90);
        EXPECT_TRUE(e.on);
    }
    EXPECT_EQ(canvas->lastClose, (std::vector<int>{48, 52, 55})) << "an audition is no reference";
    mouse(QEvent::MouseButtonRelease, {canvas->stripX(c, barTicks + 500), y});

    // Between chords: clears the selection, seeks snapped to the step, then scrubs freely.
    canvas->deleteSelected();
    canvas->rebuild();
    // Bar 2 is empty now, so this press hits no chord. Tick 4840 snaps down to 3840 on the press,
    // while the move to the very same point takes the playhead to about 4840.
    mouse(QEvent::MouseButtonPress, {canvas->stripX(c, barTicks + 1000), y});
    EXPECT_FALSE(canvas->selectedStart.has_value());
    EXPECT_TRUE(canvas->scrubbing);
    EXPECT_EQ(playhead(), barTicks);
    mouse(QEvent::MouseMove, {canvas->stripX(c, barTicks + 1000), y});
    // The tolerance allows for rounding on the way from a position to ticks and samples and back.
    EXPECT_NEAR(double(playhead()), barTicks + 1000, 20);
    mouse(QEvent::MouseButtonRelease, {canvas->stripX(c, barTicks + 1000), y});
    EXPECT_FALSE(canvas->scrubbing);
    // The queue was last read after the first press, so this also covers its release and the
    // deletion.
    EXPECT_TRUE(heard().empty()) << "scrubbing plays nothing";
}

TEST_F(TonnetzPlaying, OptionBarShowsAndStoresTheSettings) {
    // The case has its own preferences file and its own settings object, so the choices made below
    // do not reach the shared ones.
    Preferences fresh(folder.filePath("fresh.ini").toStdString());
    fresh.set("harmony.click", std::string("Play")); // not a raw value: reads as write
    EditorViews views;
    views.load(fresh);
    HarmonyControls controls(views);
    struct Bar {
        SegmentBar* bar;
        QString name;
        QString chosen;
    };
    const std::vector<Bar> bars{{controls.click, "Click", "Write"},     {controls.step, "Step", "1 Bar"},
                                {controls.rhythm, "Rhythm", "Hold"},    {controls.registerBar, "Register", "Middle"},
                                {controls.voicing, "Voicing", "Close"}};
    for (const Bar& b : bars) {
        EXPECT_EQ(b.bar->name, b.name);
        const QVariant value = b.bar->selection.get();
        // The bar holds its choice as a variant, so the chosen item is found with the bar's own
        // comparison and then checked by its title.
        const auto item = std::find_if(b.bar->items.begin(), b.bar->items.end(),
                                       [&](const SegmentBarItem& i) { return b.bar->selection.equal(i.value, value); });
        ASSERT_NE(item, b.bar->items.end());
        EXPECT_EQ(item->title, b.chosen);
        EXPECT_TRUE(b.bar->about.has_value());
    }
    EXPECT_EQ(controls.step->items[2].title, QStringLiteral("½ Bar"));

    // Each choice is stored at once under its key.
    struct Choice {
        SegmentBar* bar;
        std::size_t segment;
        std::string key;
        std::string stored;
    };
    for (const Choice& c : std::vector<Choice>{{controls.click, 1, "harmony.click", "play"},
                                               {controls.step, 2, "harmony.step", "halfBar"},
                                               {controls.rhythm, 2, "harmony.rhythm", "arp"},
                                               {controls.registerBar, 0, "harmony.register", "low"},
                                               {controls.voicing, 1, "harmony.voicing", "bass"}}) {
        // Goes through the segment's button, as a user would, and the preferences are read back
        // straight away with no separate save.
        c.bar->segments()[c.segment]->click();
        EXPECT_EQ(fresh.text(c.key), c.stored) << c.key;
    }
    MusicalClock sixEight;
    sixEight.setMeter(6, 8);
    // A quarter is 960 ticks and an eighth 480, so a 6/8 bar is 2880 ticks and half of it 1440.
    EXPECT_EQ(ticks(EditorViews::HarmonyStep::halfBar, sixEight), 1440);
}

TEST_F(TonnetzPlaying, ViewRebuildsOnceForWhatItReads) {
    TonnetzCanvasView view(*session);
    view.resize(600, 400);
    view.show();
    QCoreApplication::processEvents();
    // Counted after the pending events have run, so the rebuilds of the first showing are not
    // included.
    const int before = view.rebuilds();
    EditorViews::shared().setHarmonyStep(EditorViews::HarmonyStep::beat);
    EditorViews::shared().setHarmonyClick(EditorViews::HarmonyClick::play);
    write({{"x", 62, 100, 0, 100, std::nullopt}});
    QCoreApplication::processEvents();
    // Two settings and a note write came before the event loop ran again, and together they cost
    // one rebuild.
    EXPECT_EQ(view.rebuilds(), before + 1);
    EXPECT_EQ(view.canvas().segments.front().end, 960) << "the strip is cut in the new step";
    EditorViews::shared().setHarmonyRhythm(EditorViews::HarmonyRhythm::pulse); // not read by the view
    QCoreApplication::processEvents();
    EXPECT_EQ(view.rebuilds(), before + 1);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Harmony: chords on the Tonnetz above the clip's chords"));
    // Puts the shared step back to a bar, as the fixture's destructor restores the voicing and not
    // the step.
    EditorViews::shared().setHarmonyStep(EditorViews::HarmonyStep::bar);
}

} // namespace
