/*
 * Checks which tracks must be redrawn when one project state replaces another. Each test copies a
 * state, edits the copy and asks it for changedLanes against the state it came from. The answer
 * has three forms: a set of track ids, an empty set when nothing drawn has changed, and no set at
 * all when the whole arrangement must be redrawn.
 */
#include "studio/model/project/ProjectState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorl::studio {
namespace {

using Lanes = std::optional<std::set<std::string>>;

// Tracks A and B; an audio clip on A; MIDI clips on A and B sharing nothing; one lane on A.
class LaneChanges : public ::testing::Test {
protected:
    void SetUp() override {
        Track a, b;
        a.id = "A";
        b.id = "B";
        base.tracks.edit().notes = {a, b};
        AudioClip clip;
        clip.id = "clip-a";
        clip.trackID = "A";
        base.audioClips.edit().notes = {clip};
        base.midiClips.edit().notes = {midi("m-a", "A", "src-a"), midi("m-b", "B", "src-b")};
        base.putMidiSource(source("src-a"));
        base.putMidiSource(source("src-b"));
        base.putMidiSource(source("src-take"));
        // The take plays a source that no placed clip uses, so an edit of src-take can be told
        // apart from an edit that shows on a track.
        base.midiTakes.edit().notes = {[] {
            MidiClip take = midi("take-1", "A", "src-take");
            take.take = 1;
            return take;
        }()};
        // Two lanes on A followed by one on B: swapping the first two reorders one track's lanes,
        // swapping the last two does not.
        base.automation.edit().notes = {lane("l1", "A"), lane("l2", "A"), lane("l3", "B")};
    }
    static MidiClip midi(std::string id, std::string track, std::string source) {
        MidiClip c;
        c.id = id;
        c.trackID = track;
        c.sourceID = source;
        c.lengthTicks = 3840;
        return c;
    }
    static MidiSource source(std::string id) {
        MidiSource s;
        s.id = id;
        s.notes.edit().notes = {MidiNote{id + "-n", 60, 100, 0, 240, {}, false}};
        return s;
    }
    static AutomationLane lane(std::string id, std::string owner) {
        return {id, owner, AutomationParameter::gain(), {{0, 0.0, 0.0}}};
    }
    // Copies the source, raises its first note from 60 to 61 and puts it back under the same id,
    // so every clip naming that id plays the change. The id must exist in the state and the source
    // must hold a note, as neither is checked here.
    static void editNote(ProjectState& s, const std::string& id) {
        MidiSource changed = *s.midiSource(id);
        changed.notes.edit().notes[0].pitch = 61;
        s.putMidiSource(changed);
    }
    ProjectState base;
};

TEST_F(LaneChanges, EqualStatesAndMixChangesRedrawNothing) {
    ProjectState next = base;
    EXPECT_EQ(next.changedLanes(base), Lanes(std::set<std::string>{}));
    next.revision = 5;
    next.masterGainDB = -3;
    next.processors.edit().notes.push_back({});
    // Mix settings and devices are compared through laneContent, which clears what the lanes do
    // not draw.
    EXPECT_EQ(next.laneContent().changedLanes(base.laneContent()), Lanes(std::set<std::string>{}));
}

TEST_F(LaneChanges, ClipMovesRedrawTheTracksInvolved) {
    ProjectState moved = base;
    moved.audioClips.edit().notes[0].start = 480;
    EXPECT_EQ(moved.changedLanes(base), Lanes(std::set<std::string>{"A"}));
    // The clip has now both moved in time and changed track; the track it left needs redrawing as
    // much as the one it reached.
    moved.audioClips.edit().notes[0].trackID = "B";
    EXPECT_EQ(moved.changedLanes(base), Lanes(std::set<std::string>{"A", "B"}));
    ProjectState midiMoved = base;
    midiMoved.midiClips.edit().notes[1].startTicks = 960;
    EXPECT_EQ(midiMoved.changedLanes(base), Lanes(std::set<std::string>{"B"}));
}

TEST_F(LaneChanges, WholeArrangementChangesGiveNoSet) {
    // Each copy gets exactly one change, so the index printed on failure names the change that was
    // not seen as affecting everything.
    std::vector<ProjectState> cases(6, base);
    cases[0].tracks.edit().notes[0].name = "Renamed";
    cases[1].tracks.edit().notes[0].muted = true;
    cases[2].clock.setTempo(90);
    cases[3].macros.edit().notes.push_back({"macro-1", "Macro", 0.5, {}});
    cases[4].takes.edit().notes.push_back({});
    // The owner "@master" is not a track, so no track id could stand for this lane in a set.
    cases[5].automation.edit().notes.push_back(lane("master", "@master"));
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].changedLanes(base), std::nullopt) << i;
}

