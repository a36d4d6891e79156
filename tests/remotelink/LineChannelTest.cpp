/*
 * Exercises line splitting, size limits, closing, detaching and send accounting of a channel,
 * without sockets or threads. The fixture puts a LineChannel on a FakeConnection, and both share
 * one ManualQueue, so a step takes effect when the test runs that queue. Handlers record lines and
 * close reasons in vectors, which the tests then compare. Most tests first call `startReady`,
 * which leaves one receive pending for `feed` to complete. The last part checks, as a table, how
 * errors are worded for the user.
 */
#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/ManualQueue.h"
#include "tests/remotelink/FakeConnection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sslerr.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace quorl::remotelink {
namespace {

using testing::FakeConnection;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class LineChannelOnManualQueue : public ::testing::Test {
protected:
    void SetUp() override {
        queue = std::make_shared<ManualQueue>();
        connection = std::make_shared<FakeConnection>(queue);
        channel = LineChannel::make(connection, queue);
    }

    // Brings the channel to the point where it is reading. A failed ASSERT here returns from this
    // helper alone, so the calling test still goes on.
    void startReady() {
        channel->start([this] { ++readies; }, lineHandler(), closeHandler());
        connection->become(ConnectionState::ready);
        queue->runUntilIdle();
        ASSERT_EQ(readies, 1);
        ASSERT_EQ(connection->receives.size(), 1u);
    }
    LineChannel::LineHandler lineHandler() {
        return [this](Bytes line) {
            lines.push_back(text(line));
            // The hook runs inside the channel's line callback, after the line is recorded, so a
            // test can call back into the channel in the middle of a read.
            if (onLine) onLine();
        };
    }
    LineChannel::CloseHandler closeHandler() {
        return [this](std::optional<std::string> reason) { closes.push_back(reason); };
    }
    // Needs a pending receive, since `deliver` takes the oldest one. Running the queue lets the
    // channel handle the bytes and ask for more before the next call.
    void feed(std::string_view bytes) {
        connection->deliver(bytes);
        queue->runUntilIdle();
    }

    std::shared_ptr<ManualQueue> queue;
    std::shared_ptr<FakeConnection> connection;
    std::shared_ptr<LineChannel> channel;
    std::vector<std::string> lines;
    std::vector<std::optional<std::string>> closes;
    std::function<void()> onLine;
    int readies = 0;
};

TEST_F(LineChannelOnManualQueue, SplitsLinesWithinAndAcrossReadsKeepingEveryByteButTheNewline) {
    startReady();
    EXPECT_EQ(connection->lastMinimum, 1u);
    EXPECT_EQ(connection->lastMaximum, 262144u);
    feed("one\ntwo\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    feed("spl");
    feed("it");
    EXPECT_EQ(lines.size(), 2u);
    // The first newline ends "split", carried over from two reads. The carriage return stays in
    // "cr\r", the two empty lines are dropped, and "partial" waits for its newline.
    feed("\ncr\r\n\n\nlast\npartial");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "split", "cr\r", "last"}));
    feed("\n");
    EXPECT_EQ(lines.back(), "partial");
    EXPECT_EQ(connection->receives.size(), 1u); // one receive outstanding at a time
    EXPECT_TRUE(closes.empty());
}

TEST_F(LineChannelOnManualQueue, AnUnfinishedLineMayFillTheLimitButNotPassIt) {
    startReady();
    const std::string chunk(LineChannel::readSize, 'x');
    // The loop must stop with exactly `maximumLine` bytes buffered, which relies on `readSize`
    // dividing it evenly; otherwise it would overshoot and the channel would already be closed.
    for (std::size_t sent = 0; sent < LineChannel::maximumLine; sent += chunk.size()) feed(chunk);
    EXPECT_TRUE(closes.empty());
    ASSERT_EQ(connection->receives.size(), 1u);
    // One byte over the limit with no newline in sight ends the channel, and the oversized text is
    // not handed out as a line.
    feed("y");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], "A message was too long");
    EXPECT_EQ(connection->cancels, 1);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LineChannelOnManualQueue, ALongMessageWhoseNewlineArrivesInTheSameReadIsDelivered) {
    startReady();
    const std::string chunk(LineChannel::readSize, 'x');
    for (std::size_t sent = 0; sent < LineChannel::maximumLine; sent += chunk.size()) feed(chunk);
    // The limit is for what remains unfinished after splitting, not for the line itself. Here the
    // full buffer gains "yz" and its newline in one read, so a line of `maximumLine + 2` bytes is
    // delivered.
    feed("yz\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineChannel::maximumLine + 2);
    EXPECT_EQ(lines[1], "next");
    EXPECT_TRUE(closes.empty());
}

TEST_F(LineChannelOnManualQueue, ReportsTheFirstEndOnlyWhateverFollows) {
    startReady();
    // Three ends are queued before any is handled, and `close` adds a fourth. The receive error
    // was posted first, so its reason is the one reported; the later ones must not add entries to
    // `closes`.
    connection->deliver({}, false, RemoteError::posix(ECONNRESET));
    connection->become(ConnectionState::failed, RemoteError::tls(SSL_R_SSLV3_ALERT_BAD_RECORD_MAC));
    connection->become(ConnectionState::cancelled);
    queue->runUntilIdle();
    channel->close();
    queue->runUntilIdle();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], "The connection was reset");
}

