// The real method table: its rows, the grant checks over every row, and the track rules that
// confine a track-scoped client, on a project with clips and devices on two tracks.

#include "tests/studio/model/api/ApiFixture.h"

#include <typeinfo>

#include <algorithm>
#include <map>

using namespace apitest;
using quorl::studio::APIClient;
using quorl::studio::APIError;
using quorl::studio::APIMethods;
using json = nlohmann::json;
using Access = APIClient::Access;
using Kind = APIMethods::Touch::Kind;

namespace {

// Gives the tests two views of the same server: the rows as data through table(), and the
// dispatcher's answer through errorOf(). Checks on a row's declared grant, names or rule use the
// first; checks on what a client is told use the second.
class MethodTable : public ApiFixture {
protected:
    // Returns the server's own map by reference, so rows are read as the dispatcher holds them.
    // Being a std::map, it iterates in name order and at() throws for a name that has no row.
    const std::map<std::string, APIMethods::Method>& table() { return server->methods().table; }
    // Folds both outcomes of a call into one APIError, so a test can compare messages without
    // unpacking the variant. A call that succeeds comes back as a made-up error whose message is
    // "<succeeded>"; its result is dropped, so a test that needs the result must use call()
    // itself.
    APIError errorOf(const std::string& method, const json& params, APIClient& client) {
        auto outcome = server->methods().call(method, params, client);
        if (auto* error = std::get_if<APIError>(&outcome)) return *error;
        return APIError{APIError::Kind::failed, "<succeeded>", {}, {}};
    }
};

// Walks the table once, checking the shape of each row and tallying grants and footprints, then
// compares the tallies with fixed numbers. Adding, removing or regranting a method therefore means
// changing the numbers here as well, which keeps such a change deliberate.
TEST_F(MethodTable, HoldsEveryMethodWithItsGrantAndFootprint) {
    const auto& rows = table();
    EXPECT_EQ(rows.size(), 121u);
    std::map<Access, int> access;
    std::map<Kind, int> touches;
    for (const auto& [name, method] : rows) {
        EXPECT_EQ(method.name, name);
        ++access[method.access];
        // A footprint is declared exactly when the row needs control: a control row without one
        // fails, and so does a read or ungranted row that has one.
        EXPECT_EQ(method.touches.has_value(), method.access == Access::control) << name;
        if (method.touches) ++touches[method.touches->kind];
        // The tracks kind names no tracks itself and leaves that to its rule, which works them out
        // from the params of a call. An empty rule would have nothing to call.
        if (method.touches && method.touches->kind == Kind::tracks) {
            EXPECT_TRUE(method.touches->rule) << name;
        }
        EXPECT_FALSE(method.summary.empty()) << name;
        EXPECT_TRUE(method.handler) << name;
    }
    // The three grants must account for the whole table: 2 + 24 + 95 = 121. A grant that never
    // occurs reads as 0, because operator[] creates the missing entry.
    EXPECT_EQ(access[Access::none], 2);
    EXPECT_EQ(access[Access::read], 24);
    EXPECT_EQ(access[Access::control], 95);
    // Footprints belong to control rows alone, so these add up to that count: 56 + 35 + 4 = 95. A
    // row that moves from one kind to another changes two of the numbers.
    EXPECT_EQ(touches[Kind::project], 56);
    EXPECT_EQ(touches[Kind::tracks], 35);
    EXPECT_EQ(touches[Kind::nothing], 4);
    // The optional itself is absent here, which differs from an empty set: absent means that names
    // are not checked, empty means that no name is listed. This is also why hello is missing from
    // the list in the next test.
    EXPECT_FALSE(rows.at("hello").keys) << "hello's names are not checked";

    // The summary must end with this exact sentence, so a category added, renamed or reordered has
    // to be changed here too.
    const auto& search = rows.at("library.search").summary;
    const std::string categories =
        "category is one of kick, snare, clap, hat, cymbal, percussion, bass, loop, vocal, fx, keys, pad, synth.";
    // Cuts off as many characters at the end as the sentence has. Were the summary shorter, the
    // unsigned subtraction would wrap round and substr would throw, so the test fails in that case
    // too.
    EXPECT_EQ(search.substr(search.size() - categories.size()), categories);
    EXPECT_EQ(rows.at("audio.upload").summary.find("Mac"), std::string::npos) << "texts for people name no platform";
}

// Compares the names taken from each row's params text with a list written out by hand, so a slip
// in the text's punctuation shows up as a missing or extra name.
TEST_F(MethodTable, EveryParamsTextGivesItsListedNames) {
    // Some entries are alternatives of a value rather than parameters. In a text such as {id,
    // output: trackId|busId|null, label?} the word after the colon is skipped, but those after a
    // bar count, which gives id, output, busId, null and label, as listed for track.setOutput. The
    // sets are unordered lists as far as the reader is concerned; their order here does not
    // matter.
    const std::map<std::string, std::set<std::string>> listed{
        {"device.self", {}},
        {"batch", {"calls", "label"}},
        {"group.begin", {"label"}},
        {"group.end", {}},
        {"group.cancel", {}},
        {"project.clientData", {"key", "client"}},
        {"project.setClientData", {"key", "value"}},
        {"describe", {}},
        {"state.get", {"notes", "takes", "automation"}},
        {"midi.notes", {"clipId"}},
        {"transport.get", {}},
        {"meters.get", {}},
        {"history.get", {}},
        {"selection.get", {}},
        {"subscribe", {"topics", "hz", "fullState"}},
        {"track.add", {"kind", "name", "label"}},
        {"track.update", {"id", "name", "gainDb", "pan", "muted", "soloed", "input", "label"}},
        {"track.preview", {"id", "gainDb", "pan"}},
        {"master.update", {"gainDb", "label"}},
        {"master.preview", {"gainDb"}},
        {"meters.resetClip", {}},
        {"track.move", {"id", "index"}},
        {"track.freeze", {"id", "frozen"}},
        {"track.setOutput", {"id", "output", "busId", "null", "label"}},
        {"track.group", {"ids", "name", "label"}},
        {"send.add", {"trackId", "busId", "gainDb", "preFader", "label"}},
        {"send.update", {"id", "gainDb", "preFader", "label"}},
        {"send.preview", {"id", "gainDb"}},
        {"device.setSidechain", {"id", "source", "null", "sources", "label"}},
        {"device.addOutputChannels", {"id", "label"}},
        {"send.remove", {"id", "label"}},
        {"track.duplicate", {"id"}},
        {"track.remove", {"ids"}},
        {"clip.place", {"placements"}},
        {"clip.duplicate", {"ids", "bySamples", "byTracks", "linked"}},
        {"clip.repeat", {"ids", "times", "until", "linked"}},
        {"clip.detectTempo", {"id"}},
        {"clip.warp", {"id", "bpm", "markers", "warp"}},
        {"clip.quantize", {"id", "grid", "gridTicks", "strength", "label"}},
        {"clip.setSound", {"id", "gainDb", "fadeIn", "fadeOut", "reversed", "transpose"}},
        {"clip.pitch.get", {"id", "curve", "from", "count"}},
        {"clip.pitch.set", {"id", "edits", "notes", "by", "correct", "straighten", "vibrato", "glideMs", "reset"}},
        {"clip.editAudio", {"id", "operation", "range", "amount", "curve", "noise", "label"}},
        {"clip.makeUnique", {"ids"}},
        {"clip.remove", {"ids"}},
        {"clip.setMuted", {"ids", "muted"}},
        {"clip.split", {"ids", "at", "bar", "seconds"}},
        {"clip.trim", {"id", "start", "sourceOffset", "length"}},
        {"audio.import", {"paths", "trackId", "at", "bar", "seconds"}},
        {"midi.createClip", {"trackId", "startTicks", "lengthTicks"}},
        {"midi.writeNotes", {"clipId", "notes", "remove"}},
        {"midi.setMuted", {"clipId", "ids", "muted"}},
        {"midi.setController", {"clipId", "controller", "points"}},
        {"midi.quantize", {"clipId", "grid", "gridTicks", "noteIds", "strength", "ends", "label"}},
        {"takes.comp", {"trackId", "lane", "start", "end"}},
        {"takes.flatten", {"trackId"}},
        {"midi.audition", {"trackId", "pitch", "velocity", "durationMs"}},
        {"automation.set", {"trackId", "parameter", "points"}},
        {"macro.add", {"name", "value", "targets"}},
        {"macro.update", {"id", "name", "value", "targets"}},
        {"macro.preview", {"id", "value"}},
        {"macro.remove", {"id"}},
        {"project.setTempo", {"bpm"}},
        {"project.setTempoChanges", {"changes"}},
        {"project.setMeter", {"numerator", "denominator"}},
        {"project.open", {"path"}},
        {"project.new", {}},
        {"project.close", {}},
        {"project.save", {"path"}},
        {"project.metadataFields", {}},
        {"project.metadata", {}},
        {"project.setMetadata", {"fields", "custom", "pictures", "null", "replace"}},
        {"export.start", {"path", "stemsFolder", "stemsPreFader", "includeBuses", "range", "start", "end", "format", "bitDepth", "bitRate", "sampleRate", "normalize", "targetLufs", "tail", "metadata"}},
        {"export.status", {}},
        {"export.cancel", {}},
        {"device.addTrim", {"trackId"}},
        {"plugins.list", {}},
        {"device.addPlugin", {"trackId", "plugin", "name"}},
        {"device.addAudioUnit", {"trackId", "plugin", "name"}},
        {"device.remove", {"id", "label"}},
        {"device.move", {"id", "index", "before", "label"}},
        {"device.set", {"id", "value", "bypassed"}},
        {"library.folders", {}},
        {"library.search", {"query", "category", "kind", "favorites", "limit"}},
        {"library.rescan", {}},
        {"library.preview", {"path"}},
        {"library.stopPreview", {}},
        {"library.previewStatus", {}},
        {"audio.importSource", {"path", "label"}},
        {"sampler.add", {"trackId", "patch", "label"}},
        {"sampler.get", {"id", "trackId"}},
        {"sampler.set", {"id", "patch", "label"}},
        {"sampler.addZone", {"id", "sourceId", "low", "high", "root", "label"}},
        {"sampler.slice", {"id", "zone", "sensitivity", "count", "label"}},
        {"device.showEditor", {"id", "visible"}},
        {"device.reload", {"id"}},
        {"device.parameters", {"id", "plain"}},
        {"device.setParameters", {"id", "values", "units", "live", "label"}},
        {"device.presets", {"id"}},
        {"device.message", {"id", "request", "label"}},
        {"device.loadPreset", {"id", "name", "number", "factory"}},
        {"device.getState", {"id"}},
        {"device.setState", {"id", "state", "label"}},
        {"transport.record", {"enabled"}},
        {"track.setArmed", {"id", "armed"}},
        {"midi.liveNote", {"pitch", "velocity", "on", "trackId"}},
        {"clip.peaks", {"id", "points"}},
        {"audio.upload", {"name", "data", "offset", "final"}},
        {"chords.get", {}},
        {"transport.play", {}},
        {"transport.stop", {}},
        {"transport.seek", {"at", "bar", "seconds"}},
        {"transport.setLoop", {"enabled", "start", "end"}},
        {"transport.setMetronome", {"enabled"}},
        {"history.undo", {}},
        {"history.redo", {}},
        {"history.checkout", {"id"}},
        {"history.nameCheckpoint", {"name", "id"}},
        {"history.removeCheckpoint", {"id"}},
        {"history.goToCheckpoint", {"name", "id"}},
    };
    // The list covers the 121 rows less hello. A map keeps one entry per key, so a method written
    // twice above would bring the size down to 119 and stop the test here.
    ASSERT_EQ(listed.size(), 120u);
    for (const auto& [name, names] : listed) {
        // Stops before at() would throw, and names the method that has no row.
        ASSERT_TRUE(table().contains(name)) << name;
        // Wrapping the set in an optional makes an absent set fail even where the list is empty:
        // {} matches a row that takes no names, not a row whose names go unchecked.
        EXPECT_EQ(table().at(name).keys, std::optional(names)) << name;
    }
}

// Both names stay callable and must not drift apart, so the texts, the grant and the answer to one
// and the same bad call are compared.
TEST_F(MethodTable, TheTwoPluginNamesAreOneOperation) {
    const auto& plugin = table().at("device.addPlugin");
    const auto& unit = table().at("device.addAudioUnit");
    EXPECT_EQ(plugin.params, unit.params);
    EXPECT_EQ(plugin.summary, unit.summary);
    EXPECT_EQ(plugin.access, unit.access);
    auto client = inProcess(std::make_shared<CapturingLink>());
    client->access = Access::control;
    // The params use names that both rows accept, so the calls get past the name check. The errors
    // are compared whole, so a message that quoted the called method's name would break the
    // equality.
    const json params{{"trackId", "nowhere"}, {"name", "x"}};
    EXPECT_EQ(errorOf("device.addPlugin", params, *client), errorOf("device.addAudioUnit", params, *client));
}

// Loops over the table, so a row added with the wrong grant cannot slip through.
TEST_F(MethodTable, GrantsAreCheckedForEveryRow) {
    // A new client starts without a grant, as if hello had not been called. With the reader it
    // covers the two ways to hold too little: no grant at all, and read where control is needed.
    auto stranger = inProcess(std::make_shared<CapturingLink>());
    auto reader = inProcess(std::make_shared<CapturingLink>());
    reader->access = Access::read;
    for (const auto& [name, method] : table()) {
        // Rows open to anyone are skipped, since a stranger may call them. Empty params are enough
        // for the others, because the grant is checked before names and values.
        if (method.access != Access::none) {
            const APIError error = errorOf(name, json::object(), *stranger);
            EXPECT_EQ(APIError::code(error.kind), -32001) << name;
            EXPECT_EQ(error.message, "Call hello first") << name;
        }
        // A control row is thus tried twice, by the stranger and by the reader, and must give two
        // different codes: -32001 for a client that has not said hello, -32003 for one that has
        // but holds too little.
        if (method.access == Access::control) {
            const APIError error = errorOf(name, json::object(), *reader);
            EXPECT_EQ(APIError::code(error.kind), -32003) << name;
            EXPECT_EQ(error.message, "This client was not granted control") << name;
        }
    }
}

TEST_F(MethodTable, EveryMethodRunsAnOperationOfItsOwn) {
    // Control is granted so that the four calls at the end get past the grant check. Without it
    // they would be answered with the grant's message, which also differs from the refusal, and
    // the comparison would prove nothing.
    auto client = inProcess(std::make_shared<CapturingLink>());
    client->access = Access::control;
    // A method whose operation is missing answers with the refusing plain function; every
    // operation of the table is a handler of its own family.
    using Refusal = nlohmann::json (*)(const nlohmann::json&, quorl::studio::APIClient&);
    // target_type() tells which type of callable the std::function holds, so the operation is
    // examined without being run. A plain function of this signature has the Refusal type, so an
    // operation registered as one would fail here as well; a lambda or function object has a type
    // of its own.
    for (const auto& [name, method] : server->methods().table)
        EXPECT_NE(method.handler.target_type(), typeid(Refusal)) << name << " has no operation";
    // The batch and the history groups run their own operations.
    for (const std::string name : {"batch", "group.begin", "group.end", "group.cancel"})
        EXPECT_NE(errorOf(name, json::object(), *client).message, "This method isn't available in this build") << name;
}

// Calls describe through the dispatcher as a client without a grant, then checks the shape, order
// and content of the listing against the table.
TEST_F(MethodTable, DescribeListsEveryMethodBeforeHello) {
    auto stranger = inProcess(std::make_shared<CapturingLink>());
    auto outcome = server->methods().call("describe", json::object(), *stranger);
    ASSERT_TRUE(std::holds_alternative<json>(outcome));
    const json& methods = std::get<json>(outcome);
    ASSERT_TRUE(methods.is_array());
    // The whole table is listed, hello and describe included, even though this client could not
    // call most of it yet.
    ASSERT_EQ(methods.size(), 121u);
    std::vector<std::string> names;
    std::map<std::string, json> byName;
    for (const json& entry : methods) {
        // Five members in all, and the five keys below must be present, so an entry can hold
        // nothing else. A new member in the listing needs both places changed.
        ASSERT_EQ(entry.size(), 5u) << entry.dump();
        for (const char* key : {"method", "access", "summary", "params", "touches"})
            ASSERT_TRUE(entry.at(key).is_string()) << key << " " << entry.dump();
        names.push_back(entry["method"]);
        byName[entry["method"]] = entry;
    }
    // std::string compares its bytes as unsigned values, and for UTF-8 that gives the same order
    // as comparing code points.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "sorted by name bytes, code-point order";
    // One entry per kind of answer; a read or unidentified method always touches "none".
    const std::vector<std::pair<std::string, std::string>> touches{
        {"clip.split", "track"}, {"track.add", "project"}, {"batch", "none"}, {"state.get", "none"},
        {"describe", "none"}, {"hello", "none"}};
    // A method missing from the listing does not throw here: operator[] yields null, which is
    // unequal to the expected text and fails under the method's name.
    for (const auto& [name, expected] : touches) EXPECT_EQ(byName[name]["touches"], expected) << name;
    EXPECT_EQ(byName["clip.split"]["access"], "control");
    // The params text is handed out as written, with the bars that mark alternatives, and not as
    // the set of names taken from it.
    EXPECT_EQ(byName["clip.split"]["params"], "{ids, at | bar | seconds}");
    EXPECT_EQ(byName["describe"]["params"], "");
    // With the table as the first test requires it, no row meets this condition. It matters once a
    // control row comes without a footprint: describe must then say "undeclared", since "none"
    // would claim that the method touches nothing.
    for (const auto& [name, method] : table())
        if (method.access == Access::control && !method.touches) {
            EXPECT_EQ(byName[name]["touches"], "undeclared") << name;
        }
}

// ---------------------------------------------------------------- track rules

class TrackRules : public MethodTable {
protected:
    // Builds the project that the rules look things up in: a clip on each of the tracks T and U,
    // and the device fx1 on U alone. A rule that finds the right owner thus answers U for fx1, and
    // T or U depending on the clip.
    void SetUp() override {
        MethodTable::SetUp();
        ASSERT_TRUE(addTrack("T"));
        ASSERT_TRUE(addTrack("U"));
        // A clip that could not be made becomes an empty id, which the assertions below catch.
        // Without them an empty id would run through the cases as an unknown clip and fail far
        // from the cause.
        onT = session->notes().createMidiClip("T", 0, 3840, false).value_or("");
        onU = session->notes().createMidiClip("U", 0, 3840, false).value_or("");
        ASSERT_FALSE(onT.empty());
        ASSERT_FALSE(onU.empty());
        // The device goes in through a commit, which hands the lambda the revision that the engine
        // call needs. Its id is the fixed text fx1, so the cases can name it, unlike the clips,
        // whose ids are known only once they are made.
        ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, "U", "fx1", "clap:effect:test.fx", "Echo", key,
                                                    result);
            });
        }));
    }
    // The rule's result for a method, or none for the absent result.
    std::optional<std::vector<std::string>> reach(const std::string& method, const json& params) {
        // Calls the rule directly, past the name and scope checks of the dispatcher, so malformed
        // params reach it too. The footprint is dereferenced unchecked: use this just for methods
        // of the tracks kind.
        return table().at(method).touches->rule(params);
    }
    using Reach = std::optional<std::vector<std::string>>;
    // {"placements": list}, with "@T" and "@U" standing for the clips on those tracks.
    json placements(std::string list) const {
        // The text is a copy and is changed in place, one mark after the other, until neither is
        // left. Each search starts again from the front, so an id must not contain a mark, or the
        // loop would not end.
        for (const auto& [mark, id] : {std::pair{std::string("@T"), onT}, std::pair{std::string("@U"), onU}})
            for (auto at = list.find(mark); at != std::string::npos; at = list.find(mark)) list.replace(at, mark.size(), id);
        // Parsed after the marks are replaced, so the ids land inside the JSON strings; [{"id":
        // "@T"}] becomes a list with one object that names the clip on T.
        return json{{"placements", json::parse(list)}};
    }
    std::string onT, onU;
};

