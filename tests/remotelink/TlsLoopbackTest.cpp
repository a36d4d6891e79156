/*
 * Drives TLS links with pre-shared keys over loopback and checks what both ends report: the shared
 * session secret, the refusals, the texts a LineChannel closes with, and the socket options. In
 * the fixture's usual path, listen() opens a port, dial() connects to it, and the state handlers
 * write each end's outcome into an Ends record that the assertions read. Callbacks run when the
 * test pumps the queue with runUntil, so a test has to wait on a condition before it reads a
 * result. Some tests put a raw socket, a bare OpenSSL client or a second TLS program at the far
 * end, to produce behaviour our own client would not show.
 */
#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/Listener.h"
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/RemoteWire.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program. The test that spawns a peer process passes it on,
// so the child inherits our environment.
extern char** environ;

namespace quorl::remotelink {
namespace {

// The last outcome recorded for one end of a connection. It is shared between the test and the
// state handler, so a late callback still has somewhere valid to write.
struct Ends {
    ConnectionState state = ConnectionState::setup;
    std::optional<RemoteError> error;
    // Anything past setup and preparing counts, so waiting, failed and cancelled settle an end
    // just as ready does. A test must therefore still check which state it got.
    bool settled() const { return state != ConnectionState::setup && state != ConnectionState::preparing; }
};

// The returned handler holds its own reference to the record, which keeps it alive for as long as
// the connection keeps the handler.
Connection::StateHandler recordInto(const std::shared_ptr<Ends>& ends) {
    return [ends](ConnectionState state, std::optional<RemoteError> error) {
        // Teardown cancels connections that have already ended. Without this check a failed end
        // would turn into cancelled and lose its error. Other changes still overwrite, so ready
        // followed by failed is recorded as failed.
        if (ends->settled() && state == ConnectionState::cancelled) return; // keep the first end
        ends->state = state;
        ends->error = error;
    };
}

// Turns a missing secret into empty bytes, so two ends can be compared with one EXPECT_EQ. Two
// missing secrets would compare equal, which is why the size is asserted separately.
Bytes sessionBytes(const std::optional<SessionSecret>& secret) {
    return secret ? Bytes(secret->begin(), secret->end()) : Bytes();
}

// A real listener and real client connections on 127.0.0.1, all delivering to one ManualQueue
// that the test drives while the reactor thread does the handshakes.
class TlsLoopback : public ::testing::Test {
protected:
    // Replaces the current listener with one that accepts the given keys. A test that wants its
    // own handling of arrivals calls setNewConnectionHandler again afterwards, and then the
    // accepted list stays empty.
    void listen(std::vector<KeyEntry> keys) {
        listener = std::make_unique<Listener>(RemoteWire::parameters(std::move(keys), true), queue);
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
            auto ends = std::make_shared<Ends>();
            // The handler goes in before start(), so no state change can come ahead of it.
            connection->setStateHandler(recordInto(ends));
            connection->start(queue);
            accepted.push_back({connection, ends});
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number is available from port() once listen() has returned without an error.
        ASSERT_FALSE(listener->listen("127.0.0.1", 0).has_value());
        ASSERT_NE(listener->port(), 0);
    }

    // Both ends of one dialled connection. The server pointer stays null when nothing arrived at
    // the listener, while serverEnds is filled in either case.
    struct Pair {
        std::shared_ptr<Connection> client;
        std::shared_ptr<Ends> clientEnds;
        std::shared_ptr<Connection> server;
        std::shared_ptr<Ends> serverEnds;
    };

    // Connects a client with the given keys and pumps the queue until both ends have settled,
    // whether that means success or failure. Callers read the outcome from the returned records.
    Pair dial(std::vector<KeyEntry> keys) {
        Pair pair;
        pair.clientEnds = std::make_shared<Ends>();
        pair.client = TlsConnection::connect("127.0.0.1", listener->port(), RemoteWire::parameters(std::move(keys), false));
        pair.client->setStateHandler(recordInto(pair.clientEnds));
        // Taken before start() so the new arrival can be told from earlier ones. In a second dial
        // the list already holds one settled entry, and looking at back() alone would return that
        // old connection.
        const std::size_t before = accepted.size();
        pair.client->start(queue);
        const bool done = queue->runUntil([&] {
            return pair.clientEnds->settled() && accepted.size() > before && accepted.back().second->settled();
        });
        EXPECT_TRUE(done) << "the handshake did not end";
        if (accepted.size() > before) {
            pair.server = accepted.back().first;
            pair.serverEnds = accepted.back().second;
        } else {
            // A fresh record in the setup state, so a caller that reads serverEnds fails an
            // expectation instead of dereferencing null.
            pair.serverEnds = std::make_shared<Ends>();
        }
        return pair;
    }

