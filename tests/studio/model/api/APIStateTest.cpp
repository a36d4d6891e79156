// The engine's handle header comes before any Qt header: it uses names Qt defines as macros.
#include "core/interface/ProjectHandle.h"

#include "tests/studio/model/api/ApiFixture.h"

#include <QLocale>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "studio/model/api/APIProjection.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

using namespace quorl::studio;
using apitest::ApiFixture;
using apitest::CapturingLink;
using nlohmann::json;

namespace {

namespace domain = quorl::domain;

// A path that can't be opened gives an empty string instead of an error. The golden test relies on
// its parse step to notice: empty text is not JSON, so the parse is discarded and the assertion
// prints the path.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A song that reaches every branch of the state object: an instrument track whose sampler's
// second output pair feeds a bus, a soloed audio track into that bus, a muted track, audio
// clips with and without warp markers and on a take lane, two placed MIDI clips sharing a
// source, a MIDI take sharing another clip's source, notes before a clip's window, a muted
// note with a slide, controller lanes, a ramped and a stepped tempo change, master devices,
// sends, macros and lanes on tracks and on the master.
domain::ProjectState fixtureSong() {
    using domain::EntityId;
    // The ids below are plain strings that refer to each other, so an object may name one that is
    // added further down, as the bus does with the sampler. A renamed id has to be changed
    // wherever it is used, including in the tests and the golden file.
    domain::ProjectState song;
    song.clock.tempo = 120.0;
    song.clock.numerator = 3;
    song.clock.denominator = 4;
    // In 3/4 with 960 ticks to the quarter a bar is 2880 ticks, so the changes fall four and eight
    // bars in, at ticks 11520 and 23040.
    song.clock.tempoChanges = {{2880 * 4, 150.0, true}, {2880 * 8, 90.0, false}};
    song.masterGainDB = -1.5;

    // The reference points into song.tracks, and adding another track may move the elements. Each
    // track is therefore filled in completely before the next call, and an earlier reference must
    // not be used after it.
    auto track = [&](const char* id, const char* name, std::uint8_t kind) -> domain::Track& {
        domain::Track t;
        t.id = EntityId{id};
        t.name = name;
        t.kind = kind;
        song.tracks.push_back(std::move(t));
        return song.tracks.back();
    };
    domain::Track& keys = track("keys", "Keys", domain::kTrackKindTrack);
    keys.notesInput = true;
    keys.pan = -0.25;
    keys.output = EntityId{"group"};
    domain::Track& drums = track("drums", "Drums", domain::kTrackKindTrack);
    drums.soloed = true;
    drums.audioInput = 1;
    drums.gainDB = -3.0;
    drums.output = EntityId{"group"};
    domain::Track& pads = track("pads", "Pads", domain::kTrackKindTrack);
    pads.muted = true;
    pads.audioInput = 2;
    domain::Track& group = track("group", "Keys 3-4", domain::kTrackKindBus);
    // The output pair counts from 0, so pair 1 is the sampler's second pair, which the state
    // object spells as outputs "3-4".
    group.source = domain::InstrumentOutput{EntityId{"keys-sampler"}, 1};

    // The two paths test how a source gets its display name: only the last suffix is dropped, so
    // the first becomes "Drum Loop.take", while "vox" has no suffix and stays whole.
    song.assets.push_back({EntityId{"loop"}, "/media/Drum Loop.take.wav", 48000, 2, 96000});
    song.assets.push_back({EntityId{"vox"}, "/media/vox", 48000, 1, 48000});

    // The other three audio clips start as copies of this one and override only what they need. A
    // field changed here, such as the fade or the gain, therefore changes in them too, and in the
    // golden file.
    domain::AudioRegion plain;
    plain.id = EntityId{"a-plain"};
    plain.trackId = EntityId{"drums"};
    plain.assetId = EntityId{"loop"};
    plain.start = 48000;
    plain.length = 96000;
    plain.sourceOffset = 0;
    plain.gainDB = -2.0;
    plain.fadeIn = 480;
    song.regions.push_back(plain);
    domain::AudioRegion warped = plain;
    warped.id = EntityId{"a-warped"};
    warped.start = 192000;
    warped.sourceOffset = 4800;
    warped.length = 48000;
    warped.muted = true;
    warped.reversed = true;
    warped.transpose = 2.5;
    // The markers tie 96000 frames to 3840 ticks. At 48000 frames a second that is 2 seconds for 4
    // quarters, which is the 120 BPM the tests expect as the recorded tempo.
    warped.warpMarkers = {{0, 0.0}, {96000, 3840.0}};
    song.regions.push_back(warped);
    domain::AudioRegion lone = plain;
    lone.id = EntityId{"a-one-marker"};
    lone.trackId = EntityId{"pads"};
    lone.assetId = EntityId{"vox"};
    lone.start = 0;
    lone.length = 48000;
    // A single marker spans no distance, so no tempo can be derived from it. The clip covers the
    // case where the recorded tempo comes out as null although the clip has a marker.
    lone.warpMarkers = {{0, 0.0}};
    song.regions.push_back(lone);
    domain::AudioRegion take = plain;
    take.id = EntityId{"a-take"};
    // This clip overlaps the plain one exactly, on the same track and at the same start. Only the
    // lane sets them apart: a nonzero lane moves a clip from the track's clips to its takes.
    take.takeLane = 2;
    song.regions.push_back(take);

    auto note = [](const char* id, std::uint8_t pitch, std::uint64_t start, std::uint64_t length) {
        domain::MidiNote n;
        n.id = EntityId{id};
        n.pitch = pitch;
        n.velocity = 90;
        n.start = start;
        n.length = length;
        return n;
    };
    domain::MidiSource shared;
    shared.id = EntityId{"src-shared"};
    shared.lengthTicks = 3840;
    {
        // The first clip on this source opens its window at tick 960 and closes it at 3840. The
        // first note ends at 240, outside the window, the last one ends exactly on the closing
        // edge, and the pitches 0 and 127 are the two ends of the MIDI range.
        auto& notes = shared.notes.edit().notes;
        notes.push_back(note("n-before", 0, 0, 240));    // before the window
        notes.push_back(note("n-c4", 60, 960, 480));
        domain::MidiNote slid = note("n-slide", 61, 1440, 960);
        slid.muted = true;
        slid.bend = {{0, 0.0, 0.0}, {480, 2.0, 0.5}};
        notes.push_back(slid);
        notes.push_back(note("n-top", 127, 2880, 960));
    }
    // The controllers are stored with 128 before 1 on purpose, because the test for ascending
    // order would prove nothing on a list that was already sorted. 8192 is the centre of MIDI's
    // 14-bit pitch bend range.
    shared.controllers = {{128, {{0, 8192, 0.0}, {960, 10000, 0.25}}}, {1, {{0, 0, 0.0}, {1920, 127, 1.0}}}};
    song.midiSources.push_back(shared);
    domain::MidiSource own;
    own.id = EntityId{"src-own"};
    own.lengthTicks = 1920;
    own.notes.edit().notes.push_back(note("n-own", 48, 0, 960));
    song.midiSources.push_back(own);

    // A lane of 0 makes a placed clip and any other lane a take. The offset is the tick of the
    // source at which the clip's window begins, so a source tick t lands at start - offset + t on
    // the timeline.
    auto midiClip = [&](const char* id, const char* source, std::uint64_t start, std::uint64_t offset,
                        std::uint64_t length, std::uint32_t lane) {
        domain::MidiClip clip;
        clip.id = EntityId{id};
        clip.trackId = EntityId{"keys"};
        clip.sourceId = EntityId{source};
        clip.startTicks = start;
        clip.offsetTicks = offset;
        clip.lengthTicks = length;
        clip.takeLane = lane;
        song.midiClips.push_back(clip);
    };
    // Across the ramp, so the two rounded ends matter.
    midiClip("m-first", "src-shared", 2880 * 3 + 17, 960, 2880, 0);
    // This second placed clip on the shared source is what makes the first one linked. It has no
    // offset and is as long as the source, so it shows the source whole.
    midiClip("m-linked", "src-shared", 2880 * 12, 0, 3840, 0);
    // This clip and the take after it are the only users of their source. The pair checks both
    // directions of the linked rule: the take does not make this clip linked, but this clip makes
    // the take linked.
    midiClip("m-own", "src-own", 0, 0, 1920, 0);
    midiClip("m-take", "src-own", 0, 0, 1920, 1);

    domain::ProcessorInstance trim;
    trim.id = EntityId{"keys-trim"};
    trim.trackId = EntityId{"keys"};
    trim.kind = domain::kProcessorKindTrim;
    trim.name = "Trim";
    trim.parameters.push_back({EntityId{"keys-trim-gain"}, "gain_db", -4.5});
    song.processors.push_back(trim); // listed first, shown after the instrument
    domain::ProcessorInstance sampler;
    sampler.id = EntityId{"keys-sampler"};
    sampler.trackId = EntityId{"keys"};
    sampler.kind = domain::kProcessorKindSampler;
    sampler.name = "Sampler";
    sampler.state = SamplerPatch().text();
    song.processors.push_back(sampler);
    // The trim was copied into the list above, so it can still serve as a template here. The new
    // ids matter because automation and macros refer to devices by id.
    domain::ProcessorInstance masterTrim = trim;
    masterTrim.id = EntityId{"master-trim"};
    masterTrim.trackId = EntityId{domain::kMasterTrackId};
    masterTrim.parameters = {{EntityId{"master-trim-gain"}, "gain_db", 1.0}};
    song.processors.push_back(masterTrim);

    song.sends.push_back({EntityId{"send-1"}, EntityId{"pads"}, EntityId{"group"}, -6.0, true});
    song.macros.push_back({EntityId{"macro-1"}, "Brightness", 0.25, {{EntityId{"keys-trim"}, "gain_db", 0.0, 1.0}}});

    // As with tracks, the returned reference is good only until the next lane is added. The calls
    // below use it at once, or reach the newest lane through back(), to set the one target field
    // that their kind of lane needs.
    auto lane = [&](const char* id, const char* owner, std::uint8_t kind) -> domain::AutomationLane& {
        domain::AutomationLane l;
        l.id = EntityId{id};
        l.trackId = EntityId{owner};
        l.kind = kind;
        l.points = {{0, -6.0, 0.0}, {3840, 0.0, 0.5}};
        song.automation.push_back(std::move(l));
        return song.automation.back();
    };
    lane("lane-gain", "keys", domain::kLaneTrackGain);
    lane("lane-device", "keys", domain::kLaneDeviceParameter).processorId = EntityId{"keys-trim"};
    song.automation.back().key = "gain_db";
    lane("lane-send", "pads", domain::kLaneSendLevel).sendId = EntityId{"send-1"};
    lane("lane-master", domain::kMasterTrackId, domain::kLaneMasterVolume);
    return song;
}

// A session that opened `song` as a document would be opened, with its API server.
class StateFixture : public ApiFixture {
protected:
    // The base class's SetUp is not called, because this fixture builds its own session around a
    // prepared project. Whatever else the tests need has to be made here, and in this order: the
    // session, then the server that refers to it, then a client of that server.
    void SetUp() override {
        ::setenv("QUORL_API_SOCKET", socketPath().c_str(), 1);
        // The opener lambda has to own the project and still be copyable. A captured unique_ptr
        // would rule out copying, so it sits behind a shared_ptr that the copies have in common.
        // The ledger gets its first entry before the session exists, which gives the history a
        // head from the start.
        auto handle = std::make_shared<std::unique_ptr<quorl_project>>(
            std::make_unique<quorl_project>(quorl::application::ProjectSnapshot{0, fixtureSong()}));
        (*handle)->ledger.emplace((*handle)->currentBody(), "Loaded", "system", 0);
        session = std::make_unique<Session>(
            false, SessionServices{timers, timers, background, prompter, *preferences, runtime,
                                   [handle](MainThreadScheduler& scheduler) -> EngineResult<Engine> {
                                       Engine::Loaded loaded;
                                       // release() gives the project up to the engine and leaves
                                       // the shared holder empty, so the opener can deliver the
                                       // song just once. A second call would pass on a null
                                       // handle.
                                       loaded.handle.reset(handle->release());
                                       auto opened = Engine::adopt(std::move(loaded), scheduler);
                                       if (!opened) return opened.error();
                                       return std::move(opened.value().engine);
                                   }});
        server = std::make_unique<APIServer>(*session);
        reader = inProcess(std::make_shared<CapturingLink>(), "reader");
        // Read access is enough for the methods these tests call, and it shows that they ask for
        // no more.
        reader->access = APIClient::Access::read;
    }
    void TearDown() override {
        // Without this the client would live on until the fixture object is destroyed, which is
        // after the base class's TearDown has run.
        reader.reset();
        ApiFixture::TearDown();
    }
    // A refusal is folded into an object holding only its message under "error". Tests can then
    // compare a refusal by reading that key with an empty default, where an empty text means that
    // the call was accepted.
    json call(const std::string& method, const json& params) {
        auto outcome = server->methods().call(method, params, *reader);
        if (auto* error = std::get_if<APIError>(&outcome)) return {{"error", error->message}};
        return std::get<json>(outcome);
    }
    // The object of `id` in a list of objects, or null.
    static json byId(const json& list, const std::string& id) {
        for (const json& item : list)
            if (item.value("id", "") == id) return item;
        return nullptr;
    }
    json clipOf(const json& state, const std::string& track, const std::string& id) {
        // An unknown track doesn't stop the test here: byId returns null, indexing that null gives
        // null again, and looping over null finds nothing, so the result is null. The state itself
        // is const, so its "tracks" key must exist.
        return byId(byId(state["tracks"], track)["clips"], id);
    }

