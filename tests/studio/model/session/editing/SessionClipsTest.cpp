/*
 * Runs the session's clip commands and then reads back the clips and tracks in the project state,
 * the undo steps with their labels, and the notice shown to the user. The helpers put an audio or
 * MIDI clip on a track through the session and return its id, which the tests hand on to moves,
 * mutes, splits, deletions and warp edits. Audio positions are in frames and MIDI positions in
 * ticks, so expectations that mix the two convert through perTick. A step count taken before a
 * call and compared afterwards shows that a refused or empty command recorded nothing.
 */
#include "tests/studio/model/session/CommandFixture.h"

#include <QSignalSpy>

using namespace quorl::studio;

class ClipCommands : public CommandFixture {
protected:
    // An audio clip of `frames` frames at `at` on `trackID`; its id.
    std::string audioClip(const std::string& trackID, const std::string& name, std::int64_t at,
                          std::uint32_t frames = 96000) {
        // The import returns a count and no id, so the new clip is found as the one missing from
        // this snapshot.
        const auto before = clipIDs();
        EXPECT_EQ(session->clips().importDecoded({wav(name + ".wav", frames)}, trackID, at), 1) << noticeText();
        for (const auto& clip : session->state().audioClips.notes())
            if (!before.contains(clip.id)) return clip.id;
        // Reached if nothing was placed. The failure is recorded without leaving the function,
        // because a fatal ASSERT can't be used in a function that returns a value.
        ADD_FAILURE() << "no clip was placed";
        return {};
    }
    // Position and length are in ticks; at 120 BPM the default 1920 ticks last 48000 frames. A
    // refused clip gives an empty id along with a recorded failure.
    std::string midiClip(const std::string& trackID, std::int64_t atTicks, std::int64_t length = 1920) {
        const auto id = session->notes().createMidiClip(trackID, atTicks, length, false);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    std::set<std::string> clipIDs() const {
        std::set<std::string> ids;
        for (const auto& clip : session->state().allClips()) ids.insert(clip.id());
        return ids;
    }
    // For the id of an existing audio clip; a MIDI clip's id belongs to midi(), as the state looks
    // the two kinds up separately.
    const AudioClip& audio(const std::string& id) const { return *session->state().audioClip(id); }
    const MidiClip& midi(const std::string& id) const { return *session->state().midiClip(id); }
};

TEST_F(ClipCommands, ImportsPlaceTheFirstFileOnTheTrackAndTheRestOnTracksOfTheirOwn) {
    const std::string given = track();
    const std::size_t before = steps();
    // An empty list places nothing and adds no step, even with a track given.
    EXPECT_EQ(session->clips().importDecoded({}, given, 0), 0);
    EXPECT_EQ(steps(), before);

    const auto placed =
        session->clips().importDecoded({wav("Kick.wav"), wav("Snare.wav"), wav("Hat.loop.wav")}, given, 4800);
    EXPECT_EQ(placed, 3);
    // Each file is a step of its own, and a track made for a file is part of that file's step, so
    // no further New Audio Track label appears. Names lose just the last extension: Hat.loop.wav
    // becomes Hat.loop.
    EXPECT_EQ(labels(), (std::vector<std::string>{"New Audio Track", "Import Kick", "Import Snare", "Import Hat.loop"}));
    const auto& tracks = session->state().tracks.notes();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].name, "Snare");
    EXPECT_EQ(tracks[2].name, "Hat.loop");
    for (const auto& t : tracks) {
        const auto clips = session->state().clipsOn(t.id);
        ASSERT_EQ(clips.size(), 1u) << t.name;
        EXPECT_EQ(clips.front().audio()->start, 4800);
    }
    EXPECT_EQ(noticeText(), "Imported 3 files");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{given}));

    // One file and no track: a track named after it, selected, and no notice.
    session->setNotice(std::nullopt);
    EXPECT_EQ(session->clips().importDecoded({wav("Bass.wav")}, std::nullopt, 0), 1);
    EXPECT_EQ(session->state().tracks.notes().back().name, "Bass");
    EXPECT_EQ(session->selection().primaryTrackID, session->state().tracks.notes().back().id);
    // The notice was cleared before this import, so its absence shows that a single placed file
    // announces nothing.
    EXPECT_FALSE(session->notice());
}

