// The companion of each Harmel note effect: the notes it collects from the state projection and
// the texts it exchanges with the device (tables over small state dictionaries), and, on the real
// session with the real device, its client's life, coalesced reads, printing, generating and the
// chord readings clients get.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <clocale>
#include <locale>

#include "studio/model/api/DeviceCompanions.h"
#include "studio/model/api/HarmelCompanion.h"
#include "studio/model/catalog/PluginCatalogStore.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;
using Note = HarmelCompanion::Note;

namespace {

// ---------------------------------------------------------------- notes of the state projection

json clipWith(std::int64_t start, std::int64_t offset, std::int64_t length, json notes) {
    return {{"kind", "midi"}, {"id", "c"}, {"startTicks", start}, {"offsetTicks", offset}, {"lengthTicks", length},
            {"notes", std::move(notes)}};
}

json note(const char* id, std::int64_t start, std::int64_t length, int pitch = 60, int velocity = 100) {
    return {{"id", id}, {"start", start}, {"length", length}, {"pitch", pitch}, {"velocity", velocity}};
}

TEST(HarmelCompanionNotes, AClipSendsOnlyWhatItsWindowPlaysAndCutsAtItsEnd) {
    // Source ticks 480…2400 play from song tick 960.
    const json clip = clipWith(960, 480, 1920,
                               json::array({note("before", 0, 100), note("first", 480, 480, 64, 90),
                                            note("atEnd", 2400, 10), note("long", 1920, 2000, 67, 80),
                                            note("empty", 600, 0)}));
    const auto read = HarmelCompanion::clipNotes(clip, HarmelCompanion::TempoLookup(json::object()));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first, "first");
    EXPECT_EQ(read[0].second, (Note{1.0, 1.5, 64, 90, 120.0}));
    EXPECT_EQ(read[1].first, "long");
    EXPECT_EQ(read[1].second, (Note{2.5, 3.0, 67, 80, 120.0})); // cut at 2880, the clip's end
    EXPECT_EQ(HarmelCompanion::format({read[0].second, read[1].second}),
              "1.000000 1.500000 64 90 120.000;2.500000 3.000000 67 80 120.000");

    const json later = clipWith(960, 0, 3840, json::array({note("n", 1920, 480)}));
    EXPECT_EQ(HarmelCompanion::format({HarmelCompanion::clipNotes(later, HarmelCompanion::TempoLookup({}))[0].second}),
              "3.000000 3.500000 60 100 120.000");
}

TEST(HarmelCompanionNotes, EachNoteCarriesTheTempoInForceAtItsStart) {
    const json state{{"tempo", 100}, {"tempoChanges", json::array({{{"tick", 3840}, {"bpm", 140}}, {{"tick", 100}}})}};
    const HarmelCompanion::TempoLookup tempo(state);
    const json clip = clipWith(0, 0, 7680, json::array({note("a", 3839, 10), note("b", 3840, 10), note("c", 0, 10)}));
    const auto read = HarmelCompanion::clipNotes(clip, tempo);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].second.tempo, 100.0);
    EXPECT_EQ(read[1].second.tempo, 140.0);
    EXPECT_EQ(HarmelCompanion::format({read[0].second, read[1].second}),
              "3.998958 4.009375 60 100 100.000;4.000000 4.010417 60 100 140.000");
    EXPECT_EQ(HarmelCompanion::TempoLookup(json{{"tempoChanges", json::array()}}).at(0), 120.0);
    // Changes listed out of order are sorted.
    const HarmelCompanion::TempoLookup unordered(
        json{{"tempoChanges", json::array({{{"tick", 960}, {"bpm", 90}}, {{"tick", 0}, {"bpm", 80}}})}});
    EXPECT_EQ(unordered.at(500), 80.0);
    EXPECT_EQ(unordered.at(960), 90.0);
}

