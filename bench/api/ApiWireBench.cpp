// The local API's wire path, each figure beside a baseline doing real work in the same run:
// - per request, 100,000 pipelined "state.get" calls on an empty project through the real
//   socket, reader, dispatcher and writer, beside a plain loop that parses the same lines and
//   encodes the same replies with nlohmann (target ratio <= 1.5);
// - "transport.get" round trips a second from a python3 peer, beside the same peer against
//   socat echoing its lines (target >= 0.5 of the echo's rate);
// - one idle event tick with clients connected and nobody subscribed, beside an empty timer
//   callback on the same scheduler (target ratio <= 3).
// Until the method table lands, "state.get" and "transport.get" are rows of this program that
// answer a small object of the session's revision and transport state.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIMessage.h"
#include "studio/model/api/APIServer.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int pipelined = 100000;

struct Rig : quorl::bench::StudioSession {
    Rig() {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<APIServer>(*session);
        auto row = [this](const std::string& name, APIMethods::Handler handler) {
            APIMethods::Method method;
            method.name = name;
            method.access = APIClient::Access::none;
            method.params = "{notes?, takes?, automation?}";
            method.handler = std::move(handler);
            server->methods().add(std::move(method));
        };
        Session* s = session.get();
        row("state.get", [s](const json&, APIClient&) {
            return json{{"revision", s->state().revision}, {"tracks", json::array()}, {"head", s->historyHead()}};
        });
        row("transport.get", [s](const json&, APIClient&) {
            return json{{"playing", false}, {"position", 0}, {"revision", s->state().revision}};
        });
        server->start();
    }
    ~Rig() override { server.reset(); }
    void pump() {
        QCoreApplication::processEvents();
        timers.runPending();
    }
    std::unique_ptr<APIServer> server;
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

// Microseconds per request through the server: a writer and a reader thread on one connection,
// the server on this thread.
double serverRun(Rig& rig, const std::string& lines) {
    const int fd = dial(rig.server->socketURL());
    if (fd < 0) return -1;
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
        while (seen < pipelined) {
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) seen += chunk[std::size_t(i)] == '\n';
        }
        done = true;
    });
    while (!done) rig.pump();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    writer.join();
    reader.join();
    ::close(fd);
    rig.pump();
    return spent.count() / pipelined;
}

// The same lines parsed and the same replies encoded, with nothing between.
double plainRun(Rig& rig, const std::vector<std::string>& each) {
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line : each) {
        const json request = json::parse(line);
        const json reply{{"jsonrpc", "2.0"},
                         {"id", request["id"]},
                         {"result", {{"revision", rig.session->state().revision},
                                     {"tracks", json::array()},
                                     {"head", rig.session->historyHead()}}}};
        bytes += reply.dump().size() + 1;
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    if (bytes == 0) std::puts("");
    return spent.count() / pipelined;
}

// Round trips a second of a python3 peer on `path`, while `pump` turns this thread's loop.
double peerRate(const std::string& path, const std::function<void()>& pump) {
    const char* peer =
        "import socket,sys,time\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "f=s.makefile('rb')\n"
        "n=20000\n"
        "line=b'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"transport.get\"}\\n'\n"
        "t=time.perf_counter()\n"
        "for i in range(n):\n"
        "    s.sendall(line)\n"
        "    f.readline()\n"
        "print(n/(time.perf_counter()-t))\n";
    QProcess python;
    python.start("python3", {"-c", peer, QString::fromStdString(path)});
    if (!python.waitForStarted(10000)) return -1;
    while (python.state() != QProcess::NotRunning) {
        if (pump) pump();
        else python.waitForFinished(100);
    }
    bool ok = false;
    const double rate = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? rate : -1;
}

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
    std::string lines;
    std::vector<std::string> each;
    for (int i = 0; i < pipelined; ++i) {
        each.push_back(requestLine(i));
        lines += each.back() + "\n";
    }
    std::vector<double> served, plain;
    for (int round = 0; round < 5; ++round) {
        served.push_back(serverRun(rig, lines));
        plain.push_back(plainRun(rig, each));
    }
    const double s = quorl::bench::percentile(served, 0.5), p = quorl::bench::percentile(plain, 0.5);
    std::printf("pipelined state.get: %.3f us per request; parse and encode alone %.3f us; ratio %.2f (target <= 1.5)\n",
                s, p, s / p);

    // 2. Round trips from a python3 peer, beside socat echoing the same lines.
    const double ours = peerRate(rig.server->socketURL(), [&] { rig.pump(); });
    if (QStandardPaths::findExecutable("socat").isEmpty()) {
        std::printf("transport.get round trips: %.0f a second (socat is not installed: no echo peer)\n", ours);
    } else {
        const std::string echoPath = rig.folder.path().toStdString() + "/echo.sock";
        QProcess socat;
        socat.start("socat", {QString::fromStdString("UNIX-LISTEN:" + echoPath), "PIPE"});
        socat.waitForStarted(10000);
        for (int i = 0; i < 500 && !QFileInfo::exists(QString::fromStdString(echoPath)); ++i) socat.waitForFinished(10);
        const double echo = peerRate(echoPath, {});
        socat.kill();
        socat.waitForFinished(5000);
        std::printf("transport.get round trips: %.0f a second; socat echo %.0f; share %.2f (target >= 0.5)\n", ours,
                    echo, ours / echo);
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
    for (int round = 0; round < 5; ++round) {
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
    std::printf("idle tick (%zu clients, none subscribed): %.1f ns; empty timer callback %.1f ns; ratio %.2f (target <= 3)\n",
                rig.server->clients().size(), t, e, t / e);
    for (int fd : idle) ::close(fd);
    return calls == 0 ? 1 : 0;
}
