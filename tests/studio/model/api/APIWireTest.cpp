/*
 * Feeds raw request lines to the API server and compares what comes back with the exact JSON-RPC
 * replies expected. The wire cases form a table: each row holds one input line and either its
 * reply or silence, and a single parameterised test body runs them with a new client and a
 * capturing link that records what was sent. The remaining tests check the error kinds and the
 * message builders directly, then the path on which a handler throws. Replies are compared as
 * parsed JSON, except where the byte form itself is under test.
 */
#include "tests/studio/model/api/ApiFixture.h"

#include "studio/model/api/APIMessage.h"

using namespace quorl::studio;
using apitest::ApiFixture;
using apitest::CapturingLink;
using nlohmann::json;

namespace {

// ---------------------------------------------------------------- one line in, at most one reply out

struct WireCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::string line;
    std::optional<std::string> reply; // the expected reply as JSON text, none for silence
};

// The id is null because a line refused at this stage yields no id to echo. The inner double
// braces matter: with a single pair, nlohmann would build data as the array ["kind","parseError"]
// instead of an object.
json parseError() {
    return {{"jsonrpc", "2.0"}, {"id", nullptr},
            {"error", {{"code", -32700}, {"message", "Parse error"}, {"data", {{"kind", "parseError"}}}}}};
}

// Gives 2 * depth characters; nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class Wire : public ApiFixture, public ::testing::WithParamInterface<WireCase> {};

TEST_P(Wire, AnswersEachLineExactly) {
    addRow("describe", APIClient::Access::none);
    auto link = std::make_shared<CapturingLink>();
    auto client = inProcess(link);
    const WireCase& c = GetParam();
    server->handle(c.line, *client);
    // The count rises for malformed lines and notifications too, not just for requests that get a
    // reply.
    EXPECT_EQ(client->requestCount, 1);
    if (!c.reply) {
        // The macro evaluates the streamed front() only on failure, when the link holds at least
        // one message, so an empty list is not read.
        EXPECT_TRUE(link->sent.empty()) << link->sent.front();
        return;
    }
    // Must be an ASSERT, as the next line indexes the first message.
    ASSERT_EQ(link->sent.size(), 1u);
    EXPECT_EQ(json::parse(link->sent[0]), json::parse(*c.reply)) << link->sent[0];
    EXPECT_FALSE(client->isClosed());
}

const std::string describeOK = R"({"ok":"describe"})";
// The id is pasted in as JSON text, so a string id has to bring its own quotes, as "a" does in the
// table.
std::string resultFor(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + describeOK + "}";
}
// Message and kind go in unescaped; a quote or backslash in either would break the expected JSON.
std::string errorFor(const std::string& id, int code, const std::string& message, const std::string& kind) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           message + R"(","data":{"kind":")" + kind + R"("}}})";
}