    std::shared_ptr<APIClient> reader;
};

TEST_F(StateFixture, TheWholeProjectMatchesItsGoldenFile) {
    // One track gets a colour of its own, so the golden file holds both a set colour and the null
    // of the tracks without one.
    session->setTrackColors({{"drums", "#336699"}});
    json full = call("state.get", json::object());
    json light = call("state.get", {{"notes", "outline"}, {"takes", false}, {"automation", false}});
    ASSERT_TRUE(full.contains("tracks")) << full.dump();
    // The head is the engine's commit id of the opened song; the golden file cannot know it.
    EXPECT_EQ(full["head"], session->historyHead());
    EXPECT_FALSE(session->historyHead().empty());
    // Both replies get the same placeholder, after the real value has been checked, so the stored
    // file stays valid from run to run.
    full["head"] = light["head"] = "<head>";
    const json got{{"full", full}, {"light", light}};
    const std::string golden = std::string(QUORL_API_DATA_DIR) + "/state-golden.json";
    // With the variable set, the file is rewritten from the current output and then compared with
    // that same output, so look through its diff before keeping it. The stream is a temporary that
    // closes at the end of this statement, so the read below sees the complete text.
    if (std::getenv("QUORL_WRITE_GOLDEN") != nullptr) std::ofstream(golden) << got.dump(1) << "\n";
    // The last argument turns exceptions off, so a missing or malformed file gives a discarded
    // value that the next line can report with its path.
    const json expected = json::parse(readFile(golden), nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << golden;
    EXPECT_EQ(got["full"], expected["full"]) << got["full"].dump(1);
    EXPECT_EQ(got["light"], expected["light"]) << got["light"].dump(1);
    // The comparisons above can't see this, because the JSON library treats 1 and 1.0 as equal.
    // The number's type has to be checked on its own.
    EXPECT_TRUE(full["revision"].is_number_unsigned()) << "a revision is never a double";
}

// The rules the golden file holds, spelled out so a wrong golden file cannot hide them.
TEST_F(StateFixture, TracksAndClipsFollowTheModel) {
    const json state = call("state.get", json::object());
    const json& tracks = state["tracks"];
    ASSERT_EQ(tracks.size(), 4u);
    // Keys and drums both feed the group, but only drums is soloed. The solo keeps the bus audible
    // downstream and doesn't reach back up to the bus's other inputs. Being silenced this way
    // doesn't mark a track as soloed or muted.
    EXPECT_EQ(byId(tracks, "keys")["audible"], false) << "silenced by the solo elsewhere";
    EXPECT_EQ(byId(tracks, "keys")["soloed"], false);
    EXPECT_EQ(byId(tracks, "drums")["audible"], true);
    EXPECT_EQ(byId(tracks, "group")["audible"], true) << "fed by the soloed track";
    EXPECT_EQ(byId(tracks, "pads")["audible"], false);
    EXPECT_EQ(byId(tracks, "group")["source"],
              (json{{"processorId", "keys-sampler"}, {"pair", 1}, {"outputs", "3-4"}}));
    EXPECT_EQ(byId(tracks, "group")["kind"], "bus");
    EXPECT_EQ(byId(tracks, "keys")["source"], nullptr);
    EXPECT_EQ(byId(tracks, "keys")["color"], nullptr);
    EXPECT_EQ(byId(tracks, "keys")["colorIndex"], session->trackColorIndex("keys"));
    const json devices = byId(tracks, "keys")["devices"];
    ASSERT_EQ(devices.size(), 2u);
    // The trim was added to the song before the sampler, so this order comes from the projection,
    // which puts the instrument ahead of the effects.
    EXPECT_EQ(devices[0]["id"], "keys-sampler");
    EXPECT_EQ(devices[0]["stage"], "instrument");
    EXPECT_EQ(devices[1]["stage"], "effect");
    EXPECT_FALSE(state["master"]["devices"][0].contains("stage"));

    EXPECT_FALSE(clipOf(state, "drums", "a-plain").contains("warp"));
    EXPECT_FALSE(clipOf(state, "drums", "a-plain").contains("recordedTempo"));
    EXPECT_FALSE(clipOf(state, "drums", "a-plain").contains("muted"));
    EXPECT_EQ(clipOf(state, "drums", "a-warped")["recordedTempo"], 120.0);
    EXPECT_EQ(clipOf(state, "drums", "a-warped")["stretching"], false);
    EXPECT_EQ(clipOf(state, "drums", "a-warped")["muted"], true);
    EXPECT_EQ(clipOf(state, "pads", "a-one-marker")["recordedTempo"], nullptr);

    const json first = clipOf(state, "keys", "m-first");
    const MusicalClock& clock = session->state().clock;
    // The clip runs from tick 8657 to tick 11537, across the tempo change at 11520. Its length
    // must be the difference of the two rounded ends. Rounding the duration by itself could be a
    // sample off, and start plus length would then no longer equal end.
    const std::int64_t start = clock.samplesForTicks(2880 * 3 + 17);
    EXPECT_EQ(first["start"], start);
    EXPECT_EQ(first["length"], clock.samplesForTicks(2880 * 4 + 17) - start) << "two rounded positions";
    EXPECT_EQ(first["end"], clock.samplesForTicks(2880 * 4 + 17));
    EXPECT_EQ(first["linked"], true);
    EXPECT_EQ(first["noteCount"], 4) << "the whole source, not the window";
    EXPECT_EQ(clipOf(state, "keys", "m-own")["linked"], false) << "a take sharing the source does not count";
    // Takes are grouped by lane, each group carrying its lane number and its regions.
    const json takes = byId(tracks, "keys")["takes"];
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]["lane"], 1);
    EXPECT_EQ(takes[0]["regions"][0]["linked"], true) << "the placed clip plays the take's source";

