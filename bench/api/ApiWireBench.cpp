// The local API's wire path through the studio's real method table on a real session (an empty
// project on the null audio device), each figure beside a baseline doing real work in the same
// run, in turns for five rounds (medians, ranges):
// - per request, 100,000 pipelined "state.get" calls on the empty project through the real
//   socket, reader, dispatcher, handler and writer, beside a plain loop that parses the same
//   lines and encodes the same replies with nlohmann (target ratio <= 1.5);
// - "transport.get" round trips a second from a python3 peer, beside the same peer against
//   socat echoing its lines on a Unix socket (target >= 0.5 of the echo's rate), against a
//   minimal blocking echo (the floor a round trip on this machine costs) and against the
//   studio program itself started on its own (the same target); while a peer talks to the
//   server here, this thread blocks in its event loop as the studio's does;
// - one "track.update" volume commit a round trip from the same peer, beside the same echoes;
// - one idle event tick with clients connected and nobody subscribed, beside an empty timer
//   callback on the same scheduler (target ratio <= 3).
// Every reply must parse and hold a result; the peer's connection says hello first, with the
// control access the benchmark's client was granted beforehand.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIMessage.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/Companions.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int pipelined = 100000;

constexpr const char* kClient = "quorl-bench";
constexpr int kRounds = 5;

const std::string helloLine =
    std::string(R"({"jsonrpc":"2.0","id":"hello","method":"hello","params":{"client":")") + kClient +
    R"(","access":"control"}})";

struct Rig : quorl::bench::StudioSession {
    Rig() {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        // Granted as the user would in the prompt, so the socket's hello is answered at once.
        APIGrants::set(*preferences, APIClient::Access::control, kClient);
        server = std::make_unique<APIServer>(*session);
        local = std::make_shared<APIClient>(-1, *server);
        local->name = kClient;
        local->access = APIClient::Access::control;
        server->connect(local);
        server->start();
    }
    ~Rig() override {
        local.reset();
        server.reset();
    }
    void pump() {
        QCoreApplication::processEvents();
        timers.runPending();
        background.runAll();
    }
    // One turn as the studio's loop takes it: asleep until an event comes (a socket readable, a
    // child exited), then that event's work and whatever it posted.
    void waitAndPump() {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        do timers.runPending();
        while (background.runAll() > 0);
    }
    // The real handler's result, called in process.
    json call(const std::string& method, const json& params) {
        const auto outcome = server->methods().call(method, params, *local);
        if (const json* result = std::get_if<json>(&outcome)) return *result;
        return nullptr;
    }
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> local;
};

int dial(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

std::string requestLine(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"state.get","params":{}})";
}

// Whether every one of the `count` reply lines parses and holds a result.
bool allAnswered(const std::string& replies, int count) {
    int seen = 0;
    for (std::size_t at = 0; at < replies.size();) {
        const std::size_t end = replies.find('\n', at);
        if (end == std::string::npos) break;
        const json reply = json::parse(replies.begin() + std::ptrdiff_t(at), replies.begin() + std::ptrdiff_t(end),
                                       nullptr, false);
        if (reply.is_discarded() || !reply.contains("result")) return false;
        ++seen;
        at = end + 1;
    }
    return seen == count;
}

// Microseconds per request through the server: a writer and a reader thread on one connection,
// the server on this thread; negative when a reply did not parse or held no result.
double serverRun(Rig& rig, const std::string& lines, std::string& replies) {
    const int fd = dial(rig.server->socketURL());
    if (fd < 0) return -1;
    replies.clear();
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < lines.size()) {
            const ssize_t n = ::send(fd, lines.data() + at, lines.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    });
    std::thread reader([&] {
        std::vector<char> chunk(1 << 16);
        int seen = 0;
        while (seen < pipelined + 1) {  // the hello's reply, then one a request
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) seen += chunk[std::size_t(i)] == '\n';
            replies.append(chunk.data(), std::size_t(n));
        }
        done = true;
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);  // wakes the waiting loop
    });
    while (!done) rig.waitAndPump();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    writer.join();
    reader.join();
    ::close(fd);
    rig.pump();
    return allAnswered(replies, pipelined + 1) ? spent.count() / pipelined : -1;
}

// The same lines parsed and the same replies (the handler's result, taken once) encoded, with
// nothing between.
double plainRun(const json& result, const std::vector<std::string>& each) {
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line : each) {
        const json request = json::parse(line);
        const json reply{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}};
        bytes += reply.dump().size() + 1;
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    if (bytes == 0) std::puts("");
    return spent.count() / pipelined;
}

