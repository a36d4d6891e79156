#include "tests/studio/model/api/ApiFixture.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "core/platform/ApiSocketPath.h"
#include "studio/model/api/APIMessage.h"
#include "studio/model/api/methods/Companions.h"

using namespace quorl::studio;
using apitest::ApiFixture;
using apitest::CapturingLink;
using apitest::LineClient;
using apitest::TempFolder;
using nlohmann::json;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A socket bound at `path`, listening or (closed without removing its file) stale.
int bindAt(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) EXPECT_EQ(::listen(fd, 4), 0);
    else ::close(fd);
    return listening ? fd : -1;
}

std::string inUse() { return std::string("Couldn't listen on the API socket (") + std::strerror(EADDRINUSE) + ")"; }

// ---------------------------------------------------------------- where the socket lives

TEST(ApiSocketPath, FollowsTheVariableThenTheDataFolder) {
    struct Case {
        const char* socket; // nullptr: unset
        const char* data;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/run/x.sock", "/d", "/h", "/run/x.sock"},
        {"", "/d", "/h", "/d/Quorl/api.sock"}, // empty counts as unset
        {nullptr, "/d/", "/h", "/d/Quorl/api.sock"},
        {nullptr, "relative/data", "/h", "/h/.local/share/Quorl/api.sock"},
        {nullptr, nullptr, "/h", "/h/.local/share/Quorl/api.sock"},
    };
    auto put = [](const char* name, const char* value) {
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        put("QUORL_API_SOCKET", c.socket);
        put("XDG_DATA_HOME", c.data);
        put("HOME", c.home);
        EXPECT_EQ(quorl::platform::apiSocketPath(), c.expected) << (c.socket ? c.socket : "-") << " " << (c.data ? c.data : "-");
    }
    ::unsetenv("QUORL_API_SOCKET");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", home.c_str(), 1);
}

// ---------------------------------------------------------------- starting and stopping

using Start = ApiFixture;

TEST_F(Start, MakesAPrivateFolderAndSocketEvenUnderAnOpenUmask) {
    const std::string path = socketFolder / "made/Quorl/api.sock";
    ::setenv("QUORL_API_SOCKET", path.c_str(), 1);
    const mode_t before = ::umask(0);
    server->start();
    ::umask(before);
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    EXPECT_EQ(server->failure(), std::nullopt);
    EXPECT_EQ(modeOf(socketFolder / "made") & 07777, 0700u);
    EXPECT_EQ(modeOf(socketFolder / "made/Quorl") & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
    EXPECT_EQ(::umask(before), before) << "the process umask is put back";

    // Starting again changes nothing: one socket, one event timer.
    const auto timersBefore = timers.pendingTimers();
    server->start();
    EXPECT_EQ(timers.pendingTimers(), timersBefore);
    auto client = dial();
    ASSERT_EQ(server->clients().size(), 1u);
    // Plug-in host processes (third-party code) inherit no connection, and no read blocks.
    const int accepted = server->clients().front()->fd;
    EXPECT_NE(::fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(modeOf(path), 0u) << "the socket file is gone";
    EXPECT_TRUE(server->clients().empty());
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(Start, PathLengthsAroundTheAddressField) {
    // 103 bytes and the NUL fill the 104-byte field; one byte more is refused.
    std::string fits = socketFolder.path + "/";
    fits += std::string(103 - fits.size() - 5, 's') + ".sock";
    ASSERT_EQ(fits.size(), 103u);
    ::setenv("QUORL_API_SOCKET", fits.c_str(), 1);
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    auto client = dial();
    EXPECT_TRUE(client->connected);
    server->stop();

    const std::string tooLong = socketFolder.path + "/x" + fits.substr(socketFolder.path.size() + 1);
    ASSERT_EQ(tooLong.size(), 104u);
    ::setenv("QUORL_API_SOCKET", tooLong.c_str(), 1);
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->failure(), "API socket path is too long");
}

TEST_F(Start, ReplacesOnlyAStaleSocket) {
    const std::string path = server->socketURL();
    bindAt(path, false); // a studio that crashed leaves its socket file behind
    server->start();
    ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    EXPECT_TRUE(dial()->connected);
    server->stop();

    // A live socket is another studio's: it keeps serving and we report the address in use,
    // and stopping after the failed start leaves its file alone.
    const int other = bindAt(path, true);
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->failure(), inUse());
    server->stop();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(server->failure(), inUse()) << "stopping keeps the failure";
    LineClient probe(path, [] {});
    EXPECT_TRUE(probe.connected);
    ::close(other);
    ::unlink(path.c_str());

    // Any other file at the path is left as it is.
    std::ofstream(path) << "keep me";
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->failure(), inUse());
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");

    // A later start that succeeds clears the failure.
    ::unlink(path.c_str());
    server->start();
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->failure(), std::nullopt);
}