// The refused file is first in the list and would have gone on the given track. Pad is second, so
// it still gets a track of its own, and the result counts just the file that was placed.
TEST_F(ClipCommands, ARefusedImportStopsNoOtherFile) {
    const std::string given = track();
    const auto missing = std::filesystem::path(folder.filePath("missing.wav").toStdString());
    // The given track is selected even though its file was refused.
    session->setSelection(Selection{});
    EXPECT_EQ(session->clips().importDecoded({missing, wav("Pad.wav")}, given, 0), 1);
    EXPECT_EQ(newest().label, "Import Pad");
    EXPECT_EQ(session->selection().primaryTrackID, given);
    EXPECT_TRUE(session->state().clipsOn(given).empty());
    // One file placed: no count to tell.
    EXPECT_NE(noticeText(), "Imported 1 files");
}

// The tracks run a, bus, b, c, and a move's track offset counts through that order. moveClips()
// takes the frames and the tracks to move by, then a flag for copying and one for linking the
// copies.
TEST_F(ClipCommands, DragsMoveInTimeAndAcrossTracksButNeverOntoABus) {
    const std::string a = track(), bus = track(NewTrack::bus), b = track(), c = track();
    const std::string first = audioClip(a, "First", 48000);
    const std::string second = audioClip(b, "Second", 48000);
    const std::string notes = midiClip(b, 960);

    // Down one: the clip above the bus stays on its track and moves in time only.
    session->setSelection(Selection{{b}, b, {}, {}});
    // First would land on the bus and so keeps track a, going from 48000 to 72000. Second and the
    // MIDI clip go from b to c, with the frame offset converted to ticks for the latter.
    session->clips().moveClips({first, second, notes}, 24000, 1, false, false);
    EXPECT_EQ(newest().label, "Move 3 Clips");
    EXPECT_EQ(audio(first).trackID, a);
    EXPECT_EQ(audio(first).start, 72000);
    EXPECT_EQ(audio(second).trackID, c);
    EXPECT_EQ(midi(notes).trackID, c);
    EXPECT_EQ(midi(notes).startTicks, 960 + 24000 / perTick);
    // The selected track follows the clip that was on the primary track.
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{c}));

    // Past the first or the last track, and before the project's start.
    session->clips().moveClips({second}, -10'000'000, -99, false, false);
    // Second was on c at 72000: the offset of -99 tracks is held to the first track and the start
    // to 0.
    EXPECT_EQ(audio(second).trackID, a);
    EXPECT_EQ(audio(second).start, 0);
    session->clips().moveClips({second}, 0, 99, false, false);
    EXPECT_EQ(audio(second).trackID, c);
    EXPECT_EQ(newest().label, "Move Clip");

    // Ending where it began, or naming no clip: nothing.
    const std::size_t after = steps();
    // Zero offsets leave both clips where they are, and an unknown id is skipped without a notice.
    session->clips().moveClips({second, notes}, 0, 0, false, false);
    session->clips().moveClips({"nothing"}, 4800, 1, false, false);
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());
}

