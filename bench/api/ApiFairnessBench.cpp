// One client's "history.get" round trip through the real socket, reader, dispatcher and
// handler while another client floods the server with 3,000 "history.get" lines written in one
// go, beside the same client's round trip with nobody else connected, in turns for three
// rounds (medians of all samples, ranges). The project holds 1,700 history steps, so every
// call is a real projection of them. Target: the round trip during the flood within three times
// the quiet one. Every reply must parse and hold the whole history; only round trips that end
// while the flood still has lines to answer count as during it.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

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

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/QtTimerService.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr const char* kClient = "quorl-bench";
constexpr int kRounds = 3;
constexpr int kSteps = 1700;
constexpr int kFlood = 3000;
constexpr int kTrips = 20;

const std::string helloLine =
    std::string(R"({"id":"hello","method":"hello","params":{"client":")") + kClient + R"(","access":"read"}})" "\n";

std::string historyLine(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"history.get"})" "\n"; }

// A blocking connection that has said hello; -1 when it could not.
int connectAndGreet(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const timeval bound{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, helloLine.data(), helloLine.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(helloLine.size())) {
        ::close(fd);
        return -1;
    }
    std::string reply;
    char byte = 0;
    while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') reply += byte;
    const json hello = json::parse(reply, nullptr, false);
    if (!hello.is_object() || !hello.contains("result")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one reply line; empty when the connection ended first.
std::string readLine(int fd, std::string& buffer) {
    char chunk[65536];
    for (;;) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return {};
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool holdsTheHistory(const std::string& line) {
    const json reply = json::parse(line, nullptr, false);
    return reply.is_object() && reply.contains("result") && reply["result"].contains("commits") &&
           reply["result"]["commits"].size() >= std::size_t(kSteps);
}

// The studio's services over a new empty project: Qt's event loop for timers and posted work,
// the system's clock, and the API server with one in-process control client.
struct Rig {
    Rig() {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        preferences = std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        session = std::make_unique<Session>(
            false, SessionServices{timers, SystemClocks::shared(), background, prompter, *preferences, runtime});
        server = std::make_unique<APIServer>(*session);
        client = std::make_shared<APIClient>(-1, *server);
        client->name = kClient;
        client->access = APIClient::Access::control;
        server->connect(client);
    }
    ~Rig() {
        client.reset();
        server.reset();
        session.reset();
    }
    // One turn of the main thread.
    void pump() {
        QCoreApplication::processEvents();
        background.runAll();
    }
    QTemporaryDir folder;
    QtTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    EngineRuntime runtime;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Session> session;
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> client;
};

struct Phase {
    std::vector<double> trips; // milliseconds
    bool failed = false;
};

// `kTrips` round trips of one client, the server turned on this thread meanwhile. With `flood`
// another client first writes its 3,000 lines and reads their replies; round trips that end
// after its last reply are not counted.
Phase measure(Rig& rig, bool flood) {
    Phase phase;
    const std::string path = rig.server->socketURL();
    std::atomic<bool> done{false}, floodStarted{!flood}, floodOver{false}, stop{false};
    std::atomic<int> floodReplies{0};
    std::atomic<bool> floodFailed{false};
    std::atomic<int> floodFd{-1};
    std::thread flooder;
    if (flood)
        flooder = std::thread([&] {
            const int fd = connectAndGreet(path);
            if (fd < 0) {
                floodFailed = true;
                floodOver = true;
                return;
            }
            floodFd = fd;
            std::thread writer([&] {
                std::string lines;
                for (int i = 0; i < kFlood; ++i) lines += historyLine(i);
                for (std::size_t at = 0; at < lines.size() && !stop;) {
                    const ssize_t n = ::send(fd, lines.data() + at, lines.size() - at, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
            });
            std::string buffer;
            while (floodReplies < kFlood) {
                const std::string line = readLine(fd, buffer);
                if (line.empty()) break;
                if (floodReplies == 0 && !holdsTheHistory(line)) floodFailed = true;
                floodStarted = true;
                ++floodReplies;
            }
            floodOver = true;
            writer.join();
        });
    std::thread other([&] {
        const int fd = connectAndGreet(path);
        if (fd < 0) {
            phase.failed = true;
            done = true;
            return;
        }
        while (!floodStarted && !floodOver) std::this_thread::yield();
        std::string buffer;
        for (int i = 0; i < kTrips && !(flood && floodOver); ++i) {
            const std::string line = historyLine(100000 + i);
            const double start = quorl::bench::wallMs();
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            const std::string reply = readLine(fd, buffer);
            const double spent = quorl::bench::wallMs() - start;
            if (!holdsTheHistory(reply)) {
                phase.failed = true;
                break;
            }
            if (!flood || !floodOver) phase.trips.push_back(spent);
        }
        ::close(fd);
        done = true;
    });
    while (!done) rig.pump();
    other.join();
    if (flood) {
        // The rest of the flood is abandoned: its connection closes and the server drops it.
        // (The other client waited for its first reply, so the flood is connected or failed.)
        stop = true;
        if (floodFd >= 0) ::shutdown(floodFd, SHUT_RDWR);
        flooder.join();
        if (floodFd >= 0) ::close(floodFd);
        if (floodFailed) phase.failed = true;
    }
    for (int i = 0; i < 50; ++i) rig.pump();
    return phase;
}

double median(const std::vector<double>& v) { return quorl::bench::percentile(v, 0.5); }
double low(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double high(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;
    APIGrants::set(*rig.preferences, APIClient::Access::read, kClient);
    rig.server->start();
    if (!rig.server->isRunning()) {
        std::printf("the API server did not start: %s\n", rig.server->failure().value_or("").c_str());
        return 1;
    }
    auto call = [&](const std::string& method, const json& params) {
        const auto outcome = rig.server->methods().call(method, params, *rig.client);
        const json* result = std::get_if<json>(&outcome);
        return result != nullptr ? *result : json();
    };
    const json added = call("track.add", json{{"kind", "audio"}});
    if (!added.is_object() || !added.contains("id")) {
        std::printf("track.add gave no track: no figure\n");
        return 1;
    }
    for (int i = 0; rig.session->history().size() < std::size_t(kSteps) && i < 2 * kSteps; ++i)
        call("track.update", json{{"id", added["id"]}, {"gainDb", -1.0 - (i % 50) * 0.1}});
    if (rig.session->history().size() < std::size_t(kSteps)) {
        std::printf("the project holds %zu history steps, not %d: no figure\n", rig.session->history().size(), kSteps);
        return 1;
    }

    std::vector<double> quiet, flooded;
    for (int round = 0; round < kRounds; ++round) {
        const Phase alone = measure(rig, false);
        const Phase during = measure(rig, true);
        if (alone.failed || during.failed || during.trips.empty()) {
            std::printf("a reply did not parse or held no history, or the flood ended first: no figure\n");
            return 1;
        }
        quiet.insert(quiet.end(), alone.trips.begin(), alone.trips.end());
        flooded.insert(flooded.end(), during.trips.begin(), during.trips.end());
    }
    const double q = median(quiet), f = median(flooded);
    std::printf("history.get round trip (%zu steps) during a %d-line history.get flood from another client: %.2f ms"
                " (%.2f to %.2f, %zu trips); alone %.2f ms (%.2f to %.2f); ratio %.2f (target <= 3)\n",
                rig.session->history().size(), kFlood, f, low(flooded), high(flooded), flooded.size(), q, low(quiet),
                high(quiet), f / q);
    quorl::bench::printFigure("ApiFairness/round_trip_during_flood",
                              {"history.get round trip", f, "ms", "the same round trip with no flood", f / q, 3.0});
    return 0;
}