// Tracks "own", "keys", "kit" (a drum-kit sampler), "bus" (a bus) and "audio" (audio clips only),
// each MIDI one with one note at its own pitch.
json songState() {
    const auto midiTrack = [](const char* id, int pitch, json devices) {
        return json{{"id", id},
                    {"kind", "track"},
                    {"devices", std::move(devices)},
                    {"clips", json::array({clipWith(0, 0, 3840, json::array({note(id, 0, 960, pitch)}))})}};
    };
    json tracks = json::array({midiTrack("own", 60, json::array()), midiTrack("keys", 64, json::array()),
                               midiTrack("kit", 36, json::array({{{"kind", "sampler"}, {"kit", true}}})),
                               midiTrack("bus", 40, json::array())});
    tracks[3]["kind"] = "bus";
    tracks.push_back({{"id", "audio"}, {"kind", "track"}, {"clips", json::array({{{"kind", "audio"}, {"id", "a"}}})}});
    return {{"tracks", std::move(tracks)}};
}

TEST(HarmelCompanionNotes, EveryOtherTrackIsHeardButDrumKitsOnlyWhenChosenAndTheOwnTrackNever) {
    const auto pitches = [](const std::optional<std::set<std::string>>& following) {
        std::vector<int> out;
        for (const Note& n : HarmelCompanion::notes(songState(), "own", following)) out.push_back(n.pitch);
        return out;
    };
    EXPECT_EQ(pitches(std::nullopt), std::vector<int>{64});
    EXPECT_EQ(pitches(std::set<std::string>{"kit", "own"}), std::vector<int>{36});
    EXPECT_EQ(pitches(std::set<std::string>{"bus", "audio"}), std::vector<int>{});
    EXPECT_TRUE(HarmelCompanion::notes(json::object(), "own", std::nullopt).empty());
}

struct MeterCase {
    json state;
    const char* bar;
};

class HarmelCompanionMeter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(HarmelCompanionMeter, GivesTheBarLengthInQuarterNotes) {
    EXPECT_EQ(HarmelCompanion::number(HarmelCompanion::barLength(GetParam().state)), GetParam().bar)
        << GetParam().state.dump();
}

INSTANTIATE_TEST_SUITE_P(Meters, HarmelCompanionMeter,
                         ::testing::Values(MeterCase{{{"meter", {3, 4}}}, "3.0"}, MeterCase{{{"meter", {6, 8}}}, "3.0"},
                                           MeterCase{{{"meter", {7, 8}}}, "3.5"}, MeterCase{json::object(), "4.0"},
                                           MeterCase{{{"meter", {4, 0}}}, "4.0"}, MeterCase{{{"meter", {3}}}, "4.0"},
                                           MeterCase{{{"meter", {"3", 4}}}, "4.0"},
                                           MeterCase{{{"meter", "3/4"}}, "4.0"}));

TEST(HarmelCompanionMessages, NumbersAreShortestWithAPointAndTheSameInEveryLocale) {
    EXPECT_EQ(HarmelCompanion::number(4.0), "4.0");
    EXPECT_EQ(HarmelCompanion::number(1.5), "1.5");
    EXPECT_EQ(HarmelCompanion::number(16.0), "16.0");
    EXPECT_EQ(HarmelCompanion::number(0.1), "0.1");
    EXPECT_EQ(HarmelCompanion::number(-2.0), "-2.0");

    // A German locale writes decimal commas through the C functions; the texts must not change.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    const std::string list = HarmelCompanion::format({{0.5, 1.25, 60, 90, 132.5}});
    const std::string bar = HarmelCompanion::number(3.5);
    const auto parsed = HarmelCompanion::parse("0.5 1.25 60 90 132.5");
    std::locale::global(previous);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(list, "0.500000 1.250000 60 90 132.500");
    EXPECT_EQ(bar, "3.5");
    EXPECT_EQ(parsed, (std::vector<Note>{{0.5, 1.25, 60, 90, 132.5}}));
}

struct ParseCase {
    const char* text;
    std::vector<Note> notes;
};

class HarmelCompanionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HarmelCompanionParse, KeepsItemsWithTwoNumbersAndTwoWholeNumbers) {
    EXPECT_EQ(HarmelCompanion::parse(GetParam().text), GetParam().notes) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    NoteLists, HarmelCompanionParse,
    ::testing::Values(ParseCase{"0.5 1 60 90", {{0.5, 1.0, 60, 90, 120.0}}}, ParseCase{"0.5 1 60", {}},
                      ParseCase{"0.5 1 60.5 90", {}}, ParseCase{"", {}}, ParseCase{"error", {}},
                      ParseCase{";;0 1  60 90 100 extra;", {{0.0, 1.0, 60, 90, 100.0}}},
                      ParseCase{"0 1 60 90 fast;x 1 60 90;2 3 62 80 96", {{0.0, 1.0, 60, 90, 120.0}, {2.0, 3.0, 62, 80, 96.0}}}));

