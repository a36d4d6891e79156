// The remote listener against real peers on 127.0.0.1: the kit's pairing client and small
// hostile clients on the kit's TLS transport, with a real API server and session on the null
// device, a scripted prompter, a recording advertiser, a key file in a temporary folder and the
// scheduler's virtual time.
#include "studio/model/api/RemoteListener.h"

#include "tests/studio/model/api/ApiFixture.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/client/PerformanceLink.h"
#include "remotelink/client/RemoteClient.h"
#include "remotelink/client/RemotePairing.h"
#include "remotelink/messages/PairMessages.h"
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/Base64.h"
#include "studio/model/remote/FileKeyStore.h"
#include "studio/model/remote/RemoteDevices.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using quorl::remotelink::Bytes;
using quorl::studio::RemoteDevice;
using quorl::studio::RemoteDevices;
using quorl::studio::RemoteListener;
namespace RemoteWire = quorl::remotelink::RemoteWire;
namespace RemotePairing = quorl::remotelink::client::RemotePairing;

// Shared between the test and the advertiser. The listener owns the advertiser, so the log is kept
// apart, where the test can still read it.
struct Advertised {
    std::vector<std::string> events; // "publish <type> <port> <txt…>" or "reset"
    // The records of the latest publish only; a reset leaves them as they were.
    std::vector<std::string> txt;
};

class RecordingAdvertiser final : public quorl::studio::IAdvertiser {
public:
    explicit RecordingAdvertiser(std::shared_ptr<Advertised> log) : log_(std::move(log)) {}
    void publish(const std::string&, const std::string& type, std::uint16_t port,
                 const std::vector<std::string>& txt) override {
        log_->events.push_back("publish " + type + " " + std::to_string(port));
        log_->txt = txt;
    }
    void reset() override { log_->events.push_back("reset"); }

private:
    std::shared_ptr<Advertised> log_;
};

// Reports itself available and then fails the write, so the failure comes at the moment a key is
// stored and not in an earlier check.
class RefusingStore final : public quorl::studio::IKeyStore {
public:
    bool available() override { return true; }
    std::optional<Bytes> read(const std::string&) override { return std::nullopt; }
    bool write(const std::string&, const Bytes&) override { return false; }
    bool remove(const std::string&) override { return true; }
};

// One TLS line client of our own: offers one key, sends one line once secured, and keeps what
// comes back and how the connection ended. Runs on the test's own manual queue.
struct Peer {
    // The callbacks run only while the test drives this queue, so the fields below need no lock,
    // and nothing arrives at a peer whose queue isn't run.
    std::shared_ptr<quorl::remotelink::ManualQueue> queue = std::make_shared<quorl::remotelink::ManualQueue>();
    std::shared_ptr<quorl::remotelink::LineChannel> channel;
    std::vector<std::string> lines;
    // The outer optional says whether the connection has ended, the inner one holds the reason if
    // there was one. An end without a reason is thus distinct from no end yet.
    std::optional<std::optional<std::string>> end;
    std::optional<quorl::remotelink::SessionSecret> secret;

    // The line is given as a function of the session secret, because a proof is bound to its TLS
    // session and can't be made before the handshake is done.
    Peer(std::uint16_t port, const Bytes& key, const std::string& identity,
         std::function<std::string(const quorl::remotelink::SessionSecret&)> line) {
        channel = quorl::remotelink::LineChannel::make(
            quorl::remotelink::TlsConnection::connect("127.0.0.1", port, RemoteWire::parameters({{key, identity}}, true)),
            queue);
        // The callbacks hold `this`, so a peer has to stay where it was built; a test that needs
        // one to outlive a block keeps it behind a pointer.
        channel->start(
            [this, line] {
                secret = channel->connection()->sessionSecret();
                // Without a session secret nothing is sent, and the peer then looks like a silent
                // connection.
                if (secret) channel->send(std::string_view(line(*secret)));
            },
            [this](Bytes bytes) { lines.emplace_back(bytes.begin(), bytes.end()); },
            [this](std::optional<std::string> reason) { end = reason; });
    }
    ~Peer() { channel->close(); }
};

