/*
 * Runs the MIDI clip and note commands of a session and checks what each leaves behind: clip and
 * note data in the state, the newest undo step, the selection, the open editor and the notice. The
 * fixture builds clips whose notes carry predictable ids, and reads notes back by way of the
 * clip's source. Clip positions are song ticks and note positions are source ticks, so the
 * quantise tests convert between the two. Opening a clip clears the selected notes, so a test that
 * needs both opens first and selects afterwards.
 */
#include "tests/studio/model/session/CommandFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

#include <QSignalSpy>

using namespace quorl::studio;

// Notes belong to a source and clips only refer to it, so the helpers go from the clip id to its
// source id before they write or read notes.
class MidiCommands : public CommandFixture {
protected:
    // A clip at `start` whose source holds notes at the given source ticks, each `length` long.
    std::string clipWithNotes(const std::string& trackID, std::int64_t start, const std::vector<std::int64_t>& at,
                              std::int64_t length = 60) {
        // The clip is 7680 ticks long and, with the last argument false, is not opened. A test
        // that needs the editor has to open it itself.
        const auto clip = session->notes().createMidiClip(trackID, start, 7680, false);
        EXPECT_TRUE(clip) << noticeText();
        std::vector<NoteWrite> writes;
        // Ids and pitches follow the index: ticks {0, 240} become n0 at pitch 60 and n1 at pitch
        // 61. Tests name notes by these ids.
        for (std::size_t i = 0; i < at.size(); ++i)
            writes.push_back(NoteWrite{"n" + std::to_string(i), 60 + int(i), 100, at[i], length, std::nullopt});
        const std::string source = session->state().midiClip(*clip)->sourceID;
        // The notes go in through a commit of their own, labelled "Notes". Tests that count steps
        // therefore take their starting count after calling this helper.
        EXPECT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(source, writes, {}, base);
        }));
        return *clip;
    }
    // Returns a copy, which stays valid when a later command changes the state. An unknown clip or
    // source gives an empty list, not a failure.
    std::vector<MidiNote> notesOf(const std::string& clipID) const {
        const MidiClip* clip = session->state().midiClip(clipID);
        const MidiSource* source = clip != nullptr ? session->state().midiSource(clip->sourceID) : nullptr;
        return source != nullptr ? std::vector<MidiNote>(source->notes.notes()) : std::vector<MidiNote>{};
    }
    // A missing id records a failure but does not stop the test; the caller goes on with a default
    // note, so further checks may fail after it.
    MidiNote note(const std::string& clipID, const std::string& id) const {
        for (const auto& n : notesOf(clipID))
            if (n.id == id) return n;
        ADD_FAILURE() << "no note " << id;
        return {};
    }
    // Looks at the prefix, the length and the case. For "clip-" the id must have 5 + 36 = 41
    // characters, and the 36 after the prefix must equal their own upper-case form.
    static bool upperCaseUUID(const std::string& id, const std::string& prefix) {
        if (id.rfind(prefix, 0) != 0 || id.size() != prefix.size() + 36) return false;
        const std::string uuid = id.substr(prefix.size());
        return QString::fromStdString(uuid).toUpper().toStdString() == uuid;
    }
};

TEST_F(MidiCommands, NewClipsAreTwoBarsOfTheTimeSignature) {
    const std::string keys = track(NewTrack::instrument);
    // A quarter is 960 ticks. Two bars of 6/8 are 2 × 6 × 480 = 5760, the same as two of 3/4, and
    // two bars of 7/16 are 2 × 7 × 240 = 3360.
    struct Case {
        int numerator, denominator;
        std::int64_t length;
    };
    // The metre is set before the clip is made because the missing length is worked out from it.
    // Each round uses tick 1920 of the same track, and the start is expected there even though
    // earlier clips already lie at that place.
    for (const Case& c : {Case{4, 4, 7680}, Case{3, 4, 5760}, Case{6, 8, 5760}, Case{7, 16, 3360}}) {
        session->transport().setMeter(c.numerator, c.denominator);
        const auto id = session->notes().createMidiClip(keys, 1920, std::nullopt, false);
        ASSERT_TRUE(id) << noticeText();
        EXPECT_EQ(newest().label, "New MIDI Clip");
        EXPECT_EQ(newest().origin, "ui");
        const MidiClip* clip = session->state().midiClip(*id);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->lengthTicks, c.length) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(clip->startTicks, 1920);
        EXPECT_TRUE(upperCaseUUID(*id, "clip-")) << *id;
        EXPECT_TRUE(upperCaseUUID(clip->sourceID, "midi-source-")) << clip->sourceID;
    }
    // A given length is used as it stands, although the metre is still 7/16 here. None of the five
    // clips was made with the open flag, so selection and editor must still be empty.
    const auto given = session->notes().createMidiClip(keys, 0, 960, false);
    ASSERT_TRUE(given);
    EXPECT_EQ(session->state().midiClip(*given)->lengthTicks, 960);
    EXPECT_TRUE(session->selection().clipIDs.empty());
    EXPECT_FALSE(session->editorClipID());
    EXPECT_FALSE(session->notice());
}