TEST_F(LineChannelOnManualQueue, ThePeersEndAndACloseBeforeReadyEndWithoutReason) {
    startReady();
    // The last bytes and the end of the stream arrive in the same completion. The line must be
    // delivered before the close, or the peer's final message would be lost.
    connection->deliver(bytesOf("tail\n"), true);
    queue->runUntilIdle();
    EXPECT_EQ(lines, (std::vector<std::string>{"tail"}));
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{std::nullopt}));

    auto fresh = std::make_shared<FakeConnection>(queue);
    auto early = LineChannel::make(fresh, queue);
    std::vector<std::optional<std::string>> earlyCloses;
    early->start([] { ADD_FAILURE() << "never ready"; }, [](Bytes) {},
                 [&](std::optional<std::string> reason) { earlyCloses.push_back(reason); });
    EXPECT_EQ(fresh->starts, 1);
    // Closing before the connection is ready still reports one close, and the ready handler must
    // not run.
    early->close();
    queue->runUntilIdle();
    EXPECT_EQ(earlyCloses, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(LineChannelOnManualQueue, DetachInsideTheFirstLineHandsOverTheRest) {
    startReady();
    Bytes rest;
    // Detaching while the channel is still splitting a read must stop it at once. "second" is
    // already complete in the buffer, yet it goes to the caller as raw bytes with its newline, not
    // to the line handler.
    onLine = [&] { rest = channel->detach(); };
    feed("first\nsecond\nthi");
    EXPECT_EQ(lines, (std::vector<std::string>{"first"}));
    EXPECT_EQ(text(rest), "second\nthi");
    EXPECT_TRUE(connection->receives.empty()); // no further receive
    // After detaching, the connection belongs to the caller: its failure is not reported through
    // the old close handler, and the channel does not cancel it.
    connection->become(ConnectionState::failed, RemoteError::posix(ECONNRESET));
    queue->runUntilIdle();
    EXPECT_TRUE(closes.empty());
    EXPECT_EQ(connection->cancels, 0);
}

TEST_F(LineChannelOnManualQueue, AReceiveCompletingAfterDetachDeliversNothingAndAsksNoMore) {
    startReady();
    // With no newline, "kept" stays in the buffer, and the channel has already asked for the next
    // receive. That request cannot be taken back by `detach`, so the next `feed` completes it.
    feed("kept");
    EXPECT_EQ(text(channel->detach()), "kept");
    feed("late\nline\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(connection->receives.empty());
    EXPECT_TRUE(text(channel->detach()).starts_with("late")); // what arrived stays for the new owner
    EXPECT_TRUE(closes.empty());
}

TEST_F(LineChannelOnManualQueue, BacklogCountsEachLineWithItsNewlineUntilSent) {
    startReady();
    channel->send(std::string_view("hello"));
    // Five characters and the newline make 6. The JSON object below takes 14 characters with its
    // slash unescaped, plus a newline, which makes 15.
    EXPECT_EQ(channel->backlog(), 6u);
    channel->send(nlohmann::json{{"path", "a/b"}});
    EXPECT_EQ(channel->backlog(), 6u + 15u);
    ASSERT_EQ(connection->sent.size(), 2u);
    EXPECT_EQ(text(connection->sent[0].bytes), "hello\n");
    EXPECT_EQ(text(connection->sent[1].bytes), "{\"path\":\"a/b\"}\n");
    // Sends complete oldest first, so the 6 bytes of "hello" leave the count and 15 remain.
    connection->completeSend();
    queue->runUntilIdle();
    EXPECT_EQ(channel->backlog(), 15u);
    // A failed send also gives its bytes back, bringing the count to zero, and ends the channel.
    // EPIPE has no wording of its own, so the system's text is used.
    connection->completeSend(RemoteError::posix(EPIPE));
    queue->runUntilIdle();
    EXPECT_EQ(channel->backlog(), 0u);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], std::string(std::strerror(EPIPE)));
}

