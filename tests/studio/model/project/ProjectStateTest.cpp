/*
 * Checks the project state as a value: copying, equality, lookups, device order and the reduced
 * content that lanes draw from. Its lists share storage between copies until edit() is called on
 * one of them, and reading goes through notes(). Several equalities have fast paths for shared
 * storage, blocks of bytes or short texts, so many tests compare them with a plain field-by-field
 * or point-by-point answer. The helpers below build minimal records, and the Lookups tests share
 * one small project.
 */
#include "studio/model/project/ProjectState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginCatalogStore.h"

namespace quorl::studio {
namespace {

Track makeTrack(std::string id, TrackKind kind = TrackKind::track) {
    Track t;
    t.id = id;
    t.name = id;
    t.kind = kind;
    return t;
}

// Start and length are in audio frames. Take 0 is a placed clip; the tests give entries of the
// take lists a number from 1 up.
AudioClip audio(std::string id, std::string track, std::int64_t start, std::int64_t length, int take = 0) {
    AudioClip c;
    c.id = id;
    c.trackID = track;
    c.sourceID = "audio-asset-1";
    c.start = start;
    c.length = length;
    c.take = take;
    return c;
}

// Start and length are in ticks here, not in frames as for audio clips, so comparing the ends of
// the two kinds needs the clock.
MidiClip midi(std::string id, std::string track, std::int64_t start, std::int64_t length, int take = 0) {
    MidiClip c;
    c.id = id;
    c.trackID = track;
    c.sourceID = "midi-source-1";
    c.startTicks = start;
    c.lengthTicks = length;
    c.take = take;
    return c;
}

// Without a plugin and a patch the result is a plain effect; the stage is worked out from these
// two fields.
Processor device(std::string id, std::string track, std::optional<std::string> plugin,
                 std::optional<std::string> patch = std::nullopt) {
    Processor p;
    p.id = id;
    p.trackID = track;
    p.plugin = plugin;
    p.samplerPatch = patch;
    return p;
}

// Note ids come from the pitch, so two sources built from the same pitches are equal. A pitch
// given twice would also give two notes with the same id.
MidiSource source(std::string id, std::vector<int> pitches) {
    MidiSource s;
    s.id = id;
    for (int p : pitches) s.notes.edit().notes.push_back({"note-" + std::to_string(p), p, 100, 0, 240, {}, false});
    return s;
}

TEST(ProjectState, EmptyStateIsTheStandardEmptyProject) {
    const ProjectState a;
    EXPECT_EQ(a, ProjectState());
    EXPECT_EQ(a.revision, 0u);
    EXPECT_TRUE(a.tracks.notes().empty());
    EXPECT_EQ(a.clock, MusicalClock::standard());
    EXPECT_EQ(a.contentEnd(), 0);
}

TEST(ProjectState, CopiesShareListsAndStayIndependent) {
    ProjectState a;
    a.tracks.edit().notes = {makeTrack("A"), makeTrack("B")};
    ProjectState b = a;
    EXPECT_TRUE(b.tracks.sharesStorageWith(a.tracks));
    // The call to edit() gives b a list of its own before the write; the list shared with a must
    // stay as it was.
    b.tracks.edit().notes[0].muted = true;
    EXPECT_FALSE(a.tracks.notes()[0].muted);
    EXPECT_NE(a, b);
}

TEST(ProjectState, EqualityFollowsListOrderButNotMapFillingOrder) {
    ProjectState a;
    a.tracks.edit().notes = {makeTrack("A"), makeTrack("B")};
    ProjectState reordered = a;
    std::swap(reordered.tracks.edit().notes[0], reordered.tracks.edit().notes[1]);
    EXPECT_NE(a, reordered);

    ProjectState x, y;
    // Sources are looked up by id, so the order in which they were put in must not show in
    // equality. The notes inside one source are an ordered list, and there the order does count.
    x.putMidiSource(source("s1", {60, 62}));
    x.putMidiSource(source("s2", {64}));
    y.putMidiSource(source("s2", {64}));
    y.putMidiSource(source("s1", {60, 62}));
    EXPECT_EQ(x, y);
    ProjectState swappedNotes = y;
    swappedNotes.putMidiSource(source("s1", {62, 60}));
    EXPECT_NE(x, swappedNotes);
    ASSERT_NE(x.midiSource("s2"), nullptr);
    EXPECT_EQ(x.midiSource("s2")->notes.notes()[0].pitch, 64);
    EXPECT_EQ(x.midiSource("s3"), nullptr);

    ProjectState controllers = x;
    // Works on a copy of the source, as x must keep its own for the comparisons. The controller
    // points are then swapped in place, to show that their order counts as well.
    MidiSource withPoints = *x.midiSource("s1");
    withPoints.controllers[1] = {{0, 10, 0}, {10, 20, 0}};
    controllers.putMidiSource(withPoints);
    ProjectState swappedPoints = x;
    withPoints.controllers[1] = {{10, 20, 0}, {0, 10, 0}};
    swappedPoints.putMidiSource(withPoints);
    EXPECT_NE(controllers, swappedPoints);
}

TEST(ProjectStateValues, LabelsTitlesAndRawValues) {
    EXPECT_EQ((InstrumentOutput{"p", 0}.label()), "1-2");
    // Outputs are stereo pairs counted from 0, so output 3 covers channels 2 * 3 + 1 = 7 and 8.
    EXPECT_EQ((InstrumentOutput{"p", 3}.label()), "7-8");
    EXPECT_EQ(stretchModeFromRaw(2), StretchMode::tonal);
    // A number outside the known modes gives no value rather than the nearest mode, so a caller
    // has to choose its own fallback.
    EXPECT_FALSE(stretchModeFromRaw(3));
    EXPECT_FALSE(stretchModeFromRaw(-1));
    EXPECT_EQ(title(StretchMode::beats), "Beats");
    EXPECT_EQ(help(StretchMode::balanced), "Balanced: most material");
    EXPECT_EQ(title(AudioInput::routed), "What's Routed Here");
    EXPECT_EQ(title(Processor::Stage::noteEffect), "Note effect");
}

TEST(ProjectStateValues, ClipsOfBothKindsWithOneIdAreUnequalButShareIdentity) {
    const Clip a{audio("clip-1", "A", 0, 10)};
    const Clip m{midi("clip-1", "A", 0, 10)};
    EXPECT_NE(a, m);
    // Identity is the id alone, whatever the kind of clip, while equality also looks at the kind.
    EXPECT_EQ(a.id(), m.id());
}

class Lookups : public ::testing::Test {
protected:
    void SetUp() override {
        state.tracks.edit().notes = {makeTrack("A"), makeTrack("Bus", TrackKind::bus), makeTrack("C")};
        state.audioClips.edit().notes = {audio("a1", "A", 0, 48000), audio("c1", "C", 96000, 1000)};
        // Audio takes are listed out of lane order, with lane 3 used twice and once more by a MIDI
        // take. This lets the tests tell sorting and removal of duplicates apart from plain list
        // order.
        state.takes.edit().notes = {audio("t3", "A", 0, 10, 3), audio("t1", "A", 0, 10, 1), audio("t3b", "A", 0, 10, 3)};
        state.midiClips.edit().notes = {midi("m1", "A", 0, 3840)};
        state.midiTakes.edit().notes = {midi("mt2", "A", 0, 10, 2), midi("mt3", "A", 0, 10, 3)};
        state.sends.edit().notes = {{"send-1", "A", "Bus", -6, false}, {"send-2", "C", "Bus", 0, true}};
    }
    ProjectState state;
};

TEST_F(Lookups, FindEntitiesByIdOnlyInTheirOwnList) {
    ASSERT_NE(state.track("C"), nullptr);
    // An index is returned as an optional, so a missing track cannot be confused with index 0.
    EXPECT_EQ(state.trackIndex("C"), 2u);
    EXPECT_FALSE(state.trackIndex("Z"));
    EXPECT_NE(state.audioClip("a1"), nullptr);
    EXPECT_EQ(state.audioClip("t1"), nullptr); // a take is not a placed clip
    EXPECT_EQ(state.midiClip("mt2"), nullptr);
    EXPECT_NE(state.midiClip("m1"), nullptr);
}

TEST_F(Lookups, ListsKeepTheirFixedOrders) {
    // Audio clips come first and MIDI clips after them, each in its own list's order: a1, c1, m1.
    const auto all = state.allClips();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id(), "a1");
    EXPECT_EQ(all[2].id(), "m1");
    EXPECT_EQ(state.clipsOn("A").size(), 2u);
    ASSERT_EQ(state.buses().size(), 1u);
    EXPECT_EQ(state.buses()[0].id, "Bus");
    ASSERT_EQ(state.sendsFrom("C").size(), 1u);
    EXPECT_EQ(state.sendsFrom("C")[0].id, "send-2");
    // Lanes 3, 1, 3 from audio and 2, 3 from MIDI merge into each number once, in rising order.
    EXPECT_EQ(state.takeLanes("A"), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(state.takeLanes("C").empty());

    // Audio takes of the lane come first, then its MIDI takes.
    const auto lane3 = state.takesOn("A", 3);
    ASSERT_EQ(lane3.size(), 3u);
    EXPECT_EQ(lane3[0].id(), "t3");
    EXPECT_EQ(lane3[1].id(), "t3b");
    EXPECT_NE(lane3[2].midi(), nullptr);
}

TEST_F(Lookups, ClipsAmongIdsComeInAllClipsOrderAndLeaveTakesAndUnknownIdsOut) {
    const auto ids = [](const std::vector<Clip>& clips) {
        std::vector<std::string> out;
        for (const Clip& clip : clips) out.push_back(clip.id());
        return out;
    };
    // The result follows the project's order, not the order of the ids asked for. Ids of takes and
    // ids that match nothing are dropped without an error.
    EXPECT_EQ(ids(state.clipsAmong({"m1", "c1", "a1"})), (std::vector<std::string>{"a1", "c1", "m1"}));
    EXPECT_EQ(ids(state.clipsAmong({"m1", "t1", "gone"})), (std::vector<std::string>{"m1"}));
    EXPECT_TRUE(state.clipsAmong({}).empty());
    ASSERT_EQ(state.clipsAmong({"c1"}).size(), 1u);
    // Compares the whole clip with its entry in the list, not just the id.
    EXPECT_EQ(*state.clipsAmong({"c1"})[0].audio(), state.audioClips.notes()[1]);
}

TEST_F(Lookups, ContentEndTakesTheLaterOfAudioAndMidiAndIgnoresTakes) {
    // The MIDI clip ends on tick 3840, frame 96000 at 120 BPM; the audio clip on C at 97000.
    EXPECT_EQ(state.contentEnd(), 97000);
    // Removing the clip on C leaves audio ending at frame 48000, so the MIDI clip's end at 3840 *
    // 25 = 96000 frames becomes the later one.
    state.audioClips.edit().notes.pop_back();
    EXPECT_EQ(state.contentEnd(), 96000);
}

TEST_F(Lookups, AutomationLaneMatchesOwnerAndAllParameterFields) {
    // The first two lanes differ only in the parameter key, so a lookup by owner, kind and
    // processor alone would wrongly return lane-1.
    state.automation.edit().notes = {{"lane-1", "A", AutomationParameter::device("p1", "cutoff"), {}},
                                     {"lane-2", "A", AutomationParameter::device("p1", "gain"), {}},
                                     {"lane-3", "@master", AutomationParameter::master(), {}}};
    ASSERT_NE(state.automationLane("A", AutomationParameter::device("p1", "gain")), nullptr);
    EXPECT_EQ(state.automationLane("A", AutomationParameter::device("p1", "gain"))->id, "lane-2");
    EXPECT_EQ(state.automationLane("C", AutomationParameter::device("p1", "gain")), nullptr);
    EXPECT_NE(state.automationLane("@master", AutomationParameter::master()), nullptr);
}

TEST(Devices, ChainOrderIsByStageAndStableWithinOne) {
    ProjectState state;
    state.processors.edit().notes = {device("A", "T", std::nullopt), device("B", "T", "aumu:samp:appl"),
                                     device("C", "T", "aumi:arp1:appl"), device("D", "T", "stock:eq"),
                                     device("M", "@master", std::nullopt)};
    std::vector<std::string> ids;
    for (const Processor& p : state.devicesOn("T")) ids.push_back(p.id);
    // C is a note effect and B an instrument, so they come before the effects A and D, which keep
    // their list order. The device on "@master" has another owner and stays out.
    EXPECT_EQ(ids, (std::vector<std::string>{"C", "B", "A", "D"}));
    ASSERT_EQ(state.devicesOn("@master").size(), 1u);
}

TEST(Devices, StageAndInstrumentRules) {
    struct Case { std::optional<std::string> plugin; std::optional<std::string> patch; Processor::Stage stage; };
    // A sampler patch makes an instrument, with or without a plugin. The word "instrument" in the
    // second field counts after "clap" but not after "aufx", and a bare vst3 identifier carries no
    // role, so it falls back to effect.
    for (const Case& c : {Case{std::nullopt, std::nullopt, Processor::Stage::effect},
                          Case{"aumu:x:y", "kit", Processor::Stage::instrument},
                          Case{std::nullopt, "kit", Processor::Stage::instrument},
                          Case{"aufx:instrument:y", std::nullopt, Processor::Stage::effect},
                          Case{"clap:instrument:synth", std::nullopt, Processor::Stage::instrument},
                          Case{"clap:note-effect:arp", std::nullopt, Processor::Stage::noteEffect},
                          Case{"vst3:abc", std::nullopt, Processor::Stage::effect}}) {
        const Processor p = device("p", "T", c.plugin, c.patch);
        EXPECT_EQ(p.stage(), c.stage) << c.plugin.value_or("-");
        EXPECT_EQ(p.isInstrument(), c.stage == Processor::Stage::instrument);
    }
    // A registered catalogue entry takes precedence over the identifier's own rule.
    auto& store = PluginCatalogStore::shared();
    // The catalogue is shared by the whole process, so its components are put back at the end;
    // otherwise vst3:abc would remain an instrument for later tests. The loop above has to run
    // before the entry is registered, because it expects the same identifier to be an effect.
    const auto before = store.components();
    store.setComponents({{"vst3:abc", "A", "M", PluginFormat::vst3, PluginRole::instrument, "/b.vst3", "abc", ""}});
    EXPECT_TRUE(device("p", "T", "vst3:abc").isInstrument());
    store.setComponents(before);
}

TEST(Devices, SidechainKeys) {
    Processor p = device("p", "T", "vst3:abc");
    p.sidechains = {{"A", 0}, {"B", 1}, {"C", 1}};
    // Asking for input 1 returns only the tracks keyed to that input, in list order. isKeyedBy
    // looks across all inputs, so A on input 0 is found too.
    EXPECT_EQ(p.keys(1), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(p.isKeyedBy("A"));
    EXPECT_FALSE(p.isKeyedBy("D"));
}

TEST_F(Lookups, LaneContentClearsMixAndKeepsWhatLanesDraw) {
    ProjectState louder = state;
    louder.tracks.edit().notes[0].gainDB = -6;
    louder.tracks.edit().notes[0].output = "Bus";
    louder.processors.edit().notes = {device("p", "A", std::nullopt)};
    louder.revision = 9;
    louder.masterGainDB = 3;
    // Gain, output, devices, revision and master gain are all cleared, so a fader move leaves the
    // lane content equal and need not redraw anything. Muting is kept, as the next part shows.
    EXPECT_EQ(louder.laneContent(), state.laneContent());
    EXPECT_EQ(louder.laneContent().track("A")->gainDB, 0.0);

    ProjectState muted = state;
    muted.tracks.edit().notes[0].muted = true;
    EXPECT_NE(muted.laneContent(), state.laneContent());
    // Unchanged tracks are not copied for the lane content.
    EXPECT_TRUE(state.laneContent().tracks.sharesStorageWith(state.tracks));
}

// Point lists compare by blocks of bytes with a point-by-point fallback: whatever the length,
// the place of a difference or the values, the answer must be that of comparing each point.
TEST(ProjectState, PointListEqualityAgreesWithComparingEachPoint) {
    // The plain answer to check against: sizes first, then each point's own equality. Under that
    // equality a NaN is unequal even to itself, and 0.0 equals -0.0, which a comparison of bytes
    // alone would get wrong both times.
    const auto reference = [](const std::vector<AutomationPoint>& a, const std::vector<AutomationPoint>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The generator's numbers are used directly with %, without a distribution, so the standard
    // fixes the sequence and a failing round number means the same lists everywhere.
    std::mt19937 random(44);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 41, so that lists shorter than a block, whole blocks and leftovers
        // at the end can all occur.
        const std::size_t n = random() % 42;
        // Every seventh round starts at a negative tick. Every third uses curve 0.5, where
        // flipping the sign makes a real difference; the others use 0.0, where it gives -0.0 and
        // the lists stay equal.
        std::vector<AutomationPoint> a;
        for (std::size_t i = 0; i < n; ++i)
            a.push_back({static_cast<std::int64_t>(i) * 480 - (round % 7 == 0 ? 4000 : 0), (random() % 100) / 100.0,
                         round % 3 == 0 ? 0.5 : 0.0});
        std::vector<AutomationPoint> b = a;
        // Every fourth round, and any round with no points, keeps an exact copy, so equal lists
        // are covered as well as changed ones.
        if (n > 0 && round % 4 != 0) {
            AutomationPoint& p = b[random() % n];
            switch (random() % 6) {
            case 0: p.tick += 1; break;
            // Moves the value by the smallest step a double has, changing as little as its last
            // bit; a comparison with a tolerance would miss it.
            case 1: p.value = std::nextafter(p.value, 2.0); break;
            case 2: p.curve = -p.curve; break; // a signed zero is still equal
            case 3: p.value = nan; break;
            // Puts the same NaN into both lists at the same place, found as the distance of p from
            // the start of b. The bytes then match while the points are unequal, so matching bytes
            // alone cannot settle the answer.
            case 4: a[static_cast<std::size_t>(&p - b.data())].curve = p.curve = nan; break; // NaN is never equal
            // Appending an element of the same vector is allowed even if it has to grow. It leaves
            // b one point longer, with everything before that equal.
            case 5: b.push_back(p); break;
            }
        }
        // Both directions are checked, because a fast path may treat its left and right sides
        // differently.
        EXPECT_EQ(a == b, reference(a, b)) << "round " << round;
        EXPECT_EQ(b == a, reference(b, a)) << "round " << round;
    }
}

TEST(ProjectState, EqualitySeesOnePointOrOneNoteChangedInACopyOfItsOwn) {
    ProjectState a;
    AutomationLane lane{"lane-1", "A", AutomationParameter::gain(), {}};
    for (int i = 0; i < 100; ++i) lane.points.push_back({i * 480, i / 100.0, 0.0});
    // The lane is stored twice, so the change further down sits in the second lane, after a first
    // one that is fully equal.
    a.automation.edit().notes = {lane, lane};
    a.putMidiSource(source("s1", {60, 62, 64}));
    ProjectState same = a;
    // Without storage of its own the copy could be found equal just by sharing; now the contents
    // have to be compared.
    same.automation.edit(); // storage of its own, equal contents
    same.midiSources.edit();
    EXPECT_EQ(a, same);

    ProjectState point = same;
    // The change is deep inside the list, at point 57 of 100, where comparing only sizes, ends or
    // the first lane would not find it.
    point.automation.edit().notes[1].points[57].value += 0.001;
    EXPECT_NE(a, point);
    ProjectState note = same;
    // The list of sources and the notes within a source are shared separately, so each is opened
    // with its own edit(). The write then reaches only this copy, and a keeps its pitch of 64.
    note.midiSources.edit().notes[0].second.notes.edit().notes[2].pitch += 1;
    EXPECT_NE(a, note);
}


// Texts compare by words up to 16 bytes: a difference at any byte of any length must be seen,
// as the library's comparison sees it.
TEST(ProjectState, SameTextAgreesWithTextEquality) {
    // Lengths 0 to 40 cover texts below, at and beyond the 16-byte limit. For each length, every
    // byte in turn is made different, so a word read that skips or misplaces one position is
    // caught.
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string a(n, 'x');
        // The second text is a separate copy, so the answer cannot come from comparing a text with
        // itself.
        EXPECT_TRUE(sameText(a, std::string(a))) << n;
        EXPECT_FALSE(sameText(a, a + 'x')) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string b = a;
            b[at] = 'y';
            EXPECT_FALSE(sameText(a, b)) << n << " at " << at;
        }
    }
    EXPECT_TRUE(sameText(std::optional<std::string>(), std::optional<std::string>()));
    // A missing text differs from one that is present but empty, so the optional's state has to be
    // compared before the characters.
    EXPECT_FALSE(sameText(std::optional<std::string>(), std::optional<std::string>("")));
    EXPECT_FALSE(sameText(std::optional<std::string>("a"), std::optional<std::string>("b")));
}

// The records' equalities are written out field by field: a change of any one field must
// make a record unequal to its copy.
TEST(ProjectState, EveryFieldTakesPartInItsRecordsEquality) {
    // Changes a copy and requires inequality in both directions. It also requires an untouched
    // copy to be equal; otherwise an equality that always answers false would pass. A field added
    // to one of these records needs an entry in its list below, since nothing here finds a
    // forgotten one.
    const auto unequalAfter = [](auto value, const auto& change) {
        auto changed = value;
        change(changed);
        return !(changed == value) && !(value == changed) && value == decltype(value)(value);
    };
    Track track = makeTrack("track-1");
    // Set beforehand so that the reset in the list below really changes something.
    track.output = "bus-1";
    const std::vector<std::function<void(Track&)>> trackChanges = {
        [](Track& t) { t.id += "x"; },
        [](Track& t) { t.name += "x"; },
        [](Track& t) { t.kind = TrackKind::bus; },
        [](Track& t) { t.gainDB = -1; },
        [](Track& t) { t.pan = 0.5; },
        [](Track& t) { t.muted = true; },
        [](Track& t) { t.soloed = true; },
        [](Track& t) { t.output.reset(); },
        [](Track& t) { t.source = InstrumentOutput{"p", 1}; },
        [](Track& t) { t.frozenSource = "audio-asset-2"; },
        [](Track& t) { t.input.notes = true; },
    };
    // Each change starts from the same track, as unequalAfter works on copies. The printed index
    // is the place of the failing change in the list.
    for (std::size_t i = 0; i < trackChanges.size(); ++i) EXPECT_TRUE(unequalAfter(track, trackChanges[i])) << i;

    const AudioClip clip = audio("clip-1", "track-1", 10, 20);
    // Every change must differ from what the helper set or from the field's default, or the record
    // would stay equal and the test would fail for no good reason.
    const std::vector<std::function<void(AudioClip&)>> clipChanges = {
        [](AudioClip& c) { c.id += "x"; },
        [](AudioClip& c) { c.trackID += "x"; },
        [](AudioClip& c) { c.sourceID += "x"; },
        [](AudioClip& c) { c.start += 1; },
        [](AudioClip& c) { c.sourceOffset += 1; },
        [](AudioClip& c) { c.length += 1; },
        [](AudioClip& c) { c.sourceFrames += 1; },
        [](AudioClip& c) { c.name = "Take"; },
        [](AudioClip& c) { c.take = 2; },
        [](AudioClip& c) { c.warp.push_back({0, 0.0}); },
        [](AudioClip& c) { c.sound.fadeIn = 5; },
        [](AudioClip& c) { c.muted = true; },
        [](AudioClip& c) { c.pitchEdits.emplace_back(); },
    };
    for (std::size_t i = 0; i < clipChanges.size(); ++i) EXPECT_TRUE(unequalAfter(clip, clipChanges[i])) << i;

    const MidiClip notes = midi("clip-2", "track-1", 0, 3840);
    const std::vector<std::function<void(MidiClip&)>> midiChanges = {
        [](MidiClip& c) { c.id += "x"; },          [](MidiClip& c) { c.trackID += "x"; },
        [](MidiClip& c) { c.sourceID += "x"; },    [](MidiClip& c) { c.startTicks += 1; },
        [](MidiClip& c) { c.offsetTicks += 1; },   [](MidiClip& c) { c.lengthTicks += 1; },
        [](MidiClip& c) { c.take = 1; },           [](MidiClip& c) { c.muted = true; },
    };
    for (std::size_t i = 0; i < midiChanges.size(); ++i) EXPECT_TRUE(unequalAfter(notes, midiChanges[i])) << i;

    const MidiSource held = source("midi-source-1", {60, 64});
    // The note change goes through edit() on the copied source, so held keeps its notes for the
    // entries that follow.
    const std::vector<std::function<void(MidiSource&)>> sourceChanges = {
        [](MidiSource& s) { s.id += "x"; },
        [](MidiSource& s) { s.lengthTicks += 1; },
        [](MidiSource& s) { s.notes.edit().notes[1].velocity = 1; },
        [](MidiSource& s) { s.controllers[1].push_back({0, 64, 0.0}); },
    };
    for (std::size_t i = 0; i < sourceChanges.size(); ++i) EXPECT_TRUE(unequalAfter(held, sourceChanges[i])) << i;
    using Entry = std::pair<std::string, MidiSource>;
    // The state keeps its sources as pairs of id and source, so both halves of a pair have to take
    // part in its equality.
    EXPECT_TRUE(unequalAfter(Entry{"midi-source-1", held}, [](Entry& e) { e.first += "x"; }));
    EXPECT_TRUE(unequalAfter(Entry{"midi-source-1", held}, [](Entry& e) { e.second.lengthTicks = 7; }));

    // A device parameter is used because it fills both the processor and the key, so replacing one
    // and resetting the other are real changes.
    const AutomationLane lane{"lane-1", "track-1", AutomationParameter::device("plugin-1", "cutoff"), {{0, 0.5, 0.0}}};
    const std::vector<std::function<void(AutomationLane&)>> laneChanges = {
        [](AutomationLane& l) { l.id += "x"; },
        [](AutomationLane& l) { l.trackID += "x"; },
        [](AutomationLane& l) { l.parameter.kind = AutomationParameter::Kind::send; },
        [](AutomationLane& l) { l.parameter.processorID = "plugin-2"; },
        [](AutomationLane& l) { l.parameter.key.reset(); },
        [](AutomationLane& l) { l.parameter.sendID = "send-1"; },
        [](AutomationLane& l) { l.parameter.macroID = "macro-1"; },
        [](AutomationLane& l) { l.points[0].curve = 0.5; },
    };
    for (std::size_t i = 0; i < laneChanges.size(); ++i) EXPECT_TRUE(unequalAfter(lane, laneChanges[i])) << i;
}

} // namespace
} // namespace quorl::studio