class RemoteListenerTest : public apitest::ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        remote = server->remote();
        // Replaced before a test calls `start`, so the log has the announcements from the first
        // one on.
        remote->setAdvertiser(std::make_unique<RecordingAdvertiser>(advertised));
    }
    void TearDown() override {
        // Stopped before the pumping, so that the events the stop sets off are handled while the
        // fixture's server still exists.
        remote->stop();
        // The cancelled connections' last state changes, so that they let go of their channels.
        for (int turn = 0; turn < 100; ++turn) pump();
        ApiFixture::TearDown();
    }

    // Runs the main thread (sockets and scheduled work, time standing still) and the peer's
    // queue until `done` holds.
    bool until(const std::function<bool()>& done, Peer* peer = nullptr) {
        return until(done, peer != nullptr ? peer->queue.get() : nullptr);
    }
    bool until(const std::function<bool()>& done, quorl::remotelink::ManualQueue* queue) {
        // The limit is 20 seconds of real time. Scheduled work doesn't advance here, so a test
        // that needs a timeout to pass calls `timers.advance` itself. False means the condition
        // never came true, which is why callers assert the result.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
            // Waits up to 2 ms for the peer's queue, which gives the network threads time; the
            // main thread's work is pumped in between, since each side may be waiting for the
            // other.
            if (queue != nullptr) queue->runUntil(done, 2ms);
        }
        return true;
    }
    // Stores the device directly, without a pairing, which is enough to give the listener a key to
    // offer when it starts.
    RemoteDevice paired(const std::string& id, std::uint8_t fill) {
        RemoteDevice device;
        device.id = id;
        device.name = "Phone " + id;
        device.key = Bytes(32, fill);
        device.access = RemoteDevice::Access::project();
        EXPECT_TRUE(RemoteDevices::save(*preferences, device, keys));
        return device;
    }
    // The pair request line, proved with the window's code unless another key is given.
    std::function<std::string(const quorl::remotelink::SessionSecret&)> request(std::string device,
                                                                               std::int64_t version = 1,
                                                                               std::optional<Bytes> key = {}) {
        // Everything but `remote` is captured by value, since the line is made later, after the
        // handshake. Without a key of its own the request reads the window's code at that moment,
        // so a window must be open then.
        return [this, device, version, key](const quorl::remotelink::SessionSecret& secret) {
            quorl::remotelink::PairRequest pair{device, "Test Phone", "iPhone15,2", "iOS 17.2", {}, version};
            pair.proof = quorl::remotelink::base64::encode(
                RemoteWire::proof(key ? *key : RemoteWire::pairingKey(remote->pairing()->code), secret));
            return *quorl::remotelink::PairMessages::requestLine(pair);
        };
    }
    Bytes codeKey() const { return RemoteWire::pairingKey(remote->pairing()->code); }
    static std::string reasonOf(const std::string& line) {
        // An undecodable line and a reply without a reason both give the placeholder, so neither
        // can match an expected sentence.
        const auto reply = quorl::remotelink::PairMessages::decodeReplyLine(line);
        return reply && reply->reason ? *reply->reason : "(no reason)";
    }

    // The order of these members matters: the folder outlives the key file in it, and the scope
    // ends before the store it points to is destroyed.
    QTemporaryDir data;
    quorl::studio::FileKeyStore keys{data.path().toStdString()};
    // The process's key store is this test's key file: the test programs running at once share
    // one home, and the listener and the API server both read the process's store.
    RemoteDevices::KeyStoreScope keyScope{keys};
    std::shared_ptr<Advertised> advertised = std::make_shared<Advertised>();
    // Owned by the fixture's server; null until `SetUp` has run.
    RemoteListener* remote = nullptr;
};

TEST(RemoteListenerPort, ConfiguredFromTheEnvironmentOrTheDefault) {
    // 0 is a valid choice and a leading plus is taken, while 70000 is beyond 65535 and falls back
    // to the default, as do a leading space, a minus sign, letters and empty text.
    const std::pair<const char*, int> cases[] = {{"0", 0},           {"+4000", 4000}, {"65535", 65535},
                                                 {"70000", 47809},   {"abc", 47809},  {"", 47809},
                                                 {" 4000", 47809},   {"-1", 47809},   {"000000047809", 47809}};
    for (const auto& [text, port] : cases) {
        ::setenv("QUORL_REMOTE_PORT", text, 1);
        EXPECT_EQ(RemoteListener::configuredPort(), port) << '"' << text << '"';
    }
    ::unsetenv("QUORL_REMOTE_PORT");
    EXPECT_EQ(RemoteListener::configuredPort(), 47809);
}

