/*
 * Runs the companion's clients against a real listener on the loopback address whose answers are
 * scripted. ScriptedStudio accepts connections and passes each line, or the bytes so far, to a
 * callback of the test. Both ends deliver on one ManualQueue, so a test makes things happen by
 * running the queue until a condition holds or by advancing its time. The tests of RemoteClient
 * and PerformanceLink end by waiting for settled(), because the studio's handlers hold plain
 * pointers to it.
 */
#include "remotelink/channel/LineChannel.h"
#include "remotelink/client/PerformanceLink.h"
#include "remotelink/client/RemoteClient.h"
#include "remotelink/client/RemotePairing.h"
#include "remotelink/transport/Listener.h"
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorl::remotelink;
using namespace quorl::remotelink::client;
using nlohmann::json;

namespace {

// Drawn on the main thread, so the TLS library sets itself up there before the reactor uses it.
const Bytes deviceKey = RemoteWire::newKey();
// Used both as the identity that goes with deviceKey in the TLS handshake and as the device named
// in the messages.
const std::string deviceID = "device-7";

// What a scripted studio answers to one line, given the proof check's verdict.
using Script = std::function<void(LineChannel& channel, const json& line, bool proved)>;

// A real listener on 127.0.0.1 whose connections are answered by a script; both ends deliver on
// one ManualQueue driven by the test.
class ScriptedStudio {
public:
    // `keys` decides who gets through the TLS handshake, `proofKey` checks the proofs sent
    // afterwards; a test can make the two disagree. The listener is given queue_ rather than the
    // parameter, which has been moved from by then. That works because queue_ is declared before
    // listener_.
    ScriptedStudio(std::shared_ptr<ManualQueue> queue, std::vector<KeyEntry> keys, Bytes proofKey)
        : queue_(std::move(queue)), proofKey_(std::move(proofKey)),
          listener_(RemoteWire::parameters(std::move(keys), true), queue_) {}

    // Answers with lines of JSON. This or raw() has to run before endpoint(), since the port is
    // known only once the listener listens.
    void lines(Script script) {
        listener_.setNewConnectionHandler([this, script](std::shared_ptr<Connection> connection) {
            connections_.push_back(connection);
            auto channel = LineChannel::make(connection, queue_);
            channels_.push_back(channel);
            // A plain pointer, because a shared one inside the channel's own handler would keep
            // the channel alive by itself. channels_ holds the channel for as long as the studio
            // lives.
            LineChannel* raw = channel.get();
            channel->start({},
                [this, raw, script](Bytes bytes) {
                    // Parsing without exceptions: a bad line becomes a discarded value, which is
                    // recorded and handed to the script like the others.
                    const json line = json::parse(bytes.begin(), bytes.end(), nullptr, false);
                    received.push_back(line);
                    script(*raw, line, proved(*raw, line));
                },
                [this](std::optional<std::string>) { ++ended; });
        });
        // Port 0 lets the system choose a free port. The handler is set before this, so no
        // connection can come in without one.
        ASSERT_FALSE(listener_.listen("127.0.0.1", 0).has_value());
    }

    // Raw bytes, for the performance channel: `onBytes` sees everything received so far.
    void raw(std::function<void(Connection&, Bytes& received)> onBytes) {
        listener_.setNewConnectionHandler([this, onBytes](std::shared_ptr<Connection> connection) {
            connections_.push_back(connection);
            auto buffer = std::make_shared<Bytes>();
            // The state handler is stored in the connection, so it holds only a weak pointer;
            // connections_ has the owning one.
            std::weak_ptr<Connection> weak = connection;
            connection->setStateHandler([this, weak, buffer, onBytes](ConnectionState state, std::optional<quorl::remotelink::RemoteError>) {
                // Reading starts once the connection is ready, which is also when the session's
                // secret can be asked for.
                if (state == ConnectionState::ready) readRaw(weak, buffer, onBytes);
            });
            connection->start(queue_);
        });
        ASSERT_FALSE(listener_.listen("127.0.0.1", 0).has_value());
    }

    Endpoint endpoint() const { return {"127.0.0.1", listener_.port()}; }

