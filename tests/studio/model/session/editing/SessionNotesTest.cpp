/*
 * Exercises note editing in the open clip, the audition of single notes and the questions asked
 * before a deletion. Note commands take their clip from the editor and most take their notes from
 * the selection, so the tests open a clip, select note ids and then run the command. Time is moved
 * by hand through the fixture's timers, and answers to dialogs are set on its prompter before the
 * call that asks. Several tests depend on the order of strikes, time steps and reads, because
 * reading the auditions also empties the list.
 */
#include "tests/studio/model/session/editing/EditingFixture.h"

#include <chrono>

using namespace quorl::studio;
using namespace std::chrono_literals;

class NoteEditing : public EditingFixture {
protected:
    std::string keys;
    // The base set-up runs first, and then the track is added on which these tests place their
    // clips.
    void SetUp() override {
        EditingFixture::SetUp();
        keys = track();
    }
};

TEST_F(NoteEditing, AddNoteUsesTheDrawingDefaultsHeldToNoteRangesAndSelectsIt) {
    openClip(keys, {});
    // These two values fill in what the short form of addNote leaves out: the note below gets
    // length 480 and velocity 90.
    session->notes().setNoteLength(480);
    session->notes().setNoteVelocity(90);
    session->notes().addNote(64, 960);
    EXPECT_EQ(newest().label, "Add Note");
    EXPECT_EQ(newest().origin, "ui");
    ASSERT_EQ(session->notes().editorNotes().size(), 1u);
    MidiNote added = session->notes().editorNotes().front();
    EXPECT_EQ(added.id.rfind("note-", 0), 0u);
    // Five characters of prefix and 36 of id, 41 in all.
    EXPECT_EQ(added.id.size(), 5u + 36u);
    EXPECT_EQ((std::vector<std::int64_t>{added.pitch, added.velocity, added.start, added.length}),
              (std::vector<std::int64_t>{64, 90, 960, 480}));
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{added.id});

    // A velocity of 0 is written as 1, a negative start as 0, a length of 0 as 1.
    session->notes().addNote(60, -50, 0, 0);
    // The new note is the one selected, so its id can be taken from the selection.
    const auto id = *session->selection().noteIDs.begin();
    added = note(id);
    EXPECT_EQ((std::vector<std::int64_t>{added.velocity, added.start, added.length}),
              (std::vector<std::int64_t>{1, 0, 1}));
    EXPECT_FALSE(session->notice().has_value()) << noticeText();
}

TEST_F(NoteEditing, TheSelectionKeepsItsNotesThroughOtherEditsAndLosesOneAnUndoRemoves) {
    openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, std::nullopt}, NoteWrite{"b", 62, 100, 100, 100, std::nullopt}});
    session->notes().addNote(64, 960);
    const std::string added = *session->selection().noteIDs.begin();
    selectNotes({"a", added});

    // A step that leaves the notes alone must not disturb the selection.
    session->tracks().setGain(keys, -6.0); // the notes are the list they were
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"a", added}));
    // The selection now differs from the one held when the gain was set. Undoing the gain must
    // leave b selected and not bring a back, so undo does not restore older selections.
    selectNotes({"b", added});
    // The notes are rewritten under the same ids, so the selection still finds them.
    session->notes().transformSelectedNotes("Move Notes", [](NoteWrite& w) { w.pitch += 1; });
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"b", added}));

    session->undo(); // the move
    session->undo(); // the fader
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"b", added}));
    session->undo(); // the added note goes, and with it its place in the selection
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"b"});
    // Redo returns the note to the clip, but the selection had dropped its id and is not part of
    // the history.
    session->redo(); // it comes back, but not into the selection
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"b"});
}

