/*
 * Runs the session's arrangement commands against a real engine and checks the resulting state,
 * history labels, notices and selection. Most tests build tracks and clips through the helpers,
 * set a selection, call one command and read the newest step; comparing steps() before and after
 * shows that a refused or empty command leaves the history alone. Questions are answered in
 * advance through the prompter's queued choices and texts. Edits made directly on the engine must
 * be followed by refresh, and some tests leave that out on purpose so that the next command is
 * refused. Two parameterized suites check the matching of source ids and the reading of repeat
 * counts without a session.
 */
#include "tests/studio/model/session/CommandFixture.h"

#include <cmath>

using namespace quorl::studio;

namespace {

// One bar of 4/4 at 960 ticks a quarter note. At the project's 25 frames a tick it lasts 96000
// frames.
constexpr std::int64_t barTicks = 3840;

} // namespace

// Helpers that create clips, change one part of the selection and read state back in a fixed
// order. They report a failed creation themselves, with the notice text as the reason.
class ArrangementCommands : public CommandFixture {
protected:
    std::string midiClip(const std::string& trackID, std::int64_t atTicks, std::int64_t length = barTicks) {
        // A failed creation is recorded by the expectation, and the empty id lets the test go on
        // without reading an empty optional.
        const auto id = session->notes().createMidiClip(trackID, atTicks, length, false);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    std::string audioClip(const std::string& trackID, const std::string& name, std::int64_t at,
                          std::uint32_t frames = 96000) {
        // The import returns a count and not ids, so the new clip is found as the one that was not
        // there before. The default of 96000 frames makes it one bar long.
        std::set<std::string> before;
        for (const auto& clip : session->state().allClips()) before.insert(clip.id());
        EXPECT_EQ(session->clips().importDecoded({wav(name + ".wav", frames)}, trackID, at), 1) << noticeText();
        for (const auto& clip : session->state().audioClips.notes())
            if (!before.contains(clip.id)) return clip.id;
        return {};
    }
    void selectClips(std::set<std::string> ids) {
        // Starts from the current selection, so selected tracks and notes survive; setting a fresh
        // Selection would clear them.
        Selection next = session->selection();
        next.clipIDs = std::move(ids);
        session->setSelection(next);
    }
    void selectTracks(std::set<std::string> ids, std::optional<std::string> primary = std::nullopt) {
        // The primary track is replaced along with the set, so leaving it out clears it.
        Selection next = session->selection();
        next.trackIDs = std::move(ids);
        next.primaryTrackID = std::move(primary);
        session->setSelection(next);
    }
    std::vector<MidiClip> midiOn(const std::string& trackID) const {
        std::vector<MidiClip> out;
        for (const auto& clip : session->state().midiClips.notes())
            if (clip.trackID == trackID) out.push_back(clip);
        // Sorted by start, so that an index means a place on the timeline and not the order in
        // which clips are stored.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.startTicks < b.startTicks; });
        return out;
    }
    // Writes notes into a clip's source as one step, and opens the clip in the editor.
    void writeNotes(const std::string& clipID, const std::vector<NoteWrite>& notes) {
        // Notes belong to the source and not to the clip, so they are written under the source's
        // id. The clip must exist, as the pointer is not checked.
        const std::string sourceID = session->state().midiClip(clipID)->sourceID;
        ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
            return session->engine().writeNotes(sourceID, notes, {}, base);
        })) << noticeText();
        session->notes().openEditor(clipID);
    }
    std::vector<MidiNote> notesOf(const std::string& clipID) const {
        // Returns a copy of the notes, so a result taken before an edit still shows the old ones
        // afterwards.
        const auto* source = session->state().midiSource(session->state().midiClip(clipID)->sourceID);
        return std::vector<MidiNote>(source->notes.notes().begin(), source->notes.notes().end());
    }
    // The id must name an existing track, because the pointer is dereferenced unchecked.
    const Track& trackNamed(const std::string& id) const { return *session->state().track(id); }
};

// ---------------------------------------------------------------- repeat

TEST_F(ArrangementCommands, DuplicatingOneClipPlacesACopyAfterItAndSelectsIt) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0);
    selectClips({clip});
    session->clips().repeatSelection(1, false);
    EXPECT_EQ(newest().label, "Duplicate Clip");
    const auto clips = midiOn(t);
    ASSERT_EQ(clips.size(), 2u);
    // The original covers ticks 0 to 3840, so the copy begins exactly at its end.
    EXPECT_EQ(clips[1].startTicks, barTicks);
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clips[1].id}));
    ASSERT_TRUE(session->clips().lastRepeat);
    // A repeat by count makes whole copies, which leaves no cut tail to extend later.
    EXPECT_TRUE(session->clips().lastRepeat->cut.empty());

    // Counts above 64 make 64 copies; counts below 1 do nothing.
    const std::size_t before = steps();
    session->clips().repeatSelection(0, false);
    EXPECT_EQ(steps(), before);
    selectClips({clips[1].id});
    // The count of 500 is held to 64, in the label as well, and those copies join the two clips
    // already there.
    session->clips().repeatSelection(500, true);
    EXPECT_EQ(newest().label, "Repeat Linked Clip \u00D764");
    EXPECT_EQ(midiOn(t).size(), 2u + 64u);
}

