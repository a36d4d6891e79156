/*
 * Runs the bridge program through Bridge, writing JSON request lines to its input and checking the
 * lines that come back. Where a tool call needs an answer, a StudioSide listens on a temporary
 * socket whose path reaches the program in QUORL_API_SOCKET, so it is built before the Bridge.
 * Replies are read in the order they arrive and the helpers don't match them to requests, so a
 * test must read as many as it expects before it goes on. Silence is shown by sending a ping
 * afterwards and finding its reply next.
 */
#include "tests/mcp/Bridge.h"
#include "tests/mcp/FakeStudio.h"

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;
using namespace quorl::mcptest;

namespace {

// The build has to define the macro as a string, or the file doesn't compile.
const std::string program = QUORL_MCP_PROGRAM;

// Output that has ended becomes a JSON string, so a comparison fails with readable words instead
// of an empty optional being dereferenced. A line that isn't JSON throws and fails the test.
json readReply(Bridge& bridge) {
    const auto line = bridge.readLine();
    if (!line) return "end of output";
    return json::parse(*line);
}

// The whole reply is compared with this object, so an extra member or a changed word in the
// message fails too.
json error(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

TEST(ProtocolLoop, AnswersEachLineAsTheErrorTableSaysAndIgnoresBlanksAndNotifications) {
    // A null second member means the line must get no reply. That covers blank lines and requests
    // whose id is missing or null, even with a nonsense method. Valid JSON that isn't an object
    // counts as a parse error with a null id, a batch list included.
    const std::pair<std::string, json> lines[] = {
        {"", nullptr},
        {" \t  ", nullptr},
        {"\r", nullptr},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", nullptr},
        {R"({"jsonrpc":"2.0","method":"ping"})", nullptr},
        {R"({"id":null,"method":"nonsense","params":7})", nullptr},
        {"[1,2]", error(nullptr, -32700, "Parse error")},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", error(nullptr, -32700, "Parse error")},
        {R"("ping")", error(nullptr, -32700, "Parse error")},
        {"42", error(nullptr, -32700, "Parse error")},
        {"{not json", error(nullptr, -32700, "Parse error")},
        {R"({"id":0,"method":"ping"})", {{"jsonrpc", "2.0"}, {"id", 0}, {"result", json::object()}}},
        {R"({"id":"a1","method":"ping"})", {{"jsonrpc", "2.0"}, {"id", "a1"}, {"result", json::object()}}},
        {"{\"id\":3,\"method\":\"ping\"}\r", {{"jsonrpc", "2.0"}, {"id", 3}, {"result", json::object()}}},
        {R"({"id":4,"method":"resources/list"})", error(4, -32601, "Unknown method resources/list")},
        {R"({"id":5})", error(5, -32601, "Unknown method ")},
        {R"({"id":6,"method":7})", error(6, -32601, "Unknown method ")},
        {R"({"id":7,"method":"tools/call"})", error(7, -32602, "Unknown tool ")},
        {R"({"id":8,"method":"tools/call","params":[1]})", error(8, -32602, "Unknown tool ")},
        {R"({"id":9,"method":"tools/call","params":{"name":"quorl_nothing"}})", error(9, -32602, "Unknown tool quorl_nothing")},
    };
    // No studio can be reached at this path, so the replies in the table have to come from the
    // bridge itself, even those for tools/call.
    Bridge bridge(program, {{"QUORL_API_SOCKET", "/nonexistent/api.sock"}});
    for (const auto& [line, reply] : lines) {
        bridge.writeLine(line);
        // A ping after every line shows the line itself was answered (or not) before it.
        bridge.writeLine(R"({"id":"probe","method":"ping"})");
        // Nothing is read for a line that should stay silent. If the bridge did answer it, that
        // reply would be taken for the probe's below and the comparison would fail.
        if (!reply.is_null()) {
            EXPECT_EQ(readReply(bridge), reply) << line;
        }
        EXPECT_EQ(readReply(bridge), json({{"jsonrpc", "2.0"}, {"id", "probe"}, {"result", json::object()}})) << line;
    }
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
}

TEST(ProtocolLoop, InitializeNegotiatesTheVersionAndDescribesTheServer) {
    // A version the bridge knows is echoed. An unknown one, a missing one and a number in place of
    // a string all get 2025-06-18.
    const std::pair<json, std::string> asked[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2099-01-01", "2025-06-18"}, {nullptr, "2025-06-18"},     {20241105, "2025-06-18"}};
    Bridge bridge(program, {});
    int id = 0;
    for (const auto& [version, answered] : asked) {
        json params = {{"capabilities", json::object()}};
        // Null in the table stands for leaving the member out, not for sending a null.
        if (!version.is_null()) params["protocolVersion"] = version;
        bridge.writeLine(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "initialize"}, {"params", params}}.dump());
        const json reply = readReply(bridge);
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"]["protocolVersion"], answered) << version;
        EXPECT_EQ(reply["result"]["capabilities"], json({{"tools", {{"listChanged", false}}}}));
        EXPECT_EQ(reply["result"]["serverInfo"], json({{"name", "quorl"}, {"title", "Quorl"}, {"version", "1.1"}}));
        const std::string instructions = reply["result"]["instructions"];
        // Six line feeds with none at the end make seven lines of instructions.
        EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 6);
        EXPECT_NE(instructions.back(), '\n');
    }
    // A cursor is accepted and ignored: the full list of seven tools still comes back.
    bridge.writeLine(R"({"id":"t","method":"tools/list","params":{"cursor":"next"}})");
    const json list = readReply(bridge);
    EXPECT_EQ(list["result"].size(), 1u) << "no paging member";
    EXPECT_EQ(list["result"]["tools"].size(), 7u);
}