TEST_F(NoteEditing, NothingHappensWithoutAnOpenClipOrSelectedNotes) {
    const std::size_t before = steps();
    // First round: no clip is open, so even adding or sounding a note does nothing and raises no
    // notice.
    session->notes().addNote(60, 0);
    session->notes().duplicateSelectedNotes();
    session->notes().deleteSelectedNotes();
    session->notes().transformSelectedNotes("Move Notes", [](NoteWrite& w) { w.pitch += 1; });
    session->notes().auditionNote(60, 100, true);
    EXPECT_EQ(steps(), before);
    openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, std::nullopt}});
    // The count is taken again once the clip is set up, so that it measures only the three
    // commands that need selected notes.
    const std::size_t opened = steps();
    session->notes().duplicateSelectedNotes();
    session->notes().deleteSelectedNotes();
    session->notes().transformSelectedNotes("Move Notes", [](NoteWrite& w) { w.pitch += 1; });
    EXPECT_EQ(steps(), opened);
    EXPECT_FALSE(session->notice().has_value());
}

// The grid step of a duplicate across metres and grids, and the offset of the copies.
TEST_F(NoteEditing, DuplicateMovesCopiesByWholeGridStepsPastTheSpan) {
    struct Case {
        GridDivision grid;
        int numerator, denominator;
        // Starts are measured in the source, and the span runs from the earliest start to the
        // latest end.
        std::vector<std::pair<std::int64_t, std::int64_t>> notes; // start, length
        std::int64_t offset;
    };
    // The offset is the span rounded up to whole steps. In the bar case the span is 3000 ticks,
    // not 3100, because it begins at the note's start; a bar of 3/4 is 2880, so two are needed,
    // 5760. A span that fills its step exactly, 960 on 960, gets no extra step, so the copy starts
    // where the original ends.
    const std::vector<Case> cases{
        {GridDivision::sixteenth, 4, 4, {{0, 400}, {600, 400}}, 1200}, // span 1000 → 5 × 240
        {GridDivision::beat, 4, 4, {{0, 100}}, 960},
        {GridDivision::off, 6, 8, {{0, 100}}, 480},      // no grid: one beat of 6/8
        {GridDivision::smart, 4, 4, {{0, 960}}, 960},   // exactly one beat: one beat on
        {GridDivision::bar, 3, 4, {{100, 3000}}, 5760}, // 3000 ticks: two bars of 3/4
        {GridDivision::off, 7, 16, {{0, 10}}, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.grid) << " " << c.numerator << "/" << c.denominator);
        // The metre has to be in place before duplicating, since the bar step and the beat used
        // without a grid come from it: 480 in 6/8 and 240 in 7/16.
        session->transport().setMeter(c.numerator, c.denominator);
        session->setGrid(c.grid);
        std::vector<NoteWrite> writes;
        std::set<std::string> ids;
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            // Each note gets its own pitch, 60 plus its index, so that a copy can be matched to
            // its original later.
            writes.push_back(NoteWrite{"n" + std::to_string(i), 60 + int(i), 90, c.notes[i].first, c.notes[i].second,
                                       std::nullopt});
            ids.insert("n" + std::to_string(i));
        }
        openClip(keys, writes);
        selectNotes(ids);
        session->notes().duplicateSelectedNotes();
        EXPECT_EQ(newest().label, "Duplicate Notes");
        // After duplicating, the copies are selected in place of the originals, which is how their
        // new ids are found.
        const auto copies = session->selection().noteIDs;
        ASSERT_EQ(copies.size(), c.notes.size());
        for (const auto& id : copies) {
            EXPECT_FALSE(ids.contains(id));
            const MidiNote copy = note(id);
            // Ids differ between copy and original, but the pitch is kept: a copy at pitch 61
            // belongs to entry 1.
            const auto& original = c.notes[std::size_t(copy.pitch - 60)];
            EXPECT_EQ(copy.start, original.first + c.offset);
            EXPECT_EQ(copy.length, original.second);
        }
    }
}

