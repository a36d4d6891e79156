// The local API's wire path through the studio's real method table on a real session (an empty
// project on the null audio device), each figure beside a baseline doing real work in the same
// run, in turns for five rounds (medians, ranges):
// - per request, 100,000 pipelined "state.get" calls on the empty project through the real
//   socket, reader, dispatcher, handler and writer, beside a plain loop that parses the same
//   lines and encodes the same replies with nlohmann (target ratio <= 1.5);
// - "transport.get" round trips a second from a python3 peer, beside the same peer against
//   socat echoing its lines on a Unix socket (target >= 0.5 of the echo's rate);
// - one "track.update" volume commit a round trip from the same peer, beside the same echo;
// - one idle event tick with clients connected and nobody subscribed, beside an empty timer
//   callback on the same scheduler (target ratio <= 3).
// Every reply must parse and hold a result; the peer's connection says hello first, with the
// control access the benchmark's client was granted beforehand.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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
    });
    while (!done) rig.pump();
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
    };
    const RoundTrip trips[] = {
        {"transport.get", 20000, R"('{"jsonrpc":"2.0","id":%d,"method":"transport.get"}' % i)", 0.5},
        {"track.update volume commit", 2000,
         R"('{"jsonrpc":"2.0","id":%d,"method":"track.update","params":{"id":")" + trackId +
             R"(","gainDb":%.1f}}' % (i, -1.0 - (i % 50) * 0.1))",
         0.0},
    };
    const bool haveSocat = !QStandardPaths::findExecutable("socat").isEmpty();
    const std::string echoPath = rig.folder.path().toStdString() + "/echo.sock";
    for (const RoundTrip& trip : trips) {
        std::vector<double> ours, echoes, shares;
        bool echoFailed = !haveSocat;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(peerRate(rig.server->socketURL(), [&] { rig.pump(); }, trip.count, trip.line, true));
            if (ours.back() < 0) {
                std::printf("%s: the peer failed or a reply did not parse or held no result: no figure\n", trip.name);
                return 1;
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
    }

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