TEST_F(MidiCommands, ClipsGoOnlyOnTracksOfTheProject) {
    const std::string bus = track(NewTrack::bus), keys = track(NewTrack::instrument);
    const std::size_t before = steps();
    // These targets are turned down without a step and without a notice. The open flag is true, so
    // the later editor check also shows that a refused call opens nothing.
    for (const std::string& target : {bus, std::string("missing"), std::string(masterID)})
        EXPECT_FALSE(session->notes().createMidiClip(target, 0, std::nullopt, true)) << target;
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(session->notice());

    // A zero length is the engine's to refuse: nothing is selected or opened.
    const Selection selected = session->selection();
    // The track is valid this time, so the refusal comes with a warning. The selection is compared
    // as a whole with the copy taken before the call.
    EXPECT_FALSE(session->notes().createMidiClip(keys, 0, 0, true));
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(session->selection(), selected);
    EXPECT_FALSE(session->editorClipID());
}

TEST_F(MidiCommands, OpeningInTheEditorSelectsTheClipAlsoForApiCalls) {
    const std::string other = track(NewTrack::instrument), keys = track(NewTrack::instrument);
    // The selection starts on another track with a note id in it, so that each part has something
    // to lose: tracks, primary track and notes must all be replaced. The fields are track ids,
    // primary track, clip ids and note ids.
    session->setSelection(Selection{{other}, other, {}, {"a-note"}});
    // While this object lives, the step takes its label and origin instead of "New MIDI Clip" and
    // "ui". The optional lets the test end it by reset() before the checks.
    std::optional<ClientEdit> client(std::in_place, *session, "api:test", "Make Clip");
    const auto id = session->notes().createMidiClip(keys, 3840, std::nullopt, true);
    client.reset();
    ASSERT_TRUE(id);
    EXPECT_EQ(newest().label, "Make Clip");
    EXPECT_EQ(newest().origin, "api:test");
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{*id}));
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{keys}));
    EXPECT_EQ(session->selection().primaryTrackID, keys);
    EXPECT_TRUE(session->selection().noteIDs.empty()); // opening the editor clears them
    EXPECT_EQ(session->editorClipID(), id);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::editor);
    ASSERT_TRUE(session->notes().editorClip());
    EXPECT_EQ(session->notes().editorClip()->id, *id);
    // Framed on the clip: the piano roll starts at or before it.
    EXPECT_LE(session->pianoViewport().originTick(), 3840);
}

TEST_F(MidiCommands, OpenEditorTakesAudioClipsWithoutFramingAndIgnoresUnknownIds) {
    const std::string a = track();
    ASSERT_EQ(session->clips().importDecoded({wav("Vox.wav")}, a, 0), 1);
    const std::string clip = session->state().audioClips.notes().front().id;
    // The spy is set up before the unknown id is tried, so a panel opened by that call would be
    // counted.
    QSignalSpy panel(session.get(), &Session::lowerPanelChanged);
    session->notes().openEditor("nothing");
    EXPECT_EQ(panel.count(), 0);
    EXPECT_FALSE(session->editorClipID());
    const double origin = session->pianoViewport().originTick();
    // The view is moved off its first position, so that any framing of the audio clip would show
    // as a changed origin.
    session->pianoViewport().setOriginTick(origin + 100);
    session->notes().openEditor(clip);
    EXPECT_EQ(session->editorClipID(), clip);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::editor);
    // The editor can hold an audio clip's id while editorClip() yields nothing, as that call finds
    // MIDI clips only. Code that needs notes must test the latter.
    EXPECT_FALSE(session->notes().editorClip()); // not a MIDI clip
    EXPECT_EQ(session->pianoViewport().originTick(), origin + 100);
}

