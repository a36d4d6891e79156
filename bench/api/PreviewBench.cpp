// "track.preview", "master.preview" and "send.preview" through the real method table, 10 000
// calls each, beside a loop of direct `Engine::previewGain` calls in the same run. Target: each
// call <= 50 us, with no commit and no state refresh; every figure printed is the ratio to the
// direct calls, whose target is the bound divided by the direct calls' time on the reference
// machine.

#include "bench/api/APIBenchRig.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int calls = 10000;
constexpr int roundSize = 1000;
constexpr double boundMicroseconds = 50.0;
// The direct previewGain calls took 0.4 us each on the reference machine.
constexpr double targetRatio = boundMicroseconds / 0.4;

struct Rig : quorl::bench::APIRig {
    Rig() : APIRig("bench") {
        track = *session->tracks().addTrack(NewTrack::audio);
        const std::string bus = *session->tracks().addTrack(NewTrack::bus);
        sendID = *session->tracks().addSend(track, bus, -6.0, false);
    }
    std::string track;
    std::string sendID;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;
    APIMethods& methods = rig.server->methods();
    const Engine& engine = rig.session->engine();

    // The params are built outside the timing: a client's JSON arrives parsed.
    struct Path {
        const char* method;
        std::vector<json> params;
        std::vector<double> perCall;
        int refused = 0;
    };
    std::vector<Path> paths{{"track.preview", {}, {}}, {"master.preview", {}, {}}, {"send.preview", {}, {}}};
    std::vector<double> levels;
    for (int i = 0; i < calls; ++i) {
        const double level = -60.0 + double(i % 600) / 10.0;
        levels.push_back(level);
        paths[0].params.push_back({{"id", rig.track}, {"gainDb", level}});
        paths[1].params.push_back({{"gainDb", level}});
        paths[2].params.push_back({{"id", rig.sendID}, {"gainDb", level}});
    }

    const std::uint64_t revision = rig.session->state().revision;
    const std::size_t steps = rig.session->history().size();
    std::vector<double> baseline;
    // In rounds, the direct loop first in every other round.
    for (int round = 0; round < calls / roundSize; ++round) {
        const int from = round * roundSize;
        auto direct = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = from; i < from + roundSize; ++i) engine.previewGain(rig.track, levels[i]);
            baseline.push_back(quorl::bench::usSince(start) / roundSize);
        };
        auto viaAPI = [&] {
            for (Path& path : paths) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = from; i < from + roundSize; ++i)
                    if (!std::holds_alternative<json>(methods.call(path.method, path.params[i], *rig.client)))
                        ++path.refused;
                path.perCall.push_back(quorl::bench::usSince(start) / roundSize);
            }
        };
        if (round % 2 == 0) {
            direct();
            viaAPI();
        } else {
            viaAPI();
            direct();
        }
    }

    const double b = quorl::bench::percentile(baseline, 0.5);
    std::printf("direct Engine::previewGain: %.3f us per call\n", b);
    for (const Path& path : paths) {
        const double a = quorl::bench::percentile(path.perCall, 0.5);
        std::printf("%s: %.2f us per call (bound %.0f us); ratio %.1f (target <= %.1f); refused: %d\n", path.method, a,
                    boundMicroseconds, a / b, targetRatio, path.refused);
    }
    std::printf("revision unchanged: %s; steps made: %zu\n", rig.session->state().revision == revision ? "yes" : "NO",
                rig.session->history().size() - steps);
    return 0;
}