// A studio that answers quorl_call with a text of the asked size and records the hello.
struct StudioSide {
    // Member order matters: the path is built from the folder and the studio binds to the path.
    // Destruction runs backwards, so the studio's thread is joined and its socket unlinked before
    // the folder goes.
    TemporaryFolder folder;
    std::string path = folder.path + "/api.sock";
    FakeStudio studio{path, [](const json& r) {
                          // No lines and no close: the connection stays open and the caller waits
                          // in vain.
                          if (r["method"] == "slow") return Answer{};
                          // The bridge wraps a plain string as {"value":"…"}, which adds 12 bytes,
                          // so 1000 asked gives 988 letters and a text of exactly 1000. Fewer than
                          // 12 would wrap round, since the size is unsigned.
                          const size_t bytes = r["params"].value("bytes", 12);
                          return Answer{{resultLine(r, std::string(bytes - 12, 'a'))}};
                      }};
};

// Takes the next output line as the reply without checking its id, so no other request may be
// waiting for an answer when this is called. It blocks until that line comes.
json callTool(Bridge& bridge, const json& id, const json& arguments) {
    bridge.writeLine(json{{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "tools/call"},
                          {"params", {{"name", "quorl_call"}, {"arguments", arguments}}}}
                         .dump());
    return readReply(bridge);
}

// One setting of QUORL_MCP_MAX_BYTES as text, and the limit in bytes that should come of it.
struct LimitCase {
    std::string value;
    int64_t limit;
};

class MaxBytes : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MaxBytes, SetsTheLimitOnlyFromAWholeDecimalNumberOfAtLeast1000) {
    StudioSide side;
    Bridge bridge(program, {{"QUORL_API_SOCKET", side.path}, {"QUORL_MCP_MAX_BYTES", GetParam().value}});
    const int64_t limit = GetParam().limit;
    // An answer of exactly the limit passes and one byte more fails, naming the limit in KB.
    const json fits = callTool(bridge, 1, {{"method", "m"}, {"params", {{"bytes", limit}}}});
    EXPECT_EQ(fits["result"]["isError"], false);
    const json over = callTool(bridge, 2, {{"method", "m"}, {"params", {{"bytes", limit + 1}}}});
    EXPECT_EQ(over["result"]["isError"], true);
    const std::string text = over["result"]["content"][0]["text"];
    // The division drops the remainder, so a limit of 1500 is named as 1 KB.
    EXPECT_NE(text.find("(the limit is " + std::to_string(limit / 1000) + " KB)"), std::string::npos) << text;
}

// Whole numbers below 1000, negative ones included, are raised to 1000. Text that isn't a number,
// an empty value and a number too large for 64 bits (the largest signed one is about 9.2e18) fall
// back to 80000.
INSTANTIATE_TEST_SUITE_P(Values, MaxBytes,
                         ::testing::Values(LimitCase{"500", 1000}, LimitCase{"abc", 80000}, LimitCase{"", 80000},
                                           LimitCase{"200000", 200000}, LimitCase{"0", 1000}, LimitCase{"-3", 1000},
                                           LimitCase{"x", 80000}, LimitCase{"12345678901234567890", 80000},
                                           LimitCase{"1500", 1500}));

