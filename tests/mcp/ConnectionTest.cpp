/*
 * Runs Connection against a FakeStudio listening on a Unix socket in a temporary folder and checks
 * both sides: what the call returns or throws, and what the fake received. The first call on a
 * connection sends hello before the request, and ids go on rising across reconnects, so the counts
 * of requests and of accepted sockets tell whether a connection was kept or opened anew. Cases
 * cover the hello parameters, skipped lines, error answers, silence, a studio that closes, path
 * length and the settings read from the environment.
 */
#include "mcp/Connection.h"
#include "mcp/Failure.h"
#include "tests/mcp/FakeStudio.h"

#include <gtest/gtest.h>

using nlohmann::json;
using quorl::mcp::Connection;
using quorl::mcp::Environment;
using quorl::mcp::Failure;
using namespace quorl::mcptest;

namespace {

// Calls with empty parameters and hands back a copy of the thrown Failure. Another exception type
// passes through to the test. When nothing is thrown the test is marked failed but goes on with an
// empty Failure, so the caller's comparison still runs.
Failure failureOf(Connection& connection, const std::string& method) {
    try {
        connection.call(method, json::object());
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << method << " did not fail";
    return {};
}

// Starts with a colon because the hello clause in brackets may stand between "seconds" and this
// text.
const std::string timeoutTail =
    ": it may be busy, opening a project or showing a dialog. Ask the user to look at Quorl, then try again; a "
    "change may already have been made, so check quorl_history before repeating one";

// The path is built from the folder, so the folder must stay declared first. Each test gets its
// own fixture, and nothing listens at the path until the test starts a studio there.
struct StudioFixture : ::testing::Test {
    TemporaryFolder folder;
    std::string path = folder.path + "/api.sock";
};

// The settings given to the connection and the exact hello parameters they must produce.
struct HelloCase {
    Environment environment;
    json hello;
};

class HelloPerScope : public StudioFixture, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(HelloPerScope, SaysHelloWithIdOneThenSendsTheRequestWithIdTwo) {
    FakeStudio studio(path, [](const json& r) { return Answer{{resultLine(r, {{"playing", false}})}}; });
    Connection connection(GetParam().environment, path, 1);
    EXPECT_EQ(connection.call("transport.get", json::object()), json({{"playing", false}}));
    const auto received = studio.received();
    // An assertion that stops the test, since the lines below index both entries.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "hello"}, {"params", GetParam().hello}}));
    EXPECT_EQ(received[1], json({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "transport.get"}, {"params", json::object()}}));
}

// Empty variables count as unset, as the second row shows. Access is "read" just for the read
// scope and "control" for the others, and trackId appears when a track is named with the track
// scope.
INSTANTIATE_TEST_SUITE_P(
    Scopes, HelloPerScope,
    ::testing::Values(
        HelloCase{{}, {{"client", "mcp"}, {"access", "control"}}},
        HelloCase{{{"QUORL_MCP_SCOPE", ""}, {"QUORL_MCP_TRACK", ""}}, {{"client", "mcp"}, {"access", "control"}}},
        HelloCase{{{"QUORL_MCP_SCOPE", "read"}}, {{"client", "mcp"}, {"access", "read"}, {"scope", "read"}}},
        HelloCase{{{"QUORL_MCP_SCOPE", "track"}}, {{"client", "mcp"}, {"access", "control"}, {"scope", "track"}}},
        HelloCase{{{"QUORL_MCP_SCOPE", "track"}, {"QUORL_MCP_TRACK", "track-1"}},
                  {{"client", "mcp"}, {"access", "control"}, {"scope", "track"}, {"trackId", "track-1"}}},
        HelloCase{{{"QUORL_MCP_SCOPE", "project"}}, {{"client", "mcp"}, {"access", "control"}, {"scope", "project"}}}));

TEST_F(StudioFixture, AStudioThatClosedBetweenCallsIsFoundByThePeekAndIdsGoOnRising) {
    // The result echoes the request's id, so the test can read the ids from the answers. Hello
    // takes 1 and the first call 2, after which the fake closes; the second call then needs hello
    // 3 and request 4.
    FakeStudio studio(path, [](const json& r) { return Answer{{resultLine(r, r["id"])}, r["id"] == 2}; });
    Connection connection({}, path, 1);
    connection.setClient("assistant");
    EXPECT_EQ(connection.call("transport.get", json::object()), 2);
    // Without this wait the second call could look at the socket before the close has reached it
    // and take it for open.
    studio.waitForCloses(1);
    // The peek notices the closed socket, so nothing is sent on it: a new hello comes first.
    EXPECT_EQ(connection.call("transport.get", json::object()), 4);
    const auto received = studio.received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2]["method"], "hello");
    EXPECT_EQ(received[2]["id"], 3);
    EXPECT_EQ(received[2]["params"]["client"], "assistant");
    EXPECT_EQ(studio.accepted(), 2);
}

