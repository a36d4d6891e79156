/*
 * Covers how the engine's project is turned into the editor's state, first through the conversions
 * that need no project and then through Engine::snapshot on a real one. The fixture builds a
 * project with known values, opens it, and the tests compare the state field by field. The later
 * tests follow storage: a list that reads the same keeps the storage of the last snapshot, and the
 * notes of a MIDI source are cached under its id with a version. A commit, a checkout or a refused
 * read between two snapshots shows what is read again, dropped or kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/application/PrincipalId.h"
#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/EngineFixture.h"

namespace {

using quorl::studio::AutomationParameter;
using quorl::studio::Engine;
namespace domain = quorl::domain;
using domain::EntityId;

// ---------------------------------------------------------------- pure routines

struct KitCase {
    std::string_view patch;
    bool kit;
};

class KitPatches : public ::testing::TestWithParam<KitCase> {};

TEST_P(KitPatches, MarkADrumKitOnlyWithAWholeToken) {
    EXPECT_EQ(Engine::isKit(GetParam().patch), GetParam().kit) << GetParam().patch;
}

// The text kit=1 counts only as a whole token, bounded by an end of the text, a semicolon, a
// space, a tab or a line feed. In kit=10 a digit follows it, and in mykit=1 letters come before
// it, so neither counts. The search has to go on after such a miss: xkit=1;kit=1 is a kit through
// its second token.
INSTANTIATE_TEST_SUITE_P(
    Texts, KitPatches,
    ::testing::Values(KitCase{"kit=1", true}, KitCase{"kit=1;zones=4", true}, KitCase{"zones=4;kit=1", true},
                      KitCase{"mode=x;kit=1;zones=4", true}, KitCase{"a\tkit=1\nb", true}, KitCase{"a kit=1", true},
                      KitCase{"kit=10", false}, KitCase{"mykit=1", false}, KitCase{"kit=0", false},
                      KitCase{"", false},
                      // A first occurrence inside a longer token does not hide a later good one.
                      KitCase{"xkit=1;kit=1", true}, KitCase{"kit=12 kit=1x", false}));

quorl_string_view view(const char* text) {
    // Points at the caller's characters without copying them, so the text must outlive the view;
    // the literals used here do. It must not be null, because strlen reads it.
    return {text, std::strlen(text)};
}

TEST(AutomationParameters, FollowTheLaneKindCodeAndFallBackToGain) {
    quorl_automation_lane_view lane{};
    // All four texts are filled in with different values and stay so for every kind. A conversion
    // that picks the wrong one gives a visibly different parameter.
    lane.processor_id = view("eq-1");
    lane.key = view("freq");
    lane.send_id = view("send-1");
    lane.macro_id = view("macro-1");
    // Kinds 1 to 6 each have a meaning. 0 and 7 lie just outside that range and read as gain.
    const std::vector<std::pair<std::uint32_t, AutomationParameter>> cases{
        {0, AutomationParameter::gain()},
        {1, AutomationParameter::gain()},
        {2, AutomationParameter::pan()},
        {3, AutomationParameter::device("eq-1", "freq")},
        {4, AutomationParameter::send("send-1")},
        {5, AutomationParameter::master()},
        {6, AutomationParameter::macro("macro-1")},
        {7, AutomationParameter::gain()},
    };
    for (const auto& [kind, parameter] : cases) {
        lane.kind = kind;
        EXPECT_EQ(Engine::automationParameter(lane), parameter) << "kind " << kind;
    }
    // Missing texts read as empty ids, not as absent ones.
    quorl_automation_lane_view bare{};
    bare.kind = 3;
    EXPECT_EQ(Engine::automationParameter(bare), AutomationParameter::device("", ""));
}

TEST(ClipNames, AreTheSourceFilesNameWithoutItsExtension) {
    // Only the last extension goes, so take.1.flac keeps its .1, and the dot in the folder b.c
    // plays no part. A leading dot does not start an extension, so .hidden stays whole. A path
    // that ends in a slash has no file name and gives an empty clip name.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"/media/Kick 01.wav", "Kick 01"}, {"Loop.aif", "Loop"},  {"/a/b.c/take.1.flac", "take.1"},
        {"/a/noextension", "noextension"}, {"", ""},              {"/media/.hidden", ".hidden"},
        {"/media/Caf\xC3\xA9.m4a", "Caf\xC3\xA9"}, {"/media/folder/", ""}, {"a//b.wav", "b"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(Engine::clipName(path), name) << path;
}

// ---------------------------------------------------------------- a real project

domain::MidiNote note(const char* id, std::uint8_t pitch, std::uint64_t start) {
    domain::MidiNote made;
    made.id = EntityId(id);
    made.pitch = pitch;
    // Velocity and length are the same for every note made here; the expected notes further down
    // spell them out as 90 and 480.
    made.velocity = 90;
    made.start = start;
    made.length = 480;
    return made;
}

class EngineSnapshot : public EngineFixture {
protected:
    // One of every record kind the snapshot maps, optional parts both set and absent.
    domain::ProjectState fixtureState() {
        domain::ProjectState s;
        // The flag is set on one tempo change and clear on the other, so losing it on the way
        // would show.
        s.clock = {100.0, 3, 4, {{1920, 90.0, true}, {3840, 110.0, false}}};
        s.masterGainDB = -1.5;

        domain::Track lead;
        lead.id = EntityId("track-1");
        lead.name = "Lead";
        lead.gainDB = -3.0;
        lead.muted = true;
        lead.pan = 0.25;
        lead.soloed = true;
        // The bus is added to the project further down. Records refer to one another by id, so
        // their order while the state is being built does not matter.
        lead.output = EntityId("bus-1");
        // Reads back as the interface input, while the 2 on the next track reads back as the
        // routed one.
        lead.audioInput = 1;
        s.tracks.push_back(lead);
        domain::Track keys;
        keys.id = EntityId("track-2");
        keys.name = "Keys";
        keys.audioInput = 2;
        keys.notesInput = true;
        s.tracks.push_back(keys);
        domain::Track bus;
        bus.id = EntityId("bus-1");
        bus.name = "Drums";
        bus.kind = domain::kTrackKindBus;
        s.tracks.push_back(bus);

        // The file is really written, and both regions stay inside its 4800 frames: the first ends
        // at 100 + 4000 = 4100 and the second at 4800.
        s.assets.push_back({EntityId("asset-1"), writeAudio("Kick 01.wav").string(), 48000, 2, 4800});

        domain::AudioRegion region;
        region.id = EntityId("region-1");
        region.trackId = EntityId("track-1");
        region.assetId = EntityId("asset-1");
        region.start = 48000;
        region.sourceOffset = 100;
        region.length = 4000;
        region.warpMarkers = {{0, 0.0}, {2400, 500.0}};
        region.gainDB = -2.0;
        region.fadeIn = 100;
        region.fadeOut = 200;
        region.reversed = true;
        region.transpose = 1.5;
        // Has to read back as the tonal stretch mode.
        region.stretchMode = 2;
        region.keepFormants = true;
        region.muted = true;
        // The seven numbers all differ, so two fields swapped in the mapping cannot go unnoticed.
        region.pitchEdits = {{100, 2000, 62.0, 1.0, 0.5, 0.75, 48}};
        s.regions.push_back(region);
        domain::AudioRegion take;
        take.id = EntityId("region-2");
        take.trackId = EntityId("track-1");
        take.assetId = EntityId("asset-1");
        take.start = 48000;
        take.length = 4800;
        // A lane above 0 puts the region into the state's list of takes and not among the audio
        // clips.
        take.takeLane = 1;
        s.regions.push_back(take);

        domain::MidiSource source;
        source.id = EntityId("midi-source-1");
        source.lengthTicks = 3840;
        // Carries a bend and a mute, while the second note has neither, so both the set and the
        // absent form are mapped.
        domain::MidiNote bent = note("note-1", 64, 960);
        bent.bend = {{0, 0.0, 0.0}, {240, 2.0, 0.5}};
        bent.muted = true;
        source.notes.edit().notes = {bent, note("note-2", 67, 1920)};
        source.controllers.push_back({1, {{0, 0, 0.0}, {960, 64, 0.0}, {1920, 127, -0.5}}});
        // Reads back under controller number 128. 8192 is the middle of the 14-bit pitch bend
        // range, a value the seven-bit controllers cannot hold.
        source.controllers.push_back({domain::kControllerPitchBend, {{0, 8192, 0.0}}});
        s.midiSources.push_back(source);

        domain::MidiClip clip;
        clip.id = EntityId("clip-1");
        clip.trackId = EntityId("track-2");
        clip.sourceId = EntityId("midi-source-1");
        clip.startTicks = 3840;
        // The clip plays ticks 120 to 120 + 1920 = 2040 of its source, inside the source's 3840.
        clip.offsetTicks = 120;
        clip.lengthTicks = 1920;
        clip.muted = true;
        s.midiClips.push_back(clip);
        // A copy on the same source that differs in id, lane and mute. The lane alone decides that
        // it is listed as a take.
        domain::MidiClip midiTake = clip;
        midiTake.id = EntityId("clip-2");
        midiTake.takeLane = 2;
        midiTake.muted = false;
        s.midiClips.push_back(midiTake);

        domain::ProcessorInstance trim;
        trim.id = EntityId("trim-1");
        trim.trackId = EntityId("track-1");
        trim.kind = domain::kProcessorKindTrim;
        trim.name = "Trim";
        // Id and key differ on purpose: the state must carry the id, param-1, and not the key.
        trim.parameters.push_back({EntityId("param-1"), "gain_db", -4.5});
        s.processors.push_back(trim);
        domain::ProcessorInstance sampler;
        sampler.id = EntityId("samp-1");
        sampler.trackId = EntityId("track-2");
        sampler.kind = domain::kProcessorKindSampler;
        sampler.name = "Sampler";
        // The kit token changes the name shown: the snapshot calls this processor Quorl Drums
        // although it is stored as Sampler.
        sampler.state = "zones=0;kit=1";
        s.processors.push_back(sampler);
        domain::ProcessorInstance plugin;
        plugin.id = EntityId("plug-1");
        plugin.trackId = EntityId("bus-1");
        plugin.name = "Compressor";
        plugin.bypassed = true;
        plugin.plugin = "clap:effect:org.example.comp";
        // The state text of a plug-in has to come back character for character as its plug-in
        // state, while the sampler's state text comes back as its patch.
        plugin.state = "c3RhdGU=";
        plugin.sidechains = {{EntityId("track-2"), 1}};
        s.processors.push_back(plugin);

        s.sends.push_back({EntityId("send-1"), EntityId("track-2"), EntityId("bus-1"), -6.0, true});
        s.macros.push_back({EntityId("macro-1"), "Brightness", 0.5, {{EntityId("plug-1"), "12", 0.1, 0.9}}});

        domain::AutomationLane device;
        device.id = EntityId("lane-1");
        // Placed on the bus, the track that holds the plug-in this lane controls.
        device.trackId = EntityId("bus-1");
        device.kind = domain::kLaneDeviceParameter;
        device.processorId = EntityId("plug-1");
        device.key = "3";
        device.points = {{0, 0.25, 0.0}, {960, 0.75, 1.0}};
        s.automation.push_back(device);
        domain::AutomationLane sendLane;
        sendLane.id = EntityId("lane-2");
        sendLane.trackId = EntityId("track-2");
        sendLane.kind = domain::kLaneSendLevel;
        sendLane.sendId = EntityId("send-1");
        sendLane.points = {{0, -6.0, 0.0}};
        s.automation.push_back(sendLane);

        // Given with the title first. The state keeps the fields in a map, so the expected value
        // lists the artist first.
        s.metadata.fields = {{"title", {"Song"}}, {"artist", {"Ann", "Bo"}}};
        // No picture is written here, and the test compares the path and the descriptive fields
        // only.
        s.metadata.pictures.push_back({(folder / "cover.png").string(), "image/png", 3, "Front"});
        return s;
    }
};

TEST_F(EngineSnapshot, NamesAClipFromItsSourcesPathWhateverItsBytes) {
    // Broken UTF-8 before the name, in it and in its extension: the clip shows its source's
    // decoded path cut to the file's stem.
    domain::ProjectState s;
    domain::Track track;
    track.id = EntityId("track-1");
    track.name = "Audio";
    track.kind = domain::kTrackKindTrack;
    s.tracks.push_back(track);
    // The source lies in a folder that does not exist, and the region must still show up as a
    // named clip.
    s.assets.push_back({EntityId("asset-1"), "/missing/Caf\xE9\xC3/Take \xE2\x82.w\xFFv", 48000, 2, 4800});
    domain::AudioRegion region;
    region.id = EntityId("region-1");
    region.trackId = EntityId("track-1");
    region.assetId = EntityId("asset-1");
    region.length = 4800;
    s.regions.push_back(region);
    // A fatal failure inside a helper leaves only the helper, so this wrapper is needed to stop
    // the test when the project did not open.
    ASSERT_NO_FATAL_FAILURE(open(s));
    const quorl::studio::ProjectState state = engine->snapshot();
    ASSERT_EQ(state.sources.notes().size(), 1u);
    ASSERT_EQ(state.audioClips.notes().size(), 1u);
    const std::string& name = state.audioClips.notes()[0].name;
    // The name comes from the path after decoding, so both show the same replacement characters.
    EXPECT_EQ(name, Engine::clipName(state.sources.notes()[0].path));
    // E2 82 begins a three-byte character whose last byte is missing. The two bytes become a
    // single replacement character, U+FFFD, written EF BF BD, and the stem ends before the dot.
    EXPECT_EQ(name, "Take \xEF\xBF\xBD");
}

TEST_F(EngineSnapshot, MapsEveryRecordOfTheProject) {
    ASSERT_NO_FATAL_FAILURE(open(fixtureState()));
    const quorl::studio::ProjectState state = engine->snapshot();
    // A read that worked has a revision above 0; a refused one leaves it at 0.
    EXPECT_GT(state.revision, 0u);
    EXPECT_DOUBLE_EQ(state.masterGainDB, -1.5);
    EXPECT_EQ(state.clock, quorl::studio::MusicalClock(100.0, 3, 4, {{1920, 90.0, true}, {3840, 110.0, false}}));

    using quorl::studio::AudioInput;
    using quorl::studio::TrackKind;
    const auto& tracks = state.tracks.notes();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0], (quorl::studio::Track{"track-1", "Lead", -3.0, true, 0.25, true, TrackKind::track, "bus-1",
                                               std::nullopt, std::nullopt, {AudioInput::interface, false}}));
    EXPECT_EQ(tracks[1].output, std::nullopt) << "an empty output id is the master";
    EXPECT_EQ(tracks[1].input, (quorl::studio::TrackInput{AudioInput::routed, true}));
    EXPECT_EQ(tracks[2].kind, TrackKind::bus);
    EXPECT_EQ(tracks[2].frozenSource, std::nullopt);

    ASSERT_EQ(state.sends.notes().size(), 1u);
    EXPECT_EQ(state.sends.notes()[0], (quorl::studio::Send{"send-1", "track-2", "bus-1", -6.0, true}));
    const std::map<std::string, std::vector<std::string>> fields{{"artist", {"Ann", "Bo"}}, {"title", {"Song"}}};
    EXPECT_EQ(state.metadata.fields, fields);
    ASSERT_EQ(state.metadata.pictures.size(), 1u);
    EXPECT_EQ(state.metadata.pictures[0].path, (folder / "cover.png").string());
    EXPECT_EQ(state.metadata.pictures[0].mimeType, "image/png");
    EXPECT_EQ(state.metadata.pictures[0].type, 3);
    EXPECT_EQ(state.metadata.pictures[0].description, "Front");
    ASSERT_EQ(state.macros.notes().size(), 1u);
    EXPECT_EQ(state.macros.notes()[0],
              (quorl::studio::Macro{"macro-1", "Brightness", 0.5, {{"plug-1", "12", 0.1, 0.9}}}));

    // Two regions use this one asset, so the state lists a single source, with one clip and one
    // take.
    ASSERT_EQ(state.sources.notes().size(), 1u);
    EXPECT_EQ(state.sources.notes()[0],
              (quorl::studio::AudioSource{"asset-1", (folder / "Kick 01.wav").string(), 2, 4800}));
    ASSERT_EQ(state.audioClips.notes().size(), 1u);
    const auto& clip = state.audioClips.notes()[0];
    EXPECT_EQ(clip.id, "region-1");
    EXPECT_EQ(clip.trackID, "track-1");
    EXPECT_EQ(clip.sourceID, "asset-1");
    EXPECT_EQ(clip.name, "Kick 01");
    EXPECT_EQ((std::vector<std::int64_t>{clip.start, clip.sourceOffset, clip.length, clip.sourceFrames}),
              (std::vector<std::int64_t>{48000, 100, 4000, 4800}));
    EXPECT_EQ(clip.warp, (std::vector<quorl::studio::WarpMarker>{{0, 0.0}, {2400, 500.0}}));
    EXPECT_EQ(clip.sound, (quorl::studio::ClipSound{-2.0, 100, 200, true, 1.5, quorl::studio::StretchMode::tonal, true}));
    EXPECT_TRUE(clip.muted);
    EXPECT_EQ(clip.pitchEdits, (std::vector<quorl::studio::PitchEdit>{{100, 2000, 62.0, 1.0, 0.5, 0.75, 48}}));
    ASSERT_EQ(state.takes.notes().size(), 1u);
    EXPECT_EQ(state.takes.notes()[0].id, "region-2");
    EXPECT_EQ(state.takes.notes()[0].take, 1);

    // The pointer leads into `state` and is null when no source has the id, hence the check before
    // it is used.
    const quorl::studio::MidiSource* source = state.midiSource("midi-source-1");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->lengthTicks, 3840);
    ASSERT_EQ(source->notes.notes().size(), 2u);
    EXPECT_EQ(source->notes.notes()[0],
              (quorl::studio::MidiNote{"note-1", 64, 90, 960, 480, {{0, 0.0, 0.0}, {240, 2.0, 0.5}}, true}));
    EXPECT_EQ(source->notes.notes()[1], (quorl::studio::MidiNote{"note-2", 67, 90, 1920, 480, {}, false}));
    const std::map<int, std::vector<quorl::studio::ControllerPoint>> controllers{
        {1, {{0, 0, 0.0}, {960, 64, 0.0}, {1920, 127, -0.5}}}, {128, {{0, 8192, 0.0}}}};
    EXPECT_EQ(source->controllers, controllers);
    ASSERT_EQ(state.midiClips.notes().size(), 1u);
    EXPECT_EQ(state.midiClips.notes()[0],
              (quorl::studio::MidiClip{"clip-1", "track-2", "midi-source-1", 3840, 120, 1920, 0, true}));
    ASSERT_EQ(state.midiTakes.notes().size(), 1u);
    EXPECT_EQ(state.midiTakes.notes()[0].take, 2);

    ASSERT_EQ(state.automation.notes().size(), 2u);
    EXPECT_EQ(state.automation.notes()[0].parameter, AutomationParameter::device("plug-1", "3"));
    EXPECT_EQ(state.automation.notes()[0].points,
              (std::vector<quorl::studio::AutomationPoint>{{0, 0.25, 0.0}, {960, 0.75, 1.0}}));
    EXPECT_EQ(state.automation.notes()[1].parameter, AutomationParameter::send("send-1"));

    const auto& processors = state.processors.notes();
    ASSERT_EQ(processors.size(), 3u);
    // Looks processors up by id, so the checks do not depend on the order of the list.
    const auto byID = [&](std::string_view id) {
        for (const auto& processor : processors)
            if (processor.id == id)
                return processor;
        // An ASSERT cannot be used in a lambda that returns a value. The failure is recorded, and
        // an empty processor lets the checks that follow run without reading past the list.
        ADD_FAILURE() << "no processor " << id;
        return quorl::studio::Processor{};
    };
    const auto trim = byID("trim-1");
    EXPECT_EQ(trim.name, "Trim");
    EXPECT_EQ(trim.parameterID, "param-1"); // the id the edit calls name, not the key
    EXPECT_DOUBLE_EQ(trim.value, -4.5);
    EXPECT_EQ(trim.plugin, std::nullopt);
    const auto sampler = byID("samp-1");
    EXPECT_EQ(sampler.name, "Quorl Drums");
    EXPECT_EQ(sampler.samplerPatch, "zones=0;kit=1");
    EXPECT_EQ(sampler.plugin, std::nullopt);
    const auto plugin = byID("plug-1");
    EXPECT_EQ(plugin.name, "Compressor");
    EXPECT_TRUE(plugin.bypassed);
    EXPECT_EQ(plugin.plugin, "clap:effect:org.example.comp");
    EXPECT_EQ(plugin.pluginState, "c3RhdGU=");
    EXPECT_EQ(plugin.sidechains, (std::vector<quorl::studio::KeySource>{{"track-2", 1}}));
    EXPECT_EQ(plugin.samplerPatch, std::nullopt);
}

TEST_F(EngineSnapshot, UnchangedNotesAreReusedAndEditedOnesReRead) {
    ASSERT_NO_FATAL_FAILURE(open(fixtureState()));
    const auto first = engine->snapshot();
    // Points into `first`, which has to live until the end of the test so that the storage
    // comparisons still have the old list.
    const auto* before = first.midiSource("midi-source-1");
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(engine->builtNotes().count("midi-source-1"), 1u);
    // Copied as a number, because the cache entry changes once the notes are read again.
    const std::uint64_t version = engine->builtNotes().at("midi-source-1").version;
    EXPECT_NE(version, 0u);

    // A commit that leaves the notes alone: the next state shares the very list read before.
    commit(first.revision, domain::SetTrackGain{EntityId("track-1"), -9.0});
    const auto second = engine->snapshot();
    EXPECT_DOUBLE_EQ(second.tracks.notes()[0].gainDB, -9.0);
    const auto* kept = second.midiSource("midi-source-1");
    ASSERT_NE(kept, nullptr);
    // Comparing the contents would not tell a shared list from an equal one that was read again,
    // so the storage itself is compared.
    EXPECT_TRUE(kept->notes.sharesStorageWith(before->notes)) << "re-read although unchanged";
    EXPECT_EQ(engine->builtNotes().at("midi-source-1").version, version);

    // A note edit changes the version: the notes are read again.
    commit(second.revision, domain::AddMidiNote{EntityId("midi-source-1"), note("note-3", 72, 2880)});
    const auto third = engine->snapshot();
    const auto* edited = third.midiSource("midi-source-1");
    ASSERT_NE(edited, nullptr);
    EXPECT_FALSE(edited->notes.sharesStorageWith(before->notes));
    ASSERT_EQ(edited->notes.notes().size(), 3u);
    EXPECT_NE(engine->builtNotes().at("midi-source-1").version, version);
    // The new note starts at 2880, after the ones at 960 and 1920, so it is the last of the three.
    EXPECT_EQ(edited->notes.notes().back().id, "note-3");
}

// Per list of the state, whether `later` holds the storage of `earlier`.
std::map<std::string, bool> sharedLists(const quorl::studio::ProjectState& earlier,
                                        const quorl::studio::ProjectState& later) {
    // A list that is added to the state needs a row here, or the sharing tests below will not
    // notice it.
    return {{"tracks", later.tracks.sharesStorageWith(earlier.tracks)},
            {"sources", later.sources.sharesStorageWith(earlier.sources)},
            {"audioClips", later.audioClips.sharesStorageWith(earlier.audioClips)},
            {"takes", later.takes.sharesStorageWith(earlier.takes)},
            {"midiClips", later.midiClips.sharesStorageWith(earlier.midiClips)},
            {"midiTakes", later.midiTakes.sharesStorageWith(earlier.midiTakes)},
            {"midiSources", later.midiSources.sharesStorageWith(earlier.midiSources)},
            {"processors", later.processors.sharesStorageWith(earlier.processors)},
            {"automation", later.automation.sharesStorageWith(earlier.automation)},
            {"sends", later.sends.sharesStorageWith(earlier.sends)},
            {"macros", later.macros.sharesStorageWith(earlier.macros)}};
}

TEST_F(EngineSnapshot, ListsReadAgainUnchangedKeepTheStorageOfTheLastRead) {
    ASSERT_NO_FATAL_FAILURE(open(fixtureState()));
    const auto first = engine->snapshot();
    for (const auto& list : {first.tracks.notes().size(), first.takes.notes().size(), first.midiTakes.notes().size(),
                             first.sends.notes().size(), first.macros.notes().size()})
        ASSERT_GT(list, 0u) << "the fixture leaves a list empty, which would share trivially";
    // Nothing was committed in between, so this state must equal the first by value and also hold
    // the same storage, list by list.
    const auto second = engine->snapshot();
    EXPECT_EQ(second, first);
    for (const auto& [name, shared] : sharedLists(first, second)) EXPECT_TRUE(shared) << name;

    // A gain change reads a new track list, and only that one; the rest still share.
    commit(second.revision, domain::SetTrackGain{EntityId("track-1"), -9.0});
    const auto third = engine->snapshot();
    EXPECT_NE(third, second);
    EXPECT_DOUBLE_EQ(third.tracks.notes()[0].gainDB, -9.0);
    // The earlier state still shows the old gain: the change went into a new list and was not
    // written into the one that older snapshots hold.
    EXPECT_DOUBLE_EQ(second.tracks.notes()[0].gainDB, first.tracks.notes()[0].gainDB);
    // Sharing is expected exactly where the name is not `tracks`, so a list read again without
    // need fails as much as a track list that was wrongly kept.
    for (const auto& [name, shared] : sharedLists(second, third)) EXPECT_EQ(shared, name != "tracks") << name;
}

TEST_F(EngineSnapshot, TheCacheHoldsExactlyTheSourcesOfTheLastSnapshot) {
    ASSERT_NO_FATAL_FAILURE(openEmpty());
    const auto empty = engine->snapshot();
    // Remembers the history entry from before the source was added, so the checkout below can go
    // back to a project without it.
    const std::string before = engine->history().back().id;
    domain::MidiSource added;
    added.id = EntityId("midi-source-9");
    added.lengthTicks = 1920;
    added.notes.edit().notes = {note("note-1", 60, 0)};
    commit(empty.revision, domain::AddMidiSource{added});
    ASSERT_NE(engine->snapshot().midiSource("midi-source-9"), nullptr);
    // The project started without sources, so the one just added is the only entry the cache may
    // hold.
    EXPECT_EQ(engine->builtNotes().size(), 1u);

    ASSERT_TRUE(engine->checkout(before).ok());
    // This snapshot is also what brings the cache up to date, so it has to come before the check
    // on builtNotes.
    EXPECT_EQ(engine->snapshot().midiSource("midi-source-9"), nullptr);
    EXPECT_TRUE(engine->builtNotes().empty()) << "the vanished source's entry stays behind";
}

TEST_F(EngineSnapshot, ARefusedReadGivesTheEmptyStateAndKeepsTheCache) {
    ASSERT_NO_FATAL_FAILURE(open(fixtureState()));
    ASSERT_FALSE(engine->snapshot().tracks.notes().empty());
    // Kept as a plain number to compare with after the refused read.
    const auto cached = engine->builtNotes().at("midi-source-1").version;

    // A principal without grants may not read the project.
    const auto reader = engine->handle()->principal;
    engine->handle()->principal = quorl::application::PrincipalId("nobody");
    const auto refused = engine->snapshot();
    engine->handle()->principal = reader;

    // Revision 0, the standard clock and empty lists together make up the state that a refused
    // read returns.
    EXPECT_EQ(refused.revision, 0u);
    EXPECT_EQ(refused.clock, quorl::studio::MusicalClock::standard());
    EXPECT_TRUE(refused.tracks.notes().empty());
    EXPECT_TRUE(refused.midiSources.notes().empty());
    // A refused read also gives a state without sources, but it must not be treated like a project
    // whose sources are gone, for which the cache is emptied. The entry is counted first because
    // at() throws when the id is missing.
    ASSERT_EQ(engine->builtNotes().count("midi-source-1"), 1u);
    EXPECT_EQ(engine->builtNotes().at("midi-source-1").version, cached);
}

} // namespace