    const json notes = first["notes"];
    ASSERT_EQ(notes.size(), 4u);
    // Middle C, pitch 60, is C4 here, so the octave is pitch / 12 - 1 in whole numbers: 0 gives
    // C-1, and 127 gives 10 - 1 = 9 with 7 semitones left over, which is G9.
    EXPECT_EQ(notes[0]["name"], "C-1");
    // The note sits at source tick 0 while the window opens at 960, so its place on the timeline
    // is 8657 - 960 + 0 = 7697. Notes outside the window are still listed, and their positions are
    // not clamped.
    EXPECT_EQ(notes[0]["timelineTick"], 2880 * 3 + 17 - 960) << "before the clip's start";
    EXPECT_EQ(notes[1]["name"], "C4");
    EXPECT_EQ(notes[2]["name"], "C\u266F4");
    EXPECT_EQ(notes[3]["name"], "G9");
    EXPECT_EQ(notes[2]["muted"], true);
    EXPECT_EQ(notes[2]["slide"].size(), 2u);
    // Optional keys are left out when they hold nothing, so a reader must take a missing "muted"
    // as false and a missing "slide" as no slide.
    EXPECT_FALSE(notes[1].contains("slide"));
    EXPECT_FALSE(notes[1].contains("muted"));
    ASSERT_EQ(first["controllers"].size(), 2u);
    EXPECT_EQ(first["controllers"][0]["controller"], 1) << "ascending by number";
    EXPECT_EQ(first["controllers"][0]["name"], "Mod Wheel");
    EXPECT_EQ(first["controllers"][1]["name"], "Pitch Bend");
    EXPECT_EQ(clipOf(state, "keys", "m-own")["controllers"], json::array());