    // Cancels everything and then drains the queue while the fixture's members still exist,
    // because the new-connection handler captures this and queued callbacks may use the list.
    void TearDown() override {
        for (auto& [connection, ends] : accepted) connection->cancel();
        if (listener) listener->cancel();
        queue->runUntilIdle();
    }

    // Declared ahead of the listener and the connections, so the fixture's own reference to the
    // queue is released after theirs.
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::unique_ptr<Listener> listener;
    std::vector<std::pair<std::shared_ptr<Connection>, std::shared_ptr<Ends>>> accepted;
    // A new key for each test's fixture, so no test can depend on a key used by another.
    const Bytes deviceKey = RemoteWire::newKey();
};

TEST_F(TlsLoopback, BothEndsShareOneSecretPerSessionAndAProofDoesNotCarryOver) {
    // The device's key stands second here, so the handshake succeeds only if the listener looks
    // keys up by identity and does not just take the first.
    listen({{RemoteWire::newKey(), "other-device"}, {deviceKey, "device-1"}});
    Pair a = dial({{deviceKey, "device-1"}});
    Pair b = dial({{deviceKey, "device-1"}});
    ASSERT_EQ(a.clientEnds->state, ConnectionState::ready);
    ASSERT_EQ(a.serverEnds->state, ConnectionState::ready);
    ASSERT_EQ(b.serverEnds->state, ConnectionState::ready);
    // The 32-byte check below also rules out the empty result for a missing secret, so the
    // comparisons with secretA compare real bytes.
    const Bytes secretA = sessionBytes(a.client->sessionSecret());
    ASSERT_EQ(secretA.size(), 32u);
    EXPECT_EQ(sessionBytes(RemoteWire::sessionSecret(*a.server)), secretA);
    EXPECT_EQ(sessionBytes(b.server->sessionSecret()), sessionBytes(b.client->sessionSecret()));
    // Both sessions used the same key and identity, so a difference here has to come from the
    // handshake itself.
    EXPECT_NE(sessionBytes(b.server->sessionSecret()), secretA);

    // A proof depends on the key and on the session secret. The key is the same for both sessions,
    // so its refusal on b is due to the secret alone.
    const Bytes proofOnA = RemoteWire::proof(deviceKey, secretA);
    EXPECT_TRUE(RemoteWire::verify(proofOnA, deviceKey, *a.server->sessionSecret()));
    EXPECT_FALSE(RemoteWire::verify(proofOnA, deviceKey, *b.server->sessionSecret()));

    auto* tls = dynamic_cast<TlsConnection*>(a.client.get());
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(tls->cipherSuite(), 0xCCAC);
    EXPECT_FALSE(tls->resumed());
    // This connection is never started, so no handshake has run and there is no secret to give.
    EXPECT_FALSE(TlsConnection::connect("127.0.0.1", 1, {})->sessionSecret().has_value());
}

// One refused handshake and the OpenSSL reason expected at each end. A reason of -1 leaves that
// end's code unchecked, and for the server it skips the state check too.
struct RefusalCase {
    const char* name;
    std::vector<KeyEntry> clientKeys;
    bool serverHasKeys;
    int serverReason;
    int clientReason;
};

// The end that finds the problem reports its own reason, and the other end reports the alert it
// was sent. With a wrong key, for example, the server fails to decrypt a record, and the client
// sees the bad-record alert that follows.
TEST_F(TlsLoopback, HandshakesWithTheWrongKeyAnUnknownIdentityOrNoKeysFail) {
    const Bytes wrongKey = RemoteWire::newKey();
    const std::vector<RefusalCase> cases = {
        {"wrong key", {{wrongKey, "device-1"}}, true, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC,
         SSL_R_SSLV3_ALERT_BAD_RECORD_MAC},
        {"unknown identity", {{deviceKey, "stranger"}}, true, SSL_R_PSK_IDENTITY_NOT_FOUND,
         SSL_R_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY},
        {"client without keys", {}, true, -1, -1},
        // A companion offers only the first key of its list, so a right key behind it is unused.
        {"right key second", {{wrongKey, "stranger"}, {deviceKey, "device-1"}}, true, SSL_R_PSK_IDENTITY_NOT_FOUND,
         SSL_R_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY},
        {"listener without keys", {{deviceKey, "device-1"}}, false, SSL_R_PSK_IDENTITY_NOT_FOUND,
         SSL_R_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (listener) listener->cancel();
        // Each case gets a new listener, and possibly a new port, but the accepted list carries
        // over from case to case. dial() copes with that by comparing sizes.
        listen(c.serverHasKeys ? std::vector<KeyEntry>{{deviceKey, "device-1"}} : std::vector<KeyEntry>{});
        Pair pair = dial(c.clientKeys);
        EXPECT_EQ(pair.clientEnds->state, ConnectionState::failed);
        EXPECT_FALSE(pair.client->sessionSecret().has_value());
        ASSERT_TRUE(pair.clientEnds->error.has_value());
        EXPECT_EQ(pair.clientEnds->error->domain, RemoteError::Domain::tls);
        if (c.clientReason >= 0) {
            EXPECT_EQ(pair.clientEnds->error->code, c.clientReason);
        }
        if (c.serverReason >= 0) {
            EXPECT_EQ(pair.serverEnds->state, ConnectionState::failed);
            ASSERT_TRUE(pair.serverEnds->error.has_value());
            EXPECT_EQ(*pair.serverEnds->error, RemoteError::tls(c.serverReason));
        }
    }
}

// The same refusal as the wrong-key case above, seen one layer up: the channel turns the TLS error
// into the text a user reads.
TEST_F(TlsLoopback, AWrongKeyReachesTheClientsChannelAsTheKeysDidntMatch) {
    listen({{deviceKey, "device-1"}});
    auto client = TlsConnection::connect("127.0.0.1", listener->port(),
                                         RemoteWire::parameters({{RemoteWire::newKey(), "device-1"}}, false));
    auto channel = LineChannel::make(client, queue);
    std::vector<std::optional<std::string>> closes;
    // Closes are collected in a list so that the comparison below also catches a second report
    // made by the time the wait ends.
    channel->start([] { ADD_FAILURE() << "a wrong key got through"; }, [](Bytes) {},
                   [&](std::optional<std::string> reason) { closes.push_back(reason); });
    ASSERT_TRUE(queue->runUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{"The keys didn't match"}));
}

TEST_F(TlsLoopback, ANewKeyGenerationServesOnlyLaterArrivals) {
    listen({{deviceKey, "device-1"}});
    Pair before = dial({{deviceKey, "device-1"}});
    ASSERT_EQ(before.serverEnds->state, ConnectionState::ready);
    const Bytes pairingKey = RemoteWire::pairingKey("004217");
    // Swaps the key list without reopening the port. The device key that worked a moment ago is
    // absent from the new list, so the second dial below has to fail.
    listener->setParameters(RemoteWire::parameters({{pairingKey, "quorl-pair-code"}}, true));
    EXPECT_EQ(dial({{pairingKey, "quorl-pair-code"}}).serverEnds->state, ConnectionState::ready);
    EXPECT_EQ(dial({{deviceKey, "device-1"}}).serverEnds->state, ConnectionState::failed);
}

TEST_F(TlsLoopback, ARefusedPortLeavesTheConnectionWaitingAndTheChannelSaysSo) {
    // A bound socket that does not listen refuses connections; holding it keeps the port ours.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // The bind above asked for port 0, so the chosen port is read back into address. It is in
    // network byte order, hence the ntohs below.
    getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    auto client = TlsConnection::connect("127.0.0.1", ntohs(address.sin_port),
                                         RemoteWire::parameters({{deviceKey, "d"}}, false));
    auto channel = LineChannel::make(client, queue);
    std::vector<std::optional<std::string>> closes;
    channel->start([] {}, [](Bytes) {}, [&](std::optional<std::string> reason) { closes.push_back(reason); });
    // The channel has to close by itself here. The connection only waits after a refusal, so
    // nothing else would end the attempt.
    ASSERT_TRUE(queue->runUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{"Quorl isn't accepting remotes"}));
    close(blocker);
}

TEST_F(TlsLoopback, APeerThatResetsMidHandshakeReadsAsAReset) {
    int server = -1;
    server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The leading colons pick the system call, since the fixture's own listen() would hide it
    // inside this class.
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    auto client = TlsConnection::connect("127.0.0.1", ntohs(address.sin_port),
                                         RemoteWire::parameters({{deviceKey, "d"}}, false));
    auto channel = LineChannel::make(client, queue);
    std::vector<std::optional<std::string>> closes;
    // Started before the peer thread exists. The kernel completes the TCP connection from the
    // listen backlog, so the client can send its hello before accept() is called.
    channel->start([] {}, [](Bytes) {}, [&](std::optional<std::string> reason) { closes.push_back(reason); });
    // A plain TCP peer takes the connection, waits for the client's hello, and aborts with RST.
    std::thread peer([&] {
        // Blocking calls are fine on this thread, because the test thread has to stay free to pump
        // the queue.
        const int fd = accept(server, nullptr, nullptr);
        char hello[64];
        [[maybe_unused]] const auto got = recv(fd, hello, sizeof hello, 0);
        // Lingering switched on with a time of zero makes close() drop the connection with a reset
        // instead of an orderly FIN.
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
    });
    const bool ended = queue->runUntil([&] { return !closes.empty(); });
    // Joined before the assertion, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable terminates the process.
    peer.join();
    close(server);
    ASSERT_TRUE(ended);
    EXPECT_EQ(closes, (std::vector<std::optional<std::string>>{"The connection was reset"}));
}

TEST_F(TlsLoopback, LinesTravelBothWaysAndTheBacklogDrains) {
    listen({{deviceKey, "device-1"}});
    std::vector<std::string> serverLines;
    std::vector<std::optional<std::string>> serverCloses;
    std::shared_ptr<LineChannel> serverChannel;
    // Takes the place of the handler set by listen(), so arrivals go to a channel here and the
    // accepted list stays empty.
    listener->setNewConnectionHandler([&](std::shared_ptr<Connection> connection) {
        serverChannel = LineChannel::make(connection, queue);
        serverChannel->start([] {}, [&](Bytes line) {
            serverLines.emplace_back(line.begin(), line.end());
            // Answers the first line only, so the client should see exactly one welcome although
            // two lines arrive.
            if (serverLines.size() == 1) serverChannel->send(std::string_view("welcome"));
        }, [&](std::optional<std::string> reason) { serverCloses.push_back(reason); });
    });
    auto client = TlsConnection::connect("127.0.0.1", listener->port(), RemoteWire::parameters({{deviceKey, "device-1"}}, false));
    auto channel = LineChannel::make(client, queue);
    std::vector<std::string> clientLines;
    std::vector<std::optional<std::string>> clientCloses;
    // Just over 3 MiB, 3145735 bytes in all, so the line has to be sent and put together again in
    // many pieces.
    const std::string big(3 * 1024 * 1024 + 7, 'b');
    channel->start([&] {
        channel->send(std::string_view("hello"));
        channel->send(std::string_view(big));
        // Read straight after the two sends, before anything has drained. Each line counts one
        // byte more than its text: 5 + 1 for hello and 3145735 + 1 for the long line, 3145742
        // together.
        EXPECT_EQ(channel->backlog(), 6 + big.size() + 1);
    }, [&](Bytes line) { clientLines.emplace_back(line.begin(), line.end()); },
        [&](std::optional<std::string> reason) { clientCloses.push_back(reason); });
    // The backlog is part of the condition because receipt by the server and the client's
    // accounting of sent bytes are separate events.
    ASSERT_TRUE(queue->runUntil([&] { return serverLines.size() == 2 && !clientLines.empty() && channel->backlog() == 0; }));
    EXPECT_EQ(serverLines[0], "hello");
    EXPECT_EQ(serverLines[1], big);
    EXPECT_EQ(clientLines, (std::vector<std::string>{"welcome"}));
    channel->close();
    ASSERT_TRUE(queue->runUntil([&] { return !serverCloses.empty() && !clientCloses.empty(); }));
    // An empty reason means the channel ended without an error. The side that called close() gets
    // its report too, and just once.
    EXPECT_EQ(clientCloses, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(serverCloses, (std::vector<std::optional<std::string>>{std::nullopt})); // an orderly end
    std::optional<RemoteError> late;
    bool reported = false;
    // The connection is already cancelled, so the send must still complete, with ECANCELED, and
    // not drop its callback. The result comes through the queue, hence the wait below.
    client->send(bytesOf("after cancel"), [&](std::optional<RemoteError> error) {
        late = error;
        reported = true;
    });
    ASSERT_TRUE(queue->runUntil([&] { return reported; }));
    EXPECT_EQ(late, RemoteError::posix(ECANCELED));
}

// A plain OpenSSL client of its own, without our refusals, to see what the listener allows.
unsigned int rawClientPsk(SSL*, const char*, char* identity, unsigned int, unsigned char* psk, unsigned int) {
    // OpenSSL asks this callback for the identity and key during the handshake. The returned value
    // is the key length in bytes, and 0 would mean there is no key. The 32 bytes of 0x5a must
    // match the key the listener is given in the test below.
    std::strcpy(identity, "device-1");
    std::memset(psk, 0x5a, 32);
    return 32;
}

// Opens a blocking loopback connection and returns its descriptor, which the caller closes, or -1
// if the connection failed.
int rawConnect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // A listener that ignores a message must fail this test, not hang it.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

TEST_F(TlsLoopback, TheListenerRefusesResumptionAndRenegotiation) {
    listen({{Bytes(32, 0x5a), "device-1"}});
    // The listener's side reads through a channel, as the studio's does, so it sees every record.
    std::vector<std::shared_ptr<LineChannel>> channels;
    std::vector<std::optional<std::string>> lastCloses;
    listener->setNewConnectionHandler([&](std::shared_ptr<Connection> connection) {
        // Worked out before the push, so a size of 2 means this is the third arrival, the one from
        // round 2. It is captured by value, since the variable is gone by the time the close is
        // reported.
        const bool last = channels.size() == 2;
        channels.push_back(LineChannel::make(connection, queue));
        channels.back()->start([] {}, [](Bytes) {}, [&, last](std::optional<std::string> reason) {
            if (last) lastCloses.push_back(reason);
        });
    });
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // Renegotiation does not exist in TLS 1.3, so the client must stay at 1.2 for the request to
    // mean anything.
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context, "ECDHE-PSK-CHACHA20-POLY1305");
    SSL_CTX_set_psk_client_callback(context, rawClientPsk);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT);

