/*
 * Checks how calls are screened before an operation runs, first in the helper functions and then
 * in the dispatcher. The helpers take plain texts and are tested with tables of cases: the names a
 * params text accepts, the distance between two names, and the message for an unknown name. The
 * dispatcher tests put small rows with known grants, names and footprints into the server's table
 * and send calls through it as one client. That client starts without a grant, and the tests
 * change its access and scope as they go, so the order of the steps within a test matters.
 */
#include "tests/studio/model/api/ApiFixture.h"

using namespace quorl::studio;
using apitest::ApiFixture;
using apitest::CapturingLink;
using nlohmann::json;
using Access = APIClient::Access;
using Touch = APIMethods::Touch;

namespace {

// ---------------------------------------------------------------- accepted names and messages

struct KeysCase {
    // Written in the notation of the table's params texts: a question mark for an optional name, a
    // colon before the form of its value, a bar between alternatives.
    const char* params;
    std::set<std::string> keys;
};
class ParameterKeys : public ::testing::TestWithParam<KeysCase> {};
TEST_P(ParameterKeys, OnlyOutermostNamesCount) { EXPECT_EQ(APIMethods::parameterKeys(GetParam().params), GetParam().keys); }
// Names inside nested brackets are dropped: notes counts, but not the pitch or start within it.
// After a colon the first word is taken as the value, yet words after a bar still count, so
// trackId|busId|null adds busId and null. A name may start with an underscore but not with a
// digit, which drops 9lives. A letter written with a combining mark comes back composed, so both
// spellings give the same key.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParameterKeys,
    ::testing::Values(KeysCase{"{id, grid | gridTicks, strength?, label?}", {"grid", "gridTicks", "id", "label", "strength"}},
                      KeysCase{"{id} | {trackId}", {"id", "trackId"}},
                      KeysCase{"{clipId, notes?: [{id?, pitch, velocity?, start, length, slide?}], remove?: [id]}",
                               {"clipId", "notes", "remove"}},
                      KeysCase{"{id, output: trackId|busId|null, label?}", {"id", "output", "busId", "null", "label"}},
                      KeysCase{"", {}},
                      KeysCase{"{a: {b, c}, d}", {"a", "d"}},
                      KeysCase{"{_private, 9lives, ok_2}", {"_private", "ok_2"}},
                      KeysCase{"{na\u0308me, \u00e9t\u00e9?}", {"n\u00e4me", "\u00e9t\u00e9"}}));

struct DistanceCase {
    const char* a;
    const char* b;
    int distance;
};
class EditDistance : public ::testing::TestWithParam<DistanceCase> {};
// Measures each pair in both directions, since the distance must not depend on which name was
// typed and which is accepted.
TEST_P(EditDistance, CountsUserPerceivedCharacters) {
    EXPECT_EQ(APIMethods::distance(GetParam().a, GetParam().b), GetParam().distance);
    EXPECT_EQ(APIMethods::distance(GetParam().b, GetParam().a), GetParam().distance);
}
// Two swapped letters cost 2, not 1: strenght needs two single-character changes to become
// strength. The emoji takes four bytes in UTF-8 but counts as one character, so dropping it costs
// 1.
INSTANTIATE_TEST_SUITE_P(Pairs, EditDistance,
                         ::testing::Values(DistanceCase{"strenght", "strength", 2}, DistanceCase{"gain", "gainDb", 2},
                                           DistanceCase{"", "abc", 3}, DistanceCase{"pan", "pan", 0},
                                           // a decomposed and a composed é are one and the same
                                           DistanceCase{"caf\u0065\u0301", "caf\u00e9", 0},
                                           DistanceCase{"\U0001F3B9x", "x", 1}));