// A plain duplicate of a MIDI clip gets a source of its own, while a linked one keeps the sourceID
// of its original. linkedSourceIDs() holds the sources that more than one clip uses, so it is
// empty after the first duplication and has one entry after the second.
TEST_F(ClipCommands, DuplicatesAreSelectedAndLinkedCopiesShareTheirSource) {
    const std::string a = track(), b = track();
    const std::string notes = midiClip(b, 0);
    const std::string sound = audioClip(a, "Loop", 0);
    session->setSelection(Selection{{b}, b, {}, {}});
    session->clips().moveClips({notes, sound}, 96000, 0, true, false);
    EXPECT_EQ(newest().label, "Duplicate 2 Clips");
    ASSERT_EQ(session->selection().clipIDs.size(), 2u);
    // Audio clips come first in project order, so the copies are made in that order too.
    const auto copies = session->clips().selectedClips();
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_NE(copies[0].audio(), nullptr);
    EXPECT_EQ(copies[0].audio()->start, 96000);
    ASSERT_NE(copies[1].midi(), nullptr);
    EXPECT_EQ(copies[1].midi()->startTicks, 96000 / perTick);
    EXPECT_NE(copies[1].midi()->sourceID, midi(notes).sourceID);
    // The track offset of zero puts the MIDI copy on b, so b stays primary although a copy was
    // also made on a.
    EXPECT_EQ(session->selection().primaryTrackID, b);
    EXPECT_TRUE(session->clips().linkedSourceIDs().empty());

    session->setSelection(Selection{{a}, a, {}, {}});
    session->clips().moveClips({notes}, 0, -1, true, true);
    EXPECT_EQ(newest().label, "Duplicate Linked Clip");
    const auto linked = session->clips().selectedClips();
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].midi()->trackID, a);
    EXPECT_EQ(linked[0].midi()->sourceID, midi(notes).sourceID);
    EXPECT_EQ(session->clips().linkedSourceIDs(), (std::set<std::string>{midi(notes).sourceID}));
    EXPECT_EQ(session->selection().primaryTrackID, a);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. The next check shows that the generated id holds no capitals.
    EXPECT_EQ(linked[0].id().rfind("clip-", 0), 0u);
    EXPECT_EQ(QString::fromStdString(linked[0].id()).toLower().toStdString(), linked[0].id());

    session->setSelection(Selection{{}, std::nullopt, {notes, linked[0].id()}, {}});
    // The audio clip counts in the label too, although linking concerns MIDI sources.
    session->clips().moveClips({notes, linked[0].id(), sound}, 0, 0, true, true);
    EXPECT_EQ(newest().label, "Duplicate 3 Linked Clips");
}

TEST_F(ClipCommands, OnlySelectedLinkedClipsAreMadeUnique) {
    const std::string a = track();
    const std::string notes = midiClip(a, 0), other = midiClip(a, 3840);
    const std::string sound = audioClip(a, "Take", 0);
    session->setSelection(Selection{{}, std::nullopt, {sound, other}, {}});
    const std::size_t before = steps();
    session->clips().makeSelectionUnique(); // an audio clip and an unlinked MIDI clip
    EXPECT_EQ(steps(), before);

    session->clips().moveClips({notes}, 192000, 0, true, true);
    session->clips().moveClips({notes}, 384000, 0, true, true);
    // Each duplication replaces the clip selection, so this holds the second copy alone. With the
    // original added, two of the three clips that share the source are selected and the first copy
    // is not.
    std::set<std::string> selected = session->selection().clipIDs;
    selected.insert(notes);
    session->setSelection(Selection{{}, std::nullopt, selected, {}});
    session->clips().makeSelectionUnique();
    EXPECT_EQ(newest().label, "Make 2 Clips Unique");
    // The one linked clip left unselected keeps the shared source alone: nothing is linked.
    EXPECT_TRUE(session->clips().linkedSourceIDs().empty());
}

TEST_F(ClipCommands, MuteCountsOnlyTheClipsThatChange) {
    const std::string a = track();
    const std::string one = midiClip(a, 0), two = midiClip(a, 3840), three = midiClip(a, 7680);
    session->clips().setClipsMuted({one}, true);
    EXPECT_EQ(newest().label, "Mute Clip");
    // Of the four ids, one is muted already and the last names no clip, so two clips change.
    session->clips().setClipsMuted({one, two, three, "nothing"}, true);
    EXPECT_EQ(newest().label, "Mute 2 Clips");
    for (const auto& id : {one, two, three}) EXPECT_TRUE(midi(id).muted);
    const std::size_t after = steps();
    session->clips().setClipsMuted({one, two}, true);
    session->clips().setClipsMuted({"nothing"}, false);
    EXPECT_EQ(steps(), after);
    session->clips().setClipsMuted({one, two, three}, false);
    EXPECT_EQ(newest().label, "Unmute 3 Clips");
}

