// A transaction copies the state and changes the copy: the lists a command does not
// change must stay shared with the state it was copied from (a command that reads a list
// through a non-const access would copy it for nothing), and the state copied from must
// read exactly as before.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/domain/ApplyCommands.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using quorl::domain::testing::id;
using quorl::domain::testing::makeAsset;
using quorl::domain::testing::makeRegion;
using quorl::domain::testing::makeTrack;
using quorl::domain::testing::makeTrim;

namespace {

ProjectState sharingFixture() {
    ProjectState state;
    for (const char* t : {"t1", "t2", "t3", "t4"}) state.tracks.push_back(makeTrack(t));
    state.assets.push_back(makeAsset("a1"));
    state.regions.push_back(makeRegion("r1", "t1", "a1"));
    state.regions.push_back(makeRegion("r2", "t3", "a1"));
    for (const char* s : {"s1", "s2"}) {
        MidiSource source;
        source.id = id(s);
        source.lengthTicks = 3840;
        for (int n = 0; n < 3; ++n)
            source.notes.edit().notes.push_back(
                MidiNote{id(std::string(s) + "-n" + std::to_string(n)), 0, 60, 100, 480ull * n, 240, {}, false});
        state.midiSources.push_back(std::move(source));
    }
    MidiClip clip;
    clip.id = id("c1");
    clip.trackId = id("t2");
    clip.sourceId = id("s1");
    clip.lengthTicks = 3840;
    state.midiClips.push_back(clip);
    state.processors.push_back(makeTrim("p1", "t1", -3.0));
    state.processors.push_back(makeTrim("p2", "t2", -1.0));
    AutomationLane lane;
    lane.id = id("l1");
    lane.trackId = id("t1");
    lane.kind = kLaneTrackGain;
    lane.points = {{0, -6.0, 0.0}, {960, -3.0, 0.0}};
    state.automation.push_back(lane);
    state.ensureIndexes();
    state.seal();
    return state;
}

// Which of the state's entity lists `after` still shares with `before`.
std::vector<std::pair<const char*, bool>> sharing(const ProjectState& before, const ProjectState& after) {
    return {{"tracks", after.tracks.sharesElementsWith(before.tracks)},
            {"assets", after.assets.sharesElementsWith(before.assets)},
            {"regions", after.regions.sharesElementsWith(before.regions)},
            {"midiSources", after.midiSources.sharesElementsWith(before.midiSources)},
            {"midiClips", after.midiClips.sharesElementsWith(before.midiClips)},
            {"processors", after.processors.sharesElementsWith(before.processors)},
            {"automation", after.automation.sharesElementsWith(before.automation)}};
}

} // namespace

TEST(StateSharing, AOneFieldCommandCopiesOnlyTheListItChanges) {
    const ProjectState original = sharingFixture();
    AudioRegion region = original.regions[0];
    region.start = 4800;
    MidiNote note = original.midiSources[0].notes.notes()[1];
    note.pitch = 64;
    MidiClip clip = original.midiClips[0];
    clip.startTicks = 960;
    AutomationLane lane = original.automation[0];
    lane.points[1].value = -1.0;

    struct Case {
        const char* name;
        Command command;
        const char* changed;  // the one list expected to be copied, or null
    };
    const Case cases[] = {
        {"track gain", SetTrackGain{id("t2"), -4.5}, "tracks"},
        {"track pan", SetTrackPan{id("t3"), 0.5}, "tracks"},
        {"master gain", SetMasterGain{-2.0}, nullptr},
        {"tempo", SetTempo{128.0}, nullptr},
        {"region moved", UpdateAudioRegion{region}, "regions"},
        {"note moved", UpdateMidiNote{id("s1"), note}, "midiSources"},
        {"clip moved", UpdateMidiClip{clip}, "midiClips"},
        {"device parameter", SetProcessorParameter{id("p2"), id("p2-gain"), -2.0}, "processors"},
        {"device bypass", SetProcessorBypass{id("p1"), true}, "processors"},
        {"automation point", SetAutomationLane{lane}, "automation"},
    };
    for (const Case& c : cases) {
        ProjectState next = original;
        const CommandResult result = applyCommands(next, {c.command});
        ASSERT_TRUE(result.accepted) << c.name << ": " << result.message;
        next.seal();
        for (const auto& [list, shared] : sharing(original, next))
            EXPECT_EQ(shared, c.changed == nullptr || std::string(list) != c.changed) << c.name << ", list " << list;
        // The state copied from reads as it was built.
        const ProjectState fresh = sharingFixture();
        EXPECT_EQ(original.tracks, fresh.tracks) << c.name;
        EXPECT_EQ(original.regions, fresh.regions) << c.name;
        EXPECT_EQ(original.midiSources, fresh.midiSources) << c.name;
        EXPECT_EQ(original.midiClips, fresh.midiClips) << c.name;
        EXPECT_EQ(original.processors, fresh.processors) << c.name;
        EXPECT_EQ(original.automation, fresh.automation) << c.name;
    }

    // A note edit copies the note list of the one source it changes.
    ProjectState next = original;
    ASSERT_TRUE(applyCommands(next, {UpdateMidiNote{id("s1"), note}}).accepted);
    EXPECT_FALSE(next.midiSources[0].notes.sharesStorageWith(original.midiSources[0].notes));
    EXPECT_TRUE(next.midiSources[1].notes.sharesStorageWith(original.midiSources[1].notes));
    EXPECT_EQ(next.midiSources[0].notes.notes()[1].pitch, 64);
    EXPECT_EQ(original.midiSources[0].notes.notes()[1].pitch, 60);
}

// A refused transaction leaves the state it started from as it was, and the copy it
// worked on is thrown away.
TEST(StateSharing, ARefusedCommandLeavesTheOriginalShared) {
    const ProjectState original = sharingFixture();
    ProjectState next = original;
    EXPECT_FALSE(applyCommands(next, {SetTrackGain{id("t9"), -1.0}}).accepted);
    EXPECT_TRUE(next.tracks.sharesElementsWith(original.tracks));
    EXPECT_EQ(original.tracks, sharingFixture().tracks);
}
