// The event tick. Nobody subscribed: one tick run through the scheduler, as its timer runs it,
// beside an empty callback through the same scheduler (target ratio <= 3). Eight clients on transport, meters, history, selection and export while
// playing with 64 tracks: one tick beside building those five projections once (target ratio
// <= 1.5), which shows that the clients share one tick's work.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchFigures.h"
#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

// Measures what an event tick costs, first with a client that listens to nothing and then with
// eight clients sharing five topics, each time against a baseline timed in alternating loops of
// the same round. The rig points the server's clock at the session's own timers, so main moves
// time by hand and calls publishEvents itself. Each client gets a counting sink in place of a
// socket, and the shared total is printed at the end. Per-round averages are reduced to medians,
// and the ratio of two medians is the figure reported.
struct EventsRig : quorl::bench::StudioSession {
    EventsRig() {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<APIServer>(*session);
        server->clocks = &timers;
    }
    ~EventsRig() override {
        // The clients were built with a reference to the server, so the rig's handles go first.
        // The server in turn refers to the session, which the base class still holds at this
        // point.
        clients.clear();
        server.reset();
    }
    std::shared_ptr<APIClient> client(const std::vector<std::string>& topics) {
        auto c = std::make_shared<APIClient>(-1, *server);
        c->name = "bench";
        c->access = APIClient::Access::read;
        c->sink = [this](const std::string&, const json&) { ++events; };
        server->connect(c);
        // At 500 Hz a topic falls due every 2 ms, well inside the 33 ms that main advances per
        // tick, so the requested rate doesn't thin out the events.
        json params{{"topics", topics}, {"hz", 500}};
        (void)server->methods().call("subscribe", params, *c);
        clients.push_back(c);
        return c;
    }
    std::unique_ptr<APIServer> server;
    std::vector<std::shared_ptr<APIClient>> clients;
    long events = 0;
};

double nsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    EventsRig rig;
    constexpr int rounds = 20;
    constexpr int perRound = 2000;

    // Nobody subscribed: one client listening to nothing.
    rig.client({});
    std::vector<double> idle, callback;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perRound; ++i) {
            // Posting and running one callback at a time matches the empty baseline below, so the
            // two loops differ only in the publishEvents call.
            rig.timers.post([&rig] { rig.server->publishEvents(); });
            rig.timers.runPending();
        }
        // One sample is the mean of 2,000 ticks, which spreads the cost of reading the clock; the
        // 20 rounds give 20 samples.
        idle.push_back(nsSince(start) / perRound);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < perRound; ++i) {
            rig.timers.post([] {});
            rig.timers.runPending();
        }
        callback.push_back(nsSince(start) / perRound);
    }
    const double a = quorl::bench::percentile(idle, 0.5);
    const double b = quorl::bench::percentile(callback, 0.5);
    std::printf("tick with nobody subscribed: %.0f ns; empty scheduler callback %.0f ns; ratio %.2f (target <= 3)\n", a,
                b, a / b);
    quorl::bench::printFigure("ApiEvents/idle_tick", {"scheduled tick, nobody subscribed", a, "ns",
                                                      "empty scheduled callback", a / b, 3.0});

    // Eight subscribers while playing with 64 tracks.
    for (int t = 0; t < 64; ++t) (void)rig.session->tracks().addTrack(NewTrack::audio);
    rig.clients.clear();
    // Dropping the rig's handles doesn't end a connection the server still lists, so its topics
    // are emptied too. Otherwise the idle client could count as a ninth listener.
    for (const auto& c : rig.server->clients()) c->topics.clear();
    for (int c = 0; c < 8; ++c) rig.client({"transport", "meters", "history", "selection", "export"});
    rig.session->transportClock().setPlaying(true);
    APIProjection projection(*rig.session);
    constexpr int busyPerRound = 100;
    std::vector<double> ticks, once;
    std::int64_t frame = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < busyPerRound; ++i) {
            rig.timers.advance(std::chrono::milliseconds(33));
            // The frame runs on through both loops and all rounds, 1,600 further each time, so no
            // tick sees the position of the one before.
            rig.session->transportClock().seek(frame += 1600);
            rig.server->publishEvents();
        }
        ticks.push_back(nsSince(start) / busyPerRound);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < busyPerRound; ++i) {
            // The baseline repeats the same advance and seek, so their cost is on both sides of
            // the ratio.
            rig.timers.advance(std::chrono::milliseconds(33));
            rig.session->transportClock().seek(frame += 1600);
            const json built[]{projection.transport(), projection.meters(), projection.history(), projection.selection(),
                               projection.exportStatus()};
            // Reading an element gives the built projections a use; the text isn't expected in the
            // output.
            if (built[0].is_null()) std::printf("?");
        }
        once.push_back(nsSince(start) / busyPerRound);
    }
    const double c = quorl::bench::percentile(ticks, 0.5);
    const double d = quorl::bench::percentile(once, 0.5);
    std::printf("tick with 8 clients on 5 topics, 64 tracks playing: %.1f us; the five projections built once %.1f us; "
                "ratio %.2f (target <= 1.5); events sent: %ld\n",
                c / 1000, d / 1000, c / d, rig.events);
    // Times are kept in nanoseconds, so 45,000 is printed as 45.0 us; the ratio needs no
    // conversion.
    quorl::bench::printFigure("ApiEvents/busy_tick", {"tick, 8 clients on 5 topics, 64 tracks playing", c / 1000, "us",
                                                      "the five projections built once", c / d, 1.5});
    return 0;
}