    // Whether the line carries a proof of this session's secret under the expected key.
    bool proved(const LineChannel& channel, const json& line) const {
        // Without a session secret there is nothing to check a proof against, and the line counts
        // as unproved.
        const auto secret = channel.connection()->sessionSecret();
        if (!secret || !line.is_object()) return false;
        const json* proof = nullptr;
        // A hello carries its proof under params.remote, a pairing request under pair.
        if (line.contains("params") && line["params"].contains("remote")) proof = &line["params"]["remote"]["proof"];
        else if (line.contains("pair")) proof = &line["pair"]["proof"];
        if (!proof || !proof->is_string()) return false;
        const auto bytes = base64::decode(proof->get<std::string>());
        return bytes && RemoteWire::verify(*bytes, proofKey_, *secret);
    }

    // Every connection has delivered its last state, so the queue holds no task of theirs.
    bool settled() const {
        // Cancelled and failed are the two end states; a single connection in any other state
        // keeps the test waiting.
        for (const auto& connection : connections_) {
            const auto state = connection->state();
            if (state != ConnectionState::cancelled && state != ConnectionState::failed) return false;
        }
        return true;
    }

    // Lines in order of arrival, filled by lines() only. With a RemoteClient, index 0 is the
    // hello.
    std::vector<json> received;
    // Connections that have ended, counted in both modes.
    int ended = 0;

private:
    // Takes one delivery and asks for the next from inside the handler, so at most one read is
    // under way per connection.
    void readRaw(std::weak_ptr<Connection> weak, std::shared_ptr<Bytes> buffer,
                 std::function<void(Connection&, Bytes&)> onBytes) {
        const auto connection = weak.lock();
        if (!connection) return;
        connection->receive(1, 65536, [this, weak, buffer, onBytes](Bytes content, bool complete, std::optional<quorl::remotelink::RemoteError> error) {
            const auto connection = weak.lock();
            if (!connection) return;
            // The bytes are added before the end is looked at, because the last delivery can carry
            // both.
            buffer->insert(buffer->end(), content.begin(), content.end());
            onBytes(*connection, *buffer);
            if (complete || error) {
                ++ended;
                // Cancelling brings the connection to the end state that settled() waits for.
                connection->cancel();
                return;
            }
            readRaw(weak, buffer, onBytes);
        });
    }