    SSL_SESSION* saved = nullptr;
    // These start at values the assertions reject. If round 1 never completes its handshake, the
    // test fails instead of passing on untouched variables.
    bool secondReused = true;
    int renegotiation = 1;
    int renegotiationError = 0;
    int renegotiationReason = 0;
    // Atomic because the test thread polls it while the peer thread is running. The plain
    // variables above are read only after join().
    std::atomic<int> finished = 0;
    std::thread peer([&] {
        // Round 0 ends in order so its session could be resumed; round 1 offers it and asks for a
        // renegotiation; round 2 just closes its socket after the handshake.
        for (int round = 0; round < 3; ++round) {
            const int fd = rawConnect(listener->port());
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (round == 1 && saved != nullptr) SSL_set_session(ssl, saved);
            if (SSL_connect(ssl) == 1) {
                if (round == 0) {
                    // Takes a reference of its own, so the session outlives SSL_free and can be
                    // offered in round 1. It is released at the end of the test.
                    saved = SSL_get1_session(ssl);
                    SSL_shutdown(ssl); // an orderly end keeps the session resumable where allowed
                } else if (round == 1) {
                    secondReused = SSL_session_reused(ssl) == 1;
                    // Ask for a renegotiation: an accepting listener would complete it here; ours
                    // answers no_renegotiation, which fails the client's handshake at once.
                    SSL_renegotiate(ssl);
                    // SSL_renegotiate only marks the request; this call sends it and reads the
                    // listener's answer.
                    renegotiation = SSL_do_handshake(ssl);
                    renegotiationError = SSL_get_error(ssl, renegotiation);
                    // OpenSSL keeps its error queue per thread, so the reason has to be picked up
                    // here and could not be read after the join.
                    renegotiationReason = ERR_GET_REASON(ERR_peek_error());
                }
            }
            SSL_free(ssl);
            close(fd);
        }
        finished = 1;
    });
    // Waits for both, as the peer thread may finish before the close of its last connection has
    // come through the queue.
    const bool done = queue->runUntil([&] { return finished.load() == 1 && !lastCloses.empty(); });
    peer.join();
    ASSERT_TRUE(done);
    // The last peer closed its socket without a close_notify: still an orderly end, not an error.
    EXPECT_EQ(lastCloses, (std::vector<std::optional<std::string>>{std::nullopt}));
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(secondReused);
    EXPECT_NE(renegotiation, 1);
    EXPECT_EQ(renegotiationError, SSL_ERROR_SSL) << "a read time-out would be SSL_ERROR_SYSCALL";
    EXPECT_EQ(renegotiationReason, SSL_R_NO_RENEGOTIATION);
    SSL_SESSION_free(saved);
    SSL_CTX_free(context);
    ERR_clear_error();
}