TEST_F(TrackRules, FindTheTracksACallReaches) {
    // An absent answer and an empty list mean different things. Absent says that the call can't be
    // tied to certain tracks, and a track-scoped client is refused; empty says that it names no
    // known track, and the operation is left to deal with it.
    const Reach none = std::nullopt;
    using V = std::vector<std::string>;
    struct Case {
        std::string method;
        json params;
        Reach expected;
    };
    // Order and repeats are kept: clips on T, U and T give T, U, T. A bare text counts as a single
    // id, while numbers and unknown ids are passed over. In sampler.set the device's track comes
    // first and then the named one, hence U, T. Placing the clip of T on U reaches both, and a
    // placement without trackId adds the clip's own track, so the two placements give T, U, U. One
    // entry that is no object empties the whole answer. The huge byTracks would be -1 as a signed
    // 64-bit number and must not pass for 0.
    const std::vector<Case> cases{
        {"clip.remove", {{"ids", {onT, onU, onT}}}, V{"T", "U", "T"}},
        {"clip.remove", {{"ids", onU}}, V{"U"}},
        {"clip.remove", {{"ids", {"nobody", 3, onT}}}, V{"T"}},
        {"clip.remove", {{"ids", 7}}, V{}},
        {"clip.trim", {{"id", onU}}, V{"U"}},
        {"midi.writeNotes", {{"clipId", onT}}, V{"T"}},
        {"device.set", {{"id", "fx1"}}, V{"U"}},
        {"device.set", {{"id", "nothing"}}, V{}},
        {"sampler.set", {{"id", "fx1"}, {"trackId", "T"}}, V{"U", "T"}},
        {"takes.flatten", {{"trackId", ""}}, V{""}},
        {"takes.flatten", {{"trackId", 5}}, V{}},
        {"automation.set", {{"trackId", "@master"}}, none},
        {"automation.set", {{"trackId", "unknown"}}, V{"unknown"}},
        {"automation.set", json::object(), V{}},
        // Only a text names a track: anything else could let the operation pick one of its own.
        {"audio.import", json::object(), none},
        {"audio.import", {{"trackId", nullptr}}, none},
        {"audio.import", {{"trackId", 1}}, none},
        {"midi.liveNote", {{"trackId", "T"}}, V{"T"}},
        {"midi.liveNote", {{"trackId", json::array()}}, none},
        // Copies stay on their tracks only with byTracks missing, null, false or exactly 0.
        {"clip.duplicate", {{"ids", {onT}}}, V{"T"}},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", 0}}, V{"T"}},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", 0.0}}, V{"T"}},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", false}}, V{"T"}},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", nullptr}}, V{"T"}},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", 1}}, none},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", true}}, none},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", 0.5}}, none},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", 18446744073709551615ULL}}, none},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", "0"}}, none},
        {"clip.duplicate", {{"ids", {onT}}, {"byTracks", json::object()}}, none},
        {"clip.place", placements(R"([{"id": "@T", "trackId": "U"}, {"id": "@U"}])"), V{"T", "U", "U"}},
        {"clip.place", placements(R"([{"id": "@T"}, 3])"), V{}},
        {"clip.place", {{"placements", onT}}, V{}},
    };
    // Expects rather than asserts, so one wrong row does not hide the rest; method and params tell
    // which row it was.
    for (const Case& c : cases) EXPECT_EQ(reach(c.method, c.params), c.expected) << c.method << " " << c.params.dump();
}