TEST_F(ArrangementCommands, ARepeatDragCutShortIsExtendedRatherThanStacked) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0);
    selectClips({clip});
    auto pattern = session->clips().repeatPattern();
    ASSERT_TRUE(pattern);
    // To 1000 ticks into the third bar: copy 1 whole, copy 2 cut.
    ASSERT_TRUE(session->clips().repeatSelection(*pattern, (2 * barTicks + 1000) * perTick, false));
    // The drag ends at tick 8680. Copy 1 fills 3840 to 7680, and copy 2 starts at 7680 with 1000
    // ticks left.
    EXPECT_EQ(newest().label, "Repeat Clip");
    auto clips = midiOn(t);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[2].lengthTicks, 1000);
    ASSERT_EQ(session->clips().lastRepeat->cut.size(), 1u);
    EXPECT_EQ(session->clips().lastRepeat->cut[0].id, clips[2].id);
    // Just the last copy is selected, so the next drag starts from the tail of the run.
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clips[2].id}));

    // Dragging again from the tail lengthens the cut copy; nothing is laid over it.
    pattern = session->clips().repeatPattern();
    ASSERT_TRUE(pattern);
    // Although the tail at 7680 is selected, the pattern still begins at the first clip: the
    // session recognises its own last repeat.
    EXPECT_EQ(pattern->origin, 0.0);
    ASSERT_TRUE(session->clips().repeatSelection(*pattern, 3 * barTicks * perTick, false));
    // The target is tick 11520, so the tail grows from 1000 to 3840 ticks and the number of clips
    // stays at three.
    EXPECT_EQ(newest().label, "Extend Repeat");
    clips = midiOn(t);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[2].lengthTicks, barTicks);
    // Planned to where the run already is: nothing, and no step.
    const std::size_t before = steps();
    EXPECT_FALSE(session->clips().repeatSelection(*pattern, 2 * barTicks * perTick, false));
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangementCommands, AMovedCutCopyStartsANewPattern) {
    const std::string t = track(NewTrack::instrument);
    selectClips({midiClip(t, 0)});
    ASSERT_TRUE(
        session->clips().repeatSelection(*session->clips().repeatPattern(), (barTicks + 1000) * perTick, false));
    // The repeat stopped 1000 ticks into its first copy, so that copy is the cut one, starting at
    // tick 3840.
    const std::string cutCopy = session->clips().lastRepeat->cut.at(0).id;
    session->clips().moveClips({cutCopy}, 100 * perTick, 0, false, false);
    const auto pattern = session->clips().repeatPattern();
    ASSERT_TRUE(pattern);
    // Once moved, the clip no longer sits where the repeat left it. It counts as an ordinary clip
    // with a pattern of its own, starting at 3840 + 100 = 3940.
    EXPECT_TRUE(pattern->cut.empty());
    EXPECT_EQ(pattern->origin, double(barTicks + 100));
}

TEST_F(ArrangementCommands, FillingTheLoopRepeatsUpToItsEnd) {
    const std::string t = track(NewTrack::instrument);
    selectClips({midiClip(t, 0, 4 * barTicks)});
    // No loop range has been set yet, so there is no end to fill up to and the command only
    // explains itself.
    session->clips().fillLoopWithSelection(false);
    EXPECT_EQ(noticeText(), "Set a loop first: the copies fill up to its end");

    // In a ten-bar loop a four-bar clip gets copies at bars 4 and 8, counted from 0; the second is
    // cut to the two bars left.
    session->transport().setLoop(FrameRange{0, 10 * barTicks * perTick}, false);
    session->clips().fillLoopWithSelection(false);
    EXPECT_EQ(newest().label, "Repeat Clip");
    const auto clips = midiOn(t);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1].startTicks, 4 * barTicks);
    EXPECT_EQ(clips[2].startTicks, 8 * barTicks);
    EXPECT_EQ(clips[2].lengthTicks, 2 * barTicks);

    selectClips({clips[0].id});
    // The selected clip ends at bar 4, beyond the new loop end at bar 2, so no room is left for a
    // copy.
    session->transport().setLoop(FrameRange{0, 2 * barTicks * perTick}, std::nullopt);
    const std::size_t before = steps();
    session->clips().fillLoopWithSelection(false);
    EXPECT_EQ(noticeText(), "The selection already reaches the loop's end");
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangementCommands, RepeatLabelsNameThePiecesAndTheLink) {
    const std::string keys = track(NewTrack::instrument);
    const std::string audio = track(NewTrack::audio);
    // Each clip is half a bar long and the second starts where the first ends, so together they
    // form a one-bar pattern.
    const std::string a = audioClip(audio, "Loop", 0, 48000);
    const std::string b = audioClip(audio, "Hit", 48000, 48000);
    selectClips({a, b});
    session->clips().repeatSelection(4, true);
    EXPECT_EQ(newest().label, "Repeat Clips \u00D74"); // no MIDI clip: nothing is linked
    selectClips({a, b, midiClip(keys, 0, 1920)});
    session->clips().repeatSelection(1, true);
    // With a single copy the number in the label counts the clips and not the repeats, and one
    // MIDI clip among them is enough to call them linked.
    EXPECT_EQ(newest().label, "Duplicate 3 Linked Clips");
}

// ---------------------------------------------------------------- bulk commands

TEST_F(ArrangementCommands, MutingSeveralTracksIsOneStepUndoneInOne) {
    const std::string a = track(), b = track(), c = track();
    // Starts from a mixed state: one unmuted track among the three is enough for the toggle to
    // mute them all, and only when all are muted does it unmute.
    session->tracks().toggleMute(b);
    const std::vector<std::string> all{a, b, c};
    session->tracks().toggleMute(all);
    EXPECT_EQ(newest().label, "Mute 3 Tracks");
    for (const auto& id : all) EXPECT_TRUE(trackNamed(id).muted) << id;
    session->tracks().toggleMute(all);
    EXPECT_EQ(newest().label, "Unmute 3 Tracks");
    for (const auto& id : all) EXPECT_FALSE(trackNamed(id).muted) << id;
    // One undo brings back all three mutes, which shows that the unmuting was a single step.
    session->undo();
    for (const auto& id : all) EXPECT_TRUE(trackNamed(id).muted) << id;

    // A gone track counts as not at the target; its edit fails alone.
    const std::vector<std::string> withGone{a, b, "track-gone"};
    session->tracks().toggleMute(withGone);
    // The label counts the ids that were asked for, the gone one included, while the two existing
    // tracks still change.
    EXPECT_EQ(newest().label, "Unmute 3 Tracks");
    EXPECT_FALSE(trackNamed(a).muted);
    EXPECT_FALSE(trackNamed(b).muted);

    session->tracks().toggleSolo(std::vector<std::string>{c});
    EXPECT_EQ(newest().label, "Solo Track");
    EXPECT_TRUE(trackNamed(c).soloed);
}