    // The stepped change has no "ramp" key at all, since false is expressed by leaving it out.
    // Writing it as false would fail this comparison.
    EXPECT_EQ(state["tempoChanges"], json::parse(R"([{"tick":11520,"bpm":150.0,"ramp":true},{"tick":23040,"bpm":90.0}])"));
    EXPECT_EQ(state["meter"], json::array({3, 4}));
    EXPECT_EQ(state["document"], nullptr);
    EXPECT_EQ(byId(state["sources"], "loop")["name"], "Drum Loop.take");
    EXPECT_EQ(byId(state["sources"], "vox")["name"], "vox");
}

TEST_F(StateFixture, OptionsShapeTracksAndClips) {
    struct Case {
        json params;
        // These are the expected results and not the options sent: whether the key should be
        // present on each track.
        bool takes, automation;
        std::set<std::string> noteKeys; // what the notes setting adds to a MIDI clip
    };
    // The first case sets the defaults, with everything included. The last one passes null for
    // takes and expects them to be there, so null counts as an option that was not given.
    const std::vector<Case> cases{
        {json::object(), true, true, {"notes", "controllers"}},
        {{{"notes", "none"}}, true, true, {}},
        {{{"notes", "outline"}, {"takes", false}}, false, true, {"outline"}},
        {{{"automation", false}, {"takes", nullptr}}, true, false, {"notes", "controllers"}},
    };
    for (const Case& c : cases) {
        const json state = call("state.get", c.params);
        ASSERT_TRUE(state.contains("tracks")) << c.params.dump() << state.dump();
        for (const json& track : state["tracks"]) {
            EXPECT_EQ(track.contains("takes"), c.takes) << c.params.dump();
            EXPECT_EQ(track.contains("automation"), c.automation) << c.params.dump();
            // The two flags add as 0 or 1 to the 17 keys a track has in any case: 19 with both, 18
            // when one is off. A key added to the track object fails here until the count is
            // raised.
            EXPECT_EQ(track.size(), 17u + c.takes + c.automation);
        }
        EXPECT_EQ(state["master"]["automation"].size(), 1u) << "the master's lanes whatever the option";
        // The note setting must change only the note keys. The count is checked below in each
        // case, because a client that asked for no notes still learns how many there are.
        const json clip = clipOf(state, "keys", "m-first");
        std::set<std::string> present;
        for (const char* key : {"notes", "outline", "controllers"})
            if (clip.contains(key)) present.insert(key);
        EXPECT_EQ(present, c.noteKeys) << c.params.dump();
        EXPECT_EQ(clip["noteCount"], 4);
    }
    const json tracks = call("state.get", json::object())["tracks"];
    const json drumTakes = byId(tracks, "drums")["takes"];
    ASSERT_EQ(drumTakes.size(), 1u);
    EXPECT_EQ(drumTakes[0]["lane"], 2);
    EXPECT_EQ(drumTakes[0]["regions"].size(), 1u);
    EXPECT_EQ(drumTakes[0]["regions"][0]["id"], "a-take");
    EXPECT_EQ(byId(call("state.get", json::object())["tracks"], "pads")["takes"], json::array())
        << "a track without takes lists none";
}

TEST_F(StateFixture, ReadMethodsRefuseBadParamsWithTheirMessages) {
    // The messages are compared whole, curly quotes included, so rewording one in the server has
    // to be matched here.
    const std::vector<std::pair<json, std::string>> refused{
        {{{"notes", "some"}, {"takes", "x"}}, "notes is all, outline or none"}, // notes are read first
        {{{"notes", 1}}, "\u201Cnotes\u201D must be a string"},
        {{{"takes", 1}}, "\u201Ctakes\u201D must be true or false"},
    };
    for (const auto& [params, message] : refused)
        EXPECT_EQ(call("state.get", params).value("error", ""), message) << params.dump();
    // An audio clip's id gets the same answer as an id that doesn't exist, because the lookup
    // covers placed MIDI clips only.
    EXPECT_EQ(call("midi.notes", {{"clipId", "a-plain"}}).value("error", ""), "Unknown MIDI clip a-plain");
    EXPECT_EQ(call("midi.notes", {{"clipId", "m-take"}}).value("error", ""), "Unknown MIDI clip m-take")
        << "takes are not placed clips";
    const json clip = call("midi.notes", {{"clipId", "m-linked"}});
    // A single clip read by itself must equal the clip inside the full state, so a client can
    // refresh one clip and put it in place of its earlier copy.
    EXPECT_EQ(clip, clipOf(call("state.get", json::object()), "keys", "m-linked"));
}