TEST_F(RemoteListenerTest, WithoutKeysItRunsButListensForNothingAndAnnouncesNothing) {
    // Port 0 lets the system pick a free port, so test programs running at once don't collide.
    // Running and listening are separate states: without a key to offer there is nothing a peer
    // could connect with, and the socket stays closed.
    remote->start(0, false);
    EXPECT_TRUE(remote->isRunning());
    EXPECT_FALSE(remote->isListening());
    EXPECT_FALSE(remote->port());
    // Resets may come in whatever number; what must not appear is a publish.
    for (const auto& event : advertised->events) EXPECT_EQ(event, "reset");
    // The window brings two keys of its own, which is what makes the listener open its socket.
    remote->beginPairing(120s);
    ASSERT_TRUE(remote->isListening());
    EXPECT_EQ(remote->keys().size(), 2u) << "the code's and the QR secret's";
    ASSERT_EQ(advertised->txt.size(), 2u);
    EXPECT_EQ(advertised->txt[0].substr(0, 4), "mac=");
    // Four characters of "mac=" and the 36 of the UUID.
    EXPECT_EQ(advertised->txt[0].size(), 40u);
    EXPECT_EQ(advertised->txt[1], "protocol=1");
    EXPECT_EQ(advertised->events.back(), "publish _quorl._tcp " + std::to_string(*remote->port()));

    const auto port = remote->port();
    remote->start(47809, true); // a second start changes nothing
    EXPECT_EQ(remote->port(), port);
    remote->stop();
    EXPECT_FALSE(remote->pairing()) << "stopping ends the window";
    EXPECT_EQ(advertised->events.back(), "reset");
    remote->beginPairing(120s);
    EXPECT_FALSE(remote->pairing()) << "no window while stopped";
}

TEST_F(RemoteListenerTest, ABusyPortIsTriedSixTimesThenAnyFreePortIsKept) {
    // A key must exist, or the listener would not try to take the port at all.
    paired("d1", 1);
    // Another program holds the port on both address families.
    const int holder = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Turning this off lets the one IPv6 socket hold the port for IPv4 as well. The bind below
    // asks for port 0, and the number actually given is read back afterwards.
    const int off = 0;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t busy = ntohs(address.sin6_port);

    remote->start(busy, false); // the first try
    // `start` was the first try. The loop makes tries two to five at 100, 200, 300 and 400 ms of
    // virtual time, and the advance after it reaches the sixth at 500 ms.
    for (int retry = 1; retry < 5; ++retry) {
        timers.advance(100ms);
        EXPECT_FALSE(remote->isListening()) << "try " << retry + 1;
    }
    timers.advance(100ms); // the sixth try fails too: any free port at once
    ASSERT_TRUE(remote->isListening());
    EXPECT_NE(remote->port(), busy);
    EXPECT_FALSE(remote->failure()) << "a fallback is no failure";
    const auto fallback = remote->port();
    // Opening and closing a window changes the offered keys and so makes the listener listen anew,
    // twice; a remembered phone would lose the computer if the port moved each time.
    remote->beginPairing(120s);
    remote->endPairing();
    EXPECT_EQ(remote->port(), fallback) << "a relisten asks for the fallback port again";
    ::close(holder);
}