TEST_F(Start, RefusesAFolderOthersMayWrite) {
    ::chmod(socketFolder.path.c_str(), 0777);
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->failure(), "The API socket's folder is open to other users (" + socketFolder.path + ")");
    EXPECT_EQ(modeOf(server->socketURL()), 0u);
    ::chmod(socketFolder.path.c_str(), 0750); // readable by the group is fine, writable is not
    server->start();
    EXPECT_TRUE(server->isRunning()) << server->failure().value_or("");
}

// ---------------------------------------------------------------- framing

class Framing : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        addRow("describe", APIClient::Access::none);
        // A turn's time passes only when a test moves it.
        server->clocks = &timers;
        server->start();
        ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    }
    static std::string request(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"describe"})"; }
};

TEST_F(Framing, LinesBecomeRequestsWhateverTheWrites) {
    auto client = dial();
    ASSERT_TRUE(client->write(request(1) + "\n" + request(2) + "\n"));
    EXPECT_EQ(client->readJSON().value()["id"], 1);
    EXPECT_EQ(client->readJSON().value()["id"], 2);

    const std::string split = request(3);
    ASSERT_TRUE(client->write(split.substr(0, 10)));
    client->until([&] { return server->clients().front()->requestCount == 2; });
    ASSERT_TRUE(client->write(split.substr(10) + "\n"));
    EXPECT_EQ(client->readJSON().value()["id"], 3);

    // Empty lines are skipped; a carriage return is not stripped, so a line of only one is a
    // parse error, and one after a request is whitespace the parser accepts.
    ASSERT_TRUE(client->write("\n\n" + request(4) + "\r\n\r\n"));
    EXPECT_EQ(client->readJSON().value()["id"], 4);
    EXPECT_EQ(client->readJSON().value()["error"]["code"], -32700);
    EXPECT_EQ(server->clients().front()->requestCount, 5);
}

TEST_F(Framing, APartialLineMayFillTheCapButNotOneByteMore) {
    auto keeps = dial();
    ASSERT_TRUE(keeps->write(std::string(APIClient::bufferCap, ' ')));
    ASSERT_TRUE(keeps->write("\n" + request(1) + "\n"));
    EXPECT_EQ(keeps->readJSON().value()["error"]["code"], -32700) << "the whole line was kept and parsed";
    EXPECT_EQ(keeps->readJSON().value()["id"], 1);

    auto closes = dial();
    ASSERT_TRUE(closes->write(std::string(APIClient::bufferCap + 1, ' ')));
    EXPECT_TRUE(closes->closedByServer());
    EXPECT_EQ(server->clients().size(), 1u);
}

TEST_F(Framing, OneReplyOfAnySizeIsQueuedAndALossyEventWaitsForNothing) {
    auto peer = dial();
    auto client = server->clients().front();
    const std::string big = "\"" + std::string(2 * APIClient::bufferCap, 'x') + "\"";
    EXPECT_TRUE(client->send(big, false)) << "one reply above the cap still goes out";
    ASSERT_GT(client->pendingOutput(), 0u) << "the peer has not read yet";
    EXPECT_FALSE(client->send(APIMessage::event("meters", 1), true)) << "lossy: dropped while output waits";
    EXPECT_FALSE(client->isClosed());
    // Output already waiting above the cap: the next message closes the connection.
    EXPECT_FALSE(client->send(R"({"id":1})", false));
    EXPECT_TRUE(client->isClosed());
    EXPECT_TRUE(server->clients().empty());
}