TEST_F(StudioFixture, EventLinesOtherIdsAndNoiseBeforeTheAnswerAreSkipped) {
    // A long answer after the noise, all in one write, so lines are cut from a buffer holding
    // several of them and one that spans many reads.
    const std::string big(300000, 'x');
    // The noise covers an event, text that isn't JSON, an array, a foreign id and an id that is
    // the string "2" while the first call waits for the number 2. The lambda holds the long text
    // by reference, so that text must be declared before the studio.
    FakeStudio studio(path, [&](const json& r) {
        return Answer{{R"({"jsonrpc":"2.0","method":"state.changed","params":{}})", "not json", "[1,2]",
                       R"({"jsonrpc":"2.0","id":99,"result":"other"})", R"({"jsonrpc":"2.0","id":"2","result":"text id"})",
                       resultLine(r, big), R"({"jsonrpc":"2.0","method":"late.event"})"}};
    });
    Connection connection({}, path, 1);
    EXPECT_EQ(connection.call("state.get", json::object()), big);
    // The event left over after the answer is skipped by the next call too.
    EXPECT_EQ(connection.call("state.get", json::object()), big);
    EXPECT_EQ(studio.accepted(), 1);
}

// A null failure means the call is expected to succeed, and then the result is compared, which may
// itself be null.
struct AnswerCase {
    std::string answer; // the line after its id, as the studio writes it
    json result;        // when the call succeeds
    json failure;       // Failure.json when it fails
};

class StudioAnswers : public StudioFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(StudioAnswers, BecomeTheResultOrAFailureAndTheConnectionStaysOpen) {
    FakeStudio studio(path, [](const json& r) {
        // The row's text continues the line after the id, so it starts with a comma or the closing
        // brace: the first row gives {"jsonrpc":"2.0","id":2,"result":{"a":1}} in the first round.
        return Answer{{R"({"jsonrpc":"2.0","id":)" + r["id"].dump() + GetParam().answer}};
    });
    Connection connection({}, path, 1);
    // The second round shows that the connection still works after the first answer: one hello and
    // two calls make the three requests counted below.
    for (int round = 0; round < 2; ++round) {
        if (GetParam().failure.is_null()) {
            EXPECT_EQ(connection.call("m", json::object()), GetParam().result);
        } else {
            EXPECT_EQ(failureOf(connection, "m").json(), GetParam().failure);
        }
    }
    EXPECT_EQ(studio.received().size(), 3u) << "one hello only: an error answer keeps the connection";
}

// An answer with neither result nor error gives null. A missing or non-numeric code becomes
// -32010, a missing message an empty one, and data that isn't an object is ignored. The fields of
// an object in data are placed beside code and error, where its kind replaces "failed".
INSTANTIATE_TEST_SUITE_P(
    Answers, StudioAnswers,
    ::testing::Values(
        AnswerCase{R"(,"result":{"a":1}})", {{"a", 1}}, nullptr},
        AnswerCase{"}", nullptr, nullptr},
        AnswerCase{R"(,"error":{"message":"Nope"}})", nullptr, {{"code", -32010}, {"error", "Nope"}, {"kind", "failed"}}},
        AnswerCase{R"(,"error":{"code":"x","data":[1]}})", nullptr, {{"code", -32010}, {"error", ""}, {"kind", "failed"}}},
        AnswerCase{R"(,"error":{"code":-32004,"message":"Unknown track t9","data":{"kind":"notFound"}}})", nullptr,
                   {{"code", -32004}, {"error", "Unknown track t9"}, {"kind", "notFound"}}},
        AnswerCase{R"(,"error":{"code":-32602,"message":"Bad","data":{"kind":"invalidParams","index":2,"method":"track.add"}}})",
                   nullptr,
                   {{"code", -32602}, {"error", "Bad"}, {"kind", "invalidParams"}, {"index", 2}, {"method", "track.add"}}}));