TEST_F(ArrangementCommands, DuplicatingSeveralTracksSelectsTheCopies) {
    const std::string a = track(NewTrack::audio, "Drums"), b = track(NewTrack::audio, "Bass");
    const std::size_t before = steps();
    session->duplicateTracks({a, b});
    // Both copies belong to one step, so a single undo would remove them together.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Duplicate 2 Tracks");
    const auto& tracks = session->state().tracks.notes();
    ASSERT_EQ(tracks.size(), 4u);
    std::set<std::string> copies;
    // The copies have new ids, so they are found by leaving out the two originals.
    for (const auto& t : tracks)
        if (t.id != a && t.id != b) copies.insert(t.id);
    EXPECT_EQ(session->selection().trackIDs, copies);
    ASSERT_TRUE(session->selection().primaryTrackID);
    // The primary track is the copy of the first track asked for, not of the last one made.
    EXPECT_EQ(session->state().track(*session->selection().primaryTrackID)->name, "Drums Copy");
}

TEST_F(ArrangementCommands, SelectedAndActionTracksFollowTrackOrder) {
    // In a project without tracks, selecting all must not leave a primary track that does not
    // exist.
    EXPECT_TRUE(session->selectedTrackIDs().empty());
    session->selectAllTracks();
    EXPECT_TRUE(session->selection().trackIDs.empty());
    EXPECT_FALSE(session->selection().primaryTrackID);

    const std::string a = track(), b = track(), c = track();
    // With an empty set, the primary track alone counts as the selection.
    selectTracks({}, b);
    EXPECT_EQ(session->selectedTrackIDs(), (std::vector<std::string>{b}));
    selectTracks({c, a}, a);
    EXPECT_EQ(session->selectedTrackIDs(), (std::vector<std::string>{a, c}));
    // A command started on a selected track acts on the whole selection; started on another track,
    // as on b below, it acts on that one alone.
    EXPECT_EQ(session->actionTracks(c), (std::vector<std::string>{a, c}));
    EXPECT_EQ(session->actionTracks(b), (std::vector<std::string>{b}));
    selectTracks({a}, a);
    EXPECT_EQ(session->actionTracks(a), (std::vector<std::string>{a}));

    selectTracks({}, std::nullopt);
    session->selectAllTracks();
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{a, b, c}));
    // With no primary track before, the first track in order becomes it.
    EXPECT_EQ(session->selection().primaryTrackID, a);
}

TEST_F(ArrangementCommands, ClipsOnSelectedTracksReplaceTheClipSelection) {
    const std::string a = track(NewTrack::instrument), b = track(NewTrack::instrument);
    const std::string onA = midiClip(a, 0), onB = midiClip(b, 0);
    // The clip on b is selected first to show that the command replaces the clip selection instead
    // of adding to it.
    selectClips({onB});
    selectTracks({a}, a);
    session->selectClipsOnSelectedTracks();
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{onA}));
}

TEST_F(ArrangementCommands, RandomColoursStepAroundTheHueCircleWithoutAStep) {
    std::vector<std::string> ids{track(), track(), track(), track()};
    const std::size_t before = steps();
    session->randomizeTrackColors(ids);
    // Colours stay out of the project history, so changing them adds no undo step.
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(noticeText(), "New colours for 4 tracks");
    std::vector<double> hues;
    for (const auto& id : ids) {
        const std::string text = session->trackColors().at(id);
        ASSERT_EQ(text.size(), 7u);
        // The text is a hash sign and six upper-case hex digits, which makes the seven characters
        // checked above.
        EXPECT_EQ(text, QString::fromStdString(text).toUpper().toStdString());
        const RGBColor c = session->trackColor(id);
        // The highest channel is the colour's value in HSV terms, and the spread divided by it is
        // the saturation. The small margins allow for rounding to 8 bits a channel.
        const double high = std::max({c.red, c.green, c.blue}), low = std::min({c.red, c.green, c.blue});
        EXPECT_GE(high, 0.78 - 0.005);
        EXPECT_LE(high, 0.93 + 0.005);
        EXPECT_GE((high - low) / high, 0.5 - 0.01);
        EXPECT_LE((high - low) / high, 0.72 + 0.01);
        double hue = 0;
        // Standard RGB to hue conversion in sixths of the circle. Adding 6 keeps reds that lean
        // towards blue positive: -0.5 becomes 5.5.
        if (high == c.red) hue = std::fmod((c.green - c.blue) / (high - low) + 6.0, 6.0);
        else if (high == c.green) hue = (c.blue - c.red) / (high - low) + 2.0;
        else hue = (c.red - c.green) / (high - low) + 4.0;
        hues.push_back(hue / 6.0);
    }
    for (std::size_t i = 1; i < hues.size(); ++i) {
        // Adding 1 before the remainder handles steps past the end of the circle: from 0.9 to
        // 0.518 gives -0.382 + 1 = 0.618, the golden ratio step, which spreads neighbouring hues
        // well apart.
        const double step = std::fmod(hues[i] - hues[i - 1] + 1.0, 1.0);
        EXPECT_NEAR(step, 0.61803398875, 0.01) << i;
    }
    session->randomizeTrackColors({ids[0]});
    EXPECT_EQ(noticeText(), "New colour");

    session->setTrackColor(ids, RGBColor{1.0, 0.5, 0.0, 1.0});
    // The green channel is 0.5 × 255 = 127.5, which rounds up to 128, or 80 in hex.
    for (const auto& id : ids) EXPECT_EQ(session->trackColors().at(id), "#FF8000");
    // No colour means going back to the default, so the entries are removed and not overwritten.
    session->setTrackColor(ids, std::nullopt);
    EXPECT_TRUE(session->trackColors().empty());
    EXPECT_EQ(session->trackColorIndex(""), 2166136261u % trackColorCount);
}

// ---------------------------------------------------------------- take lanes, clip mute, sources