// Valid JSON that is not an object, such as [1,2], counts as a parse error. A missing or null id
// marks a notification, which stays silent even when its method is unknown; but a malformed one,
// with no method or with params of 5, is answered under a null id. Objects, arrays and fractions
// are echoed as ids unchanged. For depth, the request object is level 1, so nested(255) reaches
// 256 and passes, while nested(256) reaches 257 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, Wire,
    ::testing::Values(
        WireCase{"ArrayOfNumbers", "[1,2]", parseError().dump()},
        WireCase{"NotJSON", "hello there", parseError().dump()},
        WireCase{"TopLevelString", R"("describe")", parseError().dump()},
        WireCase{"NoMethod", R"({"id":7})", errorFor("7", -32600, "Invalid request", "invalidRequest")},
        WireCase{"MethodNotText", R"({"id":"a","method":5})", errorFor(R"("a")", -32600, "Invalid request", "invalidRequest")},
        WireCase{"ParamsArray", R"({"id":3,"method":"describe","params":[1]})",
                 errorFor("3", -32602, "params must be an object", "invalidParams")},
        WireCase{"ParamsNullIsEmpty", R"({"id":3,"method":"describe","params":null})", resultFor("3")},
        WireCase{"Notification", R"({"method":"describe"})", std::nullopt},
        WireCase{"NullIdIsANotification", R"({"id":null,"method":"describe"})", std::nullopt},
        WireCase{"FailingNotification", R"({"method":"no.such"})", std::nullopt},
        WireCase{"NotificationWithBadParamsIsAnswered", R"({"method":"describe","params":5})",
                 errorFor("null", -32602, "params must be an object", "invalidParams")},
        WireCase{"NotificationWithoutMethodIsAnswered", R"({"params":{}})",
                 errorFor("null", -32600, "Invalid request", "invalidRequest")},
        WireCase{"ObjectId", R"({"id":{"a":[1,{"b":null}]},"method":"describe"})", resultFor(R"({"a":[1,{"b":null}]})")},
        WireCase{"ArrayId", R"({"id":[1,"x"],"method":"describe"})", resultFor(R"([1,"x"])")},
        WireCase{"FractionalId", R"({"id":1.5,"method":"describe"})", resultFor("1.5")},
        WireCase{"UnknownMethod", R"({"id":1,"method":"no.such"})", errorFor("1", -32601, "Unknown method", "unknownMethod")},
        WireCase{"WhitespaceAround", " \t{\"id\":2,\"method\":\"describe\"}\r", resultFor("2")},
        // Depth 256 counted from the request object itself is fine; one more is refused, with
        // its id, before anything recursive sees it, and a 200 KB tower never reaches the parser.
        WireCase{"Depth256", R"({"id":4,"method":"describe","x":)" + nested(255) + "}", resultFor("4")},
        WireCase{"Depth257", R"({"id":4,"method":"describe","x":)" + nested(256) + "}",
                 errorFor("4", -32602, "The request is nested more than 256 levels deep", "invalidParams")},
        WireCase{"BracketsInStringsDoNotCount", R"({"id":5,"method":"describe","x":")" + std::string(300, '[') + R"("})",
                 resultFor("5")},
        WireCase{"HugeTower", nested(100000), parseError().dump()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- errors and encoding

TEST(APIErrorKinds, CodesNamesAndData) {
    const std::pair<APIError::Kind, int> codes[] = {
        {APIError::Kind::parseError, -32700}, {APIError::Kind::invalidRequest, -32600},
        {APIError::Kind::unknownMethod, -32601}, {APIError::Kind::invalidParams, -32602},
        {APIError::Kind::notIdentified, -32001}, {APIError::Kind::forbidden, -32003},
        {APIError::Kind::notFound, -32004}, {APIError::Kind::conflict, -32005},
        {APIError::Kind::failed, -32010}};
    // Guards the indexing below, and fails when a kind is added to allKinds without a row here.
    // Rows must follow the order of allKinds.
    ASSERT_EQ(APIError::allKinds.size(), std::size(codes));
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(APIError::allKinds[i], codes[i].first);
        EXPECT_EQ(APIError::code(codes[i].first), codes[i].second);
        EXPECT_EQ(APIError::kindNamed(APIError::name(codes[i].first)), codes[i].first);
    }
    // Lookup wants the exact name, parseError; the spaced wording used as message text finds
    // nothing.
    EXPECT_EQ(APIError::kindNamed("parse error"), std::nullopt);

    // The message is left out of data(), and index and method appear only when set, as the second
    // case shows.
    const APIError inBatch{APIError::Kind::notFound, "No track", 2, "track.add"};
    EXPECT_EQ(inBatch.data(), json::parse(R"({"kind":"notFound","index":2,"method":"track.add"})"));
    EXPECT_EQ((APIError{APIError::Kind::conflict, "x", {}, {}}.data()), json::parse(R"({"kind":"conflict"})"));
}

TEST(APIMessages, CompactSlashesPlainAndBytesThatAreNotTextReplaced) {
    // Compared as text to pin the bytes: no spaces, an unescaped slash, and keys in the
    // alphabetical order of nlohmann's default object.
    EXPECT_EQ(APIMessage::result(7, "a/b"), R"({"id":7,"jsonrpc":"2.0","result":"a/b"})");
    // A file name on Linux may hold any bytes; the reply must still carry its id.
    const std::string reply = APIMessage::result("x", std::string("Take \xff\xfe.wav"));
    const json parsed = json::parse(reply);
    EXPECT_EQ(parsed["id"], "x");
    // Each invalid byte turns into its own U+FFFD, encoded as EF BF BD, so two bad bytes give two
    // replacements.
    EXPECT_EQ(parsed["result"], "Take \xEF\xBF\xBD\xEF\xBF\xBD.wav");
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    const json event = json::parse(APIMessage::event("state", {{"revision", 3}}));
    EXPECT_EQ(event, json::parse(R"({"jsonrpc":"2.0","method":"event","params":{"topic":"state","data":{"revision":3}}})"));
    EXPECT_FALSE(event.contains("id"));
}

// An operation that throws something other than an API error costs only its own call.
TEST_F(ApiFixture, AnOperationsOwnFaultBecomesAFailedReply) {
    APIMethods::Method row;
    row.name = "state.get";
    row.access = APIClient::Access::none;
    // The request sends no such parameter, so at() throws a nlohmann exception rather than an
    // APIError, and the server has to turn it into the failed kind.
    row.handler = [](const json& params, APIClient&) -> json { return params.at("missing"); };
    server->methods().add(row);
    auto link = std::make_shared<CapturingLink>();
    auto client = inProcess(link);
    server->handle(R"({"id":1,"method":"state.get"})", *client);
    ASSERT_EQ(link->sent.size(), 1u);
    EXPECT_EQ(json::parse(link->sent[0])["error"]["data"]["kind"], "failed");
    EXPECT_FALSE(client->isClosed());
}

} // namespace
