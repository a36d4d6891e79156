// "macro.preview" of a macro with 64 targets through the real method table, 10 000 calls,
// beside the same setParameters calls made directly on the plug-in host in the same run.
// Target: <= 200 us per call; the figure printed is the ratio to the direct calls, whose
// target is the bound divided by the direct calls' time on the reference machine.

#include "bench/api/APIBenchRig.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/studio/model/plugins/RecordingInstance.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int targetCount = 64;
constexpr int calls = 10000;
constexpr double boundMicroseconds = 200.0;
// The direct calls took 4.0 us per call of 64 values on the reference machine.
constexpr double targetRatio = boundMicroseconds / 4.0;

struct Rig : quorl::bench::APIRig {
    Rig() : APIRig("bench") {
        const std::string track = *session->tracks().addTrack(NewTrack::instrument);
        session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(session->engine().handle(), revision, track.c_str(), "synth",
                                                    "clap:instrument:bench.synth", "Synth", key, result);
            });
        });
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        json targets = json::array();
        for (int p = 0; p < targetCount; ++p) {
            parameters.push_back(std::make_unique<LiveParameter>(
                LiveParameter::Fields{.address = static_cast<std::uint64_t>(p), .minimum = 0.0, .maximum = 100.0}));
            targets.push_back({{"deviceId", "synth"}, {"parameter", p}, {"min", 0.1}, {"max", 0.9}});
        }
        session->plugins().models["synth"] = std::make_unique<PluginModel>(std::move(parameters));
        session->plugins().instances["synth"] = std::make_shared<quorl::studio::test::RecordingInstance>();
        const auto added = server->methods().call("macro.add", {{"name", "Sweep"}, {"targets", targets}}, *client);
        if (!std::holds_alternative<json>(added)) {
            std::printf("macro.add failed: %s\n", std::get<APIError>(added).message.c_str());
            std::exit(1);
        }
        macroID = std::get<json>(added).at("id").get<std::string>();
    }
    std::string macroID;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;
    APIMethods& methods = rig.server->methods();
    PluginHost& host = rig.session->plugins();

    // The params are built outside the timing: a client's JSON arrives parsed.
    std::vector<json> params;
    std::vector<std::vector<std::pair<std::string, double>>> direct;
    params.reserve(calls);
    direct.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const double value = double(i % 1000) / 999.0;
        params.push_back({{"id", rig.macroID}, {"value", value}});
        std::vector<std::pair<std::string, double>> values;
        for (int p = 0; p < targetCount; ++p) values.emplace_back(std::to_string(p), 100.0 * (0.1 + value * 0.8));
        direct.push_back(std::move(values));
    }

    const std::size_t steps = rig.session->history().size();
    std::vector<double> api, baseline;
    bool moved = true;
    // In rounds of 1000, each path first in every other round.
    for (int round = 0; round < calls / 1000; ++round) {
        auto viaAPI = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = round * 1000; i < (round + 1) * 1000; ++i) (void)methods.call("macro.preview", params[i], *rig.client);
            api.push_back(quorl::bench::usSince(start) / 1000.0);
            moved = moved && std::abs(host.model("synth")->parameter(63)->value() - direct[(round + 1) * 1000 - 1][63].second) < 1e-9;
        };
        auto viaHost = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = round * 1000; i < (round + 1) * 1000; ++i) (void)host.setParameters("synth", direct[i], false);
            baseline.push_back(quorl::bench::usSince(start) / 1000.0);
        };
        if (round % 2 == 0) {
            viaAPI();
            viaHost();
        } else {
            viaHost();
            viaAPI();
        }
    }
    const double a = quorl::bench::percentile(api, 0.5);
    const double b = quorl::bench::percentile(baseline, 0.5);
    std::printf("macro.preview, %d targets: %.2f us per call (bound %.0f us), direct setParameters %.2f us per call; "
                "ratio %.2f (target <= %.1f); targets moved: %s; steps made: %zu\n",
                targetCount, a, boundMicroseconds, b, a / b, targetRatio, moved ? "yes" : "NO",
                rig.session->history().size() - steps);
    return 0;
}