TEST_F(ArrangementCommands, DeletingATakeLaneAsksByItsPositionAndCanBeUndone) {
    const std::string t = track(NewTrack::instrument);
    // Creates a clip together with its take through the engine's C interface, inside a commit so
    // that the session follows. Both calls cover ticks 0 to 1920 of the same track, so the takes
    // overlap. A failed assertion leaves only this lambda, not the test.
    const auto take = [&](const std::string& id) {
        ASSERT_TRUE(session->commit("Take", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_create_midi_clip_with_take(handle(), revision, t.c_str(), id.c_str(),
                                                                (id + "-source").c_str(), 0, 1920, nullptr, 0,
                                                                nullptr, 0, key, result);
            });
        })) << noticeText();
    };
    take("clip-a");
    take("clip-b");
    const auto lanes = session->state().takeLanes(t);
    ASSERT_GE(lanes.size(), 1u);
    const int lane = lanes.back();
    // The question names the lane by its position in the list, counted from 1, so for the last
    // lane that is the size of the list.
    const long long number = (long long)lanes.size();
    const std::size_t takesBefore = session->state().midiTakes.notes().size();

    prompter.choices = {1}; // Cancel
    const std::size_t before = steps();
    session->clips().deleteTakeLane(t, lane);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(prompter.asked.back(), "Delete take " + std::to_string(number) + "?");

    prompter.choices = {0};
    session->clips().deleteTakeLane(t, lane);
    EXPECT_EQ(newest().label, "Delete Take");
    EXPECT_EQ(noticeText(), "Deleted take " + std::to_string(number));
    // The notice carries the revision to undo, so it can offer to take back this very deletion.
    EXPECT_TRUE(session->notice()->undoRevision.has_value());
    EXPECT_LT(session->state().midiTakes.notes().size(), takesBefore);
    session->undo();
    EXPECT_EQ(session->state().midiTakes.notes().size(), takesBefore);

    // A lane with nothing on it: no question.
    const std::size_t asked = prompter.asked.size();
    session->clips().deleteTakeLane(t, 99);
    EXPECT_EQ(prompter.asked.size(), asked);

    // Showing or hiding takes is a matter of view, so neither toggle may add a step.
    const std::size_t beforeToggles = steps();
    session->clips().toggleTakes(t);
    EXPECT_EQ(session->visibleTakes(), (std::set<std::string>{t}));
    session->clips().toggleTakes(t);
    EXPECT_TRUE(session->visibleTakes().empty());
    EXPECT_EQ(steps(), beforeToggles);
}

TEST_F(ArrangementCommands, ClipMuteToggleMutesAllUnlessAllAreMuted) {
    const std::string audio = track(NewTrack::audio), keys = track(NewTrack::instrument);
    const std::string a = audioClip(audio, "Loop", 0);
    const std::string m = midiClip(keys, 0);
    session->clips().setClipsMuted({a}, true);
    // One of the two clips is muted already, and the mixed state mutes both. The unknown id is
    // passed over and does not stop the others.
    session->clips().toggleClipsMuted({m, a, "clip-none"});
    EXPECT_TRUE(session->state().audioClip(a)->muted);
    EXPECT_TRUE(session->state().midiClip(m)->muted);
    session->clips().toggleClipsMuted({m, a});
    EXPECT_FALSE(session->state().audioClip(a)->muted);
    EXPECT_FALSE(session->state().midiClip(m)->muted);
    const std::size_t before = steps();
    session->clips().toggleClipsMuted({"clip-none"});
    // When no given clip exists, nothing is committed, not even an empty step.
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangementCommands, UnusedSourcesAreTheOnesNothingPlaysAndGoInOneStep) {
    const std::string audio = track(NewTrack::audio);
    const std::string a = audioClip(audio, "Kept", 0);
    const std::string b = audioClip(audio, "Dropped", 96000);
    const std::string droppedSource = session->state().audioClip(b)->sourceID;
    // Both sources are still played by a clip at this point, so neither is offered for removal.
    EXPECT_TRUE(session->clips().unusedSources().empty());
    // Removing a clip leaves its source in the project, which is what makes it unused.
    ASSERT_TRUE(session->clips().removeClips({b}));
    const auto unused = session->clips().unusedSources();
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].id, droppedSource);

    // A sampler patch naming the source keeps it.
    const std::string keys = track(NewTrack::instrument);
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            const std::string patch = "v=1;zone=src:" + droppedSource;
            return quorl_project_add_sampler(handle(), revision, keys.c_str(), "sampler-1", "Sampler", patch.c_str(),
                                             key, result);
        });
    })) << noticeText();
    EXPECT_TRUE(session->clips().unusedSources().empty());
    // Undoing the sampler takes away the last reference, so the source is unused again.
    session->undo();
    ASSERT_EQ(session->clips().unusedSources().size(), 1u);

    // An empty list is refused with false, while a real removal returns true.
    EXPECT_FALSE(session->clips().removeSources({}));
    EXPECT_TRUE(session->clips().removeSources({droppedSource}));
    EXPECT_EQ(newest().label, "Remove Audio");
    EXPECT_EQ(noticeText(), "Removed the audio from the project");
    EXPECT_TRUE(session->clips().unusedSources().empty());
    // The source still played by the first clip must survive the removal.
    EXPECT_NE(session->state().source(session->state().audioClip(a)->sourceID), nullptr);
}

struct PatchCase {
    const char* patch;
    bool keeps; // whether the patch keeps "audio-source-1"
};
class PatchReference : public ::testing::TestWithParam<PatchCase> {};
TEST_P(PatchReference, NamesASourceOnlyByItsWholeID) {
    // The state is built by hand with one source and one sampler and no clips, so the patch alone
    // decides whether the source is in use.
    ProjectState state;
    state.sources.edit().notes = {{"audio-source-1", "/a.wav", 1, 10}};
    Processor sampler;
    sampler.id = "sampler-1";
    sampler.samplerPatch = GetParam().patch;
    state.processors.edit().notes = {sampler};
    EXPECT_EQ(Clips::unusedSourcesOf(state).empty(), GetParam().keeps) << GetParam().patch;
}
// An id counts only after "src:" and up to a "|" or the end of the text. So audio-source-10 does
// not keep audio-source-1, a ";" does not end the id, and a failed match does not stop the search,
// as the case with both ids shows.
INSTANTIATE_TEST_SUITE_P(Patches, PatchReference,
                         ::testing::Values(PatchCase{"v=1;zone=src:audio-source-1|root:60", true},
                                           PatchCase{"v=1;zone=src:audio-source-1", true},
                                           PatchCase{"v=1;zone=src:audio-source-10|root:60", false},
                                           PatchCase{"v=1;zone=src:audio-source-1;root:60", false},
                                           PatchCase{"v=1;zone=src:audio-source-10|src:audio-source-1", true},
                                           PatchCase{"v=1;zone=audio-source-1|", false}));