TEST(HarmelCompanionMessages, PartsHaveTheirTextsAndTitles) {
    EXPECT_EQ(HarmelCompanion::part("pads"), HarmelCompanion::Part::pads);
    EXPECT_EQ(HarmelCompanion::part("Pads"), std::nullopt);
    EXPECT_EQ(HarmelCompanion::text(HarmelCompanion::Part::arpeggio), "arpeggio");
    EXPECT_EQ(HarmelCompanion::title(HarmelCompanion::Part::roots), "Roots");
    EXPECT_EQ(HarmelCompanion::followed("all"), std::nullopt);
    EXPECT_EQ(HarmelCompanion::followed(""), std::nullopt);
    EXPECT_EQ(HarmelCompanion::followed("t1,,t2"), (std::set<std::string>{"t1", "t2"}));
}

// ---------------------------------------------------------------- on the real session

// Two instrument tracks, "Lead" (which gets the Harmel) and "Keys", driven through the real
// method table by the client "ci". Device messages pass through a recorder that can script
// replies by message prefix; every other message reaches the real device.
class HarmelCompanions : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        lead = *session->tracks().addTrack(NewTrack::instrument, "Lead");
        keys = *session->tracks().addTrack(NewTrack::instrument, "Keys");
        companions().setMessenger([this](const std::string& device, const std::string& text) {
            sent.push_back(text);
            for (const auto& [prefix, reply] : scripted)
                if (text.rfind(prefix, 0) == 0) return reply;
            return session->engine().stockMessage(device, text);
        });
    }
    DeviceCompanions& companions() const { return *session->deviceCompanions; }
    std::string addHarmel(const std::string& track) {
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == DeviceCompanions::harmelIdentifier) {
                const auto id = session->devices().addPlugin(component, track, false);
                EXPECT_TRUE(id);
                return id.value_or("");
            }
        ADD_FAILURE() << "no Harmel in the catalogue";
        return "";
    }
    std::string midiClip(const std::string& track, std::int64_t start, std::int64_t length, const json& notes) {
        const std::string id = ok("midi.createClip", {{"trackId", track}, {"startTicks", start}, {"lengthTicks", length}})
                                   .at("id")
                                   .get<std::string>();
        if (!notes.empty()) ok("midi.writeNotes", {{"clipId", id}, {"notes", notes}});
        return id;
    }
    // A C major triad on "Keys" through the first bar.
    void keysPlayC() {
        midiClip(keys, 0, 3840,
                 json::array({{{"pitch", 60}, {"start", 0}, {"length", 3840}},
                              {{"pitch", 64}, {"start", 0}, {"length", 3840}},
                              {{"pitch", 67}, {"start", 0}, {"length", 3840}}}));
    }
    std::size_t sentStarting(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const std::string& text) {
            return text.rfind(prefix, 0) == 0;
        }));
    }
    std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> notesOf(const std::string& clipID) const {
        std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> out;
        const MidiClip* clip = session->state().midiClip(clipID);
        if (clip == nullptr) return out;
        for (const MidiNote& n : session->state().midiSource(clip->sourceID)->notes.notes())
            out.push_back({n.pitch, {n.start, n.length}});
        std::sort(out.begin(), out.end());
        return out;
    }
    const Processor* device(const std::string& id) const {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == id) return &p;
        return nullptr;
    }
    bool listed(const std::shared_ptr<APIClient>& client) const {
        const auto& all = server->clients();
        return std::find(all.begin(), all.end(), client) != all.end();
    }

    std::string lead, keys;
    std::vector<std::string> sent;
    std::vector<std::pair<std::string, std::string>> scripted;
};