TEST_F(StateFixture, AClipWhoseSourceIsMissingHasNoNotes) {
    // This is a copy, so the song in the session keeps its valid source. The projection is called
    // directly because the altered clip isn't in the project and couldn't be reached through the
    // API.
    MidiClip orphan = *session->state().midiClip("m-own");
    orphan.sourceID = "no-such-source";
    const APIProjection projection(*session);
    const json all = projection.clip(Clip{orphan}, APIProjection::Notes::all);
    EXPECT_EQ(all["noteCount"], 0);
    EXPECT_EQ(all["notes"], json::array());
    EXPECT_EQ(all["controllers"], json::array());
    EXPECT_EQ(all["linked"], false);
    EXPECT_EQ(projection.clip(Clip{orphan}, APIProjection::Notes::outline)["outline"], "");
    EXPECT_FALSE(projection.clip(Clip{orphan}, APIProjection::Notes::none).contains("notes"));
}

// Every number a client reads is plain JSON, and the text does not follow the process locale.
TEST_F(StateFixture, TheReplyIsPlainJSONInAnyLocale) {
    const std::string text = call("state.get", json::object()).dump();
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string before the locale is changed.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Where the locale isn't installed the call returns null and changes nothing, and the test
    // then covers only Qt's default locale, set above.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a comma locale where installed
    const std::string german = call("state.get", json::object()).dump();
    // Both locales are process-wide, so they are put back before anything is checked, and later
    // tests run under the settings they expect.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(savedLocale);
    EXPECT_EQ(german, text);

    const std::string path = socketFolder / "state.json";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before Python opens it. The script below is written the same way.
    std::ofstream(path) << text;
    // Python's reader takes NaN and Infinity unless told not to; any of them fails the check.
    const std::string script =
        "import json,sys\n"
        "def bad(x): raise ValueError(x)\n"
        "s=json.load(open(sys.argv[1]),parse_constant=bad)\n"
        "assert isinstance(s['revision'],int) and isinstance(s['tracks'][0]['clips'],list)\n";
    const std::string scriptPath = socketFolder / "check.py";
    std::ofstream(scriptPath) << script;
    // A raised error or a failed assert makes Python exit with a nonzero status, and so does a
    // machine without python3, so the interpreter is a requirement of this test.
    EXPECT_EQ(std::system(("python3 " + scriptPath + " " + path).c_str()), 0);
}

// ---------------------------------------------------------------- the note outline

struct Record {
    // Start and length are fractions of the window scaled to 0..65535, two bytes each, and the
    // pitch is one byte.
    unsigned s, l, pitch;
    friend bool operator==(const Record&, const Record&) = default;
};

// Undoes standard base64 and cuts the bytes into records of five, high byte first. "AAD//zw="
// becomes 00 00 FF FF 3C, which is start 0, length 65535 and pitch 60. It is written out here so
// that the encoder is checked against separate code.
std::vector<Record> decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        // Each character adds six bits at the bottom. Bits already read move up and finally drop
        // off the unsigned value, which does no harm because only the lowest bits are used. The
        // text must keep to the alphabet above.
        buffer = buffer << 6 | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>(buffer >> bits & 0xFF));
        }
    }
    std::vector<Record> out;
    // Only whole records are read, and leftover bytes are reported by the check below. That check
    // is an EXPECT because gtest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5)
        out.push_back({unsigned(bytes[i]) << 8 | bytes[i + 1], unsigned(bytes[i + 2]) << 8 | bytes[i + 3], bytes[i + 4]});
    EXPECT_EQ(bytes.size() % 5, 0u);
    return out;
}

// Makes notes one tick long and one tick apart, with pitches that run through 0..127 and start
// again. Start and pitch together then tell which notes a thinned outline has kept.
std::vector<MidiNote> evenNotes(int count, std::int64_t offset) {
    std::vector<MidiNote> notes;
    for (int i = 0; i < count; ++i) {
        MidiNote note;
        note.id = "n" + std::to_string(i);
        note.pitch = i % 128;
        note.start = offset + i;
        note.length = 1;
        notes.push_back(note);
    }
    return notes;
}

TEST(NoteOutline, StrideAndCapKeepAtMost256Notes) {
    struct Case {
        int notes;
        std::size_t kept;
        int stride;
    };
    // 255 notes fit and 300 are cut after the 256th. Of 600 every second one is taken, which would
    // still give 300, so the cap applies as well and the last kept note is number 510.
    for (const Case c : {Case{255, 255, 1}, Case{300, 256, 1}, Case{600, 256, 2}}) {
        // Outside-window notes on either side are never counted.
        std::vector<MidiNote> notes = evenNotes(3, 0);
        const std::vector<MidiNote> inside = evenNotes(c.notes, 1000);
        // The window runs from 1000 to 2000, so the first of these notes starts exactly at its end
        // and must be left out. If notes outside were counted, they would show up as wrong starts
        // and pitches in the records.
        const std::vector<MidiNote> after = evenNotes(3, 2000);
        notes.insert(notes.end(), inside.begin(), inside.end());
        notes.insert(notes.end(), after.begin(), after.end());
        const auto records = decode(APIProjection::outline(notes, 1000, 1000));
        ASSERT_EQ(records.size(), c.kept) << c.notes;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The result is cut and not rounded. With 600 notes, record 255 is note 510: 510 /
            // 1000 * 65535 = 33422.85 gives 33422, and its pitch is 510 % 128 = 126.
            const auto expectedStart = static_cast<unsigned>(double(i * c.stride) / 1000.0 * 65535.0);
            EXPECT_EQ(records[i].s, expectedStart) << c.notes << " #" << i;
            EXPECT_EQ(records[i].pitch, (i * c.stride) % 128) << c.notes << " #" << i;
        }
    }
}