    std::shared_ptr<ManualQueue> queue_;
    Bytes proofKey_;
    Listener listener_;
    std::vector<std::shared_ptr<LineChannel>> channels_;
    std::vector<std::shared_ptr<Connection>> connections_;
};

void answer(LineChannel& channel, const json& message) { channel.send(message); }

RemoteClient::Credentials credentials() { return {"mac-1", deviceID, "Ana's iPad", deviceKey}; }

// Each test gets a queue of its own, shared by the studio and the client.
class CompanionClients : public ::testing::Test {
protected:
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
};

TEST_F(CompanionClients, ClientProvesItselfAndReadsAnswersByTheirIds) {
    ScriptedStudio studio(queue, {{deviceKey, deviceID}}, deviceKey);
    studio.lines([](LineChannel& channel, const json& line, bool proved) {
        const std::string method = line.value("method", "");
        const json id = line.contains("id") ? line["id"] : json();
        if (method == "hello") {
            // A hello without a valid proof gets no answer, only a closed line, so the test's
            // check of the hello's outcome also covers the proof.
            if (!proved) return channel.close();
            answer(channel, {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"granted", "control"}}}});
        } else if (method == "plain") {
            // Strays first: an id nobody waits for and a text id are dropped.
            answer(channel, {{"jsonrpc", "2.0"}, {"id", 99}, {"result", 1}});
            // The call waiting here has the number 2 as its id. The text "2" must not match it.
            answer(channel, {{"jsonrpc", "2.0"}, {"id", "2"}, {"result", 1}});
            // An event without a topic is dropped. The next one has a topic but no data and must
            // arrive with null.
            answer(channel, {{"jsonrpc", "2.0"}, {"method", "event"}, {"params", {{"data", 1}}}});
            answer(channel, {{"jsonrpc", "2.0"}, {"method", "event"}, {"params", {{"topic", "transport"}}}});
            // An answer with neither result nor error counts as success with a null result.
            answer(channel, {{"jsonrpc", "2.0"}, {"id", id}});
        } else if (method == "noData") {
            // Without data.kind the error's kind falls back to "failed". In the next branch the
            // kind is given and the missing message becomes "Failed".
            answer(channel, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -1}, {"message", "Nope"}}}});
        } else if (method == "noMessage") {
            answer(channel, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -1}, {"data", {{"kind", "denied"}}}}}});
        }
    });

    RemoteClient client(studio.endpoint(), credentials(), false, queue);
    EXPECT_EQ(client.linkName(), "");
    std::vector<std::pair<std::string, std::string>> events;
    std::optional<Outcome> hello;
    // The "client" passed here must lose to the name from the credentials, while "access" goes
    // through as given; the hello the studio received is checked for both.
    client.connect({{"client", JSON(json("ignored"))}, {"access", JSON(json("project"))}},
                   [&](const std::string& topic, const JSON& data) { events.push_back({topic, data.dump()}); },
                   [](std::optional<std::string>) {}, [&](Outcome outcome) { hello = outcome; });
    ASSERT_TRUE(queue->runUntil([&] { return hello.has_value(); }));
    ASSERT_FALSE(hello->error) << hello->error->message;
    EXPECT_EQ(hello->result.object().at("granted").value(), "control");
    EXPECT_EQ(client.linkName(), "USB");

    const json& sentHello = studio.received.at(0);
    // Ids count up from 1 and the hello takes the first, so the first call after it has id 2.
    EXPECT_EQ(sentHello["id"], 1);
    EXPECT_EQ(sentHello["params"]["client"], "Ana's iPad");
    EXPECT_EQ(sentHello["params"]["access"], "project");
    EXPECT_EQ(sentHello["params"]["remote"]["device"], deviceID);
    EXPECT_EQ(sentHello["params"]["remote"]["protocol"], 1);

    std::map<std::string, Outcome> outcomes;
    // The method's name is captured by value, as the loop variable has moved on by the time the
    // answer comes. emplace keeps the first outcome, so a stray answer that got through early
    // would show in the checks.
    for (const char* method : {"plain", "noData", "noMessage"})
        client.call(method, JSON::Object{}, [&, method](Outcome outcome) { outcomes.emplace(method, outcome); });
    ASSERT_TRUE(queue->runUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(studio.received.at(1)["id"], 2);
    EXPECT_EQ(studio.received.at(1)["method"], "plain");

    EXPECT_FALSE(outcomes.at("plain").error);
    EXPECT_TRUE(outcomes.at("plain").result.isNull());
    EXPECT_EQ(outcomes.at("noData").error, (quorl::remotelink::client::RemoteError{"failed", "Nope"}));
    EXPECT_EQ(outcomes.at("noMessage").error, (quorl::remotelink::client::RemoteError{"denied", "Failed"}));
    // Of the two events sent only the one with a topic arrives.
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{{"transport", "null"}}));
    client.close();
    EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
}

TEST_F(CompanionClients, ClosingFailsEveryWaitingCallBeforeTheClosedHandler) {
    ScriptedStudio studio(queue, {{deviceKey, deviceID}}, deviceKey);
    studio.lines([](LineChannel& channel, const json& line, bool) {
        // Only the hello is answered, so the calls that follow stay waiting until the connection
        // closes.
        if (line.value("method", "") == "hello") answer(channel, {{"jsonrpc", "2.0"}, {"id", line["id"]}, {"result", json::object()}});
    });
    RemoteClient client(studio.endpoint(), credentials(), false, queue);
    std::vector<std::string> order;
    bool connected = false;
    client.connect({}, {}, [&](std::optional<std::string> reason) { order.push_back("closed:" + reason.value_or("none")); },
                   [&](Outcome) { connected = true; });
    ASSERT_TRUE(queue->runUntil([&] { return connected; }));
    for (int i = 0; i < 3; ++i)
        client.call("silent", JSON::Object{}, [&](Outcome outcome) { order.push_back(outcome.error ? outcome.error->message : "ok"); });
    // The hello and three calls make four lines. Waiting for them makes sure the calls are really
    // out before the client closes.
    ASSERT_TRUE(queue->runUntil([&] { return studio.received.size() == 4; }));
    client.close();
    ASSERT_TRUE(queue->runUntil([&] { return order.size() == 4; }));
    // The waiting calls fail first and the closed handler comes last. It gets no reason, because
    // the client closed the connection itself.
    EXPECT_EQ(order, (std::vector<std::string>{"The connection closed", "The connection closed", "The connection closed",
                                               "closed:none"}));

    std::optional<Outcome> late;
    // A call made after the close still gets its outcome through the queue, with a text that
    // differs from that of the calls cut off by the close.
    client.call("after", JSON::Object{}, [&](Outcome outcome) { late = outcome; });
    ASSERT_TRUE(queue->runUntil([&] { return late.has_value(); }));
    EXPECT_EQ(late->error, (quorl::remotelink::client::RemoteError{"link", "Not connected"}));
    EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
}

