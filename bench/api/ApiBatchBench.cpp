// The local API's commit path and device projection, each figure beside a baseline doing real
// work in the same run:
// - per call inside a batch, 512 "track.update"-shaped bodies through the commit wrapper in one
//   session batch, beside the same 512 session commands in one session batch without the API
//   (target ratio <= 1.3);
// - the device objects of 32 plug-ins, each with a 500-entry parameter list, beside copying
//   the same parameter lists (target ratio <= 3); "parameterCount" is timed on its own, since it
//   refreshes every device's parameter model.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/plugins/PluginHost.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

constexpr int calls = 512;
constexpr int devices = 32;
constexpr int parametersEach = 500;

struct Rig : quorl::bench::StudioSession {
    Rig() {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<APIServer>(*session);
        client = std::make_shared<APIClient>(-1, *server);
        client->name = "bench";
        client->access = APIClient::Access::control;
        track = *session->tracks().addTrack(NewTrack::audio);
    }
    ~Rig() override {
        client.reset();
        server.reset();
    }
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> client;
    std::string track;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Gains that differ from call to call and from round to round, so every command commits.
double gainAt(int round, int i) { return -1.0 - (round * calls + i) % 60 * 0.25; }

double wrapped(Rig& rig, int round) {
    APIMethods& methods = rig.server->methods();
    const auto start = std::chrono::steady_clock::now();
    rig.session->batch("Bench", [&] {
        for (int i = 0; i < calls; ++i) {
            const json params{{"id", rig.track}, {"gainDb", gainAt(round, i)}};
            methods.mutate(*rig.client, params, [&] {
                rig.session->tracks().setGain(params.at("id").get<std::string>(), params.at("gainDb").get<double>());
                return json{{"id", rig.track}};
            });
        }
    });
    return since(start) / calls;
}

double direct(Rig& rig, int round) {
    const auto start = std::chrono::steady_clock::now();
    rig.session->batch("Bench", [&] {
        for (int i = 0; i < calls; ++i) rig.session->tracks().setGain(rig.track, gainAt(round, i));
    });
    return since(start) / calls;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;

    std::vector<double> api, plain;
    for (int round = 0; round < 6; ++round) {
        api.push_back(wrapped(rig, round * 2));
        plain.push_back(direct(rig, round * 2 + 1));
    }
    const double a = quorl::bench::percentile(api, 0.5), p = quorl::bench::percentile(plain, 0.5);
    std::printf("batched track.update: %.2f us per call through the wrapper; %.2f us per session command; ratio %.2f "
                "(target <= 1.3)\n",
                a, p, a / p);

    // Plug-in devices with their parameter lists; the lists stand in the host's models so the
    // baseline copies what the projection would read.
    std::vector<Processor> processors;
    std::vector<std::vector<PluginParameter>> lists(devices);
    for (int d = 0; d < devices; ++d) {
        Processor processor;
        processor.id = "bench-" + std::to_string(d);
        processor.trackID = rig.track;
        processor.name = "Plug-in " + std::to_string(d);
        processor.plugin = "clap:org.example.bench" + std::to_string(d);
        processor.pluginState = std::string(4096, 'A');
        processor.sidechains = {{rig.track, 1}};
        if (d % 2 == 0) rig.session->plugins().remote.insert(processor.id);
        processors.push_back(processor);
        for (int i = 0; i < parametersEach; ++i) {
            PluginParameter parameter;
            parameter.address = static_cast<std::uint64_t>(i);
            parameter.identifier = "param" + std::to_string(i);
            parameter.name = "Parameter " + std::to_string(i);
            parameter.displayValue = std::to_string(i) + " %";
            lists[static_cast<std::size_t>(d)].push_back(parameter);
        }
    }
    const APIProjection projection(*rig.session);
    std::vector<double> projected, copied, counted;
    std::size_t sink = 0;
    for (int round = 0; round < 20; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& processor : processors) {
            json object = projection.device(processor);
            sink += object.size();
        }
        projected.push_back(since(start));
        start = std::chrono::steady_clock::now();
        for (const auto& list : lists) {
            std::vector<PluginParameter> copy = list;
            sink += copy.size();
        }
        copied.push_back(since(start));
        start = std::chrono::steady_clock::now();
        for (const auto& processor : processors) sink += rig.session->plugins().parameters(processor.id).size();
        counted.push_back(since(start));
    }
    const double d = quorl::bench::percentile(projected, 0.5), c = quorl::bench::percentile(copied, 0.5);
    std::printf("device projection of %d plug-ins: %.1f us; copying their %d-entry parameter lists %.1f us; ratio %.2f "
                "(target <= 3)\n",
                devices, d, parametersEach, c, d / c);
    std::printf("parameterCount alone (refreshes each model): %.1f us for %d devices (sink %zu)\n",
                quorl::bench::percentile(counted, 0.5), devices, sink);
    return 0;
}