TEST(NoteOutline, ScalingClampsToTheWindow) {
    auto one = [](std::int64_t start, std::int64_t length, int pitch) {
        MidiNote note;
        note.start = start;
        note.length = length;
        note.pitch = pitch;
        return note;
    };
    struct Case {
        const char* what;
        MidiNote note;
        // The window starts at offset and is window ticks long, both counted in the source's
        // ticks.
        std::int64_t offset, window;
        std::vector<Record> expected;
    };
    // A note's own length is scaled, not the part left inside the window: the first note has only
    // 480 ticks inside but still gets 960 / 960, the full 65535. Fractions are cut, so 240 / 960 *
    // 65535 = 16383.75 gives 16383. A window of 0 divides by 1, so a length of 2 is clamped to
    // 65535. A note that merely touches the window's start is left out.
    const std::vector<Case> cases{
        {"starts before the window", one(0, 960, 60), 480, 960, {{0, 65535, 60}}},
        {"longer than the window", one(960, 10000, 61), 960, 960, {{0, 65535, 61}}},
        {"halfway, a quarter long", one(480, 240, 62), 0, 960, {{32767, 16383, 62}}},
        {"window 0 scales by 1", one(0, 0, 63), 0, 0, {}},
        {"window 0 with a note across it", one(-1, 2, 64), 0, 0, {{0, 65535, 64}}},
        {"a pitch above a byte", one(0, 10, 300), 0, 960, {{0, 682, 255}}},
        {"a note ending at the window's start", one(0, 480, 60), 480, 960, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(APIProjection::outline({c.note}, c.offset, c.window)), c.expected) << c.what;
    EXPECT_EQ(APIProjection::outline({}, 0, 960), "");
    EXPECT_EQ(APIProjection::outline({one(0, 960, 60)}, 0, 960), "AAD//zw=") << "standard base64, padded";
}

// ---------------------------------------------------------------- an empty project and the surroundings

class LiveFixture : public ApiFixture {
protected:
    // Automatic render threads follow the machine's load at each read; a set count keeps two
    // reads of the meters alike on a busy machine.
    void SetUp() override {
        // The base class creates the session, so it has to run before the thread count can be set.
        ApiFixture::SetUp();
        session->setRenderThreads(2);
    }
    // A new projection is built on each call, so the result shows the session as it is at that
    // moment, with default options.
    json project() { return APIProjection(*session).state({}); }
};

TEST_F(LiveFixture, AnEmptyProjectListsNothingAndASavedOneNamesItsPackage) {
    const json state = project();
    for (const char* key : {"tracks", "macros", "sources", "tempoChanges"}) EXPECT_EQ(state[key], json::array()) << key;
    EXPECT_EQ(state["master"], (json{{"gainDb", 0.0}, {"devices", json::array()}, {"automation", json::array()}}));
    EXPECT_EQ(state["meter"], json::array({4, 4}));
    EXPECT_EQ(state["document"], nullptr);
    EXPECT_EQ(state["sampleRate"], 48000);
    EXPECT_EQ(state["ticksPerQuarter"], 960);
    // The count makes a key added to or dropped from the top level show up here, even when its
    // value isn't checked above.
    EXPECT_EQ(state.size(), 12u);
    const std::string path = socketFolder / "Song.quorl";
    ASSERT_TRUE(session->write(path));
    // Saving alone is enough to give the project a document path. The state read before the save
    // is a separate value and keeps its null.
    EXPECT_EQ(project()["document"], path);
}

TEST_F(LiveFixture, MetersAreInDecibelsNeverBelowTheFloor) {
    // 1e-9 would be -180 dB and is raised to the floor of -144. Zero, a negative level and NaN
    // have no usable logarithm and get the same floor, so the reply never holds a value that JSON
    // can't express.
    const std::vector<std::pair<double, double>> levels{{1.0, 0.0}, {0.5, 20.0 * std::log10(0.5)}, {1e-9, -144.0},
                                                        {0.0, -144.0}, {-1.0, -144.0}, {std::nan(""), -144.0}};
    for (const auto& [level, db] : levels) EXPECT_DOUBLE_EQ(APIProjection::decibels(level), db) << level;

    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    // Asking for the level of a track creates its meter cell, and only "a" gets one. Track "b"
    // must still be listed, as silent, or a client would see tracks vanish from the meters.
    session->transportClock().level("a").value = 0.5f;
    const json meters = APIProjection(*session).meters();
    ASSERT_EQ(meters["tracks"].size(), 2u);
    EXPECT_EQ(meters["tracks"][0]["id"], "a");
    EXPECT_NEAR(meters["tracks"][0]["peakDb"].get<double>(), -6.0206, 1e-4);
    EXPECT_EQ(meters["tracks"][1], (json{{"id", "b"}, {"peak", 0.0}, {"peakDb", -144.0}})) << "no meter cell";
    EXPECT_EQ(meters["master"], json::parse(R"({"left":0.0,"right":0.0,"leftDb":-144.0,"rightDb":-144.0,
                                              "holdDb":-144.0,"clipped":false})"));
    EXPECT_EQ(meters["dsp"]["threads"], session->engine().renderThreads());
    for (const auto& [id, load] : meters["dsp"]["tracks"].items()) EXPECT_GE(load.get<double>(), 0.0) << id;
    EXPECT_TRUE(meters["dsp"]["overloads"].is_number_unsigned());
}

TEST_F(LiveFixture, TransportListsArmedTracksInProjectOrderAndItsLoopsOnlyWhenSet) {
    // The tracks are added as z and then a, so project order differs from alphabetical order and
    // the armed list below can show which of the two is used.
    ASSERT_TRUE(addTrack("z"));
    ASSERT_TRUE(addTrack("a"));
    json transport = APIProjection(*session).transport();
    EXPECT_FALSE(transport.contains("loop"));
    EXPECT_FALSE(transport.contains("engineLoop"));
    EXPECT_EQ(transport["armed"], json::array());
    EXPECT_EQ(transport["liveTarget"], nullptr);
    EXPECT_EQ(transport["positionBars"], "1.1.1");
    EXPECT_EQ(transport["tempo"], 120.0);
    EXPECT_EQ(transport.size(), 16u);

    session->setArmedTrackIDs({"a", "z", "gone"});
    session->transport().setLoopRange(FrameRange{bar, 2 * bar});
    // Switching the loop off must not remove its range from the reply: the range and whether it is
    // in use are reported separately.
    session->transport().setLoopEnabled(false);
    transport = APIProjection(*session).transport();
    EXPECT_EQ(transport["armed"], json::array({"z", "a"})) << "project order, removed tracks left out";
    EXPECT_EQ(transport["loop"], (json{{"start", bar}, {"end", 2 * bar}}));
    EXPECT_EQ(transport["loopEnabled"], false);
}

TEST_F(LiveFixture, HistoryNamesTheClientBehindEachStep) {
    ASSERT_TRUE(addTrack("a"));
    // The second argument is the step's origin. The "api:" prefix marks a client, and the text
    // after it comes back as the origin's name, while a step of the studio itself has the origin
    // "ui" and a null name.
    ASSERT_TRUE(session->commit("Rename", "api:script", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_rename_track(handle(), revision, "a", "Lead", key, result);
        });
    }));
    const json history = APIProjection(*session).history();
    const json& commits = history["commits"];
    // The three steps are the one the project starts with, the added track and the rename. Only
    // the first has no parent, and each later one names the step before it.
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0]["parent"], nullptr);
    EXPECT_EQ(commits[1]["originName"], nullptr) << "the studio's own edit";
    EXPECT_EQ(commits[1]["origin"], "ui");
    EXPECT_EQ(commits[2]["originName"], "script");
    EXPECT_EQ(commits[2]["parent"], commits[1]["id"]);
    EXPECT_EQ(commits[2]["head"], true);
    EXPECT_EQ(commits[2]["checkpoint"], nullptr);
    EXPECT_EQ(commits[2].size(), 10u);
    const auto date = session->history()[2].date.time_since_epoch().count();
    EXPECT_EQ(commits[2]["time"], static_cast<double>(date));
    // The lower bound shows that the count starts at 1970, because a count from a much later
    // starting point would be smaller.
    EXPECT_GT(date, 1'600'000'000) << "seconds since 1970";
    EXPECT_EQ(history["head"], commits[2]["id"]);
    EXPECT_EQ(history["canUndo"], true);
    EXPECT_EQ(history["canRedo"], false);
}