TEST(ProtocolLoop, TheClientNameComesFromTheEnvironmentElseFromClientInfoAndReachesHello) {
    // The environment comes first, then the name in clientInfo, then "mcp". An empty string counts
    // as not given in both places.
    const struct {
        std::map<std::string, std::string> environment;
        json clientInfo;
        std::string hello;
    } cases[] = {
        {{}, nullptr, "mcp"},
        {{}, {{"name", "Desk Assistant"}}, "Desk Assistant"},
        {{{"QUORL_MCP_CLIENT", ""}}, {{"name", "Desk Assistant"}}, "Desk Assistant"},
        {{{"QUORL_MCP_CLIENT", "pinned"}}, {{"name", "Desk Assistant"}}, "pinned"},
        {{}, {{"name", ""}}, "mcp"},
    };
    for (const auto& c : cases) {
        StudioSide side;
        auto environment = c.environment;
        environment["QUORL_API_SOCKET"] = side.path;
        Bridge bridge(program, environment);
        json params = json::object();
        if (!c.clientInfo.is_null()) params["clientInfo"] = c.clientInfo;
        bridge.writeLine(json{{"id", 1}, {"method", "initialize"}, {"params", params}}.dump());
        // This reply must be taken off the output first, or callTool would mistake it for its own.
        readReply(bridge);
        EXPECT_EQ(callTool(bridge, 2, {{"method", "m"}})["result"]["isError"], false);
        // The greeting is the first request the studio records, ahead of the call itself. It is
        // sure to be there, since the call has already been answered.
        EXPECT_EQ(side.studio.received().at(0)["params"]["client"], c.hello);
    }
}

TEST(ProtocolLoop, APingAfterASlowCallIsAnsweredFirstAndEndOfInputAbandonsTheCall) {
    StudioSide side;
    Bridge bridge(program, {{"QUORL_API_SOCKET", side.path}});
    // Written by hand because callTool would block on a reply that doesn't come.
    bridge.writeLine(R"({"id":1,"method":"tools/call","params":{"name":"quorl_call","arguments":{"method":"slow"}}})");
    side.studio.waitForRequests(2); // hello, then the call the studio never answers
    bridge.writeLine(R"({"id":2,"method":"ping"})");
    EXPECT_EQ(readReply(bridge)["id"], 2);
    // The call is still open here, so a zero status shows that the process doesn't wait for the
    // studio before it ends.
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_EQ(bridge.readLine(), std::nullopt) << "no result for the abandoned call";
}

TEST(ProtocolLoop, ALineLongerThanThePipeStaysWholeWhilePingsAreAnswered) {
    StudioSide side;
    // The default limit of 80000 bytes would turn the answer of 1000000 into an error, so it is
    // raised well above that.
    Bridge bridge(program, {{"QUORL_API_SOCKET", side.path}, {"QUORL_MCP_MAX_BYTES", "2000000"}});
    // The tool result (1 MB, many times the pipe's buffer) is written while pings keep coming;
    // nothing is read until every request is sent, so the writes must wait for each other.
    bridge.writeLine(json{{"id", "big"}, {"method", "tools/call"},
                          {"params", {{"name", "quorl_call"}, {"arguments", {{"method", "m"}, {"params", {{"bytes", 1000000}}}}}}}}
                         .dump());
    // The call must have reached the studio before the pings start, so that its answer and theirs
    // compete for the output.
    side.studio.waitForRequests(2);
    for (int i = 0; i < 50; ++i) bridge.writeLine(json{{"id", i}, {"method", "ping"}}.dump());
    // Replies may come in any order, so ids are gathered in a set. Duplicates would collapse, so
    // 51 entries from 51 reads mean one reply for each request.
    std::set<json> ids;
    for (int i = 0; i < 51; ++i) {
        const json reply = readReply(bridge);
        // A line broken up by another would fail to parse in readReply. Stopping here also avoids
        // looking for an id in a reply that has no result.
        ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 200);
        ids.insert(reply["id"]);
        if (reply["id"] == "big") {
            EXPECT_EQ(reply["result"]["content"][0]["text"].get<std::string>().size(), 1000000u);
        }
    }
    EXPECT_EQ(ids.size(), 51u);
}

