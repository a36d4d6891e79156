/*
 * Checks how a selection changes with track clicks and how reconcile trims it to what a project
 * state still holds. Notes get the closest look: NoteHomes remembers between passes where each
 * selected note was found, and the result must equal that of a pass without it. The rest covers
 * small value types: text forms of editing enums, the label of a history step's origin, and the
 * identity of notices.
 */
#include "studio/model/project/Selection.h"

#include <gtest/gtest.h>

#include <functional>

#include "studio/model/project/History.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {
namespace {

const std::vector<std::string> order{"A", "B", "C", "D", "E"};
constexpr auto plain = std::pair{TrackSelectExtend::no, TrackSelectToggle::no};
constexpr auto extend = std::pair{TrackSelectExtend::yes, TrackSelectToggle::no};
constexpr auto toggle = std::pair{TrackSelectExtend::no, TrackSelectToggle::yes};

void click(Selection& s, const std::string& id, std::pair<TrackSelectExtend, TrackSelectToggle> how,
           const std::vector<std::string>& trackOrder = order) {
    s.selectTrack(id, how.first, how.second, trackOrder);
}

TEST(Selection, TogglingAddsRemovesAndMovesThePrimary) {
    Selection s;
    click(s, "A", toggle);
    click(s, "C", toggle);
    EXPECT_EQ(s.primaryTrackID, "C");
    // C was the primary, so taking it out hands the primary to a track still selected; with none
    // left there is no primary.
    click(s, "C", toggle);
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"A"}));
    EXPECT_EQ(s.primaryTrackID, "A");
    click(s, "A", toggle);
    EXPECT_TRUE(s.trackIDs.empty());
    EXPECT_FALSE(s.primaryTrackID);
}

TEST(Selection, ExtendingSelectsTheRangeFromThePrimary) {
    Selection s;
    s.clipIDs = {"clip-1"};
    click(s, "B", plain);
    click(s, "D", extend);
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"B", "C", "D"}));
    EXPECT_EQ(s.primaryTrackID, "B");
    // The range is drawn anew from the primary B, which extending leaves in place, so C and D drop
    // out rather than staying beside A.
    click(s, "A", extend);
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"A", "B"}));
    // Toggling wins over extending.
    s.selectTrack("E", TrackSelectExtend::yes, TrackSelectToggle::yes, order);
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"A", "B", "E"}));
    // A primary missing from the order makes the range a plain click.
    click(s, "C", extend, {"A", "C"});
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"C"}));
    EXPECT_EQ(s.primaryTrackID, "C");
    // Track clicks leave the clip selection alone.
    EXPECT_EQ(s.clipIDs, (std::set<std::string>{"clip-1"}));
}

TEST(Selection, ReconcileDropsWhatTheStateNoLongerHolds) {
    ProjectState state;
    Track a, c;
    a.id = "A";
    c.id = "C";
    state.tracks.edit().notes = {a, c};
    AudioClip clip;
    clip.id = "clip-1";
    AudioClip take = clip;
    take.id = "take-1";
    take.take = 1;
    state.audioClips.edit().notes = {clip};
    // The take sits in the takes list, not among the clips, so reconciling drops take-1 from the
    // selected clips.
    state.takes.edit().notes = {take};
    MidiSource source;
    source.id = "s";
    source.notes.edit().notes = {MidiNote{"n1", 60, 100, 0, 10, {}, false}, MidiNote{"n2", 62, 100, 0, 10, {}, false}};
    state.putMidiSource(source);

    Selection s;
    s.trackIDs = {"A", "B", "C"};
    // B is primary but no track of the state, so the primary must move to a selected track that
    // remains.
    s.primaryTrackID = "B";
    s.clipIDs = {"clip-1", "take-1"};
    s.noteIDs = {"n1", "n2", "n3"};
    s.reconcile(state);
    EXPECT_EQ(s.trackIDs, (std::set<std::string>{"A", "C"}));
    EXPECT_EQ(s.primaryTrackID, "A");
    EXPECT_EQ(s.clipIDs, (std::set<std::string>{"clip-1"}));
    EXPECT_EQ(s.noteIDs, (std::set<std::string>{"n1", "n2"}));
    // A second pass over the same state must change nothing.
    const Selection again = s;
    s.reconcile(state);
    EXPECT_EQ(s, again);
}