TEST_F(LiveFixture, TheReadMethodsAnswerTheirProjections) {
    auto reader = inProcess(std::make_shared<CapturingLink>(), "reader");
    reader->access = APIClient::Access::read;
    const APIProjection projection(*session);
    // The expected values are taken before the calls and compared afterwards, so nothing in the
    // session may change in between. The meters are the delicate part, and the reason this fixture
    // sets the thread count.
    const std::vector<std::pair<std::string, json>> reads{{"transport.get", projection.transport()},
                                                          {"meters.get", projection.meters()},
                                                          {"history.get", projection.history()},
                                                          {"selection.get", projection.selection()},
                                                          {"export.status", projection.exportStatus()}};
    for (const auto& [method, expected] : reads) {
        auto outcome = server->methods().call(method, json::object(), *reader);
        // The text after the assertion is evaluated only when it fails, so reading the error is
        // valid there: the outcome then holds no JSON.
        ASSERT_TRUE(std::holds_alternative<json>(outcome)) << method << ": " << std::get<APIError>(outcome).message;
        EXPECT_EQ(std::get<json>(outcome), expected) << method;
    }
}

TEST_F(LiveFixture, SelectionIdsComeSorted) {
    EXPECT_EQ(APIProjection(*session).selection(),
              json::parse(R"({"tracks":[],"primaryTrack":null,"clips":[],"notes":[],"editorClip":null,
                              "focus":"arrangement"})"));
    Selection selection;
    selection.trackIDs = {"b", "a", "B"};
    selection.primaryTrackID = "b";
    selection.noteIDs = {"n2", "n10"};
    session->setSelection(selection);
    session->setFocus(EditingFocus::pianoRoll);
    const json chosen = APIProjection(*session).selection();
    // Ids are compared as plain text, byte by byte: capitals come before small letters, and "n10"
    // comes before "n2" because '1' is less than '2'. The fixed order lets a client compare two
    // replies directly.
    EXPECT_EQ(chosen["tracks"], json::array({"B", "a", "b"}));
    EXPECT_EQ(chosen["notes"], json::array({"n10", "n2"}));
    EXPECT_EQ(chosen["primaryTrack"], "b");
    EXPECT_EQ(chosen["focus"], "pianoRoll");
}

TEST_F(LiveFixture, ExportStatesCarryTheirOwnKeys) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Engine::ExportState state;
        const char* expected;
    };
    // Seconds are frames over the project's 48000 Hz, so 96000 frames give 2.0. A note or loudness
    // that isn't there leaves its key out, whereas a loudness value that is infinite or NaN keeps
    // its key with null, because JSON has no such numbers.
    const std::vector<Case> cases{
        {Engine::ExportIdle{}, R"({"files":[],"state":"idle"})"},
        {Engine::ExportRunning{0.25}, R"({"files":[],"state":"running","progress":0.25})"},
        {Engine::ExportFinished{96000, std::nullopt, std::nullopt},
         R"({"files":[],"state":"finished","progress":1.0,"seconds":2.0})"},
        {Engine::ExportFinished{48000, Engine::Loudness{-14.0, -1.0, 2.5}, std::string("Clipped")},
         R"({"files":[],"state":"finished","progress":1.0,"seconds":1.0,"note":"Clipped",
             "loudness":{"lufs":-14.0,"truePeakDb":-1.0,"gainDb":2.5}})"},
        {Engine::ExportFinished{0, Engine::Loudness{-inf, std::nan(""), 0.0}, std::nullopt},
         R"({"files":[],"state":"finished","progress":1.0,"seconds":0.0,
             "loudness":{"lufs":null,"truePeakDb":null,"gainDb":0.0}})"},
        {Engine::ExportFailed{"The disk is full"}, R"({"files":[],"state":"failed","message":"The disk is full"})"},
        {Engine::ExportCancelled{}, R"({"files":[],"state":"cancelled"})"},
    };
    for (const Case& c : cases) {
        // The state is assigned directly, so no export runs and even the failed and cancelled
        // states can be tested without causing them.
        session->exportState = c.state;
        EXPECT_EQ(APIProjection(*session).exportStatus(), json::parse(c.expected)) << c.expected;
    }
    session->setExportFiles({"/tmp/b.wav", "/tmp/a.wav"});
    // The files keep the order they were given in and are not sorted, unlike the ids of a
    // selection.
    EXPECT_EQ(APIProjection(*session).exportStatus()["files"], json::array({"/tmp/b.wav", "/tmp/a.wav"}));
}

// ---------------------------------------------------------------- client data