TEST_F(Framing, ALargeReplyDrainsToAReadingPeer) {
    auto peer = dial();
    auto client = server->clients().front();
    const std::string big = "\"" + std::string(6 * 1024 * 1024, 'y') + "\"";
    ASSERT_TRUE(client->send(big, false));
    const auto line = peer->readLine(); // the write watch drains it as the peer reads
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), big.size());
    peer->until([&] { return client->pendingOutput() == 0; });
    ASSERT_TRUE(client->send(R"({"id":9})", false));
    EXPECT_EQ(peer->readJSON().value()["id"], 9);
    EXPECT_FALSE(client->isClosed());
}

TEST_F(Framing, WritingToAPeerThatLeftCostsOnlyItsConnection) {
    auto peer = dial();
    auto client = server->clients().front();
    ::shutdown(peer->fd, SHUT_RDWR);
    ::close(peer->fd);
    peer->fd = -1;
    // Without MSG_NOSIGNAL this write would raise SIGPIPE and end the process.
    const std::string reply = R"({"id":1})";
    bool sent = true;
    for (int i = 0; i < 4 && sent; ++i) sent = client->send(reply, false);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(client->isClosed());
    EXPECT_TRUE(server->clients().empty());
}

// A request nested too deep is refused unparsed, with its id where the top level gives one, so
// a client waiting for that id (the assistant bridge) hears at once instead of at its timeout.
TEST_F(Framing, ARequestNestedTooDeepIsRefusedWithItsId) {
    const auto nest = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        std::string line;
        json id;
        int code;
    };
    const Case cases[] = {
        {R"({"id":7,"method":"describe","params":{"x":)" + nest(300) + "}}", 7, -32602},
        {R"({"params":)" + nest(1'000'000) + R"(,"method":"describe","id":"late"})", "late", -32602},
        {R"({"method":"describe","params":)" + nest(300) + "}", nullptr, -32602},
        {R"({"id":)" + nest(300) + R"(,"method":"describe"})", nullptr, -32602},
        {R"({"id":8,"params":)" + std::string(300, '['), nullptr, -32700},
        {nest(300), nullptr, -32700},
    };
    auto client = dial();
    for (const Case& c : cases) {
        ASSERT_TRUE(client->write(c.line + "\n"));
        const auto reply = client->readJSON();
        ASSERT_TRUE(reply) << c.line.substr(0, 60);
        EXPECT_EQ((*reply)["id"], c.id) << c.line.substr(0, 60);
        EXPECT_EQ((*reply)["error"]["code"], c.code) << c.line.substr(0, 60);
        EXPECT_EQ((*reply)["error"]["message"],
                  c.code == -32700 ? "Parse error" : "The request is nested more than 256 levels deep");
    }
    // 256 levels are read as usual ("jsonrpc" is not examined).
    ASSERT_TRUE(client->write(R"({"jsonrpc":)" + nest(255) + R"(,"id":9,"method":"describe"})" "\n"));
    EXPECT_EQ(client->readJSON().value(), json::parse(R"({"jsonrpc":"2.0","id":9,"result":{"ok":"describe"}})"));
}

// A call that turns the event loop itself (an approval prompt does) runs to its end before
// the client's next line starts, even when that line arrives meanwhile.
TEST_F(Framing, ACallThatTurnsTheLoopKeepsTheNextLineWaiting) {
    std::vector<std::string> order;
    LineClient* peer = nullptr;
    APIMethods::Method prompt;
    prompt.name = "prompt";
    prompt.access = APIClient::Access::none;
    prompt.handler = [&](const json&, APIClient& client) {
        order.push_back("prompt begins");
        const std::string next = request(2) + "\n";
        ::send(peer->fd, next.data(), next.size(), MSG_NOSIGNAL);
        // The socket's watch fires on the first turn; the line it reads must wait.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(client.requestCount, 1);
        order.push_back("prompt ends");
        return json(true);
    };
    server->methods().add(prompt);
    APIMethods::Method describe;
    describe.name = "describe";
    describe.access = APIClient::Access::none;
    describe.handler = [&](const json&, APIClient&) {
        order.push_back("describe");
        return json(true);
    };
    server->methods().add(describe);
    auto client = dial();
    peer = client.get();
    ASSERT_TRUE(client->write(R"({"id":1,"method":"prompt"})" "\n"));
    EXPECT_EQ(client->readJSON().value()["id"], 1);
    EXPECT_EQ(client->readJSON().value()["id"], 2);
    EXPECT_EQ(order, (std::vector<std::string>{"prompt begins", "prompt ends", "describe"}));
}