TEST_F(NoteEditing, DuplicateCarriesTheBendButNotTheMute) {
    const std::vector<PitchPoint> bend{{0, 0.0, 0.0}, {50, 2.0, 0.0}};
    openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, bend}});
    session->notes().setNotesMuted({"a"}, true);
    // Without this check an original that was never muted would let the test pass for the wrong
    // reason.
    ASSERT_TRUE(note("a").muted);
    selectNotes({"a"});
    session->notes().duplicateSelectedNotes();
    const MidiNote copy = note(*session->selection().noteIDs.begin());
    EXPECT_FALSE(copy.muted);
    EXPECT_EQ(copy.bend, bend);
}

TEST_F(NoteEditing, DeleteNamesTheCountAndOffersUndo) {
    struct Case {
        std::size_t count;
        std::string label, notice;
    };
    for (const Case& c : {Case{1, "Delete Note", "Deleted a note"}, Case{5, "Delete 5 Notes", "Deleted 5 notes"}}) {
        std::vector<NoteWrite> writes;
        std::set<std::string> ids;
        // One note more than is to be deleted. The last stays unselected and must be the only one
        // left: d1 in the first case, d5 in the second.
        for (std::size_t i = 0; i < c.count + 1; ++i) {
            writes.push_back(NoteWrite{"d" + std::to_string(i), 60, 100, std::int64_t(i) * 240, 100, std::nullopt});
            if (i < c.count) ids.insert("d" + std::to_string(i));
        }
        openClip(keys, writes);
        selectNotes(ids);
        session->notes().deleteSelectedNotes();
        EXPECT_EQ(newest().label, c.label);
        ASSERT_TRUE(session->notice());
        EXPECT_EQ(session->notice()->text, c.notice);
        EXPECT_EQ(session->notice()->tone, Tone::info);
        // The notice carries a revision to undo to, which is what lets it offer the undo.
        EXPECT_TRUE(session->notice()->undoRevision.has_value());
        EXPECT_TRUE(session->selection().noteIDs.empty());
        ASSERT_EQ(session->notes().editorNotes().size(), 1u);
        EXPECT_EQ(session->notes().editorNotes().front().id, "d" + std::to_string(c.count));
    }
}

TEST_F(NoteEditing, TheEditMenusDeleteAndDuplicateActOnThePianoRollsNotes) {
    openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, std::nullopt}, NoteWrite{"b", 62, 100, 240, 100, std::nullopt}});
    selectNotes({"a"});
    // The focus decides what the general commands act on; with the piano roll they work on notes
    // and not on clips or tracks.
    session->setFocus(EditingFocus::pianoRoll);
    session->duplicateSelection(false);
    EXPECT_EQ(session->notes().editorNotes().size(), 3u);
    // Duplicating moved the selection to the copy, so both originals are selected again. Deleting
    // them leaves that copy, hence one note.
    selectNotes({"a", "b"});
    session->deleteSelection();
    EXPECT_EQ(newest().label, "Delete 2 Notes");
    ASSERT_EQ(session->notes().editorNotes().size(), 1u);
}

TEST_F(NoteEditing, DeletingFromASourceThatIsGoneWarnsAndKeepsTheSelection) {
    const auto clip = openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, std::nullopt}});
    selectNotes({"a"});
    // Another clip-editing path removed the clip behind the editor's back.
    ASSERT_TRUE(session->clips().removeClips({clip}));
    // The editor is pointed at the removed clip's id again, so it holds an id that no longer leads
    // to a clip. Deleting then adds no step, and the selected id stays.
    session->setEditorClipID(clip);
    const std::size_t before = steps();
    session->notes().deleteSelectedNotes(); // no clip open any more: nothing
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"a"});
}