class ClientData : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        writer = client("notes");
    }
    std::shared_ptr<APIClient> client(const std::string& name) {
        auto made = inProcess(std::make_shared<CapturingLink>(), name);
        // Writing client data needs more than the read access used by the other fixtures.
        made->access = APIClient::Access::control;
        return made;
    }
    // Works like the state fixture's call, but takes the client as an argument, because the stored
    // data depends on who is asking.
    json call(APIClient& who, const std::string& method, const json& params) {
        auto outcome = server->methods().call(method, params, who);
        if (auto* error = std::get_if<APIError>(&outcome)) return {{"error", error->message}};
        return std::get<json>(outcome);
    }
    json set(const std::string& key, const json& value) {
        return call(*writer, "project.setClientData", {{"key", key}, {"value", value}});
    }
    // Reads the engine's setting directly and so bypasses the API. The name after "client:" must
    // match the one the writer was created with, and a value without content means that nothing is
    // stored.
    std::optional<std::string> stored() const { return session->engine().setting("client:notes"); }
    std::shared_ptr<APIClient> writer;
};

TEST_F(ClientData, ValuesOfEveryKindAreKeptAndNullRemovesThem) {
    // These values count as empty or false in many languages, and each must still be kept, since
    // only null removes a key. The keys are built from the values' JSON text, so the empty
    // string's key contains two quotes and also tests escaping.
    for (const json& value : {json(false), json(0), json(""), json::array(), json::object()})
        EXPECT_EQ(set("k" + value.dump(), value).value("error", ""), "") << value.dump();
    const json data = call(*writer, "project.clientData", json::object());
    EXPECT_EQ(data, json::parse(R"({"client":"notes","data":{"k\"\"":"","k0":0,"k[]":[],"kfalse":false,"k{}":{}}})"));
    EXPECT_EQ(call(*writer, "project.clientData", {{"key", "k0"}}), json::parse(R"({"client":"notes","key":"k0","value":0})"));
    EXPECT_EQ(call(*writer, "project.clientData", {{"key", "never"}})["value"], nullptr);
    // A client may name another one to read its data, and a name that has stored nothing gives an
    // empty object and not an error.
    EXPECT_EQ(call(*writer, "project.clientData", {{"client", "nobody"}}), json::parse(R"({"client":"nobody","data":{}})"));

    EXPECT_EQ(set("k0", nullptr), json::parse(R"({"client":"notes","key":"k0","keys":["k\"\"","k[]","kfalse","k{}"]})"));
    for (const char* key : {"k\"\"", "k[]", "kfalse"}) set(key, nullptr);
    // One key is still left at this point, so the setting has to exist. Together with the last
    // check this shows that removing the final key is what deletes it.
    EXPECT_TRUE(stored().has_value());
    EXPECT_EQ(set("k{}", nullptr)["keys"], json::array());
    EXPECT_FALSE(stored().has_value()) << "the last key removes the setting";
}

TEST_F(ClientData, RefusedWritesKeepTheEarlierData) {
    ASSERT_EQ(set("a", 1).value("error", ""), "");
    const auto before = stored();
    // {"a":1,"b":"…"}: the text of b is padded so the whole object is exactly the limit.
    const std::size_t fixed = std::string(R"({"a":1,"b":""})").size();
    const std::string fits(APIMethods::clientDataLimit - fixed, 'x');
    ASSERT_EQ(set("b", fits).value("error", ""), "");
    EXPECT_EQ(stored()->size(), APIMethods::clientDataLimit);
    const auto full = stored();
    struct Case {
        json params;
        std::string message;
    };
    // The first case replaces b with a text one byte longer and so goes one over the limit. A
    // missing value is refused, while null would be a removal. NaN and text that isn't valid UTF-8
    // can't be written as JSON, so they are turned away before anything is stored.
    const std::vector<Case> cases{
        {{{"key", "b"}, {"value", fits + "x"}}, "A client's data is at most 4 MB"},
        {{{"key", "b"}}, "\u201Cvalue\u201D is required (null removes the key)"},
        {{{"key", "c"}, {"value", std::nan("")}}, "value must be JSON"},
        {{{"key", "c"}, {"value", std::string("\xFF\xFE")}}, "value must be JSON"},
        {{{"key", ""}, {"value", 1}}, "\u201Ckey\u201D must be a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(*writer, "project.setClientData", c.params).value("error", ""), c.message);
        EXPECT_EQ(stored(), full) << c.message;
    }
    // Shows that the write at the limit really changed the stored text, so the comparisons in the
    // loop were made against the new data.
    EXPECT_NE(before, full);
}

TEST_F(ClientData, DataLivesInTheProjectOutsideTheHistory) {
    ASSERT_TRUE(addTrack("a"));
    // Adding the track made the project dirty. Clearing that first means the flag can only come
    // from the client data below.
    session->markSaved();
    ASSERT_FALSE(session->isDirty());
    const auto steps = session->history().size();
    ASSERT_EQ(set("pos", 3).value("error", ""), "");
    EXPECT_TRUE(session->isDirty()) << "the document changed";
    EXPECT_EQ(session->history().size(), steps) << "no history step";
    // The newest step is the added track, so that is what undo takes back. The client data made no
    // step of its own and has to survive it.
    session->undo();
    EXPECT_EQ(call(*writer, "project.clientData", {{"key", "pos"}})["value"], 3) << "undo leaves the value";

    // Another connection with the same name shares the object.
    auto twin = client("notes");
    EXPECT_EQ(call(*twin, "project.setClientData", {{"key", "more"}, {"value", true}})["keys"],
              json::array({"more", "pos"}));
    EXPECT_EQ(call(*writer, "project.clientData", {{"key", "more"}})["value"], true);

    const std::string path = socketFolder / "Kept.quorl";
    ASSERT_TRUE(session->write(path));
    EXPECT_FALSE(session->isDirty());
    // Opening the saved package replaces the project inside the same session. The existing client
    // goes on working and must now read its data from the file.
    session->openNow(socketFolder / "Kept.quorl");
    ASSERT_EQ(session->documentURL(), path);
    EXPECT_EQ(call(*writer, "project.clientData", json::object())["data"],
              json::parse(R"({"more":true,"pos":3})"));
}

TEST_F(ClientData, StoredTextThatIsNotAnObjectReadsAsEmpty) {
    // The three texts are one that can't be parsed and two that are valid JSON of the wrong kind.
    // They are put in through the engine, because the API writes nothing but objects.
    for (const char* text : {"not json", "[1,2]", "7"}) {
        session->engine().setSetting("client:notes", std::string_view(text));
        EXPECT_EQ(server->methods().clientData("notes"), json::object()) << text;
    }
    EXPECT_EQ(set("x", 1)["keys"], json::array({"x"})) << "the next write replaces it";
}

} // namespace