TEST_F(HarmelCompanions, EachHarmelGetsOneClientConfinedToItsTrackUntilItGoesOrMoves) {
    EXPECT_TRUE(companions().harmels().empty());
    const std::size_t clients = server->clients().size();
    const std::string harmel = addHarmel(lead);
    ASSERT_EQ(companions().harmels().size(), 1u);
    const auto companion = companions().harmel(harmel);
    ASSERT_TRUE(companion);
    const std::shared_ptr<APIClient> client = companion->client;
    ASSERT_TRUE(client);
    EXPECT_EQ(server->clients().size(), clients + 1);
    EXPECT_TRUE(listed(client));
    EXPECT_EQ(client->fd, -1);
    EXPECT_EQ(client->name, "Harmel");
    EXPECT_EQ(client->deviceID, harmel);
    EXPECT_EQ(client->access, APIClient::Access::control);
    EXPECT_EQ(client->scope, APIClient::Scope::track(lead));
    EXPECT_EQ(client->topics, std::set<std::string>{"state"});
    EXPECT_EQ(client->origin(), "device:" + harmel + ":Harmel");

    // Moved: the same device id on another track, as an opened project or a merge may bring.
    ASSERT_TRUE(session->batch("Move", [&] {
        session->commit("Move", "ui", [&](std::uint64_t base) { return session->engine().removeProcessor(harmel, base); });
        session->commit("Move", "ui", [&](std::uint64_t base) {
            return session->engine().addAudioUnit(keys, harmel, DeviceCompanions::harmelIdentifier, "Harmel", base);
        });
    }));
    const auto moved = companions().harmel(harmel);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, companion);
    EXPECT_EQ(moved->trackID, keys);
    EXPECT_EQ(moved->client->scope, APIClient::Scope::track(keys));
    EXPECT_FALSE(listed(client));
    EXPECT_EQ(companion->client, nullptr);
    EXPECT_EQ(server->clients().size(), clients + 1);

    const std::shared_ptr<APIClient> movedClient = moved->client;
    ok("device.remove", {{"id", harmel}});
    EXPECT_TRUE(companions().harmels().empty());
    EXPECT_FALSE(listed(movedClient));
    EXPECT_EQ(server->clients().size(), clients);
    // Undo brings the device back, and with it a companion.
    ok("history.undo", json::object());
    EXPECT_TRUE(companions().harmel(harmel));
}

TEST_F(HarmelCompanions, AnotherDocumentsDeviceOfTheSameIdGetsANewCompanion) {
    const std::string harmel = addHarmel(lead);
    const auto companion = companions().harmel(harmel);
    const std::shared_ptr<APIClient> client = companion->client;
    // The next project holds a Harmel of the same id on a track of the same id.
    auto next = Engine::init(timers);
    ASSERT_TRUE(next);
    const Engine& incoming = next.value();
    const auto added = incoming.run([&](const char* key, quorl_result* result) {
        return quorl_project_add_track_of_kind(incoming.handle(), 0, lead.c_str(), "Lead", 1, key, result);
    });
    ASSERT_TRUE(added);
    ASSERT_TRUE(incoming.addAudioUnit(lead, harmel, DeviceCompanions::harmelIdentifier, "Harmel", added.value()));
    session->replaceEngine(std::move(next.value()), std::nullopt);
    const auto fresh = companions().harmel(harmel);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, companion);
    EXPECT_FALSE(listed(client));
    EXPECT_TRUE(listed(fresh->client));
}

TEST_F(HarmelCompanions, StateEventsBeforeThePostedReadLeadToOneRead) {
    const std::string harmel = addHarmel(lead);
    const auto companion = companions().harmel(harmel);
    EXPECT_TRUE(companion->readPending); // the first read is posted at creation
    for (int i = 0; i < 3; ++i) {
        keysPlayC();
        server->publishEvents(); // the revision moved: one "state" event each time
    }
    EXPECT_EQ(sentStarting("notes "), 0u);
    timers.runPending();
    EXPECT_EQ(sentStarting("notes "), 1u);
    EXPECT_FALSE(companion->readPending);
    // Nothing changed since: the next tick sends no state event, so nothing is read.
    server->publishEvents();
    timers.runPending();
    EXPECT_EQ(sentStarting("notes "), 1u);
    keysPlayC();
    server->publishEvents();
    timers.runPending();
    EXPECT_EQ(sentStarting("notes "), 2u);
}