TEST_F(RemoteListenerTest, PairsByCodeAndByQRSecretWithTheChosenAccess) {
    remote->start(0, false);
    // Both rounds use one running listener, so the second also shows that pairing works with
    // another device's key already on offer.
    for (const bool byQR : {false, true}) {
        // An index into the question's buttons as listed below: 0 is the whole project, 1 read
        // only, 2 a refusal.
        prompter.choices = {std::size_t(byQR ? 1 : 0)}; // "Whole Project", then "Read Only"
        remote->beginPairing(120s);
        ASSERT_TRUE(remote->pairing());
        const auto link = RemoteWire::parsePairingURL(*remote->pairingURL());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->secret, remote->pairing()->qrSecret);
        const auto secret = byQR ? RemotePairing::Secret::qr(link->secret) : RemotePairing::Secret::code(remote->pairing()->code);
        const std::string device = byQR ? "pad-2" : "phone-1";
        std::atomic<bool> done{false};
        RemotePairing::Result result;
        RemotePairing::pair({"127.0.0.1", *remote->port()}, secret, device, "Test Phone", "iPhone15,2", "iOS 17.2",
                            [&](RemotePairing::Result r) {
                                result = std::move(r);
                                // Set after `result` is filled. The flag is atomic, so once the
                                // waiting loop sees it the result is complete, whichever thread
                                // made the call.
                                done = true;
                            });
        ASSERT_TRUE(until([&] { return done.load(); }));
        ASSERT_TRUE(result.reply) << (result.error ? result.error->message : "");
        EXPECT_TRUE(result.reply->accepted);
        EXPECT_EQ(result.reply->access, byQR ? "read" : "project");
        EXPECT_EQ(result.reply->mac, RemoteDevices::macID(*preferences));
        // The phone gets its lasting key inside the reply. It must be the one stored for this
        // device, as the phone will prove itself with it on later visits.
        const auto key = quorl::remotelink::base64::decode(result.reply->key.value_or(""));
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 32u);
        EXPECT_FALSE(remote->pairing()) << "a pairing closes the window";
        const auto stored = RemoteDevices::device(*preferences, device, keys);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->key, *key);
        EXPECT_EQ(stored->access, byQR ? RemoteDevice::Access::read() : RemoteDevice::Access::project());
        // A stored key is of no use until the listener offers it under the device's id, so the
        // offered list is checked besides the store.
        const auto offered = remote->keys();
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const auto& entry) {
            return entry.identity == device && entry.key == *key;
        })) << "the new key is offered after the relisten";
        EXPECT_EQ(prompter.lastChoice->title, "Pair \u201CTest Phone\u201D with Quorl?");
        EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Whole Project", "Read Only", "Don't Pair"}));
    }
    EXPECT_EQ(session->notice()->text, "Paired \u201CTest Phone\u201D");
}

TEST_F(RemoteListenerTest, RefusalsAreAnsweredThenCutAndNeverAsk) {
    const RemoteDevice device = paired("known", 4);
    remote->start(0, false);
    // No window: a paired device asking to pair is refused, and cut half a second later.
    {
        // No code exists without a window, so the peer connects with its own paired key and proves
        // the request with an arbitrary one.
        Peer peer(*remote->port(), device.key, device.id, request("known", 1, Bytes(32, 9)));
        ASSERT_TRUE(until([&] { return !peer.lines.empty(); }, &peer));
        EXPECT_EQ(reasonOf(peer.lines[0]), "Pairing isn't open on this computer");
        // The cut hangs on a virtual timer that has not moved yet, so the reply can be read before
        // the connection goes away.
        EXPECT_FALSE(peer.end);
        timers.advance(500ms);
        ASSERT_TRUE(until([&] { return peer.end.has_value(); }, &peer));
    }
    remote->beginPairing(120s);
    struct Case {
        std::string device;
        std::int64_t version;
        bool wrongProof;
        std::string reason;
    };
    // Version 1 is the one accepted: 0 tells the phone to update, 2 tells the computer to. The
    // other cases get the sentence used for a closed window, so the answer doesn't say which check
    // failed. 129 bytes is one over the longest id.
    const Case cases[] = {
        {"phone", 1, true, "Pairing isn't open on this computer"},
        {"phone", 0, false, "Update Quorl Remote to pair with this computer"},
        {"phone", 2, false, "Update Quorl on this computer to pair"},
        {"quorl-pair-code", 1, false, "Pairing isn't open on this computer"},
        {"quorl-pair-qr", 1, false, "Pairing isn't open on this computer"},
        {"", 1, false, "Pairing isn't open on this computer"},
        {std::string(129, 'x'), 1, false, "Pairing isn't open on this computer"},
        {"pho\nne", 1, false, "Pairing isn't open on this computer"},
    };
    for (const Case& c : cases) {
        // The peers connect with the right code's key, so the handshake succeeds and each refusal
        // is about the request line itself.
        Peer peer(*remote->port(), codeKey(), std::string(RemoteWire::pairingCodeIdentity),
                  request(c.device, c.version, c.wrongProof ? std::optional<Bytes>(Bytes(32, 7)) : std::nullopt));
        ASSERT_TRUE(until([&] { return !peer.lines.empty(); }, &peer)) << c.device;
        EXPECT_EQ(reasonOf(peer.lines[0]), c.reason) << c.device.substr(0, 20);
    }
    EXPECT_TRUE(prompter.asked.empty()) << "no refused request reaches the person";
    // Eight refusals have gone by, more than the three wrong codes that close a window.
    EXPECT_TRUE(remote->pairing()) << "refusals never close the window";
    // A 128-byte id is the longest one taken.
    prompter.choices = {2}; // "Don't Pair"
    Peer longest(*remote->port(), codeKey(), std::string(RemoteWire::pairingCodeIdentity), request(std::string(128, 'x')));
    ASSERT_TRUE(until([&] { return !longest.lines.empty(); }, &longest));
    // This answer comes from the person's choice, so the id passed the length check and the
    // question was asked.
    EXPECT_EQ(reasonOf(longest.lines[0]), "The computer declined");
}