TEST_F(StudioFixture, SilenceTimesOutWithTheHelloClauseOnlyDuringHello) {
    {
        // The fake still answers hello, so it is the request itself that goes unanswered and the
        // message has no hello clause.
        FakeStudio studio(path, [](const json&) { return Answer{}; });
        Connection connection({{"QUORL_MCP_TIMEOUT", "0"}}, path, 1);
        const Failure failure = failureOf(connection, "transport.get");
        EXPECT_EQ(failure.code, -32000);
        EXPECT_EQ(failure.kind, "conflict");
        EXPECT_EQ(failure.message, "Quorl didn't answer within 1 seconds" + timeoutTail);
        // The timed-out connection is closed: the next call connects and says hello again.
        failureOf(connection, "transport.get");
        EXPECT_EQ(studio.accepted(), 2);
    }
    // A studio that never answers hello: the fake answers hello itself, so listen without one.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so the copied path is followed by a terminating null. The block above has
    // ended the first fake, since bind fails while a socket file is at the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Nothing accepts here, yet connecting succeeds because the kernel queues the connection;
    // hello is then sent and never answered.
    ASSERT_EQ(::listen(listener, 1), 0);
    // Without QUORL_MCP_TIMEOUT the setting is 120 seconds, so the one second in the message below
    // comes from the last argument.
    Connection connection({}, path, 1);
    const Failure failure = failureOf(connection, "transport.get");
    EXPECT_EQ(failure.message,
              "Quorl didn't answer within 1 seconds (it may be asking you to allow this assistant)" + timeoutTail);
    ::close(listener);
}

TEST_F(StudioFixture, AStudioThatQuitsMidCallLosesTheConnectionAndTheNextCallReconnects) {
    FakeStudio studio(path, [](const json& r) {
        // No lines and then a close: the request arrives, but its answer never does.
        if (r["method"] == "track.add") return Answer{{}, true};
        return Answer{{resultLine(r, "ok")}};
    });
    Connection connection({}, path, 1);
    const Failure failure = failureOf(connection, "track.add");
    EXPECT_EQ(failure.json(), json({{"code", -32099},
                                    {"kind", "failed"},
                                    {"error", "Lost the connection to Quorl while it worked on track.add; check "
                                              "quorl_history before repeating a change"}}));
    EXPECT_EQ(connection.call("transport.get", json::object()), "ok");
    // Two connections in all: the lost one and the one for transport.get. Sending track.add again
    // by itself would have raised the count and could repeat a change.
    EXPECT_EQ(studio.accepted(), 2);
}

TEST_F(StudioFixture, SocketPathsOf103BytesConnectAnd104AreTooLong) {
    std::string at103 = folder.path + "/";
    // Pads the name to exactly 103 bytes; the folder's path and slash must be shorter than that,
    // as the subtraction is unsigned.
    at103 += std::string(103 - at103.size(), 's');
    ASSERT_EQ(at103.size(), 103u);
    FakeStudio studio(at103, [](const json& r) { return Answer{{resultLine(r, 1)}}; });
    Connection near(Environment{}, at103, 1);
    EXPECT_EQ(near.call("transport.get", json::object()), 1);

    const std::string at104 = at103 + "s";
    Connection far(Environment{}, at104, 1);
    // A Linux socket address has room for 108 bytes, so 104 would still fit there: the refusal
    // comes from Connection's own limit. Nothing listens at this path either, yet the length is
    // what gets reported.
    EXPECT_EQ(failureOf(far, "transport.get").json(),
              json({{"code", -32000}, {"kind", "failed"}, {"error", "The socket path is too long: " + at104}}));
}

TEST_F(StudioFixture, NoStudioGivesTheNotRunningFailureWithTheFullPath) {
    Connection connection({}, path, 1);
    // The second attempt shows that a failed connect leaves the connection usable and its answer
    // unchanged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failureOf(connection, "transport.get").json(),
                  json({{"code", -32000},
                        {"kind", "failed"},
                        {"error", "Quorl isn't running (no socket at " + path + "); open the app and try again"}}));
    }
}

TEST(ConnectionSettings, TimeoutReadsAWholeDecimalNumberRaisedToOne) {
    // A number below one is raised to 1, as with "-3". Text that isn't wholly a number, such as "
    // 5" or "5s", falls back to 120, and so does one past INT64_MAX, which is not cut down to the
    // maximum.
    const std::pair<std::string, int64_t> cases[] = {
        {"0", 1}, {"-3", 1}, {"x", 120}, {"", 120}, {"45", 45}, {"+7", 7}, {" 5", 120}, {"5s", 120},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 120}, {"12345678901234567890", 120}};
    for (const auto& [value, seconds] : cases)
        EXPECT_EQ(Connection({{"QUORL_MCP_TIMEOUT", value}}, "/unused").timeoutSeconds(), seconds) << value;
    EXPECT_EQ(Connection({}, "/unused").timeoutSeconds(), 120);
}

TEST(ConnectionSettings, ThePathFollowsTheSharedSocketRule) {
    ::setenv("QUORL_API_SOCKET", "/tmp/shared-rule.sock", 1);
    // With no path argument, the path comes from the process's own environment. The variable is
    // removed afterwards so that later tests in this process don't see it.
    EXPECT_EQ(Connection({}).path(), "/tmp/shared-rule.sock");
    ::unsetenv("QUORL_API_SOCKET");
}

} // namespace