TEST_F(LaneChanges, NoteEditsRedrawEveryTrackPlayingTheSource) {
    ProjectState linked = base;
    linked.midiClips.edit().notes[1].sourceID = "src-a";
    ProjectState linkedEdited = linked;
    editNote(linkedEdited, "src-a");
    // The comparison is with the linked state, not with base, so the note edit is the only
    // difference. Clips on A and B both play src-a, which puts both tracks in the set.
    EXPECT_EQ(linkedEdited.changedLanes(linked), Lanes(std::set<std::string>{"A", "B"}));

    ProjectState takeOnly = base;
    editNote(takeOnly, "src-take");
    EXPECT_EQ(takeOnly.changedLanes(base), Lanes(std::set<std::string>{}));
}

TEST_F(LaneChanges, LinkingOrAddingSourcesInUseRedrawsEverything) {
    // One more clip on a source already in use gives no set, even though both clips lie on A. The
    // same holds when the source and its clip arrive together.
    ProjectState linkedCopy = base;
    linkedCopy.midiClips.edit().notes.push_back(midi("m-a2", "A", "src-a"));
    EXPECT_EQ(linkedCopy.changedLanes(base), std::nullopt);

    ProjectState fresh = base;
    fresh.putMidiSource(source("src-new"));
    fresh.midiClips.edit().notes.push_back(midi("m-new", "A", "src-new"));
    EXPECT_EQ(fresh.changedLanes(base), std::nullopt);
}

TEST_F(LaneChanges, InsertionsAndEditsInALongListRedrawOnlyTheirOwnTracks) {
    // Eight tracks, clips interleaved across them, as a project grows.
    ProjectState many;
    std::vector<Track> tracks(8);
    for (std::size_t t = 0; t < tracks.size(); ++t) tracks[t].id = "T" + std::to_string(t);
    many.tracks.edit().notes = tracks;
    auto& clips = many.audioClips.edit().notes;
    // Clip k lies on track k % 8, so clip 29 is on T5, clip 33 on T1, clip 40 on T0 and clip 63 on
    // T7. The expected sets below follow from this.
    for (int k = 0; k < 64; ++k) {
        AudioClip clip;
        clip.id = "c" + std::to_string(k);
        clip.trackID = "T" + std::to_string(k % 8);
        clip.start = 1000 * k;
        clips.push_back(clip);
    }
    struct Case {
        const char* name;
        std::function<void(ChunkedItems<AudioClip>&)> edit;
        std::set<std::string> changed;
    };
    // Only the order of clips within one track counts. Clips 10 and 11 lie on T2 and T3, so
    // swapping them leaves each track's own sequence as it was, while 10 and 18 both lie on T2. An
    // insertion shifts later clips in the list without changing them, so their tracks stay out of
    // the set.
    const std::vector<Case> cases{
        {"one clip in the middle", [](auto& c) { c[29].start += 1; }, {"T5"}},
        {"the first and the last", [](auto& c) { c.front().start += 1; c.back().muted = true; }, {"T0", "T7"}},
        {"inserted in the middle: every later clip shifts", [](auto& c) {
             AudioClip added;
             added.id = "new";
             added.trackID = "T2";
             c.insert(c.begin() + 20, added);
         }, {"T2"}},
        {"removed", [](auto& c) { c.erase(c.begin() + 40); }, {"T0"}},
        {"two tracks' clips swapped in the list", [](auto& c) { std::swap(c[10], c[11]); }, {}},
        {"one track's clips swapped in the list", [](auto& c) { std::swap(c[10], c[18]); }, {"T2"}},
        {"a clip moved to another track", [](auto& c) { c[33].trackID = "T6"; }, {"T1", "T6"}},
        {"an equal copy", [](auto&) {}, {}},
    };
    for (const Case& c : cases) {
        ProjectState edited = many;
        c.edit(edited.audioClips.edit().notes);
        EXPECT_EQ(edited.changedLanes(many), Lanes(c.changed)) << c.name;
    }
}

TEST_F(LaneChanges, AutomationOrderCountsPerTrackOnly) {
    ProjectState sameTrack = base;
    std::swap(sameTrack.automation.edit().notes[0], sameTrack.automation.edit().notes[1]);
    EXPECT_EQ(sameTrack.changedLanes(base), Lanes(std::set<std::string>{"A"}));
    ProjectState otherTracks = base;
    // Lanes l2 and l3 belong to A and B, so A still has l1 before l2 and B still has l3 alone.
    std::swap(otherTracks.automation.edit().notes[1], otherTracks.automation.edit().notes[2]);
    EXPECT_EQ(otherTracks.changedLanes(base), Lanes(std::set<std::string>{}));
}

} // namespace
} // namespace quorl::studio