TEST_F(RemoteListenerTest, ThreeWrongCodesCloseTheWindowTwoDoNot) {
    remote->start(0, false);
    remote->beginPairing(120s);
    const std::string right = remote->pairing()->code;
    // Differs from the right code whatever that is: "000001" is used in the one case where the
    // code is "000000".
    const std::string wrong = right == "000000" ? "000001" : "000000";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Another code gives another TLS key, so the handshake fails and the request line is never
        // made. The attempt can be seen only in the window's `failures` count.
        Peer peer(*remote->port(), RemoteWire::pairingKey(wrong), std::string(RemoteWire::pairingCodeIdentity),
                  request("phone"));
        // After the third attempt there is no window left to read a count from, so that round
        // waits for the window to vanish instead.
        ASSERT_TRUE(until([&] { return peer.end.has_value() && (attempt == 3 ? !remote->pairing() : remote->pairing()->failures == attempt); }, &peer))
            << attempt;
        if (attempt < 3) {
            EXPECT_TRUE(remote->pairing());
        }
    }
    EXPECT_FALSE(remote->pairing());
    EXPECT_EQ(session->notice()->text, "Pairing closed after three wrong codes");
    // The right code now finds no window.
    std::atomic<bool> done{false};
    RemotePairing::Result result;
    RemotePairing::pair({"127.0.0.1", *remote->port()}, RemotePairing::Secret::code(right), "phone", "P", "M", "S",
                        [&](RemotePairing::Result r) {
                            result = std::move(r);
                            done = true;
                        });
    ASSERT_TRUE(until([&] { return done.load(); }));
    // Either no reply at all or one that declines will do, since the window's keys are no longer
    // on offer.
    EXPECT_FALSE(result.reply && result.reply->accepted);
}

TEST_F(RemoteListenerTest, AKeyThatCannotBeStoredRefusesThePairingAndWarns) {
    RefusingStore refusing;
    // Takes the place of the fixture's store for this test. It is declared after the store it
    // refers to and so ends before it.
    const RemoteDevices::KeyStoreScope refusingScope(refusing);
    remote->start(0, false);
    remote->beginPairing(120s);
    // The person agrees to the whole project, so the refusal below can only come from the failed
    // write. The phone hears the same sentence as after a "Don't Pair", while the notice on the
    // computer gives the real cause.
    prompter.choices = {0};
    Peer peer(*remote->port(), codeKey(), std::string(RemoteWire::pairingCodeIdentity), request("phone"));
    ASSERT_TRUE(until([&] { return !peer.lines.empty(); }, &peer));
    EXPECT_EQ(reasonOf(peer.lines[0]), "The computer declined");
    EXPECT_EQ(session->notice()->text, "Couldn't store the key for \u201CTest Phone\u201D");
    EXPECT_TRUE(remote->pairing()) << "the window stays open for another try";
}