TEST_F(CompanionClients, AClientWithTheWrongKeyFailsToConnectAndIsToldOfTheEnd) {
    // Same identity but another random key, so the TLS handshake fails and the script sees no
    // line.
    ScriptedStudio studio(queue, {{RemoteWire::newKey(), deviceID}}, deviceKey);
    studio.lines([](LineChannel&, const json&, bool) {});
    RemoteClient client(studio.endpoint(), credentials(), false, queue);
    std::optional<Outcome> hello;
    std::vector<std::string> ends;
    client.connect({}, {}, [&](std::optional<std::string> reason) { ends.push_back(reason.value_or("none")); },
                   [&](Outcome outcome) { hello = outcome; });
    // Waits for both callbacks, so the test doesn't depend on which comes first.
    ASSERT_TRUE(queue->runUntil([&] { return hello.has_value() && !ends.empty(); }));
    EXPECT_EQ(hello->error, (quorl::remotelink::client::RemoteError{"link", "The keys didn't match"}));
    // The closed handler gets the same text as the hello's error, and gets it once.
    EXPECT_EQ(ends, std::vector<std::string>{"The keys didn't match"});
    EXPECT_TRUE(studio.received.empty());
    EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
}

TEST_F(CompanionClients, PairingTakesTheFirstUsableReplyAndMapsItsEnds) {
    const std::string code = "482913";
    // The TLS key is derived from the code, so both sides reach the same key only if the same code
    // was typed.
    const Bytes pairingKey = RemoteWire::pairingKey(code);
    ScriptedStudio studio(queue, {{pairingKey, std::string(RemoteWire::pairingCodeIdentity)}}, pairingKey);
    // The script captures this by reference, so setting it later changes how the running studio
    // answers the next connection.
    bool closeWithoutReply = false;
    studio.lines([&](LineChannel& channel, const json& line, bool proved) {
        // The line is turned back into text so that the real decoder checks the request as well.
        const auto request = PairMessages::decodeRequestLine(line.dump());
        if (closeWithoutReply || !request || !proved) return channel.close();
        // Two lines the client must pass over: one that isn't JSON, and one that is but has no
        // pairing reply under the expected name.
        channel.send(std::string_view("not json"));
        channel.send(std::string_view(R"({"other":{"accepted":true}})"));
        PairReply reply{true, std::nullopt, "mac-1", "Studio", base64::encode(Bytes(32, 1)), "read"};
        channel.send(std::string_view(*PairMessages::replyLine(reply)));
        // Closing right after the reply must not turn the result into an error.
        channel.close();
    });

    // Each call opens a new connection to the same studio. If no result comes, the expectation
    // fails and an empty Result is returned, so the caller has something to check.
    auto pairWith = [&](const std::string& secret) {
        std::optional<RemotePairing::Result> result;
        RemotePairing::pair(studio.endpoint(), RemotePairing::Secret::code(secret), deviceID, "Ana's iPad", "iPad13,1",
                            "17.2", [&](RemotePairing::Result r) { result = std::move(r); }, queue);
        EXPECT_TRUE(queue->runUntil([&] { return result.has_value(); }));
        return result.value_or(RemotePairing::Result{});
    };

    const auto paired = pairWith(code);
    ASSERT_TRUE(paired.reply) << (paired.error ? paired.error->message : "");
    EXPECT_TRUE(paired.reply->accepted);
    EXPECT_EQ(paired.reply->access, "read");
    EXPECT_EQ(studio.received.at(0)["pair"]["device"], deviceID);
    EXPECT_EQ(studio.received.at(0)["pair"]["protocolVersion"], 1);

    // Another code gives another key and the handshake fails. Pairing words this for someone
    // typing a code, where RemoteClient reports that the keys didn't match.
    const auto wrong = pairWith("000000");
    EXPECT_EQ(wrong.error, (quorl::remotelink::client::RemoteError{
                               "link", "That code didn't match. Check the code on the computer and try again."}));

    // The code is right this time and the handshake succeeds, so the close without a reply must
    // give a different message from a wrong code.
    closeWithoutReply = true;
    const auto closed = pairWith(code);
    EXPECT_EQ(closed.error, (quorl::remotelink::client::RemoteError{"link", "The computer closed the connection"}));

    // The identity depends on the kind of secret alone, not on its value; the listener finds the
    // right key by it.
    EXPECT_EQ(RemotePairing::identityOf(RemotePairing::Secret::qr("x")), "quorl-pair-qr");
    EXPECT_EQ(RemotePairing::identityOf(RemotePairing::Secret::code("x")), "quorl-pair-code");
}