TEST_F(NoteEditing, ToggleMuteMutesAllUnlessAllAreMuted) {
    openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, std::nullopt}, NoteWrite{"b", 62, 100, 240, 100, std::nullopt},
                    NoteWrite{"c", 64, 100, 480, 100, std::nullopt}});
    session->notes().setNotesMuted({"a", "b"}, true);
    // Since c still plays, the call mutes all three and leaves a and b as they were; only the next
    // call, with all muted, unmutes.
    session->notes().toggleNotesMuted({"a", "b", "c"});
    EXPECT_TRUE(note("a").muted && note("b").muted && note("c").muted);
    session->notes().toggleNotesMuted({"a", "b", "c"});
    EXPECT_FALSE(note("a").muted || note("b").muted || note("c").muted);
}

// The nudge, velocity and resize transforms and the clamps that follow them.
TEST_F(NoteEditing, TransformsAreHeldToNoteRanges) {
    struct Case {
        const char* name;
        // The function may leave any value in the note. The limits are applied after it returns,
        // so callers need not clamp for themselves.
        std::function<void(NoteWrite&)> transform;
        int pitch, velocity;
        std::int64_t start, length;
    };
    // Each case starts from pitch 125, velocity 100, start 100 and length 200. Up five gives 130,
    // held at 127. Pitch ends at 0, while velocity and length end at 1. The fields are held one by
    // one: in the last case the start goes to -50 and is held at 0, but the length stays 350 and
    // is not cut by the 50 ticks lost.
    const std::vector<Case> cases{
        {"UpFivePastTheTop", [](NoteWrite& w) { w.pitch += 5; }, 127, 100, 100, 200},
        {"DownPastTheBottom", [](NoteWrite& w) { w.pitch -= 200; }, 0, 100, 100, 200},
        {"LeftPastZero", [](NoteWrite& w) { w.start -= 300; }, 125, 100, 0, 200},
        {"Right", [](NoteWrite& w) { w.start += 240; }, 125, 100, 340, 200},
        {"VelocityDown200", [](NoteWrite& w) { w.velocity -= 200; }, 125, 1, 100, 200},
        {"VelocityUp200", [](NoteWrite& w) { w.velocity += 200; }, 125, 127, 100, 200},
        {"ShortenPastZero", [](NoteWrite& w) { w.length -= 500; }, 125, 100, 100, 1},
        {"ResizeFromTheStart", [](NoteWrite& w) { w.start += 50, w.length -= 50; }, 125, 100, 150, 150},
        // From the start past tick 0: the start is held at 0 and the length follows the delta.
        {"ResizeFromTheStartPastZero", [](NoteWrite& w) { w.start -= 150, w.length += 150; }, 125, 100, 0, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh clip and note, so that no change carries over into the next.
        openClip(keys, {NoteWrite{"t", 125, 100, 100, 200, std::nullopt}});
        selectNotes({"t"});
        session->notes().transformSelectedNotes(c.name, c.transform);
        EXPECT_EQ(newest().label, c.name);
        const MidiNote n = note("t");
        EXPECT_EQ((std::vector<std::int64_t>{n.pitch, n.velocity, n.start, n.length}),
                  (std::vector<std::int64_t>{c.pitch, c.velocity, c.start, c.length}));
        EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"t"});
    }
}

TEST_F(NoteEditing, TransformKeepsBendsAndChangesEveryClipOfTheSource) {
    // Only the first note has a bend, and the transform below does not touch it; it must come back
    // unchanged.
    const std::vector<PitchPoint> bend{{0, 0.0, 0.0}, {20, -1.0, 0.0}};
    const auto clip = openClip(keys, {NoteWrite{"a", 60, 100, 0, 100, bend},
                                      NoteWrite{"b", 62, 100, 240, 100, std::nullopt}});
    session->setSelection(Selection{{}, std::nullopt, {clip}, {}});
    session->clips().moveClips({clip}, 96000, 0, true, true); // a linked copy shares the source
    // The notes are selected after the move because the selection set above holds the clip and no
    // notes.
    selectNotes({"a", "b"});
    session->notes().transformSelectedNotes("Move Notes", [](NoteWrite& w) { w.pitch += 2; });
    EXPECT_EQ(note("a").bend, bend);
    EXPECT_EQ(note("a").pitch, 62);
    // One source is still shared after the edit. Had the transform given the edited clip a source
    // of its own, no linked source would be left.
    EXPECT_EQ(session->clips().linkedSourceIDs().size(), 1u);
    EXPECT_EQ(labels().back(), "Move Notes");
}