TEST_F(Framing, AFloodIsHandled256LinesPerTurn) {
    auto flood = dial();
    auto other = dial();
    auto client = server->clients()[0];
    auto second = server->clients()[1];
    std::string lines;
    for (int i = 0; i < 600; ++i) lines += request(i) + "\n";
    ASSERT_EQ(::send(flood->fd, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    // Only the event loop turns here, not the scheduler's posted continuation.
    ASSERT_TRUE(turnUntil([&] { return client->requestCount > 0; }));
    EXPECT_EQ(client->requestCount, 256);
    EXPECT_TRUE(client->readingPaused());
    // The other client is served while the flood waits for its next turn.
    const std::string one = request(1000) + "\n";
    ASSERT_EQ(::send(other->fd, one.data(), one.size(), MSG_NOSIGNAL), static_cast<ssize_t>(one.size()));
    ASSERT_TRUE(turnUntil([&] { return second->requestCount > 0; }));
    EXPECT_EQ(client->requestCount, 256);
    timers.runPending();
    EXPECT_EQ(client->requestCount, 600);
    EXPECT_FALSE(client->readingPaused());
    for (int i = 0; i < 600; ++i) ASSERT_EQ(flood->readJSON().value()["id"], i);
    EXPECT_EQ(other->readJSON().value()["id"], 1000);
}

TEST_F(Framing, OutOfDescriptorsAcceptingRestsAndResumes) {
    // Every descriptor the process may have is taken, so accept fails with EMFILE.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    LineClient waiting(server->socketURL(), [this] { pump(); });
    ASSERT_TRUE(waiting.connected);
    const int probe = ::dup(0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto timersBefore = timers.pendingTimers();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const bool rested = timers.pendingTimers() == timersBefore + 1;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(rested) << "a 100 ms rest instead of a spinning watch";
    EXPECT_TRUE(server->clients().empty());
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(server->clients().size(), 1u);
}

// Connections that have not been let in by a hello are bounded: in number (past their grace,
// the oldest beyond the limit is cut) and in the time to their first line. A client let in is
// bound by neither; one that has sent a line only by the number.
TEST_F(Framing, ConnectionsNotLetInAreBoundedInNumberAndInTimeToTheirFirstLine) {
    APIGrants::set(*preferences, APIClient::Access::control, "kept");
    auto kept = dial();
    ASSERT_TRUE(kept->write(R"({"id":1,"method":"hello","params":{"client":"kept"}})" "\n"));
    ASSERT_EQ(kept->readJSON().value()["result"]["granted"], "control");
    auto talking = dial();
    ASSERT_TRUE(talking->write(request(1) + "\n"));
    ASSERT_EQ(talking->readJSON().value()["id"], 1);

    std::vector<std::unique_ptr<LineClient>> silent;
    for (std::size_t i = 0; i < APIServer::unidentifiedLimit + 8; ++i) {
        silent.push_back(std::make_unique<LineClient>(server->socketURL(), [this] { pump(); }));
        pump(); // the listener's queue is short, and a connect to a full one waits
    }
    // None is judged before its grace has passed: a burst may be one the studio was too busy
    // to read. Then 41 are not let in: the nine oldest go, the one that talked first.
    EXPECT_EQ(server->clients().size(), APIServer::unidentifiedLimit + 10);
    timers.advance(APIServer::unidentifiedGrace);
    EXPECT_TRUE(talking->closedByServer());
    for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(silent[i]->closedByServer()) << i;
    std::size_t waiting = 0;
    for (const auto& client : server->clients()) waiting += client->access == APIClient::Access::none ? 1 : 0;
    EXPECT_EQ(waiting, APIServer::unidentifiedLimit);

    timers.advance(APIServer::firstLineLimit - APIServer::unidentifiedGrace - std::chrono::seconds(1));
    EXPECT_EQ(server->clients().size(), APIServer::unidentifiedLimit + 1);
    timers.advance(std::chrono::seconds(1));
    for (std::size_t i = 8; i < silent.size(); ++i) EXPECT_TRUE(silent[i]->closedByServer()) << i;
    ASSERT_EQ(server->clients().size(), 1u);
    ASSERT_TRUE(kept->write(request(2) + "\n"));
    EXPECT_EQ(kept->readJSON().value()["id"], 2);
}

// A burst of clients that arrives while the main thread is blocked (a long call, a save): the
// listener's queue fills while nobody accepts, the rest wait in connect, and once the loop
// turns again they are accepted faster than they speak. Half speak at once, half only when all
// are in. Every one is let in and answered.
TEST_F(Framing, ABurstArrivingWhileTheLoopIsBlockedIsAllAnswered) {
    constexpr int count = 200;
    APIGrants::set(*preferences, APIClient::Access::read, "burst");
    const std::string path = server->socketURL();
    const std::string lines = R"({"id":1,"method":"hello","params":{"client":"burst","access":"read"}})" "\n"
                              R"({"id":2,"method":"history.get"})" "\n";
    std::atomic<int> connected{0}, finished{0}, answered{0};
    std::latch speak(1);
    std::vector<std::jthread> clients;
    for (int i = 0; i < count; ++i)
        clients.emplace_back([&, i] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval bound{30, 0}; // a broken server fails the test instead of hanging it
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            const bool in = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ++connected;
            if (i % 2 == 1) speak.wait();
            std::string replies;
            if (in && ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(lines.size())) {
                char chunk[4096];
                while (std::count(replies.begin(), replies.end(), '\n') < 2) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    replies.append(chunk, static_cast<std::size_t>(n));
                }
            }
            std::istringstream read(replies);
            std::string hello, history;
            std::getline(read, hello);
            std::getline(read, history);
            const json granted = json::parse(hello, nullptr, false), got = json::parse(history, nullptr, false);
            if (granted.is_object() && granted.contains("result") && granted["result"].value("granted", "") == "read" &&
                got.is_object() && got.contains("result"))
                ++answered;
            ::close(fd);
            ++finished;
        });
    // The loop stays blocked until the listener's queue (16) is full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (connected < 16 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    while (connected < count && std::chrono::steady_clock::now() < deadline) pump();
    speak.count_down();
    while (finished < count && std::chrono::steady_clock::now() < deadline) pump();
    ASSERT_EQ(finished, count) << "the clients did not finish in time";
    clients.clear();
    EXPECT_EQ(answered, count);
}

// However young, no more than the ceiling stay: a program opening connections faster than the
// grace ends still cannot take every descriptor. The oldest go at once.
TEST_F(Framing, ConnectionsBeyondTheCeilingAreCutAtOnceOldestFirst) {
    std::vector<std::unique_ptr<LineClient>> young;
    for (std::size_t i = 0; i < APIServer::unidentifiedCeiling + 4; ++i) {
        young.push_back(std::make_unique<LineClient>(server->socketURL(), [this] { pump(); }));
        pump();
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(young[i]->closedByServer()) << i;
    ASSERT_TRUE(young.back()->until([&] { return server->clients().size() == APIServer::unidentifiedCeiling; }));
    EXPECT_TRUE(young[4]->fill()) << "the fifth oldest stays";
}

// What the sockets hold is read before a connection is taken for silent: lines that came
// while the main thread was busy keep their clients, at the end of the grace and at the end
// of the time to the first line.
TEST_F(Framing, LinesThatCameWhileTheLoopWasBusyAreReadBeforeAnyoneIsJudged) {
    APIGrants::set(*preferences, APIClient::Access::read, "late");
    const std::string hello = R"({"id":1,"method":"hello","params":{"client":"late","access":"read"}})" "\n";
    std::vector<std::unique_ptr<LineClient>> late;
    for (std::size_t i = 0; i < APIServer::unidentifiedLimit + 8; ++i) late.push_back(dial());
    ASSERT_EQ(server->clients().size(), APIServer::unidentifiedLimit + 8) << "none is cut within its grace";
    // The hellos wait unread in the sockets while the grace ends.
    for (const auto& client : late) ASSERT_EQ(::send(client->fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    timers.advance(APIServer::unidentifiedGrace);
    for (const auto& client : late) EXPECT_EQ(client->readJSON().value_or(json())["result"]["granted"], "read");
    EXPECT_EQ(server->clients().size(), APIServer::unidentifiedLimit + 8);

    // One alone is never over the limit; its first line, unread, is found when its time is up.
    auto alone = dial();
    ASSERT_EQ(::send(alone->fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    timers.advance(APIServer::firstLineLimit);
    EXPECT_EQ(alone->readJSON().value_or(json())["result"]["granted"], "read");
    // And one that stays silent still goes.
    auto silent = dial();
    timers.advance(APIServer::firstLineLimit);
    EXPECT_TRUE(silent->closedByServer());
}

// A turn ends once it has taken its time, after however many lines that was (at least one),
// and the next turn of the same client comes after the lines the others sent meanwhile, in
// whatever order the event loop would have reached them.
TEST_F(Framing, ATurnEndsWithItsTimeAndTheOthersLinesComeBeforeTheNext) {
    struct StepClock final : Clocks {
        std::chrono::steady_clock::time_point now{};
        std::chrono::steady_clock::time_point monotonic() const override { return now; }
        std::chrono::system_clock::time_point wall() const override { return {}; }
    } clock;
    server->clocks = &clock;
    std::vector<std::pair<std::uint64_t, int>> order; // client serial, request id
    APIMethods::Method slow;
    slow.name = "slow";
    slow.access = APIClient::Access::none;
    slow.params = "{n}";
    slow.handler = [&](const json& params, APIClient& client) {
        order.emplace_back(client.serial, params.value("n", -1));
        clock.now += APIClient::turnTime; // each line takes a whole turn's time
        return json(true);
    };
    server->methods().add(slow);
    const auto slowLine = [](int n) {
        return R"({"id":)" + std::to_string(n) + R"(,"method":"slow","params":{"n":)" + std::to_string(n) + "}}\n";
    };
    auto flood = dial();
    auto other = dial();
    auto second = dial();
    const auto floodClient = server->clients()[0], otherClient = server->clients()[1],
               secondClient = server->clients()[2];
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += slowLine(i);
    ASSERT_TRUE(flood->write(lines));
    ASSERT_TRUE(turnUntil([&] { return floodClient->requestCount > 0; }));
    EXPECT_EQ(floodClient->requestCount, 1) << "one line took the turn's time";
    EXPECT_TRUE(floodClient->readingPaused());
    // Sent while the flood waits for its next turn; only the scheduler turns from here on.
    ASSERT_TRUE(other->write(slowLine(1000)));
    timers.runPending();
    ASSERT_EQ(order.size(), 301u);
    EXPECT_EQ(order[1], std::make_pair(otherClient->serial, 1000)) << "before the flood's second line";
    for (int i = 0; i < 300; ++i) ASSERT_EQ(flood->readJSON().value()["id"], i);
    EXPECT_EQ(other->readJSON().value()["id"], 1000);

    // Two floods take turns, one line each, in the order they came.
    order.clear();
    std::string more;
    for (int i = 0; i < 20; ++i) more += slowLine(2000 + i);
    ASSERT_TRUE(flood->write(more));
    ASSERT_TRUE(second->write(more));
    ASSERT_TRUE(turnUntil([&] { return floodClient->readingPaused() && secondClient->readingPaused(); }));
    timers.runPending();
    ASSERT_EQ(order.size(), 40u);
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_NE(order[i].first, order[i - 1].first) << i;

    // Quick lines still go 256 a turn: time is spent, not counted.
    order.clear();
    const auto before = floodClient->requestCount;
    std::string quick;
    for (int i = 0; i < 300; ++i) quick += request(i) + "\n";
    ASSERT_TRUE(flood->write(quick));
    ASSERT_TRUE(turnUntil([&] { return floodClient->requestCount > before; }));
    EXPECT_EQ(floodClient->requestCount - before, APIClient::linesPerTurn);
    timers.runPending();
    EXPECT_EQ(floodClient->requestCount - before, 300);
}

// ---------------------------------------------------------------- clients leaving

TEST_F(ApiFixture, RevokeClosesEveryClientOfThatName) {
    auto first = std::make_shared<CapturingLink>(), second = std::make_shared<CapturingLink>(),
         third = std::make_shared<CapturingLink>();
    auto a = inProcess(first, "Script");
    auto b = inProcess(second, "Script");
    auto c = inProcess(third, "Other");
    server->revoke(a);
    EXPECT_TRUE(a->isClosed());
    EXPECT_TRUE(b->isClosed());
    EXPECT_TRUE(first->cancelled && second->cancelled);
    EXPECT_FALSE(c->isClosed());
    ASSERT_EQ(server->clients().size(), 1u);
    EXPECT_EQ(server->clients().front(), c);
    EXPECT_EQ(noticeText(), "Disconnected \u201CScript\u201D and removed its access");
}

TEST_F(ApiFixture, OriginsNameTheRemoteTheDeviceOrTheClient) {
    auto client = inProcess(std::make_shared<CapturingLink>(), "Tool");
    EXPECT_EQ(client->origin(), "api:Tool");
    client->deviceID = "dev1";
    EXPECT_EQ(client->origin(), "device:dev1:Tool");
    client->remote = RemoteDevice{"r1", "Phone"};
    EXPECT_EQ(client->origin(), "remote:Phone");
    EXPECT_EQ(APIClient::Scope::track("t1").projected(), json::parse(R"({"kind":"track","trackId":"t1"})"));
    EXPECT_EQ(APIClient::Scope::read().projected(), json::parse(R"({"kind":"read"})"));
    EXPECT_EQ(APIClient::Scope::project().projected(), json::parse(R"({"kind":"project"})"));
    EXPECT_NE(APIClient::Scope::track("a"), APIClient::Scope::track("b"));
    EXPECT_NE(client->serial, inProcess(std::make_shared<CapturingLink>())->serial);
}

TEST_F(ApiFixture, ALinkBacklogDropsLossyEventsAndPastTheCapCloses) {
    auto link = std::make_shared<CapturingLink>();
    auto client = inProcess(link);
    link->backlogBytes = 10;
    EXPECT_FALSE(client->send("event", true));
    EXPECT_TRUE(client->send("reply", false));
    link->backlogBytes = APIClient::bufferCap + 1;
    EXPECT_FALSE(client->send("reply", false));
    EXPECT_TRUE(link->cancelled);
    EXPECT_TRUE(server->clients().empty());
    EXPECT_EQ(link->sent, std::vector<std::string>{"reply"});
}

class Groups : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        addRow("state.get", APIClient::Access::read);
        server->start();
        ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    }
};

TEST_F(Groups, AnIdleGroupEndsAfter30SecondsAndEachOwnCallRestartsThem) {
    auto owner = inProcess(std::make_shared<CapturingLink>(), "Script");
    owner->access = APIClient::Access::read;
    auto other = inProcess(std::make_shared<CapturingLink>(), "Other");
    other->access = APIClient::Access::read;
    ASSERT_EQ(session->beginGroup(owner->origin(), "Script", owner->serial), std::nullopt);
    server->groupTouched(*owner);
    timers.advance(std::chrono::seconds(20));
    owner->receive(R"({"id":1,"method":"state.get"})"); // restarts the 30 seconds
    timers.advance(std::chrono::seconds(20));
    other->receive(R"({"id":1,"method":"state.get"})"); // another client's call does not
    EXPECT_TRUE(session->openGroup());
    timers.advance(std::chrono::seconds(10));
    EXPECT_FALSE(session->openGroup());
    EXPECT_EQ(noticeText(), "Ended \u201CScript\u201D: no call came for 30 seconds");
}

TEST_F(Groups, AGroupEndsWhenItsSocketClientLeaves) {
    auto peer = dial();
    auto client = server->clients().front();
    ASSERT_EQ(session->beginGroup(client->origin(), "Script", client->serial), std::nullopt);
    server->groupTouched(*client);
    ::close(peer->fd);
    peer->fd = -1;
    LineClient watcher(server->socketURL(), [this] { pump(); });
    watcher.until([&] { return !session->openGroup(); });
    EXPECT_FALSE(session->openGroup());
    EXPECT_EQ(noticeText(), "Ended \u201CScript\u201D: its client left");
    // The timer it left finds no group and ends nothing more.
    session->show("later", Notice::Tone::info);
    timers.advance(std::chrono::seconds(31));
    EXPECT_NE(noticeText(), "Ended \u201CScript\u201D: no call came for 30 seconds");
}

} // namespace