// The studio's side of a performance channel: checks the first line's proof, answers with
// `acknowledgement` (in pieces), then decodes the frames that follow.
struct PerformanceStudio {
    std::vector<PerformanceFrame> frames;
    // The verdict on the proof is only recorded here. The acknowledgement goes out either way, and
    // the test looks at this field.
    bool proved = false;
    bool acknowledged = false;
    // The pieces are moved out as they are sent, so one PerformanceStudio serves one connection.
    std::vector<Bytes> acknowledgement;
    Bytes frameBytes;

    void onBytes(Connection& connection, Bytes& received) {
        // Until the acknowledgement is sent the bytes are a line of text, afterwards binary
        // frames. A line still without its newline stays in the buffer and is looked at again with
        // the next delivery.
        if (!acknowledged) {
            const auto newline = std::find(received.begin(), received.end(), std::uint8_t('\n'));
            if (newline == received.end()) return;
            const json line = json::parse(received.begin(), newline, nullptr, false);
            const auto secret = connection.sessionSecret();
            const auto proof = base64::decode(line["performance"].value("proof", ""));
            proved = secret && proof && line["performance"]["device"] == deviceID &&
                     RemoteWire::verify(*proof, deviceKey, *secret);
            // Removes the line with its newline, so frames that came in the same delivery are at
            // the front of the buffer for the decoder below.
            received.erase(received.begin(), newline + 1);
            acknowledged = true;
            for (Bytes& piece : acknowledgement) connection.send(std::move(piece), [](std::optional<quorl::remotelink::RemoteError>) {});
        }
        // The same buffer comes back with more bytes next time, so decode has to take out the
        // frames it returns; otherwise they would be counted twice.
        for (PerformanceFrame& frame : PerformanceFrame::decode(received)) frames.push_back(std::move(frame));
    }
};