// What the editor and the inspector show stays what is chosen: a plain click on another clip
// (audio or MIDI) moves the open editor to it, an extending click does not, and a new track
// starts with nothing of the track before selected or in the editor.
TEST_F(MidiCommands, TheEditorFollowsTheChosenClipAndANewTrackStartsEmpty) {
    const std::string keys = track();
    const std::string vox = track(NewTrack::audio);
    ASSERT_EQ(session->clips().importDecoded({wav("Vox.wav")}, vox, 0), 1);
    const std::string audio = session->state().audioClips.notes().front().id;
    const auto midi = session->notes().createMidiClip(keys, 0, 1920, true);
    const auto other = session->notes().createMidiClip(keys, 3840, 1920, false);
    ASSERT_TRUE(midi && other);
    // No note is written here; the id is put in by hand as a marker, to see whether changing clips
    // clears it.
    auto noted = session->selection();
    noted.noteIDs = {"n1"};
    session->setSelection(noted);

    // The second argument says whether the click extends the selection. The editor id is still the
    // MIDI clip's after true and becomes the audio clip's after false.
    session->clips().selectClip(audio, true);
    EXPECT_EQ(session->editorClipID(), midi) << "an extending click leaves the editor";
    session->clips().selectClip(audio, false);
    EXPECT_EQ(session->editorClipID(), audio);
    EXPECT_FALSE(session->notes().editorClip());
    EXPECT_TRUE(session->selection().noteIDs.empty()) << "the notes belonged to the clip left";
    session->clips().selectClip(*other, false);
    EXPECT_EQ(session->editorClipID(), other);
    EXPECT_LE(session->pianoViewport().originTick(), 3840) << "framed on the clip";

    // A note id is planted again while a clip is open, so the new track has both a clip and a note
    // to clear. The comparison below covers the whole selection.
    noted = session->selection();
    noted.noteIDs = {"n1"};
    session->setSelection(noted);
    const auto added = session->tracks().addTrack(NewTrack::instrument);
    ASSERT_TRUE(added);
    EXPECT_EQ(session->selection(), (Selection{{*added}, *added, {}, {}}));
    EXPECT_FALSE(session->editorClipID());
}

TEST_F(MidiCommands, MutingCountsOnlyTheNotesThatChange) {
    const std::string keys = track(NewTrack::instrument);
    const std::string clip = clipWithNotes(keys, 0, {0, 240, 480, 720});
    session->notes().setNotesMuted({"n0"}, true, clip);
    EXPECT_EQ(newest().label, "Mute Note");
    // Of the four ids, n0 is already muted and "nothing" names no note, so two change and the
    // label counts 2. The label follows the changes, not the size of the request.
    session->notes().setNotesMuted({"n0", "n1", "n2", "nothing"}, true, clip);
    EXPECT_EQ(newest().label, "Mute 2 Notes");
    for (const char* id : {"n0", "n1", "n2"}) EXPECT_TRUE(note(clip, id).muted) << id;
    EXPECT_FALSE(note(clip, "n3").muted);

    // No clip open and an id that names none: nothing. With the clip open, that clip.
    const std::size_t before = steps();
    session->notes().setNotesMuted({"n3"}, true, std::string("nothing"));
    EXPECT_EQ(steps(), before);
    session->notes().openEditor(clip);
    session->notes().setNotesMuted({"n3"}, true, std::string("nothing"));
    EXPECT_EQ(newest().label, "Mute Note");
    // Without a clip id the open clip is used. Both notes are muted already, so no step is added:
    // the one step past the earlier count is the muting of n3.
    session->notes().setNotesMuted({"n0", "n1"}, true);
    EXPECT_EQ(steps(), before + 1);

    // Toggling: any note playing mutes them all, else all are unmuted.
    session->notes().setNotesMuted({"n3"}, false);
    // Here n2 is muted and n3 plays, so the toggle mutes, and only n3 changes. In the next call
    // all four are muted, so all four are unmuted.
    session->notes().toggleNotesMuted({"n2", "n3"});
    EXPECT_EQ(newest().label, "Mute Note");
    session->notes().toggleNotesMuted({"n0", "n1", "n2", "n3"});
    EXPECT_EQ(newest().label, "Unmute 4 Notes");
    EXPECT_FALSE(session->notice());
}

// One note in one clip, quantised on a 240-tick grid. The clip start is in song ticks, while the
// note's given and expected starts are in source ticks; a source tick here is the song tick minus
// the clip start.
struct QuantizeCase {
    const char* what;
    std::int64_t clipStart;
    std::int64_t noteStart;
    std::int64_t noteLength;
    // The share of the way to the grid line that is travelled: at 0.5 a note at 100, whose nearest
    // line is 0, stops at 50.
    double strength;
    bool ends;
    std::int64_t start;  // expected
    std::int64_t length; // expected
};
class NoteQuantize : public MidiCommands, public ::testing::WithParamInterface<QuantizeCase> {};

TEST_P(NoteQuantize, SnapsInSongTime) {
    const QuantizeCase c = GetParam();
    const std::string keys = track(NewTrack::instrument);
    const std::string clip = clipWithNotes(keys, c.clipStart, {c.noteStart}, c.noteLength);
    // The return value must say whether anything moved. When nothing does, the newest step is
    // still the helper's own, so the label is checked only after a change.
    const bool changes = c.start != c.noteStart || c.length != c.noteLength;
    EXPECT_EQ(session->notes().quantizeNotes(clip, std::nullopt, 240, c.strength, c.ends, "Quantize"), changes)
            << c.what;
    if (changes) {
        EXPECT_EQ(newest().label, "Quantize");
    }
    EXPECT_EQ(note(clip, "n0").start, c.start) << c.what;
    EXPECT_EQ(note(clip, "n0").length, c.length) << c.what;
}