// Selected clips are kept by looking each id up in the clip lists: audio and MIDI clips stay,
// takes and clips gone leave, and a clip removed after an earlier look is dropped.
TEST(Selection, ReconcileKeepsSelectedClipsOfEitherKindWhileTheStateHoldsThem) {
    ProjectState state;
    AudioClip audio;
    audio.id = "a1";
    AudioClip take = audio;
    take.id = "t1";
    take.take = 1;
    MidiClip midi;
    midi.id = "m1";
    MidiClip other;
    other.id = "m2";
    state.audioClips.edit().notes = {audio};
    state.takes.edit().notes = {take};
    state.midiClips.edit().notes = {midi, other};

    Selection s;
    s.clipIDs = {"a1", "t1", "m1", "m2", "gone"};
    s.reconcile(state);
    EXPECT_EQ(s.clipIDs, (std::set<std::string>{"a1", "m1", "m2"}));

    ProjectState later = state;
    // Erasing index 0 takes m1 out and moves m2 into its place, so m2 must be found by id and not
    // by where it stood.
    later.midiClips.eraseAt(0);
    s.reconcile(later);
    EXPECT_EQ(s.clipIDs, (std::set<std::string>{"a1", "m2"}));
}

TEST(Selection, NotesAreFoundWhereTheyWereOrLookedForAfreshWhenTheyLeft) {
    const auto source = [](std::string id, std::vector<std::string> notes) {
        MidiSource s;
        s.id = std::move(id);
        for (auto& n : notes) s.notes.edit().notes.push_back(MidiNote{std::move(n), 60, 100, 0, 10, {}, false});
        return s;
    };
    ProjectState base;
    base.putMidiSource(source("s1", {"n1", "n2", "n3"}));
    base.putMidiSource(source("s2", {"m1", "m2"}));
    // m1 lies in s2 and the others in s1, so a case can touch one source while the other keeps its
    // notes.
    const std::set<std::string> selected{"n1", "n2", "m1"};

    // Each edit writes only the sources it touches, as a read of a commit does.
    const struct {
        const char* edit;
        std::function<void(ProjectState&)> made;
        std::set<std::string> kept;
    } cases[] = {
        {"nothing", [](ProjectState&) {}, selected},
        {"an unselected note moved", [](ProjectState& s) {
             // The list is copied before the edit, so the base keeps its own. The edited source
             // then holds a different list although n1 and n2 are the same in it, and homes found
             // in the old list no longer fit.
             auto notes = s.midiSource("s1")->notes;
             notes.edit().notes[2].start = 480;
             MidiSource edited = *s.midiSource("s1");
             edited.notes = notes;
             s.putMidiSource(edited);
         }, selected},
        {"a selected note removed (an undo of its adding)", [&](ProjectState& s) {
             s.putMidiSource(source("s1", {"n2", "n3"}));
         }, {"n2", "m1"}},
        {"a selected note moved to another source", [&](ProjectState& s) {
             s.putMidiSource(source("s1", {"n2", "n3"}));
             // n1 has left the source it was found in, so it is kept only if the other sources are
             // searched too.
             s.putMidiSource(source("s2", {"m1", "m2", "n1"}));
         }, selected},
        {"a source gone", [](ProjectState& s) {
             auto& entries = s.midiSources.edit().notes;
             // s2 was put second, so m1 loses its source.
             entries.erase(entries.begin() + 1);
         }, {"n1", "n2"}},
    };
    for (const auto& c : cases) {
        Selection s;
        s.noteIDs = selected;
        // The first pass fills homes with an entry for each selected note, and the second starts
        // from those entries.
        NoteHomes homes;
        s.reconcile(base, homes);
        ASSERT_EQ(homes.of.size(), 3u) << c.edit;
        ProjectState edited = base;
        c.made(edited);
        s.reconcile(edited, homes);
        EXPECT_EQ(s.noteIDs, c.kept) << c.edit;
        Selection walked;
        walked.noteIDs = selected;
        walked.reconcile(edited);
        EXPECT_EQ(s, walked) << c.edit;
        // The homes describe the edited state: a note added to the selection is found once
        // more, and one found before still is.
        ASSERT_EQ(homes.of.size(), c.kept.size()) << c.edit;
        for (const auto& [id, home] : homes.of)
            EXPECT_TRUE(edited.midiSource(home.source)->notes.sharesStorageWith(home.notes)) << c.edit << " " << id;
        // n3 has no home yet, but s1 holds it in every case, so it has to be looked up.
        s.noteIDs.insert("n3");
        s.reconcile(edited, homes);
        EXPECT_TRUE(s.noteIDs.contains("n3")) << c.edit;
    }
}