TEST_F(RemoteListenerTest, PairingQuestionsComeOneAtATime) {
    remote->start(0, false);
    remote->beginPairing(120s);
    std::unique_ptr<Peer> second;
    std::size_t openQuestions = 0, mostOpen = 0;
    prompter.choices = {2, 0}; // the first declined, the second paired
    // Runs inside the open question, so the main thread's work is pumped from within the first
    // request's handling. A second question asked there would enter this function again and raise
    // `mostOpen` to 2.
    prompter.whileOpen = [&](const quorl::studio::Prompter::Choice&) {
        mostOpen = std::max(mostOpen, ++openQuestions);
        if (!second) {
            // While the first question is open, a second request arrives and is read.
            second = std::make_unique<Peer>(*remote->port(), codeKey(), std::string(RemoteWire::pairingCodeIdentity),
                                            request("phone-b"));
            // Pending means only that the connection was taken. The secret shows its handshake is
            // done and the line on its way, and the turns after this let the listener read it.
            until([&] { return remote->pendingCount() >= 2 && second->secret.has_value(); }, second.get());
            for (int turn = 0; turn < 50; ++turn) pump();
        }
        --openQuestions;
    };
    // Created after `whileOpen` is set, since this request is the one that opens the first
    // question.
    Peer first(*remote->port(), codeKey(), std::string(RemoteWire::pairingCodeIdentity), request("phone-a"));
    ASSERT_TRUE(until([&] { return !first.lines.empty(); }, &first));
    ASSERT_TRUE(second);
    ASSERT_TRUE(until([&] { return !second->lines.empty(); }, second.get()));
    EXPECT_EQ(mostOpen, 1u);
    EXPECT_EQ(reasonOf(first.lines[0]), "The computer declined");
    const auto reply = quorl::remotelink::PairMessages::decodeReplyLine(second->lines[0]);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->accepted) << "the second was asked once the first was answered";
    EXPECT_EQ(prompter.asked.size(), 2u);
}

TEST_F(RemoteListenerTest, SilentConnectionsAreBoundedInTimeAndNumber) {
    paired("d1", 1);
    server->start(); // the local API, which must keep answering
    remote->start(0, false);
    std::vector<int> idle;
    // Plain TCP connections that never begin a handshake.
    for (int i = 0; i < 500; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(*remote->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) idle.push_back(fd);
        else ::close(fd);
        // Pumped after every 50 connections, so that the listener takes some in before its backlog
        // fills up.
        if (i % 50 == 49) pump();
    }
    // A few may fail to connect without spoiling the test, as long as far more than the limit get
    // through.
    EXPECT_GT(idle.size(), 400u);
    std::size_t most = 0;
    for (int turn = 0; turn < 2000; ++turn) {
        pump();
        // The highest count over all turns, because a short rise above the limit would be missed
        // by a look at the end.
        most = std::max(most, remote->pendingCount());
    }
    EXPECT_LE(most, RemoteListener::pendingLimit);
    // The limit drops the surplus, not everyone: some are still waiting, and those are what the
    // ten-second timeout below has to remove.
    EXPECT_GT(remote->pendingCount(), 0u);
    // The local API still answers.
    const auto client = dial();
    EXPECT_TRUE(client->connected);
    // Ten seconds without a first line cut the rest.
    timers.advance(10s);
    EXPECT_EQ(remote->pendingCount(), 0u);
    // The first idle socket was cut long ago: it sees its end.
    pollfd first{idle.front(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 10000), 1);
    char byte = 0;
    // An orderly close gives 0 and a reset gives -1. "Nothing to read yet" is ruled out by the
    // poll, which has just reported an event.
    EXPECT_LE(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0);
    for (int fd : idle) ::close(fd);
    // The closed connections' last events reach the main thread, so their channels let go.
    for (int turn = 0; turn < 200; ++turn) pump();
}

// ---------------------------------------------------------------- paired remotes' API channels

class RemoteAPITest : public RemoteListenerTest {
protected:
    void SetUp() override {
        RemoteListenerTest::SetUp();
        device.id = "phone";
        device.name = "Test Phone";
        device.key = RemoteWire::newKey();
        device.access = RemoteDevice::Access::project();
        // Saved without naming a store, so the key goes to the process's store, which the
        // fixture's scope has set to the test's key file. It happens before `start`, so the
        // listener has a key and opens its socket.
        ASSERT_TRUE(RemoteDevices::save(*preferences, device));
        remote->start(0, false);
        ASSERT_TRUE(remote->isListening());
    }
    void TearDown() override {
        // Done before the base class takes the preferences down.
        RemoteDevices::remove(*preferences, device.id);
        RemoteListenerTest::TearDown();
    }
    struct Phone {
        std::shared_ptr<quorl::remotelink::ManualQueue> queue = std::make_shared<quorl::remotelink::ManualQueue>();
        std::unique_ptr<quorl::remotelink::client::RemoteClient> client;
        std::optional<quorl::remotelink::client::Outcome> hello;
        bool closed = false;
    };
    // Returns before the hello is answered; the caller has to drive the phone's queue until
    // `hello` is set.
    std::unique_ptr<Phone> connect() {
        auto phone = std::make_unique<Phone>();
        phone->client = std::make_unique<quorl::remotelink::client::RemoteClient>(
            quorl::remotelink::client::Endpoint{"127.0.0.1", *remote->port()},
            quorl::remotelink::client::RemoteClient::Credentials{RemoteDevices::macID(*preferences), device.id,
                                                                 device.name, device.key},
            false, phone->queue);
        // The callbacks keep this pointer. It stays valid when the owner is returned, because the
        // phone lives on the heap and doesn't move.
        Phone* raw = phone.get();
        raw->client->connect({}, [](const std::string&, const quorl::remotelink::client::JSON&) {},
                             [raw](std::optional<std::string>) { raw->closed = true; },
                             [raw](quorl::remotelink::client::Outcome outcome) { raw->hello = std::move(outcome); });
        return phone;
    }
    RemoteDevice device;
};