// ---------------------------------------------------------------- slides

TEST_F(ArrangementCommands, ANoteSlidesIntoTheNextOneAndAbsorbsIt) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0, 4 * barTicks);
    // The second note starts where the first ends and lies four semitones higher.
    writeNotes(clip, {{"n1", 60, 100, 0, 960, std::nullopt}, {"n2", 64, 100, 960, 960, std::nullopt}});
    Selection next = session->selection();
    next.noteIDs = {"n1", "n2"};
    // Both notes are selected, but n2 has no note after it and serves as the target of n1.
    session->setSelection(next);
    session->notes().slideSelectionIntoNextNotes();
    EXPECT_EQ(newest().label, "Slide into Next Note");
    const auto notes = notesOf(clip);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, "n1");
    EXPECT_EQ(notes[0].length, 1920);
    // The glide takes the last 240 ticks before the target's start, from 720 to 960, and rises by
    // 64 - 60 = 4 semitones.
    EXPECT_EQ(notes[0].bend, (std::vector<PitchPoint>{{720, 0.0, 0.0}, {960, 4.0, 0.0}}));
    // The absorbed note is gone, so its id must leave the selection as well.
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"n1"}));
}

TEST_F(ArrangementCommands, SelectedNotesInARowPairUp) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0, 4 * barTicks);
    // The pairs are a with b and c with d. The last note starts 961 ticks after d's end at 1780,
    // one tick more than a beat, so it is out of reach.
    writeNotes(clip, {{"a", 60, 100, 0, 480, std::nullopt},
                      {"b", 62, 100, 600, 480, std::nullopt},
                      {"c", 64, 100, 1200, 480, std::nullopt},
                      {"d", 65, 100, 1300, 480, std::nullopt},
                      {"far", 70, 100, 1300 + 480 + 961, 100, std::nullopt}});
    Selection next = session->selection();
    next.noteIDs = {"a", "b", "c", "d"};
    session->setSelection(next);
    session->notes().slideSelectionIntoNextNotes();
    EXPECT_EQ(newest().label, "Slide into Next Notes");
    std::set<std::string> left;
    for (const auto& note : notesOf(clip)) left.insert(note.id);
    // Each absorbed note is used up: b goes into a and does not slide on into c.
    EXPECT_EQ(left, (std::set<std::string>{"a", "c", "far"}));
    for (const auto& note : notesOf(clip))
        if (note.id == "c") {
            // 100 ticks to the target: the glide starts at the note's own start.
            ASSERT_EQ(note.bend.size(), 2u);
            // A full glide of 240 ticks would start at -140, before the note, so it is held to 0.
            EXPECT_EQ(note.bend[0].tick, 0);
            EXPECT_EQ(note.bend[1], (PitchPoint{100, 1.0, 0.0}));
        }

    // Nothing within a beat: a warning and no step.
    next.noteIDs = {"far"};
    session->setSelection(next);
    const std::size_t before = steps();
    session->notes().slideSelectionIntoNextNotes();
    EXPECT_EQ(noticeText(), "Select notes with a note after them to slide into");
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangementCommands, ASlideKeepsEarlierBendsAndCarriesTheTargetsOwn) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0, 4 * barTicks);
    // Two notes start at 960. One has the pitch of the sliding note, so a slide there would go
    // nowhere, and the one seven semitones up is taken. Its bend points move by 960 ticks and 7
    // semitones: 1 becomes 8, while 45 would become 52 and is held to 48.
    writeNotes(clip, {{"n", 60, 100, 0, 960, std::vector<PitchPoint>{{100, 0.5, 0.4}, {800, 2.0, 0.0}}},
                      {"next", 67, 100, 960, 480, std::vector<PitchPoint>{{100, 1.0, 0.0}, {200, 45.0, 0.0}}},
                      {"same", 60, 100, 960, 480, std::nullopt}});
    Selection next = session->selection();
    next.noteIDs = {"n"};
    session->setSelection(next);
    session->notes().slideSelectionIntoNextNotes();
    std::set<std::string> left;
    for (const auto& note : notesOf(clip)) left.insert(note.id);
    EXPECT_EQ(left, (std::set<std::string>{"n", "same"})); // the note a fifth up is the target
    // The order of the notes is not relied on, so the slid one is picked by its id.
    const MidiNote slid = notesOf(clip)[0].id == "n" ? notesOf(clip)[0] : notesOf(clip)[1];
    // The point at 800 lies after the slide's start (720) and goes; the one at 100 stays, straight.
    EXPECT_EQ(slid.bend, (std::vector<PitchPoint>{{100, 0.5, 0.0},
                                                  {720, slid.bend[1].semitones, 0.0},
                                                  {960, 7.0, 0.0},
                                                  {1060, 8.0, 0.0},
                                                  {1160, 48.0, 0.0}}));
    // The note now lasts to the end of its target: 960 + 480 ticks.
    EXPECT_EQ(slid.length, 1440);
}

TEST_F(ArrangementCommands, SettingAndRemovingSlides) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0, 4 * barTicks);
    writeNotes(clip, {{"n", 60, 100, 0, 960, std::nullopt}, {"m", 62, 100, 960, 960, std::nullopt}});
    EXPECT_FALSE(session->notes().setSlide("missing", {}, "Slide"));
    // The points are given out of order and out of range. They come back sorted by tick, with -10
    // raised to 0, 60 semitones held to 48 and the last point's curve of 0.3 set to 0.
    EXPECT_TRUE(session->notes().setSlide("n", {{480, 60.0, 0.3}, {-10, 1.0, 0.0}, {100, -2.0, 0.0}}, "Draw Slide"));
    EXPECT_EQ(newest().label, "Draw Slide");
    EXPECT_EQ(notesOf(clip)[0].bend,
              (std::vector<PitchPoint>{{0, 1.0, 0.0}, {100, -2.0, 0.0}, {480, 48.0, 0.0}}));

    Selection next = session->selection();
    next.noteIDs = {"n", "m"};
    session->setSelection(next);
    session->notes().removeSlidesFromSelection();
    EXPECT_EQ(newest().label, "Remove Slide"); // only one of them has a slide
    EXPECT_TRUE(notesOf(clip)[0].bend.empty());
    const std::size_t before = steps();
    // No selected note has a slide any more, so the second call adds no step.
    session->notes().removeSlidesFromSelection();
    EXPECT_EQ(steps(), before);
}