TEST_F(CompanionClients, PerformanceLinkReadsASplitAcknowledgementAndSendsOnlyWhileRunning) {
    ScriptedStudio studio(queue, {{deviceKey, deviceID}}, deviceKey);
    PerformanceStudio peer;
    // The second piece ends the acknowledgement line and goes straight on with two frames. The
    // link must join the pieces, cut at the newline and read what follows it as frames.
    Bytes rest = bytesOf("k\"}\n");
    for (const PerformanceFrame& frame : {PerformanceFrame{PerformanceFrame::Status{PerformanceStatus::busy}},
                                          PerformanceFrame{PerformanceFrame::Pong{1, 5000}}})
        frame.encode(rest);
    peer.acknowledgement = {bytesOf("{\"performance\":\"o"), rest};
    studio.raw([&](Connection& connection, Bytes& received) { peer.onBytes(connection, received); });

    PerformanceLink link(studio.endpoint(), credentials(), false, queue);
    std::vector<PerformanceStatus> statuses;
    int closedCalls = 0;
    // The outer optional tells whether the callback has run, the inner one holds the error and is
    // empty on success.
    std::optional<std::optional<quorl::remotelink::client::RemoteError>> started;
    link.start([&](PerformanceStatus status) { statuses.push_back(status); },
               [&](std::optional<std::string>) { ++closedCalls; },
               [&](std::optional<quorl::remotelink::client::RemoteError> error) { started = error; });
    link.note(61, 100, true, 0); // before the acknowledgement: dropped
    ASSERT_TRUE(queue->runUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started) << (*started)->message;
    EXPECT_TRUE(peer.proved);

    // Both frames came with the acknowledgement. The status must reach its handler, and the pong
    // alone must be enough to give the clock a sample.
    ASSERT_TRUE(queue->runUntil([&] { return !statuses.empty() && link.sync().isSynced(); }));
    EXPECT_EQ(statuses, std::vector<PerformanceStatus>{PerformanceStatus::busy});

    link.note(60, 300, true, 1);
    // Exactly two frames, the ping and this note, so the note played before the acknowledgement
    // was dropped and not held back for later.
    ASSERT_TRUE(queue->runUntil([&] { return peer.frames.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<PerformanceFrame::Ping>(peer.frames[0].value)); // the first tick
    const auto note = std::get<PerformanceFrame::Note>(peer.frames[1].value);
    EXPECT_EQ(note.pitch, 60);
    EXPECT_EQ(note.velocity, 127); // sent clamped to 255, narrowed to 127 by the reader
    EXPECT_EQ(note.channel, 1);

    // The second close must do nothing: the closed handler is expected once.
    link.close();
    link.close();
    link.note(62, 100, true, 0);
    // Once the studio has read to the end of the connection no more frames can come, so the count
    // below would include the note played after the close.
    ASSERT_TRUE(queue->runUntil([&] { return studio.ended == 1; }));
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(peer.frames.size(), 2u);
    EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
}

TEST_F(CompanionClients, PerformanceLinkFailsOnAnyAnswerButOk) {
    // In turn: the wrong word, a value of the wrong type, JSON that isn't an object, and a line
    // that isn't JSON. All four must end in the same error.
    for (const char* answer : {"{\"performance\":\"no\"}\n", "{\"performance\":1}\n", "[\"ok\"]\n", "ok\n"}) {
        ScriptedStudio studio(queue, {{deviceKey, deviceID}}, deviceKey);
        PerformanceStudio peer;
        peer.acknowledgement = {bytesOf(answer)};
        studio.raw([&](Connection& connection, Bytes& received) { peer.onBytes(connection, received); });
        PerformanceLink link(studio.endpoint(), credentials(), false, queue);
        std::optional<std::optional<quorl::remotelink::client::RemoteError>> started;
        link.start({}, {}, [&](std::optional<quorl::remotelink::client::RemoteError> error) { started = error; });
        ASSERT_TRUE(queue->runUntil([&] { return started.has_value(); })) << answer;
        EXPECT_EQ(*started, (quorl::remotelink::client::RemoteError{"link", "The studio refused the performance channel"}))
            << answer;
        // A refused link must send nothing, neither this note nor a ping. The frames are checked
        // after the connection has settled, when a late one would have arrived.
        link.note(60, 100, true, 0);
        link.close();
        EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
        EXPECT_TRUE(peer.frames.empty()) << answer;
    }
}

TEST_F(CompanionClients, PerformanceTicksPingEightASecondThenTwiceWithHeartbeatsBetween) {
    ScriptedStudio studio(queue, {{deviceKey, deviceID}}, deviceKey);
    PerformanceStudio peer;
    peer.acknowledgement = {bytesOf("{\"performance\":\"ok\"}\n")};
    studio.raw([&](Connection& connection, Bytes& received) { peer.onBytes(connection, received); });

    // The last argument is the time between ticks: 125 ms makes eight a second.
    PerformanceLink link(studio.endpoint(), credentials(), false, queue, std::chrono::milliseconds(125));
    bool started = false;
    link.start({}, {}, [&](std::optional<quorl::remotelink::client::RemoteError> error) { started = !error; });
    ASSERT_TRUE(queue->runUntil([&] { return started; }));
    // Tick 1 comes with the start, so the loop begins at 2 and 23 steps reach tick 24. Time moves
    // on the queue only, and the three seconds don't have to pass.
    for (int tick = 2; tick <= 24; ++tick) queue->advance(std::chrono::milliseconds(125));
    // Of the 24 ticks 16 ping, 4 send nothing and 4 send a heartbeat or a ping, which makes 20
    // frames.
    ASSERT_TRUE(queue->runUntil([&] { return peer.frames.size() >= 20; }));

    // One letter per frame in order of arrival. Any other kind becomes a question mark and fails
    // the comparison. In the slow phase pings come at ticks 20 and 24, four ticks or 500 ms apart.
    std::string kinds;
    for (const PerformanceFrame& frame : peer.frames)
        kinds += std::holds_alternative<PerformanceFrame::Ping>(frame.value) ? 'P'
                 : std::holds_alternative<PerformanceFrame::Heartbeat>(frame.value) ? 'H' : '?';
    // Ticks 1-16 ping; 17-24: nothing, heartbeat, nothing, ping, nothing, heartbeat, nothing, ping.
    EXPECT_EQ(kinds, std::string(16, 'P') + "HPHP");
    link.close();
    EXPECT_TRUE(queue->runUntil([&] { return studio.settled(); }));
}

} // namespace