TEST_F(NoteEditing, AuditionReleasesItselfAfterTheHold) {
    ASSERT_TRUE(addSampler(keys, "sampler-1"));
    openClip(keys, {});
    session->notes().auditionNote(300, 500, true); // held into the engine's fields: refused above 127
    EXPECT_TRUE(auditions().empty());
    // The strike goes out at once, and its release follows 260 ms later with velocity 0. Reading
    // the auditions removes them, so each later check sees only what is new.
    session->notes().auditionNote(60, 100, true);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 100, true}}));
    // One millisecond short of the hold nothing may have been sent; the next millisecond brings
    // the release.
    timers.advance(259ms);
    EXPECT_TRUE(auditions().empty());
    timers.advance(1ms);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 0, false}}));
    // A long wait shows that the release is sent once and does not repeat.
    timers.advance(1s);
    EXPECT_TRUE(auditions().empty());
}

// A note struck again before the hold ends keeps sounding for a whole hold from the new strike;
// a caller's release ends it at once and leaves no release pending.
TEST_F(NoteEditing, AuditionKeepsOnePendingReleasePerPitch) {
    ASSERT_TRUE(addSampler(keys, "sampler-1"));
    openClip(keys, {});
    session->notes().auditionNote(60, 100, true);
    session->notes().auditionNote(64, 100, true);
    timers.advance(200ms);
    session->notes().auditionNote(60, 90, true); // struck again
    // Read only to empty the list of the three strikes, so the checks below see releases alone.
    auditions();
    timers.advance(60ms); // 260 ms after the first strikes: only 64 ends
    EXPECT_EQ(auditions(), (std::vector<Audition>{{64, 0, false}}));
    // Struck again at 200 ms, pitch 60 is due at 460 ms. This brings the clock to 459, and the
    // next millisecond ends the note.
    timers.advance(199ms);
    EXPECT_TRUE(auditions().empty());
    timers.advance(1ms);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 0, false}}));

    session->notes().auditionNote(67, 100, true);
    timers.advance(100ms);
    // The caller's release comes 100 ms into the hold and has to cancel the one pending for 260
    // ms.
    session->notes().auditionNote(67, 0, false);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{67, 100, true}, {67, 0, false}}));
    session->notes().auditionNote(67, 100, true); // within the old hold
    auditions();
    // The clock is now 300 ms past the first strike and 200 ms past the second. A release left
    // over from the first would have cut the note at 260; the proper one comes at 360.
    timers.advance(200ms); // the first strike's release would have fallen here
    EXPECT_TRUE(auditions().empty());
    timers.advance(60ms);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{67, 0, false}}));
}

TEST_F(NoteEditing, ControllersOfTheEditedSourceAscend) {
    const auto clip = openClip(keys, {});
    EXPECT_TRUE(session->notes().editorControllers().empty());
    const std::string source = session->state().midiClip(clip)->sourceID;
    // The numbers are written out of order, each in its own commit, so the ascending list below
    // cannot simply reflect the order of writing.
    for (int number : {74, 1, 128}) {
        ASSERT_TRUE(session->commit("Controller", "ui", [&](std::uint64_t base) {
            return session->engine().setMidiController(source, number, {{0, 10, 0.0}}, base);
        }));
    }
    EXPECT_EQ(session->notes().editorControllers(), (std::vector<int>{1, 74, 128}));
}

// Adds nothing to its base; it only groups the deletion questions under a name of their own.
class DeletionConfirmation : public EditingFixture {};