// ---------------------------------------------------------------- menu commands

TEST_F(ArrangementCommands, TrackDeletionAsksAndTellsOnlyWhenTheTracksWent) {
    const std::string t = track(NewTrack::audio, "Drums");
    audioClip(t, "Kick", 0);
    audioClip(t, "Snare", 96000);
    ASSERT_TRUE(addPlugin(t, "device-1", "clap:effect:test"));
    selectTracks({t}, t);

    prompter.choices = {1};
    // Tracks are selected and no clips or notes, so the general delete command leads to the
    // question about tracks.
    session->deleteSelection();
    EXPECT_EQ(prompter.asked.back(), "Delete \u201CDrums\u201D?");
    EXPECT_NE(session->state().track(t), nullptr);

    // The engine refuses: its warning stays, and no "Deleted" notice offers to undo the
    // step before.
    editBehindTheSession();
    prompter.choices = {0};
    session->requestTrackDeletion();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // notice does not begin with "Deleted".
    EXPECT_NE(noticeText().rfind("Deleted", 0), 0u) << noticeText();
    EXPECT_EQ(session->notice()->tone, Tone::warning);

    // Brings the session up to the engine's revision; without it the next deletion would be
    // refused in the same way.
    session->refresh();
    prompter.choices = {0};
    session->requestTrackDeletion(std::vector<std::string>{t});
    EXPECT_EQ(session->state().track(t), nullptr);
    EXPECT_EQ(noticeText(), "Deleted \u201CDrums\u201D");
    EXPECT_EQ(newest().label, "Delete Track");
}

// A prompter that keeps every question whole and cancels it.
struct KeepingPrompter final : Prompter {
    std::vector<Choice> seen;
    void alert(const std::string&, const std::string&, Style) override {}
    // Answers with the last button, which is Cancel in the deletion question, so the same tracks
    // can be asked about again and again.
    std::size_t choose(const Choice& c) override {
        seen.push_back(c);
        return c.buttons.size() - 1;
    }
    std::vector<std::string> open(const FilePanel&) override { return {}; }
    std::optional<std::string> save(const FilePanel&) override { return {}; }
};

TEST_F(ArrangementCommands, TrackDeletionDetailSaysWhatGoesWithThem) {
    KeepingPrompter keeping;
    // A session is given its prompter when it is made, so the fixture's session is replaced by one
    // that uses this prompter.
    session = std::make_unique<Session>(false, SessionServices{timers, timers, background, keeping, *preferences, runtime});
    const std::string t = track(NewTrack::audio, "Drums");
    audioClip(t, "Kick", 0);
    audioClip(t, "Snare", 96000);
    ASSERT_TRUE(addPlugin(t, "device-1", "clap:effect:test"));
    const std::string bus = track(NewTrack::bus, "Verb");
    const std::string other = track(NewTrack::audio, "Keys");
    audioClip(other, "Chord", 0);
    // The three questions cover a track with contents, an empty one and several together, whose
    // clips and devices are added up: 2 + 1 clips and 1 device.
    session->requestTrackDeletion(std::vector<std::string>{t});
    session->requestTrackDeletion(std::vector<std::string>{bus});
    session->requestTrackDeletion(std::vector<std::string>{t, other});
    ASSERT_EQ(keeping.seen.size(), 3u);
    EXPECT_EQ(keeping.seen[0].title, "Delete \u201CDrums\u201D?");
    EXPECT_EQ(keeping.seen[0].message, "Its 2 clips and 1 device will be deleted too. You can undo this.");
    EXPECT_EQ(keeping.seen[0].buttons.front(), "Delete");
    EXPECT_EQ(keeping.seen[1].title, "Delete \u201CVerb\u201D?");
    EXPECT_EQ(keeping.seen[1].message, "You can undo this.");
    EXPECT_EQ(keeping.seen[2].title, "Delete 2 tracks?");
    EXPECT_EQ(keeping.seen[2].message, "Their 3 clips and 1 device will be deleted too. You can undo this.");
    // Each question was cancelled, so all three tracks are still there.
    EXPECT_EQ(session->state().tracks.notes().size(), 3u);
}

TEST_F(ArrangementCommands, LoopingASpanTooShortLeavesTheLoopAlone) {
    const std::string t = track(NewTrack::audio);
    const std::string tiny = audioClip(t, "Tick", 0, 4000);
    const std::string bar = audioClip(t, "Bar", 96000, 96000);
    // A known range with looping switched off makes it visible if the refused command changes
    // either of them.
    session->transport().setLoop(FrameRange{0, 48000}, false);
    selectClips({tiny});
    session->loopSelection();
    EXPECT_FALSE(session->transport().loopEnabled());
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 48000}));

    selectClips({tiny, bar});
    session->loopSelection();
    EXPECT_TRUE(session->transport().loopEnabled());
    // The range runs from the first clip's start to the last one's end, 96000 + 96000 = 192000,
    // with the gap between them included. The tiny clip is no obstacle, as the whole span is long
    // enough.
    EXPECT_EQ(session->transport().loopRange(), (FrameRange{0, 192000}));
}

TEST_F(ArrangementCommands, RepeatPromptReadsACountFrom1To64) {
    const std::string t = track(NewTrack::instrument);
    selectClips({midiClip(t, 0)});
    // One answer for each prompt: a count with blanks around it, a count above the limit and a
    // cancelled dialog.
    prompter.texts = {std::string(" \t2 "), std::string("65"), std::nullopt};
    session->promptRepeat(false);
    ASSERT_EQ(prompter.textRequests.size(), 1u);
    EXPECT_EQ(prompter.textRequests[0].title, "Repeat the selection");
    EXPECT_EQ(prompter.textRequests[0].message, "How many copies, one after another (1\u201364)?");
    EXPECT_EQ(prompter.textRequests[0].text, "3");
    EXPECT_EQ(newest().label, "Repeat Clip \u00D72");
    const std::size_t before = steps();
    session->promptRepeat(true);
    EXPECT_EQ(prompter.textRequests.back().title, "Repeat as linked copies");
    session->promptRepeat(false);
    // Neither the count out of range nor the cancelled dialog repeats anything.
    EXPECT_EQ(steps(), before);

    // Nothing repeatable selected: no question.
    selectClips({});
    session->promptRepeat(false);
    // Still the three earlier requests, so the fourth call returned before asking.
    EXPECT_EQ(prompter.textRequests.size(), 3u);
}