// With the clip at 1000, a note at 10 sounds at 1010 and snaps to 960, which would be source tick
// -40, so it is held at 0. A note at 100 sounds at 1100, snaps to 1200 and lands on source tick
// 200. With ends, a note from 250 to 550 becomes 240 to 480, length 240. An end at 60 lies nearest
// to 0, yet at full strength the note comes out one whole step long.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteQuantize,
    ::testing::Values(QuantizeCase{"half a step rounds up", 0, 120, 60, 1, false, 240, 60},
                      QuantizeCase{"under half rounds down", 0, 119, 60, 1, false, 0, 60},
                      QuantizeCase{"over half rounds up", 0, 130, 60, 1, false, 240, 60},
                      QuantizeCase{"half strength", 0, 100, 60, 0.5, false, 50, 60},
                      QuantizeCase{"never before the source", 1000, 10, 60, 1, false, 0, 60},
                      QuantizeCase{"the grid is the song's", 1000, 100, 60, 1, false, 200, 60},
                      QuantizeCase{"ends to the grid", 0, 0, 60, 1, true, 0, 240},
                      QuantizeCase{"quarter strength keeps 60", 0, 0, 60, 0.25, true, 0, 60},
                      QuantizeCase{"ends snap with starts", 0, 250, 300, 1, true, 240, 240},
                      QuantizeCase{"on the grid already", 0, 480, 240, 1, true, 480, 240}));

TEST_F(MidiCommands, QuantiseChoosesItsNotesAndSkipsWhatCannotMove) {
    const std::string keys = track(NewTrack::instrument);
    const std::string clip = clipWithNotes(keys, 0, {10, 250, 490});
    const std::size_t before = steps();
    // An empty set means no notes, whereas std::nullopt means all of them. A grid of 0, a strength
    // that is not a number and an unknown clip also return false and add no step.
    EXPECT_FALSE(session->notes().quantizeNotes(clip, std::set<std::string>{}, 240, 1, false, "Quantize"));
    EXPECT_FALSE(session->notes().quantizeNotes(clip, std::nullopt, 0, 1, false, "Quantize"));
    EXPECT_FALSE(session->notes().quantizeNotes(clip, std::nullopt, 240, std::nan(""), false, "Quantize"));
    EXPECT_FALSE(session->notes().quantizeNotes("nothing", std::nullopt, 240, 1, false, "Quantize"));
    EXPECT_EQ(steps(), before);

    EXPECT_TRUE(session->notes().quantizeNotes(clip, std::set<std::string>{"n1"}, 240, 1, false, "Snap"));
    EXPECT_EQ(newest().label, "Snap");
    EXPECT_EQ(note(clip, "n0").start, 10);
    EXPECT_EQ(note(clip, "n1").start, 240);

    // A clip that starts later, shifted into its source: the origin is start minus offset.
    ASSERT_TRUE(session->commit("Trim", "ui", [&](std::uint64_t base) {
        // After the track come start 1000, offset 40 and length 7680. Song tick is then source
        // tick plus 960, so n1 at source tick 240 sounds at 1200.
        return session->engine().updateMidiClip(clip, keys, 1000, 40, 7680, base);
    }));
    // Song ticks 970, 1200 and 1450 now. The selected note alone, on the eighth grid:
    // 1450 snaps to 1440, source tick 480.
    session->notes().openEditor(clip);
    // The note is selected after the clip is opened, since opening clears the selected notes.
    Selection selected = session->selection();
    selected.noteIDs = {"n2"};
    session->setSelection(selected);
    session->setGrid(GridDivision::eighth);
    session->notes().quantizeSelectedNotes();
    EXPECT_EQ(newest().label, "Quantize");
    // Song tick 970 is off the eighth grid too, but n0 is not selected and so stays.
    EXPECT_EQ(note(clip, "n0").start, 10);
    EXPECT_EQ(note(clip, "n2").start, 480);

    // Nothing selected: every note, and a grid without a fixed step works in 240 ticks.
    selected.noteIDs.clear();
    session->setSelection(selected);
    session->setGrid(GridDivision::smart);
    session->notes().quantizeSelectedNotes();
    EXPECT_EQ(note(clip, "n0").start, 0); // 970 → 960
    // Song tick 1200 is 5 × 240, so n1 is on the grid and keeps its place.
    EXPECT_EQ(note(clip, "n1").start, 240);
    const std::size_t after = steps();
    // A sixteenth is 240 ticks, the same step as in the call before, so nothing is left to move
    // and no step may be added.
    session->setGrid(GridDivision::sixteenth);
    session->notes().quantizeSelectedNotes(); // all on the grid already
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());
}