TEST_F(HarmelCompanions, AReadFeedsTheDeviceTheOtherTracksNotesAndKeepsItsAnswer) {
    midiClip(lead, 0, 3840, json::array({{{"pitch", 62}, {"start", 0}, {"length", 960}}}));
    keysPlayC();
    ok("project.setMeter", {{"numerator", 3}, {"denominator", 4}});
    const std::string harmel = addHarmel(lead);
    timers.runPending();
    ASSERT_EQ(sentStarting("notes "), 1u);
    const auto text = *std::find_if(sent.begin(), sent.end(), [](const std::string& t) { return t.rfind("notes ", 0) == 0; });
    EXPECT_EQ(text, "notes 3.0|0.000000 4.000000 60 100 120.000;0.000000 4.000000 64 100 120.000;"
                    "0.000000 4.000000 67 100 120.000");
    EXPECT_EQ(companions().harmel(harmel)->summary, "key C major; chords 1");
}

TEST_F(HarmelCompanions, FollowingSendsSortedIdsRecordsTheChoiceAndAnEmptySetMeansEveryOtherTrack) {
    const std::string harmel = addHarmel(lead);
    const auto companion = companions().harmel(harmel);
    timers.runPending();
    EXPECT_EQ(companion->sources(), std::nullopt);
    const std::size_t before = steps();
    companion->follow(std::set<std::string>{"t2", "t10"});
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "sources t10,t2"), 1);
    EXPECT_EQ(companion->sources(), (std::set<std::string>{"t10", "t2"}));
    EXPECT_EQ(steps(), before + 1); // the device's state holds the choice
    EXPECT_EQ(sentStarting("notes "), 2u); // and the device hears again at once

    companion->follow(std::set<std::string>{});
    EXPECT_EQ(sent.back().rfind("notes ", 0), 0u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "sources "), 1);
    EXPECT_EQ(companion->sources(), std::nullopt);
    // Undo gives the device its earlier choice back.
    ok("history.undo", json::object());
    EXPECT_EQ(companions().harmel(harmel)->sources(), (std::set<std::string>{"t10", "t2"}));
}

TEST_F(HarmelCompanions, PrintingATrackWithoutNotesChangesNothing) {
    midiClip(lead, 0, 3840, json::array());
    midiClip(lead, 3840, 960, json::array({{{"pitch", 60}, {"start", 1000}, {"length", 100}}})); // outside its window
    const std::string harmel = addHarmel(lead);
    const std::size_t before = steps();
    EXPECT_EQ(companions().harmel(harmel)->print(), "Its track has no notes to print");
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(device(harmel)->bypassed);
}

TEST_F(HarmelCompanions, PrintingRewritesEachClipAndBypassesTheDeviceInOneStep) {
    // Source tick 0 of this clip sits at song tick 3840 - 960 = 2880.
    const std::string clip = midiClip(lead, 3840, 3840,
                                      json::array({{{"pitch", 61}, {"start", 960}, {"length", 960}},
                                                   {{"pitch", 66}, {"start", 1920}, {"length", 480}}}));
    ASSERT_TRUE(session->commit("Trim", "ui", [&](std::uint64_t base) {
        return session->engine().updateMidiClip(clip, lead, 3840, 960, 3840, base);
    }));
    ASSERT_EQ(session->state().midiClip(clip)->offsetTicks, 960);
    const std::string harmel = addHarmel(lead);
    // Conformed: each pitch moved, one note whose end rounds onto its start.
    scripted = {{"conform|", "4.000000 5.000000 60 100 120.000;5.000000 5.000100 65 90 120.000"}};
    const std::size_t before = steps();
    EXPECT_EQ(companions().harmel(harmel)->print(), std::nullopt);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "conform|4.000000 5.000000 61 100 120.000;5.000000 5.500000 66 100 120.000"), 1);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Harmel: Print");
    EXPECT_EQ(head().origin, "device:" + harmel + ":Harmel");
    EXPECT_EQ(notesOf(clip), (std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>>{
                                 {60, {960, 960}}, {65, {1920, 1}}}));
    EXPECT_TRUE(device(harmel)->bypassed);
    // One undo takes all of it back.
    ok("history.undo", json::object());
    EXPECT_FALSE(device(harmel)->bypassed);
    EXPECT_EQ(notesOf(clip).size(), 2u);
    EXPECT_EQ(notesOf(clip).front().first, 61);
}