TEST_F(DeletionConfirmation, DontAskAgainTurnsConfirmationsOffOnlyWhenGoingAhead) {
    // Choices are button indexes, 0 for going ahead and 1 for Cancel, and checks hold the state of
    // the tick box. Here the box is ticked but the deletion is cancelled, so the preference must
    // stay on.
    prompter.choices = {1};
    prompter.checks = {true};
    EXPECT_FALSE(session->confirmDeletion("Delete?", "Detail", "Delete"));
    EXPECT_TRUE(preferences->boolean("pref.confirmDeletions"));

    prompter.choices = {0};
    prompter.checks = {false};
    EXPECT_TRUE(session->confirmDeletion("Delete?", "Detail", "Delete"));
    EXPECT_TRUE(preferences->boolean("pref.confirmDeletions"));

    // Going ahead with the box ticked is the one combination of the three that turns the
    // preference off.
    prompter.choices = {0};
    prompter.checks = {true};
    EXPECT_TRUE(session->confirmDeletion("Delete?", "Detail", "Delete"));
    EXPECT_FALSE(preferences->boolean("pref.confirmDeletions"));
    EXPECT_EQ(prompter.asked.size(), 3u);

    // Off: yes without a dialog.
    prompter.choices = {1};
    // Cancel is lined up as the answer, yet the result is true and the count of questions stays at
    // 3: the prompter was not asked.
    EXPECT_TRUE(session->confirmDeletion("Delete?", "Detail", "Delete"));
    EXPECT_EQ(prompter.asked.size(), 3u);
}

TEST_F(DeletionConfirmation, TrackDeletionSaysWhatGoesWithTheTracks) {
    // The flag says whether a single track is deleted and picks "Its" or "Their"; the caller
    // passes the counts as finished text.
    EXPECT_EQ(Session::trackDeletionDetail("2 clips and 1 device", true),
              "Its 2 clips and 1 device will be deleted too. You can undo this.");
    EXPECT_EQ(Session::trackDeletionDetail("1 clip", false), "Their 1 clip will be deleted too. You can undo this.");

    const std::string a = track();
    const std::string b = track();
    const std::string empty = track(NewTrack::audio);
    // The first track holds one device and one clip, the second two clips. Together that makes the
    // 3 clips and 1 device in the message below; the third track stays empty.
    ASSERT_TRUE(addSampler(a, "sampler-a"));
    ASSERT_TRUE(session->notes().createMidiClip(a, 0, 960, false));
    ASSERT_TRUE(session->notes().createMidiClip(b, 0, 960, false));
    ASSERT_TRUE(session->notes().createMidiClip(b, 1920, 960, false));

    prompter.choices = {1}; // Cancel
    // Cancelled, so both tracks must remain, and the wording of the dialog can be checked on its
    // own.
    session->requestTrackDeletion(std::vector<std::string>{a, b});
    ASSERT_NE(session->state().track(a), nullptr);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked.front(), "Delete 2 tracks?");
    EXPECT_EQ(prompter.lastChoice->message, "Their 3 clips and 1 device will be deleted too. You can undo this.");
    EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(prompter.lastChoice->checkBox, "Don't ask again");

    prompter.choices = {0};
    // Counted after the cancelled request, to show that both tracks go in one step and come back
    // with one undo.
    const std::size_t before = steps();
    session->requestTrackDeletion(std::vector<std::string>{a, b});
    EXPECT_EQ(session->state().track(a), nullptr);
    EXPECT_EQ(session->state().track(b), nullptr);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Delete 2 Tracks");

    prompter.choices = {0};
    // An empty track is still asked about, but with nothing to list the message shrinks to the
    // undo sentence.
    session->requestTrackDeletion(std::vector<std::string>{empty});
    EXPECT_EQ(prompter.lastChoice->message, "You can undo this.");
    EXPECT_EQ(session->state().track(empty), nullptr);
}