struct CountCase {
    const char* text;
    std::optional<int> count;
};
class RepeatCount : public ::testing::TestWithParam<CountCase> {};
TEST_P(RepeatCount, ReadsOnlyWholeCountsInRange) {
    EXPECT_EQ(Session::repeatCountEntry(GetParam().text), GetParam().count) << GetParam().text;
}
// Spaces and tabs around the number are dropped, but a line break is not. One plus sign is
// accepted, two are not, and both 0 and -0 fall below the range.
INSTANTIATE_TEST_SUITE_P(Entries, RepeatCount,
                         ::testing::Values(CountCase{"3", 3}, CountCase{" +7\t", 7}, CountCase{"64", 64},
                                           CountCase{"-0", std::nullopt}, CountCase{"0", std::nullopt},
                                           CountCase{"65", std::nullopt}, CountCase{"", std::nullopt},
                                           CountCase{"2.5", std::nullopt}, CountCase{"++2", std::nullopt},
                                           CountCase{"2\n", std::nullopt}, CountCase{"abc", std::nullopt}));

TEST_F(ArrangementCommands, DeletingAndSplittingClipsActOnTheSelection) {
    const std::string t = track(NewTrack::instrument);
    const std::string a = midiClip(t, 0), b = midiClip(t, 2 * barTicks);
    selectClips({a});
    session->transport().seek(barTicks * perTick); // on a's end: nothing strictly inside
    session->splitAtPlayhead();
    EXPECT_EQ(noticeText(), "Place the playhead inside a clip to split it");
    session->transport().seek(barTicks / 2 * perTick);
    session->splitAtPlayhead();
    EXPECT_EQ(newest().label, "Split Clip");
    // Both halves end up selected, and one of them keeps the id of the original clip.
    EXPECT_EQ(session->selection().clipIDs.size(), 2u);
    EXPECT_TRUE(session->selection().clipIDs.contains(a));

    // No selected clip at the playhead: the selected tracks' clips are split.
    selectClips({});
    selectTracks({t}, t);
    session->transport().seek((2 * barTicks + 100) * perTick);
    session->splitAtPlayhead();
    // The playhead is 100 ticks into the second clip, which was found through its track, since no
    // clip was selected.
    EXPECT_TRUE(session->selection().clipIDs.contains(b));

    selectClips({a, b});
    session->setFocus(EditingFocus::pianoRoll); // no notes selected: the clips go
    session->deleteSelection();
    // Only the halves that kept the ids a and b are deleted, so the label counts two although the
    // splits made more clips.
    EXPECT_EQ(newest().label, "Delete 2 Clips");
    EXPECT_EQ(noticeText(), "Deleted 2 clips");
    EXPECT_TRUE(session->selection().clipIDs.empty());
}

TEST_F(ArrangementCommands, MovingByBarsRoundsToTheNearestBar) {
    // Position 1.4 rounds to bar 1 and one bar back is 0, while 1.6 rounds to bar 2 and ends at
    // bar 1.
    session->transport().seek(std::int64_t(1.4 * barTicks) * perTick);
    session->moveByBars(-1);
    EXPECT_EQ(session->transportClock().position(), 0);
    session->transport().seek(std::int64_t(1.6 * barTicks) * perTick);
    session->moveByBars(-1);
    EXPECT_EQ(session->transportClock().position(), barTicks * perTick);
    // The meter is set on the engine directly, so the session has to be refreshed before it knows
    // the new bar. Six eighths of 480 ticks make 2880.
    ASSERT_TRUE(session->engine().setMeter(6, 8, session->state().revision).ok());
    session->refresh();
    session->transport().seek(0);
    session->moveByBars(2);
    EXPECT_EQ(session->transportClock().position(), 2 * 2880 * perTick);
}

TEST_F(ArrangementCommands, MutingTheSelectionPrefersClipsThenTracks) {
    const std::string a = track(NewTrack::instrument), b = track(NewTrack::instrument), c = track(NewTrack::instrument);
    const std::string clip = midiClip(a, 0);
    session->tracks().toggleMute(b);
    selectTracks({a, b, c}, a);
    selectClips({clip});
    // Clips are selected along with tracks, and the clip takes precedence. Passing true below goes
    // to the tracks in spite of that.
    session->toggleMuteSelected(false);
    EXPECT_TRUE(session->state().midiClip(clip)->muted);
    EXPECT_FALSE(trackNamed(a).muted);
    session->toggleMuteSelected(true);
    // Track b was muted beforehand, but the other two were not, so the toggle mutes all three.
    EXPECT_EQ(newest().label, "Mute 3 Tracks");
    EXPECT_TRUE(trackNamed(a).muted && trackNamed(b).muted && trackNamed(c).muted);
}

TEST_F(ArrangementCommands, NudgingAndTransposingHoldNotesInRange) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0, 4 * barTicks);
    writeNotes(clip, {{"n", 126, 100, 100, 240, std::nullopt}});
    Selection next = session->selection();
    next.noteIDs = {"n"};
    session->setSelection(next);
    // Pitch 126 plus 12 would be 138, so the note is held at 127, the highest MIDI pitch.
    session->nudgeSelectedNotes(12, 0);
    EXPECT_EQ(newest().label, "Transpose");
    EXPECT_EQ(notesOf(clip)[0].pitch, 127);
    // Tick 100 minus 500 would lie before the clip's start, so the note stops at 0.
    session->nudgeSelectedNotes(0, -500);
    EXPECT_EQ(newest().label, "Nudge Notes");
    EXPECT_EQ(notesOf(clip)[0].start, 0);
}