TEST_F(RemoteAPITest, AProvedRemoteBecomesAnAPIClientUnderItsAccessListedAsUSB) {
    auto phone = connect();
    ASSERT_TRUE(until([&] { return phone->hello.has_value(); }, phone->queue.get()));
    ASSERT_FALSE(phone->hello->error) << phone->hello->error->message;
    const auto& result = phone->hello->result.value();
    // Project access, as saved in `SetUp`, is reported to the client as "control".
    EXPECT_EQ(result["granted"], "control");
    EXPECT_EQ(result["remoteProtocol"], 1);
    ASSERT_EQ(remote->connected().size(), 1u);
    EXPECT_EQ(remote->connected()[0].device, device.id);
    EXPECT_EQ(remote->connected()[0].name, "Test Phone");
    EXPECT_EQ(remote->connected()[0].link, "USB") << "127.0.0.1 arrives as ::ffff:127.0.0.1";
    ASSERT_EQ(server->clients().size(), 1u);
    EXPECT_EQ(server->clients()[0]->origin(), "remote:Test Phone");
    EXPECT_TRUE(RemoteDevices::device(*preferences, device.id)->lastSeen) << "the visit is recorded";
    // Once proved, the connection no longer takes one of the limited places for pending ones.
    EXPECT_EQ(remote->pendingCount(), 0u);

    phone->client->close();
    ASSERT_TRUE(until([&] { return remote->connected().empty(); }, phone->queue.get()));
    EXPECT_TRUE(server->clients().empty());
}

TEST_F(RemoteAPITest, AProofUnderAnotherKeyOrFromAnotherConnectionIsCutWithoutAReply) {
    // The handshake with this device's key succeeds; the proof inside is made with another key,
    // then with this key over another connection's secret.
    const auto helloLine = [this](const Bytes& key, const quorl::remotelink::SessionSecret& secret) {
        nlohmann::json line = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "hello"},
                               {"params", {{"client", "x"}, {"remote", {{"device", device.id}, {"protocol", 1},
                                                                       {"proof", quorl::remotelink::base64::encode(RemoteWire::proof(key, secret))}}}}}};
        return line.dump();
    };
    Peer other(*remote->port(), device.key, device.id,
               [&](const quorl::remotelink::SessionSecret& secret) { return helloLine(Bytes(32, 3), secret); });
    ASSERT_TRUE(until([&] { return other.end.has_value(); }, &other));
    EXPECT_TRUE(other.lines.empty());
    std::optional<quorl::remotelink::SessionSecret> first;
    Peer replayed(*remote->port(), device.key, device.id, [&](const quorl::remotelink::SessionSecret& secret) {
        first = secret;
        quorl::remotelink::SessionSecret elsewhere = secret;
        // A single flipped bit stands for the secret of another session, while the key is right
        // this time. A proof copied from one connection must be worthless on the next.
        elsewhere[0] ^= 1; // the proof of some other session
        return helloLine(device.key, elsewhere);
    });
    ASSERT_TRUE(until([&] { return replayed.end.has_value(); }, &replayed));
    EXPECT_TRUE(replayed.lines.empty());
    EXPECT_TRUE(remote->connected().empty());
    EXPECT_TRUE(server->clients().empty());
}

