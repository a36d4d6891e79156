/*
 * Checks what a ProjectState answers about signal flow and takes. Three tests build a small graph
 * with add and send, then ask who feeds whom, where a track may be routed and what a solo
 * silences; outputs and sends count alike as links and are followed over several steps. The last
 * test places clips and asks which parts of a take they play.
 */
#include "studio/model/project/ProjectState.h"

#include <gtest/gtest.h>

namespace quorl::studio {
namespace {

class Routing : public ::testing::Test {
protected:
    void add(std::string id, TrackKind kind, std::optional<std::string> output = std::nullopt, bool soloed = false) {
        Track t;
        t.id = id;
        t.kind = kind;
        t.output = output;
        t.soloed = soloed;
        state.tracks.edit().notes.push_back(t);
    }
    void send(std::string from, std::string to) {
        state.sends.edit().notes.push_back({"send-" + from + to, from, to, 0.0, false});
    }
    std::vector<std::string> ids(const std::vector<Track>& list) {
        std::vector<std::string> out;
        for (const Track& t : list) out.push_back(t.id);
        return out;
    }
    ProjectState state;
};

TEST_F(Routing, FeedsAndFeedingFollowOutputsAndSends) {
    add("A", TrackKind::track, "B");
    add("B", TrackKind::bus);
    add("C", TrackKind::bus);
    add("D", TrackKind::track);
    send("B", "C");
    EXPECT_TRUE(state.feeds("A", "C"));
    EXPECT_FALSE(state.feeds("C", "A"));
    // An id feeds itself, even one no track has. tracksFeeding leaves the asked track out all the
    // same, unless a loop leads back to it.
    EXPECT_TRUE(state.feeds("nothing", "nothing"));
    EXPECT_EQ(state.tracksFeeding("C"), (std::set<std::string>{"A", "B"}));
    EXPECT_TRUE(state.tracksFeeding("A").empty());
    // Only buses that do not already feed the track are offered, so no choice can close a loop: A
    // and B both reach C, which leaves C nothing.
    EXPECT_TRUE(ids(state.destinations("C")).empty());
    EXPECT_EQ(ids(state.destinations("A")), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(ids(state.trackDestinations("C")), (std::vector<std::string>{"D"}));
    EXPECT_EQ(ids(state.trackDestinations("A")), (std::vector<std::string>{"D"}));
}

TEST_F(Routing, LoopsEndEveryWalk) {
    add("A", TrackKind::track, "B");
    add("B", TrackKind::bus);
    send("B", "A");
    EXPECT_EQ(state.tracksFeeding("A"), (std::set<std::string>{"A", "B"}));
    EXPECT_FALSE(state.feeds("A", "Z"));
    EXPECT_TRUE(ids(state.destinations("A")).empty());
}

TEST_F(Routing, SoloSilencesWhatIsNeitherUpNorDownstreamOfASolo) {
    add("A", TrackKind::track, "B", true);
    add("B", TrackKind::bus);
    add("D", TrackKind::track);
    add("E", TrackKind::track);
    add("F", TrackKind::bus, std::nullopt, true);
    add("G", TrackKind::track);
    // D feeds B, but B is only downstream of the soloed A, so D falls silent while B stays heard.
    // E feeds the soloed F and must stay heard.
    send("D", "B");
    send("E", "F");
    struct Case { const char* id; bool silenced; };
    for (Case c : {Case{"A", false}, Case{"B", false}, Case{"D", true}, Case{"E", false}, Case{"F", false},
                   Case{"G", true}})
        EXPECT_EQ(state.isSoloMuted(c.id), c.silenced) << c.id;

    ProjectState none;
    none.tracks = state.tracks;
    for (Track& t : none.tracks.edit().notes) t.soloed = false;
    EXPECT_FALSE(none.anySoloed());
    EXPECT_FALSE(none.isSoloMuted("D"));
}

TEST_F(Routing, PlayingPartsOfTakesNeedTheSameSourceTrackAndAlignment) {
    AudioClip take;
    take.id = "take";
    take.trackID = "T";
    take.sourceID = "src";
    take.start = 1000;
    take.length = 1000;
    take.take = 1;
    auto placed = [&](std::int64_t start, std::int64_t offset, std::string source = "src", std::string track = "T") {
        AudioClip c = take;
        c.id = "c" + std::to_string(start) + std::to_string(offset);
        c.start = start;
        c.sourceOffset = offset;
        c.sourceID = source;
        c.trackID = track;
        c.take = 0;
        return c;
    };
    // A part needs the take's start minus offset, here 1000, and an overlap with it. 1500 - 500
    // fits and is cut at the take's end, 2000; 1500 - 600 gives 900; the clip at 2500 lies past
    // the take and the one at 2000 only touches its end. 500 + 500 fits and is cut to begin at
    // 1000. Parts come in list order, not sorted by time.
    state.audioClips.edit().notes = {placed(1500, 500), placed(1500, 600), placed(2500, 1500), placed(2000, 1000),
                                     placed(1500, 500, "other"), placed(1500, 500, "src", "U"), placed(500, -500)};
    EXPECT_EQ(state.playingParts(Clip{take}), (std::vector<FrameRange>{{1500, 2000}, {1000, 1500}}));

    MidiClip midiTake;
    midiTake.id = "mt";
    midiTake.trackID = "T";
    midiTake.sourceID = "s";
    midiTake.lengthTicks = 3840;
    midiTake.take = 1;
    MidiClip clip = midiTake;
    clip.startTicks = 1920;
    clip.offsetTicks = 1920;
    clip.lengthTicks = 1920;
    clip.take = 0;
    state.midiClips.edit().notes = {clip};
    // Parts of a MIDI take come back in frames: with the state's tempo left as it starts out,
    // ticks 1920 to 3840 become 48000 to 96000.
    EXPECT_EQ(state.playingParts(Clip{midiTake}), (std::vector<FrameRange>{{48000, 96000}}));
}

} // namespace
} // namespace quorl::studio