// The clips first cover 0 to 96000 and 192000 to 288000. Placing Two at 96000 sets them end to
// end, so no position lies inside both, which is what the refused splits rely on.
TEST_F(ClipCommands, DeletingPlacingAndSplittingAreOneStepEach) {
    const std::string a = track();
    const std::string one = audioClip(a, "One", 0), two = audioClip(a, "Two", 192000);
    const std::size_t before = steps();
    EXPECT_TRUE(session->clips().placeClips({}));
    EXPECT_TRUE(session->clips().removeClips({}));
    EXPECT_EQ(steps(), before);

    // Unlike moveClips(), a placement names the track and the start to end up at, not offsets.
    EXPECT_TRUE(session->clips().placeClips({ClipPlacement{two, a, 96000}}));
    EXPECT_EQ(newest().label, "Move Clip");
    EXPECT_EQ(audio(two).start, 96000);

    // Outside the second clip: the whole step is refused.
    EXPECT_TRUE(session->clips().splitClips({one, two}, 48000).empty());
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(noticeText(), "The playhead must be inside every clip being split");
    session->setNotice(std::nullopt);

    // Now the position is inside Two and past the end of One: again one clip out of range refuses
    // the split for both.
    const auto parts = session->clips().splitClips({one, two}, 120000);
    ASSERT_EQ(parts.size(), 0u) << "clip one ends at 96000";
    const auto right = session->clips().splitClips({two}, 120000);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(newest().label, "Split Clip");
    EXPECT_EQ(audio(right[0]).start, 120000);
    // The left part keeps the id and shrinks to 120000 - 96000 = 24000 frames. The right part has
    // the new id that splitClips() returned.
    EXPECT_EQ(audio(two).length, 24000);

    EXPECT_TRUE(session->clips().removeClips({one, right[0]}));
    EXPECT_EQ(newest().label, "Delete 2 Clips");
    EXPECT_TRUE(session->clips().removeClips({two}));
    EXPECT_EQ(newest().label, "Delete Clip");
    EXPECT_TRUE(session->state().audioClips.notes().empty());
}

// The selection is a set of ids and may hold one that names no clip. selectedClips() drops that
// one and puts the audio clip first, although the MIDI clip was made earlier.
TEST_F(ClipCommands, SelectedClipsComeInProjectOrder) {
    const std::string a = track();
    const std::string notes = midiClip(a, 0);
    const std::string sound = audioClip(a, "S", 0);
    session->setSelection(Selection{{}, std::nullopt, {notes, sound, "nothing"}, {}});
    const auto selected = session->clips().selectedClips();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].id(), sound);
    EXPECT_EQ(selected[1].id(), notes);
}

// Warp markers count their ticks from the clip's anchor; the grid is the song's.
struct WarpCase {
    // Where the middle marker starts.
    double tick;
    // Share of the way to the nearest grid line that the marker moves, from 0 for none to 1 for
    // all of it.
    double strength;
    // The marker's tick afterwards. It need not be whole or on the grid when the strength is below
    // 1.
    double expected;
};
class WarpQuantize : public ClipCommands, public ::testing::WithParamInterface<WarpCase> {};

