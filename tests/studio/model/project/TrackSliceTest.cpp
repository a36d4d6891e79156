/*
 * Checks the summary of each track that trackSlices derives from the whole project state, and the
 * cache that keeps those summaries between edits. A slice gathers what is spread over tracks,
 * sends, clips, takes, automation and processors, so an edit to one track can change the slice of
 * another. The cache tests compare it with slices worked out afresh and tell by address whether
 * they were rebuilt. User-visible characters are tested here too, since shortening names depends
 * on counting them.
 */
#include "studio/model/project/TrackSlice.h"

#include <gtest/gtest.h>

#include <functional>

#include "studio/model/text/UserCharacters.h"

namespace quorl::studio {
namespace {

class TrackSlices : public ::testing::Test {
protected:
    // Hands back the stored track so that a test can set more fields on it. Use the reference
    // before the next add, since growing the list may move the tracks.
    Track& add(std::string id, TrackKind kind = TrackKind::track, std::optional<std::string> output = {}) {
        Track t;
        t.id = id;
        t.name = id + " name";
        t.kind = kind;
        t.output = output;
        auto& list = state.tracks.edit().notes;
        list.push_back(t);
        return list.back();
    }
    void clipOn(std::string track) {
        AudioClip c;
        c.id = "clip-" + track;
        c.trackID = track;
        state.audioClips.edit().notes.push_back(c);
    }
    ProjectState state;
};

TEST_F(TrackSlices, EmptyProjectGivesNoRows) { EXPECT_TRUE(state.trackSlices().empty()); }

TEST_F(TrackSlices, FeedsSendNamesAndOutputs) {
    add("Bus", TrackKind::bus);
    for (const char* id : {"A", "B"}) add(id, TrackKind::track, "Bus");
    Track& out = add("Out2");
    // Out2 plays an output of the instrument on C, named by processor id; that gives Out2 its
    // source name and counts as its one feed.
    out.source = InstrumentOutput{"synth", 1};
    add("C");
    state.sends.edit().notes = {{"s1", "C", "Bus", 0, false}, {"s2", "A", "Bus", 0, false},
                                {"s3", "B", "Bus", 0, false}, {"s4", "C", "gone", 0, false}};
    Processor synth;
    synth.id = "synth";
    synth.trackID = "C";
    synth.name = "Big Synth";
    state.processors.edit().notes = {synth};
    clipOn("C");

    const auto slices = state.trackSlices();
    ASSERT_EQ(slices.size(), 5u);
    // Two outputs and three sends reach Bus; A and B do both and count twice: 2 + 3 = 5.
    EXPECT_EQ(slices.at("Bus").feeds, 5);
    EXPECT_EQ(slices.at("Out2").feeds, 1);
    EXPECT_EQ(slices.at("Out2").sourceName, "Big Synth");
    EXPECT_EQ(slices.at("A").outputName, "Bus name");
    EXPECT_FALSE(slices.at("C").outputName);
    ASSERT_EQ(slices.at("C").sends.size(), 2u);
    EXPECT_EQ(slices.at("C").sends[1].id, "s4");
    EXPECT_EQ(slices.at("C").sendNames.at("s1"), "Bus name");
    // s4 goes to a track the state does not hold, so its name falls back to plain "Bus" while the
    // send stays in the list.
    EXPECT_EQ(slices.at("C").sendNames.at("s4"), "Bus");
    // C has clips, but Out2 plays its instrument's outputs.
    EXPECT_TRUE(slices.at("C").freezeBlocked);
    EXPECT_TRUE(slices.at("A").freezeBlocked); // no clips
}

TEST_F(TrackSlices, SilenceTakesAutomationFreezeAndDevices) {
    add("A").muted = true;
    add("B");
    add("S").soloed = true;
    clipOn("B");
    AudioClip t1, t2;
    t1.trackID = t2.trackID = "B";
    t1.take = 1;
    t2.take = 2;
    state.takes.edit().notes = {t1, t2};
    MidiClip m2, m3;
    m2.trackID = m3.trackID = "B";
    m2.take = 2;
    m3.take = 3;
    state.midiTakes.edit().notes = {m2, m3};
    state.automation.edit().notes = {{"l1", "B", AutomationParameter::gain(), {}},
                                     {"l2", "B", AutomationParameter::pan(), {{0, 0.5, 0}}}};
    auto device = [](std::string id, std::optional<std::string> plugin) {
        Processor p;
        p.id = id;
        p.trackID = "B";
        p.plugin = plugin;
        return p;
    };
    state.processors.edit().notes = {device("e1", std::nullopt), device("i", "aumu:a:b"), device("n", "aumi:a:b"),
                                     device("e2", "stock:eq")};

    auto slices = state.trackSlices();
    EXPECT_TRUE(slices.at("A").silenced);
    // B is silent only through the solo on S. A is muted as well, so it stays silent once the solo
    // is lifted.
    EXPECT_TRUE(slices.at("B").silenced);
    EXPECT_FALSE(slices.at("S").silenced);
    // Audio takes 1 and 2 and MIDI takes 2 and 3 make three lanes, not four: take 2 of both kinds
    // counts once.
    EXPECT_EQ(slices.at("B").takeLanes, 3);
    // An automation lane counts only if it has points: the gain lane is empty, the pan lane has
    // one.
    EXPECT_FALSE(slices.at("B").gainAutomated);
    EXPECT_TRUE(slices.at("B").panAutomated);
    EXPECT_FALSE(slices.at("B").freezeBlocked);
    std::vector<std::string> order;
    for (const Processor& p : slices.at("B").devices) order.push_back(p.id);
    // The MIDI effect comes first and the instrument second, wherever they stand in the list; the
    // other devices keep their list order.
    EXPECT_EQ(order, (std::vector<std::string>{"n", "i", "e1", "e2"}));

    state.tracks.edit().notes[2].soloed = false;
    slices = state.trackSlices();
    EXPECT_FALSE(slices.at("B").silenced);
    EXPECT_TRUE(slices.at("A").silenced);
}

TEST_F(TrackSlices, LongNamesSharingTheirFirstTenCharactersShortenInTheMiddle) {
    add("1").name = "Lead Vocal 1";
    add("2").name = "Lead Vocal 2";
    add("3").name = "Lead Vocal";
    add("4").name = "Bass Line 1";
    // Ten user-visible characters, each of several bytes or code points, then more.
    add("5").name = "ÅÅÅÅÅÅÅÅÅÅ 1";
    add("6").name = "A\u030aA\u030aA\u030aA\u030aA\u030aA\u030aA\u030aA\u030aA\u030aA\u030a 2";
    add("7").name = "ÅÅÅÅÅÅÅÅÅÅ 3";
    auto slices = state.trackSlices();
    EXPECT_TRUE(slices.at("1").nameShortensInMiddle);
    EXPECT_TRUE(slices.at("2").nameShortensInMiddle);
    // "Lead Vocal" is just ten characters long, so it is not flagged though it begins like the two
    // longer names.
    EXPECT_FALSE(slices.at("3").nameShortensInMiddle);
    EXPECT_FALSE(slices.at("4").nameShortensInMiddle);
    EXPECT_TRUE(slices.at("5").nameShortensInMiddle);
    EXPECT_TRUE(slices.at("7").nameShortensInMiddle);
    // A decomposed Å is one character too, but other bytes: not the same first ten.
    EXPECT_FALSE(slices.at("6").nameShortensInMiddle);

    state.tracks.edit().notes[1].name = "Lead Vocal";
    // Track 1 is now the only longer name beginning this way, and names of just ten characters are
    // no partners, so its flag goes too.
    EXPECT_FALSE(state.trackSlices().at("1").nameShortensInMiddle);
}

TEST(UserCharacters, CountsGraphemesNotBytes) {
    struct Case { const char* text; std::size_t count; const char* prefix; };
    for (Case c : {Case{"Kick", 4, "Ki"}, Case{"Å\u030a", 1, "Å\u030a"}, Case{"👩‍🎤x", 2, "👩‍🎤x"},
                   Case{"ééé", 3, "éé"}, Case{"", 0, ""}})
        {
            // The numbers are how many characters the prefix takes and how far to count. Counting
            // stops one above the limit, so 11 with a limit of 10 means more than ten.
            const UserCharacters chars = userCharacters(c.text, 2, 10);
            EXPECT_EQ(chars.count, c.count) << c.text;
            EXPECT_EQ(chars.prefix, c.prefix) << c.text;
        }
    // Long texts are looked at only as far as the count needs, and a character longer than
    // that first look is still one character.
    std::string huge;
    while (huge.size() < (std::size_t{4} << 20)) huge += "Stem \u00E9t\u00E9 ";
    EXPECT_EQ(userCharacters(huge, 2, 10).count, 11u);
    // Ten characters with the spaces, but twelve bytes, as each é takes two: a cut by bytes would
    // end too early.
    EXPECT_EQ(userCharacters(huge, 10, 10).prefix, "Stem \u00E9t\u00E9 S");
    std::string marked = "a";
    for (int i = 0; i < 500; ++i) marked += "\u0301";
    // marked is one character of 1001 bytes, a letter and 500 marks of two bytes each, so adding b
    // makes two.
    EXPECT_EQ(userCharacters(marked + "b", 2, 10).count, 2u);
    EXPECT_EQ(userCharacters(marked + "b", 2, 10).prefix, marked + "b");
    EXPECT_EQ(userCharacters(marked + "bcdefghijklmn", 1, 10).prefix, marked);
    EXPECT_EQ(userCharacters(marked + "bcdefghijklmn", 1, 10).count, 11u);
}

TEST_F(TrackSlices, TheCacheKeepsItsSlicesUntilAnEditChangesWhatTheyShow) {
    add("Bus", TrackKind::bus);
    add("A", TrackKind::track, "Bus");
    add("B");
    clipOn("A");
    clipOn("B");
    state.sends.edit().notes = {{"s1", "B", "Bus", 0, false}};
    const ProjectState base = state;

    // Each edit copies the base and writes the one list it touches, as a read of a commit does.
    const struct {
        const char* edit;
        std::function<void(ProjectState&)> made;
        // Whether the edit makes the cache rebuild. The slices are remade together, so an edit to
        // A or Bus remakes B's slice even where its content stays the same. Gain and pan of a
        // track are not part of a slice, but its sends are, with their levels.
        bool remade;
    } cases[] = {
        {"fader", [](ProjectState& s) { s.tracks.edit().notes[1].gainDB = -6.0; }, false},
        {"pan", [](ProjectState& s) { s.tracks.edit().notes[2].pan = 0.5; }, false},
        {"clip mute", [](ProjectState& s) { s.audioClips.edit().notes[0].muted = true; }, false},
        {"second clip on a track", [](ProjectState& s) {
             AudioClip c;
             c.id = "clip-A2";
             // A already has a clip, and slices depend only on whether a track has clips, so a
             // second one changes nothing.
             c.trackID = "A";
             s.audioClips.edit().notes.push_back(c);
         }, false},
        {"bus renamed", [](ProjectState& s) { s.tracks.edit().notes[0].name = "Drums"; }, true},
        {"track muted", [](ProjectState& s) { s.tracks.edit().notes[1].muted = true; }, true},
        {"track soloed", [](ProjectState& s) { s.tracks.edit().notes[2].soloed = true; }, true},
        {"output moved", [](ProjectState& s) { s.tracks.edit().notes[1].output.reset(); }, true},
        {"last clip of a track gone", [](ProjectState& s) { s.audioClips.edit().notes.pop_back(); }, true},
        {"only clip of a track moved", [](ProjectState& s) { s.audioClips.edit().notes[0].trackID = "Bus"; }, true},
        {"send level", [](ProjectState& s) { s.sends.edit().notes[0].gainDB = -6.0; }, true},
        {"device added", [](ProjectState& s) {
             Processor p;
             p.id = "eq";
             p.trackID = "B";
             s.processors.edit().notes.push_back(p);
         }, true},
    };
    for (const auto& c : cases) {
        TrackSliceCache cache;
        // B's address stands for the cached set: finding it unchanged after the edit means nothing
        // was rebuilt.
        const TrackSlice* before = &cache.slices(base).at("B");
        ProjectState edited = base;
        c.made(edited);
        const auto& after = cache.slices(edited);
        // Kept or remade, the slices must match the edited state; a change wrongly taken for
        // harmless would show here.
        EXPECT_EQ(after, edited.trackSlices()) << c.edit;
        EXPECT_EQ(&after.at("B") != before, c.remade) << c.edit;
        // The lists it kept are the edited state's: going back is an edit as well.
        EXPECT_EQ(cache.slices(base), base.trackSlices()) << c.edit;
    }
}

// A long list keeps its tracks in several chunks: what one track's own row shows is compared
// wherever that track stands, and another track's row that names it follows.
TEST_F(TrackSlices, TheCacheSeesAnEditOfAnyTrackInALongList) {
    for (int t = 0; t < 30; ++t) add("T" + std::to_string(t));
    // T3 shows the name of T27, far down the list, so renaming T27 must reach T3's slice.
    state.tracks.edit().notes[3].output = "T27";
    const ProjectState base = state;
    const struct {
        const char* edit;
        std::size_t at;
        std::function<void(Track&)> made;
        bool remade;
    } cases[] = {
        {"fader far down", 27, [](Track& t) { t.gainDB = -6.0; }, false},
        {"rename far down", 27, [](Track& t) { t.name = "Strings"; }, true},
        {"mute of the last", 29, [](Track& t) { t.muted = true; }, true},
        {"mute in the first chunk", 0, [](Track& t) { t.muted = true; }, true},
    };
    for (const auto& c : cases) {
        TrackSliceCache cache;
        // T3 is watched in each case. Muting T0 or T29 does not show in its row, but its slice is
        // remade with the rest.
        const TrackSlice* before = &cache.slices(base).at("T3");
        ProjectState edited = base;
        c.made(edited.tracks.edit().notes[c.at]);
        const auto& after = cache.slices(edited);
        EXPECT_EQ(after, edited.trackSlices()) << c.edit;
        EXPECT_EQ(&after.at("T3") != before, c.remade) << c.edit;
        EXPECT_EQ(cache.slices(base), base.trackSlices()) << c.edit;
    }
}

} // namespace
} // namespace quorl::studio