struct MessageCase {
    const char* name;
    const char* method;
    std::set<std::string> allowed;
    const char* message;
};
class UnknownParameter : public ::testing::TestWithParam<MessageCase> {};
// Compares the whole message, so the quotation marks, the suggestion and the list of accepted
// names are all fixed by the cases.
TEST_P(UnknownParameter, SuggestsTheFirstNameWithinReach) {
    const auto& c = GetParam();
    EXPECT_EQ(APIMethods::unknownParameter(c.name, c.method, c.allowed), c.message);
}
// A set, so the names stand in code-point order, which is also the order in which they are tried
// and listed.
const std::set<std::string> preview{"gainDb", "id", "pan"};
// Take gain: gainDb is two insertions away and comes first, so it is suggested. pen is a single
// change from pan and still gets no suggestion, so a small distance is not enough by itself, while
// Pan differs just in case and does get one. The tests are named by their index because the texts
// hold characters that a test name can't.
INSTANTIATE_TEST_SUITE_P(
    Names, UnknownParameter,
    ::testing::Values(
        MessageCase{"strenght", "clip.quantize", {"grid", "gridTicks", "id", "label", "strength"},
                    "Unknown parameter \u201Cstrenght\u201D for clip.quantize (did you mean \u201Cstrength\u201D?); it "
                    "takes grid, gridTicks, id, label, strength"},
        MessageCase{"Pan", "track.preview", preview,
                    "Unknown parameter \u201CPan\u201D for track.preview (did you mean \u201Cpan\u201D?); it takes "
                    "gainDb, id, pan"},
        MessageCase{"gain", "track.preview", preview,
                    "Unknown parameter \u201Cgain\u201D for track.preview (did you mean \u201CgainDb\u201D?); it takes "
                    "gainDb, id, pan"},
        MessageCase{"pen", "track.preview", preview, "Unknown parameter \u201Cpen\u201D for track.preview; it takes gainDb, id, pan"},
        MessageCase{"x", "describe", {}, "Unknown parameter \u201Cx\u201D for describe; it takes none"},
        // The first name in code-point order within 2 wins over a nearer one after it.
        MessageCase{"zzzz", "m", {"aazz", "zzza"},
                    "Unknown parameter \u201Czzzz\u201D for m (did you mean \u201Caazz\u201D?); it takes aazz, zzza"},
        // A case-only match beats an earlier near one.
        MessageCase{"NAME", "m", {"nama", "name"},
                    "Unknown parameter \u201CNAME\u201D for m (did you mean \u201Cname\u201D?); it takes nama, name"}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- the dispatcher's order

class Dispatch : public ApiFixture {
protected:
    // Gives the dispatcher rows whose grants and footprints are plain to see, so the tests depend
    // on its checks and not on the real operations. Both tracks exist because the messages about
    // scope look up the name of the client's track.
    void SetUp() override {
        ApiFixture::SetUp();
        ASSERT_TRUE(addTrack("T"));
        ASSERT_TRUE(addTrack("U"));
        addRow("describe", Access::none);
        addRow("state.get", Access::read, "{notes?, takes?}");
        addRow("track.add", Access::control, "{kind, name?}", Touch::project());
        addRow("transport.play", Access::control, "", Touch::project());
        addRow("track.update", Access::control, "{id, name?}", Touch::project());
        addRow("batch", Access::control, "{calls}", Touch::nothing());
        addRow("history.undo", Access::control, "", Touch::project());
        // clip.remove reaches the tracks of the clips it names; unknown clips reach none.
        addRow("clip.remove", Access::control, "{ids}", Touch::tracks([](const json& params) {
                   // The ids are fixed texts rather than real clips: c1 gives T, c1 with c2 gives
                   // T, U, and nobody gives an empty list.
                   std::vector<std::string> tracks;
                   for (const auto& id : params.value("ids", json::array()))
                       if (id == "c1") tracks.push_back("T");
                       else if (id == "c2") tracks.push_back("U");
                   return std::optional(tracks);
               }));
        // Passes on whatever text it is given, so @master counts as a track other than T. A
        // missing trackId becomes an empty name, which is no client's own track either.
        addRow("automation.set", Access::control, "{trackId, value}", Touch::tracks([](const json& params) {
                   return std::optional(std::vector<std::string>{params.value("trackId", std::string())});
               }));
        addRow("midi.liveNote", Access::control, "{trackId?, pitch}",
               Touch::tracks([](const json& params) -> std::optional<std::vector<std::string>> {
                   // Without a trackId the call can't be tied to a track, so the rule gives no
                   // answer instead of an empty list, which would pass the scope.
                   if (!params.contains("trackId")) return std::nullopt;
                   return std::vector<std::string>{params["trackId"].get<std::string>()};
               }));
        addRow("hello", Access::none, "{name}");
        client = inProcess(link, "Tool");
    }
    // The error message of a call, or "ok".
    std::string call(const std::string& method, const json& params = json::object()) {
        // The kind is put before the message because the order of the checks shows in which kind
        // comes back when a call is wrong in several ways.
        auto outcome = server->methods().call(method, params, *client);
        if (auto* error = std::get_if<APIError>(&outcome))
            return std::string(APIError::name(error->kind)) + ": " + error->message;
        return "ok";
    }
    std::shared_ptr<CapturingLink> link = std::make_shared<CapturingLink>();
    // Shared by the steps of one test, which change its access and scope in place. Each test gets
    // a new fixture, so nothing carries over to the next.
    std::shared_ptr<APIClient> client;
};

TEST_F(Dispatch, MethodThenIdentificationThenGrantThenNames) {
    // An unknown method is reported even to a client that has not said hello, so the lookup comes
    // before the grant.
    EXPECT_EQ(call("no.such"), "unknownMethod: Unknown method");
    EXPECT_EQ(call("describe"), "ok");
    EXPECT_EQ(call("hello", {{"anything", 1}, {"at", "all"}}), "ok");
    EXPECT_EQ(call("state.get"), "notIdentified: Call hello first");
    EXPECT_EQ(call("state.get", {{"bogus", 1}}), "notIdentified: Call hello first") << "the grant comes before names";

    client->access = Access::read;
    EXPECT_EQ(call("state.get"), "ok");
    EXPECT_EQ(call("track.add"), "forbidden: This client was not granted control");
    // label is accepted for control methods even where their text doesn't list it, but not for a
    // read method such as state.get.
    EXPECT_EQ(call("state.get", {{"label", "x"}}),
              "invalidParams: Unknown parameter \u201Clabel\u201D for state.get; it takes notes, takes");

    client->access = Access::control;
    // Two names are wrong but one is reported. The JSON object keeps its keys sorted, so gain
    // comes before volume, whatever the order in which they were written.
    EXPECT_EQ(call("transport.play", {{"volume", 1}, {"gain", 2}}),
              "invalidParams: Unknown parameter \u201Cgain\u201D for transport.play; it takes label");
    EXPECT_EQ(call("transport.play", {{"label", "x"}}), "ok");
    EXPECT_EQ(call("batch", {{"label", "x"}, {"calls", json::array()}}), "ok");
    // The client holds control by now, yet label is not among the names offered: the method's
    // grant decides that, not the client's.
    EXPECT_EQ(call("describe", {{"x", 1}}), "invalidParams: Unknown parameter \u201Cx\u201D for describe; it takes none");
}

TEST_F(Dispatch, ATrackScopedClientReachesOnlyItsTrack) {
    client->access = Access::control;
    client->scope = APIClient::Scope::track("T");
    const std::string further = "forbidden: This client may change only its own track (Track T); ";
    EXPECT_EQ(call("clip.remove", {{"ids", {"c1"}}}), "ok");
    // All the tracks a call reaches must be the client's own; c2 adds U and so spoils the call.
    EXPECT_EQ(call("clip.remove", {{"ids", {"c1", "c2"}}}), further + "clip.remove reaches further");
    EXPECT_EQ(call("clip.remove", {{"ids", {"nobody"}}}), "ok") << "an empty list passes; the operation decides";
    // The row is declared as touching the project, so the id is not looked at, even when it names
    // the client's own track.
    EXPECT_EQ(call("track.update", {{"id", "T"}}), further + "track.update reaches further");
    // A footprint of nothing passes any scope, so a confined client can still send a batch.
    EXPECT_EQ(call("batch", {{"calls", json::array()}}), "ok");
    EXPECT_EQ(call("automation.set", {{"trackId", "@master"}, {"value", 1}}), further + "automation.set reaches further");
    EXPECT_EQ(call("midi.liveNote", {{"pitch", 60}}), further + "midi.liveNote reaches further");
    EXPECT_EQ(call("state.get"), "ok") << "read methods are not confined";

    // Names come before scope; a whole-project client is not confined at all.
    EXPECT_EQ(call("track.update", {{"bogus", 1}}).rfind("invalidParams", 0), 0u);
    client->scope = APIClient::Scope::project();
    EXPECT_EQ(call("track.update", {{"id", "T"}}), "ok");

    // A track that is gone is named by its id.
    client->scope = APIClient::Scope::track("gone");
    EXPECT_EQ(call("track.update", {{"id", "gone"}}),
              "forbidden: This client may change only its own track (gone); track.update reaches further");
}

TEST_F(Dispatch, TheGroupOwnerStaysInsideItsGroup) {
    client->access = Access::control;
    auto other = inProcess(std::make_shared<CapturingLink>(), "Other");
    other->access = Access::control;
    // The group is opened for this client by its serial, which is how the dispatcher tells the
    // owner from other clients. No value returned means that no error occurred.
    ASSERT_EQ(session->beginGroup(client->origin(), "Script", client->serial), std::nullopt);
    EXPECT_EQ(call("history.undo"), "conflict: history.undo can't run while this client's group is open: group.end first");
    // The refused undo must leave the group as it was, so the owner can still end it.
    EXPECT_TRUE(session->openGroup());
    auto outcome = server->methods().call("history.undo", json::object(), *other);
    EXPECT_TRUE(std::holds_alternative<json>(outcome)) << "another client may";
    // The owner's read call arms the idle timer; 30 quiet seconds later the group ends.
    EXPECT_EQ(call("state.get"), "ok");
    // Stops one second short, then goes on to exactly 30, which pins the limit from both sides.
    // The fixture's timers are moved by hand, so the test does not wait.
    timers.advance(std::chrono::seconds(29));
    EXPECT_TRUE(session->openGroup());
    timers.advance(std::chrono::seconds(1));
    EXPECT_FALSE(session->openGroup());
}

TEST_F(Dispatch, AnOperationsErrorPassesUnchanged) {
    // Takes the place of the track.add row added in SetUp. With no grant required, the client
    // reaches the operation without a hello, and the error can come from nowhere else.
    APIMethods::Method row;
    row.name = "track.add";
    row.access = Access::none;
    row.handler = [](const json&, APIClient&) -> json { throw APIError{APIError::Kind::notFound, "No such track", 2, "x.y"}; };
    server->methods().add(row);
    auto outcome = server->methods().call("track.add", json::object(), *client);
    ASSERT_TRUE(std::holds_alternative<APIError>(outcome));
    // Compares the whole error, with its 2 and "x.y", so the dispatcher may not reword it or drop
    // a part on the way from the throw to the outcome.
    EXPECT_EQ(std::get<APIError>(outcome), (APIError{APIError::Kind::notFound, "No such track", 2, "x.y"}));
}

} // namespace