// The clip starts at song tick 0, so marker ticks equal song ticks, and the outer markers at 0 and
// 3840 already lie on the grid of 480. For 730 at strength 0.25 the nearest line is 960, 230 ticks
// away, and a quarter of that gives 730 + 57.5 = 787.5.
TEST_P(WarpQuantize, PullsAMarkerTowardsTheSongGrid) {
    const auto [tick, strength, expected] = GetParam();
    const std::string a = track();
    const std::string clip = audioClip(a, "Beat", 0, 192000); // 7680 ticks at 120 BPM
    ASSERT_TRUE(session->clips().setWarpMarkers(clip, {{0, 0}, {24000, tick}, {96000, 3840}}, "Warp")) << noticeText();
    EXPECT_TRUE(session->clips().quantizeWarpMarkers(clip, 480, strength));
    EXPECT_EQ(newest().label, "Quantize Warp Markers");
    const auto& markers = audio(clip).warp;
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_DOUBLE_EQ(markers[1].tick, expected);
    // Quantizing changes the tick alone; the place in the source audio that the marker pins is
    // kept.
    EXPECT_EQ(markers[1].sourceFrame, 24000);
}

INSTANTIATE_TEST_SUITE_P(Markers, WarpQuantize,
                         ::testing::Values(WarpCase{500, 1, 480}, WarpCase{500, 0.5, 490},
                                           WarpCase{240, 1, 480}, // halves away from zero
                                           WarpCase{700, 1, 480}, WarpCase{730, 0.25, 787.5}));

TEST_F(ClipCommands, WarpQuantiseWorksInSongTimeAcrossTempoChanges) {
    // From tick 960 the song plays at 60 BPM: 50 frames a tick.
    session->transport().setTempoChanges({TempoChange{960, 60, false}}, "Tempo Change");
    const std::string a = track();
    // At frame 36000 = tick 960 + 12000 / 50 = 1200 (at 120 BPM throughout it would be 1440).
    const std::string clip = audioClip(a, "Late", 36000, 192000);
    ASSERT_TRUE(session->clips().setWarpMarkers(clip, {{0, 0}, {4800, 100}, {48000, 960}}, "Warp"));
    // Song ticks 1200, 1300 and 2160 snap to 1440, 1440 and 2400: the second marker lands on
    // the first and is dropped. With the anchor at 1440 the first two would snap to 0 and the
    // last stay where it is.
    EXPECT_TRUE(session->clips().quantizeWarpMarkers(clip, 480, 1));
    // A snapped song tick is stored less the anchor's 1200: 1440 becomes 240 and 2400 becomes
    // 1200.
    EXPECT_EQ(audio(clip).warp, (std::vector<WarpMarker>{{0, 240}, {48000, 1200}}));
}

TEST_F(ClipCommands, WarpQuantiseRefusesSilentlyWhenNothingWouldChange) {
    const std::string a = track();
    const std::string clip = audioClip(a, "Beat", 0, 192000);
    const std::string notes = midiClip(a, 0);
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 480, 1)); // no markers
    ASSERT_TRUE(session->clips().setWarpMarkers(clip, {{0, 0}, {12000, 470}, {24000, 490}}, "Warp"));
    const std::size_t before = steps();
    // The grid must be positive and the strength a number, and the id must name an audio clip.
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 0, 1));
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, -480, 1));
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 480, std::nan("")));
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(notes, 480, 1));
    EXPECT_FALSE(session->clips().quantizeWarpMarkers("nothing", 480, 1));
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 480, 0)); // strength 0 leaves them
    // Both snap to 480: the second is dropped, two remain, and the result is a step.
    EXPECT_TRUE(session->clips().quantizeWarpMarkers(clip, 480, 1));
    // Of two markers that meet on one tick the earlier one stays: frame 12000 is kept and frame
    // 24000 goes.
    EXPECT_EQ(audio(clip).warp, (std::vector<WarpMarker>{{0, 0}, {12000, 480}}));
    // Two markers on the grid already: nothing to do.
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 480, 1));
    // Snapping both onto one tick leaves fewer than two.
    ASSERT_TRUE(session->clips().setWarpMarkers(clip, {{0, 100}, {12000, 200}}, "Warp"));
    // Ticks 100 and 200 are both nearest to 0, so a single marker would remain and the edit is
    // refused.
    EXPECT_FALSE(session->clips().quantizeWarpMarkers(clip, 480, 1));
    // The two steps are the successful quantize and the second setWarpMarkers(); the first came
    // before the count.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_FALSE(session->notice());
}