// Runs the real rules through the dispatcher, to show that their answers really decide what a
// client confined to T may do.
TEST_F(TrackRules, ConfineATrackScopedClient) {
    auto client = inProcess(std::make_shared<CapturingLink>());
    // Control is needed as well as the scope: the grant is checked first, and without it these
    // calls would end there.
    client->access = Access::control;
    client->scope = APIClient::Scope::track("T");
    const std::string further = "This client may change only its own track (Track T); ";
    // One clip elsewhere is enough to refuse the whole call, even though the other lies on the
    // client's own track.
    EXPECT_EQ(errorOf("clip.remove", {{"ids", {onT, onU}}}, *client).message, further + "clip.remove reaches further");
    EXPECT_EQ(errorOf("audio.import", {{"trackId", nullptr}, {"at", 0}}, *client).message,
              further + "audio.import reaches further");
    // The clip lies on T, but the rule gives no answer for a byTracks of 0.5, so the call is
    // refused rather than rounded to a copy that stays on the track.
    EXPECT_EQ(errorOf("clip.duplicate", {{"ids", {onT}}, {"byTracks", 0.5}}, *client).message,
              further + "clip.duplicate reaches further");
    // Naming its own track does not help here: track.update is refused to a track-scoped client
    // whatever the id.
    EXPECT_EQ(errorOf("track.update", {{"id", "T"}}, *client).message, further + "track.update reaches further");
    // Its own track's clip passes the scope, and the call runs.
    EXPECT_EQ(errorOf("clip.remove", {{"ids", {onT}}}, *client).message, "<succeeded>");
}

} // namespace