// Round trips a second of a python3 peer on `path` sending `count` of the lines `lines` makes
// (a python expression of i) after a hello, while `pump` turns this thread's loop; with `check`
// every reply must parse and hold a result. Negative when the peer failed or a reply did not.
double peerRate(const std::string& path, const std::function<void()>& pump, int count, const std::string& lines,
                bool check) {
    const std::string peer =
        "import json,socket,sys,time\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "f=s.makefile('rb')\n"
        "check=sys.argv[2]=='check'\n"
        "def ok(r):\n"
        "    return not check or 'result' in json.loads(r)\n"
        "s.sendall(sys.argv[3].encode()+b'\\n')\n"
        "if not ok(f.readline()): sys.exit(1)\n"
        "n=" + std::to_string(count) + "\n"
        "lines=[(" + lines + ").encode()+b'\\n' for i in range(n)]\n"
        "t=time.perf_counter()\n"
        "bad=0\n"
        "for line in lines:\n"
        "    s.sendall(line)\n"
        "    bad+=not ok(f.readline())\n"
        "r=n/(time.perf_counter()-t)\n"
        "print(r if bad==0 else -1)\n";
    QProcess python;
    python.start("python3", {"-c", QString::fromStdString(peer), QString::fromStdString(path),
                             check ? "check" : "echo", QString::fromStdString(helloLine)});
    if (!python.waitForStarted(10000)) return -1;
    while (python.state() != QProcess::NotRunning) {
        if (pump) pump();
        else python.waitForFinished(100);
    }
    bool ok = false;
    const double rate = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok && python.exitCode() == 0 ? rate : -1;
}

// The plainest server a round trip can have: one thread blocked in recv on the one connection
// it accepts, sending back what came, nothing parsed. The floor under socat and under ours.
class BlockingEcho {
public:
    explicit BlockingEcho(const std::string& path) {
        ::unlink(path.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            if (listener_ >= 0) ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::vector<char> chunk(1 << 16);
            for (ssize_t n; (n = ::recv(fd, chunk.data(), chunk.size(), 0)) > 0;)
                for (ssize_t sent = 0, m; sent < n; sent += m)
                    if ((m = ::send(fd, chunk.data() + sent, std::size_t(n - sent), MSG_NOSIGNAL)) <= 0) n = sent = 0;
            ::close(fd);
        });
    }
    ~BlockingEcho() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that never got a peer
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    BlockingEcho(const BlockingEcho&) = delete;
    BlockingEcho& operator=(const BlockingEcho&) = delete;
    bool listening() const { return listener_ >= 0; }

private:
    int listener_ = -1;
    std::thread thread_;
};

// The studio program on its own, as a user starts it: the offscreen platform and a private
// home whose preferences already grant the benchmark's client control, so its hello is
// answered at once; its API socket in that home.
class StudioProgram {
public:
    StudioProgram() {
        const QString root = home_.path();
        socket_ = (root + "/api/api.sock").toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QUORL_RUNNING_TESTS");
        const QString config = root + "/config";
        for (const char* name : {"api", "run", "config/Quorl", "data", "cache", "state"}) QDir(root).mkpath(name);
        QFile(root + "/api").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile(root + "/run").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root);
        env.insert("QUORL_API_SOCKET", QString::fromStdString(socket_));
        env.insert("QUORL_RENDER_CACHE", "");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_STATE_HOME", root + "/state");
        QFile ini(config + "/Quorl/Quorl.ini");
        if (!ini.open(QIODevice::WriteOnly)) return;
        ini.write(QByteArray("[General]\napiGrants=\"{\\\"") + kClient + "\\\": \\\"control\\\"}\"\n");
        ini.close();
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QUORL_MAC_PATH, {});
        for (int i = 0; i < 1200 && !QFileInfo::exists(QString::fromStdString(socket_)); ++i)
            if (process_.waitForFinished(100) || process_.state() == QProcess::NotRunning) break;
    }
    ~StudioProgram() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    StudioProgram(const StudioProgram&) = delete;
    StudioProgram& operator=(const StudioProgram&) = delete;
    bool ready() const {
        return process_.state() == QProcess::Running && QFileInfo::exists(QString::fromStdString(socket_));
    }
    const std::string& socket() const { return socket_; }