// Needs no connection, since these options can be set and read back on a fresh socket.
TEST(LinkSocketOptions, SetNoDelayKeepAliveProbingAndTheUnacknowledgedLimit) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    applyLinkSocketOptions(fd);
    const auto option = [fd](int level, int name) {
        // Stays -1 if getsockopt fails, which matches none of the values expected below.
        int value = -1;
        socklen_t length = sizeof value;
        getsockopt(fd, level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // With these three values a silent idle peer is given up after about 2 + 3 × 1 = 5 seconds.
    // The limit for unacknowledged data below is the same 5 seconds, given in milliseconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 5000);
    EXPECT_EQ(option(IPPROTO_IP, IP_TOS), 0) << "a plain link keeps the default service class";
    // Applied a second time to the same socket, so the flag must change the class even after the
    // plain options were set.
    applyLinkSocketOptions(fd, true);
    EXPECT_EQ(option(IPPROTO_IP, IP_TOS), 0xB8) << "the performance stream's class";
    close(fd);
}

#ifdef QUORL_GNUTLS_PEER
// A second TLS stack handshakes with our listener and exports its keying material: equal bytes
// show our exporter follows RFC 5705 with no context, not just agreement with itself.
TEST_F(TlsLoopback, ASecondTlsStackExportsTheSameSessionSecret) {
    listen({{deviceKey, "device-1"}});
    static constexpr char digits[] = "0123456789abcdef";
    // The key travels to the peer program as lowercase hex with the high half of each byte first,
    // so a byte 0xA7 becomes "a7". The secret is written the same way below, to compare as text.
    std::string keyHex;
    for (const auto b : deviceKey) {
        keyHex += digits[b >> 4];
        keyHex += digits[b & 15];
    }
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and it drops the read end, which
    // belongs to this process.
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string port = std::to_string(listener->port());
    std::string program = QUORL_GNUTLS_PEER;
    // The array holds bare pointers into program, port and keyHex, so those strings must stay
    // alive and unchanged until the spawn. The null entry marks the end of the list.
    std::vector<char*> argv = {program.data(), const_cast<char*>(port.c_str()), const_cast<char*>("device-1"),
                               keyHex.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read loop below would never see the end
    // of the output.
    close(output[1]);
    // The listener's side advances only while the queue is pumped, so this comes before the
    // blocking read of the child's output.
    ASSERT_TRUE(queue->runUntil([&] { return !accepted.empty() && accepted.back().second->settled(); }));
    std::string printed;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    // Reaped after the pipe has been read to its end, so a child with much to print cannot block
    // on a full pipe while we wait for it.
    waitpid(child, &status, 0);
    ASSERT_EQ(accepted.back().second->state, ConnectionState::ready);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    std::string ours;
    const auto secret = accepted.back().first->sessionSecret();
    ASSERT_TRUE(secret.has_value());
    for (const auto b : *secret) {
        ours += digits[b >> 4];
        ours += digits[b & 15];
    }
    while (!printed.empty() && printed.back() == '\n') printed.pop_back();
    // The peer's trailing newlines are stripped first, so just the hex digits are compared.
    EXPECT_EQ(printed, ours);
}
#endif

} // namespace
} // namespace quorl::remotelink