TEST_F(LineChannelOnManualQueue, ValuesThatAreNoJSONLineAreRefusedAndNothingIsSent) {
    startReady();
    // A bare JSON string is refused although it is valid JSON. Invalid UTF-8 makes nlohmann's
    // `dump` throw its own exception type, but callers of `send` are promised
    // `std::invalid_argument`.
    EXPECT_THROW(channel->send(nlohmann::json("text")), std::invalid_argument);
    EXPECT_THROW(channel->send(nlohmann::json{{"bad", std::string("\xff\xfe")}}), std::invalid_argument);
    EXPECT_TRUE(connection->sent.empty());
    EXPECT_EQ(channel->backlog(), 0u);
}

TEST_F(LineChannelOnManualQueue, SendAfterCloseReportsAnErrorAndLeavesTheBacklogClean) {
    startReady();
    channel->close();
    queue->runUntilIdle();
    // The bytes of a late send must not stay in the backlog, and its error must not add a second
    // close; the single entry without a reason comes from `close` itself.
    channel->send(std::string_view("late"));
    queue->runUntilIdle();
    EXPECT_EQ(channel->backlog(), 0u);
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(LineChannelOnManualQueue, WaitingEndsAStartedChannelButNotAnAdoptedOne) {
    channel->start([] {}, lineHandler(), closeHandler());
    // For a channel that opened its own connection, waiting counts as the end, with the error
    // worded for the user. The adopted channel below ignores waiting and ends when the connection
    // fails.
    connection->become(ConnectionState::waiting, RemoteError::posix(ECONNREFUSED));
    queue->runUntilIdle();
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{"Quorl isn't accepting remotes"}));

    auto adoptedConnection = std::make_shared<FakeConnection>(queue);
    auto adopted = LineChannel::make(adoptedConnection, queue);
    std::vector<std::optional<std::string>> adoptedCloses;
    // Adopting takes over a connection that is already running: it is not started again, and the
    // first receive is requested before the queue runs.
    adopted->adoptReady([](Bytes) {}, [&](std::optional<std::string> reason) { adoptedCloses.push_back(reason); });
    EXPECT_EQ(adoptedConnection->starts, 0);
    EXPECT_EQ(adoptedConnection->receives.size(), 1u);
    adoptedConnection->become(ConnectionState::waiting, RemoteError::posix(ENETUNREACH));
    queue->runUntilIdle();
    EXPECT_TRUE(adoptedCloses.empty());
    adoptedConnection->become(ConnectionState::failed, RemoteError::tls(SSL_R_TLSV1_ALERT_DECRYPT_ERROR));
    queue->runUntilIdle();
    EXPECT_EQ(adoptedCloses, (std::vector<std::optional<std::string>>{"The keys didn't match"}));
}

TEST_F(LineChannelOnManualQueue, AChannelNobodyKeepsStopsDelivering) {
    startReady();
    // The handlers left in the connection must not keep the channel alive or touch it once it is
    // gone. The pending receive still completes, but gives no line, asks for no further receive
    // and does not cancel the connection.
    channel.reset();
    connection->deliver("line\n");
    queue->runUntilIdle();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(connection->receives.empty());
    EXPECT_EQ(connection->cancels, 0);
}

struct DescribeCase {
    RemoteError error;
    std::string text;
};
class Describe : public ::testing::TestWithParam<DescribeCase> {};

// The kind of error is looked at before its number. Codes without wording of their own fall back
// by kind: posix to `strerror`, resolver errors to `gai_strerror`, and TLS to a general sentence
// with the number in it.
TEST_P(Describe, NamesErrorsBySymbol) { EXPECT_EQ(LineChannel::describe(GetParam().error), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(
    Errors, Describe,
    ::testing::Values(DescribeCase{RemoteError::posix(ECONNRESET), "The connection was reset"},
                      DescribeCase{RemoteError::posix(ECONNREFUSED), "Quorl isn't accepting remotes"},
                      DescribeCase{RemoteError::posix(ETIMEDOUT), std::strerror(ETIMEDOUT)},
                      DescribeCase{RemoteError::tls(281), "The keys didn't match"},
                      DescribeCase{RemoteError::tls(147), "The keys didn't match"},
                      DescribeCase{RemoteError::tls(1020), "The keys didn't match"},
                      DescribeCase{RemoteError::tls(1021), "The keys didn't match"},
                      DescribeCase{RemoteError::tls(1051), "The keys didn't match"},
                      DescribeCase{RemoteError::tls(1115), "Secure connection failed (1115)"},
                      // A TLS reason that shares its number with an errno is still a TLS reason.
                      DescribeCase{RemoteError::tls(ECONNRESET), "Secure connection failed (104)"},
                      DescribeCase{RemoteError::resolve(EAI_NONAME), gai_strerror(EAI_NONAME)}));

} // namespace
} // namespace quorl::remotelink