// Nesting deeper than the studio takes is refused before anything is built, with the request's
// id, and the bridge carries on: a million levels in a line or a hundred thousand in a tool's
// arguments once overflowed its stack. Nothing refused reaches the studio; the deepest line
// allowed is passed on whole.
TEST(ProtocolLoop, NestingDeeperThanTheStudiosLimitIsRefusedWithTheRequestsId) {
    const auto nest = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Four objects surround the value of x: the request, its params, the arguments and the inner
    // params. With 253 lists that makes 257 levels, one too many. The id is pasted in as raw JSON,
    // so a string needs its own quotes.
    const auto toolCall = [](const std::string& id, const std::string& params) {
        return R"({"id":)" + id + R"(,"method":"tools/call","params":{"name":"quorl_call","arguments":{"method":"m",)" +
               R"("params":{"bytes":20,"x":)" + params + "}}}}";
    };
    const auto refused = [](const json& id) { return error(id, -32602, "The request is nested more than 256 levels deep"); };
    // The id is found even after the deep part, but an id that is itself too deep is reported as
    // null. A line cut short, or one that isn't an object, is a parse error whatever its depth,
    // and a request without a usable id still gets no reply.
    const std::pair<std::string, json> lines[] = {
        {R"({"id":1,"method":"ping","params":{"x":)" + nest(1'000'000) + "}}", refused(1)},
        {toolCall(R"("t")", nest(100'000)), refused("t")},
        {toolCall("3", nest(253)), refused(3)},
        {R"({"method":"x","params":)" + nest(300) + R"(,"id":"late"})", refused("late")},
        {R"({"id":)" + std::string(300, '[') + "5" + std::string(300, ']') + R"(,"method":"ping"})",
         refused(nullptr)},
        {R"({"id":6,"params":)" + std::string(300, '['), error(nullptr, -32700, "Parse error")},
        {nest(300), error(nullptr, -32700, "Parse error")},
        {R"({"method":"ping","params":)" + nest(300) + "}", nullptr},
        {R"({"id":null,"method":"ping","params":)" + nest(300) + "}", nullptr},
    };
    StudioSide side;
    Bridge bridge(program, {{"QUORL_API_SOCKET", side.path}});
    for (const auto& [line, reply] : lines) {
        bridge.writeLine(line);
        bridge.writeLine(R"({"id":"probe","method":"ping"})");
        if (!reply.is_null()) {
            EXPECT_EQ(readReply(bridge), reply) << line.substr(0, 80);
        }
        EXPECT_EQ(readReply(bridge), json({{"jsonrpc", "2.0"}, {"id", "probe"}, {"result", json::object()}}))
            << line.substr(0, 80);
    }
    // Not even a greeting was sent, so the refusals came before any connection was used.
    EXPECT_TRUE(side.studio.received().empty());
    // 252 levels in the call's parameters make 256 in the line: passed on.
    bridge.writeLine(toolCall("9", nest(252)));
    const json passed = readReply(bridge);
    EXPECT_EQ(passed["id"], 9);
    EXPECT_EQ(passed["result"]["isError"], false) << passed.dump().substr(0, 200);
    ASSERT_EQ(side.studio.received().size(), 2u); // hello, then the call
    // Comparing the text shows that all 252 levels arrived, with nothing cut or flattened.
    EXPECT_EQ(side.studio.received()[1]["params"]["x"].dump(), nest(252));
}

// Input stays open, so the lost output alone has to end the process, and with a normal status
// rather than a signal.
TEST(ProtocolLoop, AClosedStandardOutputEndsTheProcessWithStatusZero) {
    Bridge bridge(program, {});
    bridge.closeOutput();
    bridge.writeLine(R"({"id":1,"method":"ping"})");
    EXPECT_EQ(bridge.wait(), 0);
}

TEST(ProtocolLoop, AToolCallAgainstASilentStudioReportsTheTimeoutAsAToolResult) {
    StudioSide side;
    // A timeout of 0 is raised to one second, as the message checked below shows.
    Bridge bridge(program, {{"QUORL_API_SOCKET", side.path}, {"QUORL_MCP_TIMEOUT", "0"}});
    const json reply = callTool(bridge, "c7", {{"method", "slow"}});
    EXPECT_EQ(reply["id"], "c7");
    EXPECT_EQ(reply["result"]["isError"], true);
    // The failure is JSON inside the text of a normal result, so it has to be parsed a second
    // time.
    const json failure = json::parse(reply["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(failure["kind"], "conflict");
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // check that leaves the rest of the message free.
    EXPECT_EQ(failure["error"].get<std::string>().rfind("Quorl didn't answer within 1 seconds: it may be busy", 0), 0u);
}

} // namespace