TEST_F(ArrangementCommands, RecordButtonOnStandbyArmsTheNextPlay) {
    preferences->set("pref.recordButton", std::string("standby"));
    session->toggleRecording();
    EXPECT_TRUE(session->transport().recordStandby());
    EXPECT_EQ(noticeText(), "Record is armed. Arm a track (R on its header), then press Play.");
    // The first notice is cleared so that the last check can show that disarming says nothing.
    session->setNotice(std::nullopt);
    session->toggleRecording();
    EXPECT_FALSE(session->transport().recordStandby());
    EXPECT_FALSE(session->notice());
}

// ---------------------------------------------------------------- tempo at the playhead

TEST_F(ArrangementCommands, PreviewingTheTempoCommitsNothing) {
    ASSERT_TRUE(session->engine().setTempoChanges({{3840, 100, false}}, session->state().revision).ok());
    session->refresh();
    const std::size_t before = steps();
    // The playhead is one tick before the change at 3840, so the starting tempo is the one being
    // previewed.
    session->transport().seek(3839 * perTick);
    session->transport().previewTempoAtPlayhead(500);
    EXPECT_TRUE(session->transport().tempoPreviewing);
    EXPECT_FALSE(session->transportClock().displayMap); // stopped: no display map
    EXPECT_EQ(steps(), before);
    // Setting the tempo that already applies ends the preview without a commit, so a drag that
    // returns to its start leaves no trace.
    session->transport().setTempoAtPlayhead(session->state().clock.tempo());
    EXPECT_FALSE(session->transport().tempoPreviewing);
    EXPECT_EQ(steps(), before);
}

TEST_F(ArrangementCommands, TempoChangesSwitchBetweenRampAndJumpAndAreRemoved) {
    ASSERT_TRUE(session->engine().setTempoChanges({{3840, 100, false}, {7680, 90, false}}, session->state().revision).ok());
    session->refresh();
    const std::size_t before = steps();
    session->transport().setTempoRamp(3840, false); // already a jump
    session->transport().setTempoRamp(100, true);   // no change there
    EXPECT_EQ(steps(), before);
    session->transport().setTempoRamp(3840, true);
    EXPECT_EQ(newest().label, "Ramp Tempo");
    // The change at 3840 comes first in the list, so index 0 is the one that was switched.
    EXPECT_TRUE(session->state().clock.tempoChanges()[0].ramp);
    session->transport().setTempoRamp(3840, false);
    EXPECT_EQ(newest().label, "Jump Tempo");
    session->transport().removeTempoChange(7680);
    EXPECT_EQ(newest().label, "Remove Tempo Change");
    EXPECT_EQ(session->state().clock.tempoChanges().size(), 1u);
    session->transport().removeTempoChange(12345);
    // Ramp, jump and removal add one step each; the calls that found nothing to change add none.
    EXPECT_EQ(steps(), before + 3);
}

TEST_F(ArrangementCommands, TempoPromptAcceptsOnlyTempiInRange) {
    std::vector<double> accepted;
    // One answer for each of the seven prompts. Blanks are trimmed, the wide Unicode space
    // included, but a line break is not. A decimal comma, a word and values just outside 20 to 400
    // are turned down without calling back.
    prompter.texts = {std::string(" 120\t"), std::string("120,5"), std::string("abc"), std::string("19.9"),
                      std::string("400.1"), std::string("\u2003" "97.5"), std::string("120\n")};
    for (int i = 0; i < 7; ++i)
        session->transport().promptTempo("Set Tempo", i == 0 ? 128 : 97.5, "Set",
                                         [&](double t) { accepted.push_back(t); });
    EXPECT_EQ(accepted, (std::vector<double>{120.0, 97.5}));
    // A whole tempo is offered without decimals, any other with two.
    EXPECT_EQ(prompter.textRequests[0].text, "128");
    EXPECT_EQ(prompter.textRequests[1].text, "97.50");
    EXPECT_EQ(prompter.textRequests[0].message, "Beats per minute, 20\u2013400.");
    EXPECT_EQ(prompter.textRequests[0].buttons, (std::vector<std::string>{"Set", "Cancel"}));
}

TEST_F(ArrangementCommands, APreviewWhilePlayingMapsTheShownPlayheadUntilTheDragEnds) {
    session->transport().seek(3840 * perTick);
    // The display map exists only while playing, so the clock is set to playing before the preview
    // starts.
    session->transportClock().setPlaying(true);
    // Previewed at 60 BPM the engine reaches tick 2880 at frame 144000 (50 frames a tick); the
    // project's clock, which the views draw with, puts that tick at frame 72000.
    session->transport().previewTempoAtPlayhead(60);
    ASSERT_TRUE(session->transportClock().displayMap);
    // The map goes from the engine's frame to the tick and back to the frame in the project's
    // clock: 144000 / 50 = 2880, and 2880 × 25 = 72000.
    EXPECT_EQ((*session->transportClock().displayMap)(144000), 72000);
    // Held to hundredths: at 97.46 BPM frame 48000 is tick 1559.36, drawn at 38984 (97.456
    // would give 38982); and to 400 at most: tick 6400, drawn at 160000.
    session->transport().previewTempoAtPlayhead(97.456);
    EXPECT_EQ((*session->transportClock().displayMap)(48000), 38984);
    session->transport().previewTempoAtPlayhead(500);
    EXPECT_EQ((*session->transportClock().displayMap)(48000), 160000);
    const std::size_t before = steps();
    session->transport().setTempoAtPlayhead(120); // unchanged: the preview just ends
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(session->transportClock().displayMap);
    EXPECT_FALSE(session->transport().tempoPreviewing);
    session->transportClock().setPlaying(false);
}

TEST_F(ArrangementCommands, ARefusedRepeatLeavesTheRunAndTheSelection) {
    const std::string t = track(NewTrack::instrument);
    const std::string clip = midiClip(t, 0);
    selectClips({clip});
    const auto pattern = session->clips().repeatPattern();
    ASSERT_TRUE(pattern);
    // Moves the engine on without the session, so the repeat is committed against an outdated
    // revision and refused.
    editBehindTheSession();
    EXPECT_FALSE(session->clips().repeatSelection(*pattern, 3 * barTicks * perTick, false));
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(midiOn(t).size(), 1u);
    EXPECT_NE(newest().label.rfind("Repeat", 0), 0u);
    // A refused repeat must not be remembered, or the next one would try to extend copies that
    // were never made.
    EXPECT_FALSE(session->clips().lastRepeat);
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clip}));
}