private:
    QTemporaryDir home_;
    std::string socket_;
    QProcess process_;
};

double median(std::vector<double> v) { return quorl::bench::percentile(std::move(v), 0.5); }
double low(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double high(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;
    if (!rig.server->isRunning()) {
        std::printf("the API server did not start: %s\n", rig.server->failure().value_or("").c_str());
        return 1;
    }

    // 1. Pipelined requests, in interleaved rounds.
    std::string lines = helloLine + "\n";
    std::vector<std::string> each;
    for (int i = 0; i < pipelined; ++i) {
        each.push_back(requestLine(i));
        lines += each.back() + "\n";
    }
    const json stateResult = rig.call("state.get", json::object());
    if (!stateResult.is_object()) {
        std::printf("state.get of the empty project gave no result: no figure\n");
        return 1;
    }
    std::vector<double> served, plain;
    std::string replies;
    for (int round = 0; round < kRounds; ++round) {
        served.push_back(serverRun(rig, lines, replies));
        if (served.back() < 0) {
            std::printf("a pipelined state.get reply did not parse or held no result: no figure\n");
            return 1;
        }
        plain.push_back(plainRun(stateResult, each));
    }
    const double s = median(served), p = median(plain);
    std::printf("pipelined state.get (the empty project's whole state, %zu bytes a reply): %.3f us per request"
                " (%.3f to %.3f); parse and encode alone %.3f us (%.3f to %.3f); ratio %.2f (target <= 1.5)\n",
                stateResult.dump().size(), s, low(served), high(served), p, low(plain), high(plain), s / p);
    quorl::bench::printFigure("ApiWire/pipelined_state_get", {"state.get", s, "us a request",
                              "nlohmann parse and encode of the same lines", s / p, 1.5});

    // 2. Round trips from a python3 peer through the real handlers, beside socat echoing the
    // same lines: transport.get, and a track's volume committed by track.update.
    const json added = rig.call("track.add", json{{"kind", "audio"}});
    if (!added.is_object() || !added.contains("id")) {
        std::printf("track.add gave no track: no commit figure\n");
        return 1;
    }
    const std::string trackId = added["id"].get<std::string>();
    struct RoundTrip {
        const char* name;
        int count;
        std::string line;  // a python expression of i
        double target;     // the least share of the echo's rate, or 0 for none
        bool studioToo;    // also against the studio program (whose project has none of the rig's tracks)
    };
    const RoundTrip trips[] = {
        {"transport.get", 20000, R"('{"jsonrpc":"2.0","id":%d,"method":"transport.get"}' % i)", 0.5, true},
        {"track.update volume commit", 2000,
         R"('{"jsonrpc":"2.0","id":%d,"method":"track.update","params":{"id":")" + trackId +
             R"(","gainDb":%.1f}}' % (i, -1.0 - (i % 50) * 0.1))",
         0.0, false},
    };
    const bool haveSocat = !QStandardPaths::findExecutable("socat").isEmpty();
    const std::string echoPath = rig.folder.path().toStdString() + "/echo.sock";
    const std::string floorPath = rig.folder.path().toStdString() + "/floor.sock";
    // Started once, before the rounds, and ended after them: it idles through no other figure.
    auto program = std::make_unique<const StudioProgram>();
    const StudioProgram& studio = *program;
    if (!studio.ready()) std::printf("the studio program did not open its API socket: no row for it\n");
    for (const RoundTrip& trip : trips) {
        std::vector<double> ours, echoes, shares, floors, studios;
        bool echoFailed = !haveSocat, floorFailed = false, studioFailed = !trip.studioToo || !studio.ready();
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(peerRate(rig.server->socketURL(), [&] { rig.waitAndPump(); }, trip.count, trip.line, true));
            if (ours.back() < 0) {
                std::printf("%s: the peer failed or a reply did not parse or held no result: no figure\n", trip.name);
                return 1;
            }
            if (!floorFailed) {
                const BlockingEcho echo(floorPath);
                const double rate = echo.listening() ? peerRate(floorPath, {}, trip.count, trip.line, false) : -1;
                floorFailed = rate <= 0;
                floors.push_back(rate);
            }
            if (!studioFailed) {
                const double rate = peerRate(studio.socket(), {}, trip.count, trip.line, true);
                studioFailed = rate <= 0;
                studios.push_back(rate);
            }
            if (echoFailed) continue;
            QProcess socat;
            socat.start("socat", {QString::fromStdString("UNIX-LISTEN:" + echoPath + ",unlink-early"), "PIPE"});
            socat.waitForStarted(10000);
            for (int i = 0; i < 500 && !QFileInfo::exists(QString::fromStdString(echoPath)); ++i) socat.waitForFinished(10);
            const double echo = peerRate(echoPath, {}, trip.count, trip.line, false);
            socat.kill();
            socat.waitForFinished(5000);
            echoFailed = echo <= 0;
            echoes.push_back(echo);
            shares.push_back(ours.back() / echo);
        }
        if (!floorFailed) {
            std::printf("%s round trips: %.0f a second; the blocking echo %.0f (%.0f to %.0f), the floor\n", trip.name,
                        median(ours), median(floors), low(floors), high(floors));
            quorl::bench::printFigure("ApiWire/round_trips_over_the_floor",
                                      {trip.name, median(ours), "round trips a second", "blocking echo on a Unix socket",
                                       median(floors) / median(ours)});
        } else {
            std::printf("%s: the blocking echo failed: no floor\n", trip.name);
        }
        if (echoFailed) {
            std::printf("%s round trips: %.0f a second (%.0f to %.0f); socat %s: no echo peer, no ratio\n", trip.name,
                        median(ours), low(ours), high(ours), haveSocat ? "failed" : "is not installed");
            continue;
        }
        std::printf("%s round trips: %.0f a second (%.0f to %.0f); socat echo %.0f (%.0f to %.0f); share %.2f%s\n",
                    trip.name, median(ours), low(ours), high(ours), median(echoes), low(echoes), high(echoes),
                    median(shares), trip.target > 0 ? " (target >= 0.5)" : "");
        quorl::bench::Figure figure{trip.name, median(ours), "round trips a second", "socat echo on a Unix socket",
                                    1.0 / median(shares)};
        if (trip.target > 0) figure.target = 1.0 / trip.target;
        quorl::bench::printFigure("ApiWire/round_trips", figure);
        if (studioFailed) {
            if (trip.studioToo && studio.ready())
                std::printf("%s: the studio program's peer failed: no row for it\n", trip.name);
            continue;
        }
        std::printf("%s round trips to the studio program: %.0f a second (%.0f to %.0f); share of socat's %.2f\n",
                    trip.name, median(studios), low(studios), high(studios), median(studios) / median(echoes));
        quorl::bench::Figure programFigure{trip.name, median(studios), "round trips a second",
                                           "socat echo on a Unix socket", median(echoes) / median(studios)};
        if (trip.target > 0) programFigure.target = 1.0 / trip.target;
        quorl::bench::printFigure("ApiWire/round_trips_studio_program", programFigure);
    }
    program.reset();

    // 3. An idle tick: four clients, nobody subscribed, beside an empty callback on the same
    // scheduler. Both advance virtual time one interval per tick.
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(dial(rig.server->socketURL()));
    for (int i = 0; i < 100; ++i) rig.pump();
    auto ticks = [&](int count) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) rig.timers.advance(APIServer::eventInterval);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / count;
    };
    std::vector<double> withServer, empty;
    std::uint64_t calls = 0;
    for (int round = 0; round < kRounds; ++round) {
        withServer.push_back(ticks(200000));
        rig.server->stop();
        Timer blank(rig.timers, rig.timers.repeating(APIServer::eventInterval, [&calls] { ++calls; }));
        empty.push_back(ticks(200000));
        blank.cancel();
        rig.server->start();
        for (int& fd : idle) {
            ::close(fd);
            fd = dial(rig.server->socketURL());
        }
        for (int i = 0; i < 100; ++i) rig.pump();
    }
    const double t = quorl::bench::percentile(withServer, 0.5), e = quorl::bench::percentile(empty, 0.5);
    std::printf("idle tick (%zu clients, none subscribed): %.1f ns (%.1f to %.1f); empty timer callback %.1f ns (%.1f to"
                " %.1f); ratio %.2f (target <= 3)\n",
                rig.server->clients().size(), t, low(withServer), high(withServer), e, low(empty), high(empty), t / e);
    quorl::bench::printFigure("ApiWire/idle_tick", {"idle event tick", t, "ns", "empty timer callback", t / e, 3.0});
    for (int fd : idle) ::close(fd);
    return calls == 0 ? 1 : 0;
}