TEST_F(HarmelCompanions, AWriteOutsideItsTrackIsRefusedByTheDispatcherAndReported) {
    midiClip(lead, 0, 3840, json::array({{{"pitch", 61}, {"start", 0}, {"length", 960}}}));
    const std::string harmel = addHarmel(lead);
    const auto companion = companions().harmel(harmel);
    companion->client->scope = APIClient::Scope::track(keys);
    const std::size_t before = steps();
    const std::optional<std::string> problem = companion->print();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("This client may change only its own track (Keys); midi.writeNotes reaches further"),
              std::string::npos)
        << *problem;
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(device(harmel)->bypassed);
}

TEST_F(HarmelCompanions, GeneratingAsksForWholeBarsAndWritesOneNewClip) {
    const std::string harmel = addHarmel(lead);
    const auto companion = companions().harmel(harmel);
    scripted = {{"chords", "3;0 0;1.000000 4.000000 0 0;4.000000 14.500000 7 0"},
                {"generate ", "0.000000 16.000000 48 90 120.000;1.000000 1.000100 55 80 120.000"}};
    const std::size_t before = steps();
    const std::size_t clips = session->state().midiClips.notes().size();
    EXPECT_EQ(companion->generate(HarmelCompanion::Part::pads), std::nullopt);
    EXPECT_EQ(sent.back(), "generate pads 0.0 16.0");
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Harmel: Generate Pads");
    EXPECT_EQ(head().origin, "device:" + harmel + ":Harmel");
    ASSERT_EQ(session->state().midiClips.notes().size(), clips + 1);
    const MidiClip made = session->state().midiClips.notes().back();
    EXPECT_EQ(made.trackID, lead);
    EXPECT_EQ(made.startTicks, 0);
    EXPECT_EQ(made.lengthTicks, 15360);
    EXPECT_EQ(notesOf(made.id), (std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>>{
                                    {48, {0, 15360}}, {55, {960, 1}}}));

    ok("project.setMeter", {{"numerator", 3}, {"denominator", 4}});
    scripted = {{"chords", "4;0 0;4.000000 7.000000 0 0"}, {"generate ", "error"}};
    EXPECT_EQ(companion->generate(HarmelCompanion::Part::arpeggio), "No arpeggio in those chords");
    EXPECT_EQ(sent.back(), "generate arpeggio 3.0 9.0");
    scripted = {{"chords", "5;0 0"}};
    EXPECT_EQ(companion->generate(HarmelCompanion::Part::roots), "Nothing to follow yet: no chords read");
    EXPECT_EQ(session->state().midiClips.notes().size(), clips + 1);
}

TEST_F(HarmelCompanions, ClientsReadTheChordsEveryHarmelHearsByDeviceID) {
    EXPECT_EQ(ok("chords.get", json::object()), json::array());
    keysPlayC();
    const std::string first = addHarmel(lead);
    const std::string second = addHarmel(lead);
    timers.runPending();
    const json readings = ok("chords.get", json::object());
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].at("deviceId"), std::min(first, second));
    EXPECT_EQ(readings[1].at("deviceId"), std::max(first, second));
    const json& reading = readings[0];
    EXPECT_EQ(reading.at("trackId"), lead);
    EXPECT_GE(reading.at("generation").get<std::int64_t>(), 1);
    EXPECT_EQ(reading.at("key"), (json{{"tonic", 0}, {"minor", false}, {"name", "C major"}}));
    ASSERT_EQ(reading.at("chords").size(), 1u);
    EXPECT_EQ(reading.at("chords")[0].at("name"), "C");
    EXPECT_EQ(reading.at("chords")[0].at("root"), 0);
    EXPECT_EQ(reading.at("chords")[0].at("quality"), 0);
    EXPECT_EQ(reading.at("chords")[0].at("start"), 0.0);
}

} // namespace