TEST_F(RemoteAPITest, DisconnectingADeviceClosesEachOfItsChannels) {
    auto one = connect();
    // The same device, id and key a second time: one device may hold several channels, and both
    // must be there before the disconnect.
    auto two = connect();
    ASSERT_TRUE(until([&] { return one->hello.has_value(); }, one->queue.get()));
    ASSERT_TRUE(until([&] { return two->hello.has_value(); }, two->queue.get()));
    ASSERT_TRUE(until([&] { return remote->connected().size() == 2; }));
    remote->disconnect(device.id);
    // The listener's own list is empty as soon as the call returns; the phones learn of it later,
    // when their queues run.
    EXPECT_TRUE(remote->connected().empty());
    ASSERT_TRUE(until([&] { return one->closed; }, one->queue.get()));
    ASSERT_TRUE(until([&] { return two->closed; }, two->queue.get()));
}

TEST_F(RemoteAPITest, StoppingClosesTheRemotesAPIClients) {
    auto phone = connect();
    ASSERT_TRUE(until([&] { return phone->hello.has_value(); }, phone->queue.get()));
    ASSERT_EQ(server->clients().size(), 1u);
    remote->stop();
    // Checked without pumping first: the API clients are gone when `stop` returns, not some turns
    // later.
    EXPECT_TRUE(server->clients().empty());
    EXPECT_TRUE(remote->connected().empty());
    ASSERT_TRUE(until([&] { return phone->closed; }, phone->queue.get()));
}

TEST_F(RemoteAPITest, APerformanceStreamIsAcknowledgedPlayedAndEndedForItsDevice) {
    auto queue = std::make_shared<quorl::remotelink::ManualQueue>();
    quorl::remotelink::client::PerformanceLink link(
        {"127.0.0.1", *remote->port()},
        {RemoteDevices::macID(*preferences), device.id, device.name, device.key}, false, queue);
    // The outer optional tells that the start was answered, the inner one holds an error. An
    // engaged value with nothing inside is therefore success, which is what
    // `ASSERT_FALSE(*started)` checks.
    std::optional<std::optional<quorl::remotelink::client::RemoteError>> started;
    std::vector<quorl::remotelink::PerformanceStatus> statuses;
    bool closed = false;
    link.start([&](quorl::remotelink::PerformanceStatus status) { statuses.push_back(status); },
               [&](std::optional<std::string>) { closed = true; },
               [&](std::optional<quorl::remotelink::client::RemoteError> error) { started = error; });
    ASSERT_TRUE(until([&] { return started.has_value(); }, queue.get()));
    ASSERT_FALSE(*started) << (*started)->message;
    EXPECT_EQ(remote->performanceCount(), 1u);
    // An acknowledged stream leaves the pending connections, just as an API client does.
    EXPECT_EQ(remote->pendingCount(), 0u);
    // No track takes notes here: the phone is told so.
    link.note(60, 100, true, 0);
    ASSERT_TRUE(until([&] { return !statuses.empty(); }, queue.get()));
    EXPECT_EQ(statuses[0], quorl::remotelink::PerformanceStatus::noInstrument);

    remote->disconnect(device.id);
    // The two calls cover different things: `disconnect` closes a device's API channels, and its
    // performance streams end only with `endPerformances`.
    EXPECT_EQ(remote->performanceCount(), 1u) << "disconnecting leaves the stream";
    remote->endPerformances(device.id);
    EXPECT_EQ(remote->performanceCount(), 0u);
    ASSERT_TRUE(until([&] { return closed; }, queue.get()));
}

TEST_F(RemoteAPITest, AForgedPerformanceProofIsCut) {
    // The handshake uses the device's real key, so the peer gets as far as its first line; the
    // proof in that line is made with another key over the right secret.
    Peer forged(*remote->port(), device.key, device.id, [&](const quorl::remotelink::SessionSecret& secret) {
        return nlohmann::json{{"performance", {{"device", device.id},
                                               {"proof", quorl::remotelink::base64::encode(RemoteWire::proof(Bytes(32, 1), secret))}}}}
            .dump();
    });
    ASSERT_TRUE(until([&] { return forged.end.has_value(); }, &forged));
    // A real stream would have been acknowledged, so the missing line shows that the cut came
    // before the stream was accepted.
    EXPECT_TRUE(forged.lines.empty()) << "no acknowledgement";
    EXPECT_EQ(remote->performanceCount(), 0u);
}

} // namespace