TEST(EditingEnums, TextFormsReadBackAndOtherCaseGivesNone) {
    for (ArrangementTool t : allArrangementTools) EXPECT_EQ(arrangementToolFromRaw(rawValue(t)), t);
    for (PianoTool t : allPianoTools) EXPECT_EQ(pianoToolFromRaw(rawValue(t)), t);
    for (LowerPanel p : allLowerPanels) EXPECT_EQ(lowerPanelFromRaw(rawValue(p)), p);
    // Reading is exact: a capital letter or an empty text gives no value rather than a default.
    EXPECT_FALSE(lowerPanelFromRaw("Mixer"));
    EXPECT_FALSE(pianoToolFromRaw(""));
    EXPECT_EQ(title(LowerPanel::instrument), "Instrument");
    EXPECT_EQ(help(ArrangementTool::split), "Split: click a clip to cut it there (on the grid unless ⌃)");
}

// An origin and client name with the label expected of them; no label and an empty label are
// different results.
struct OriginCase {
    const char* origin;
    std::optional<std::string> clientName;
    std::optional<std::string> label;
};
class OriginLabel : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginLabel, NamesTheClientBehindTheStep) {
    HistoryEntry entry;
    entry.origin = GetParam().origin;
    entry.clientName = GetParam().clientName;
    EXPECT_EQ(entry.originLabel(), GetParam().label);
}

// The label is what follows a known prefix at the very start: "api:" alone gives an empty label,
// "x api:y" none. For a device the part up to the next colon is skipped and later colons are kept,
// so "device:plugin-1:a:b" gives "a:b"; without a second colon "plugin-1" itself is the label. A
// client name gives the label even where the origin has none.
INSTANTIATE_TEST_SUITE_P(
    Origins, OriginLabel,
    ::testing::Values(OriginCase{"api:Mixer Bot", std::nullopt, "Mixer Bot"}, OriginCase{"api:", std::nullopt, ""},
                      OriginCase{"device:plugin-1:Client", std::nullopt, "Client"},
                      OriginCase{"device:plugin-1:a:b", std::nullopt, "a:b"},
                      OriginCase{"device:plugin-1", std::nullopt, "plugin-1"},
                      OriginCase{"remote:Phone", std::nullopt, "Phone"}, OriginCase{"ui", std::nullopt, std::nullopt},
                      OriginCase{"", std::nullopt, std::nullopt}, OriginCase{"x api:y", std::nullopt, std::nullopt},
                      OriginCase{"ui", "Renamed", "Renamed"}));

TEST(Notice, EveryPostedNoticeIsADifferentNotice) {
    const Notice a = Notice::make("Saved", Notice::Tone::success);
    const Notice b = Notice::make("Saved", Notice::Tone::success);
    // The same text and tone still make two notices, so a message posted twice can be told apart,
    // while a copy equals its original.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id.size(), 36u);
    Notice copy = a;
    EXPECT_EQ(copy, a);
}

} // namespace
} // namespace quorl::studio
