// The assistant bridge's costs, each beside a baseline doing the same studio round trip in the
// same run: quorl_state with a trackId on a 4 MB state and quorl_overview beside the bare
// state.get call on one connection to a fake studio; and quorl_call through the protocol SDK
// beside a node client asking the fake studio directly (when node and the SDK are installed).

#include "bench/BenchFigures.h"
#include "mcp/Connection.h"
#include "mcp/Tools.h"
#include "tests/mcp/FakeStudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

using nlohmann::json;
using namespace quorl::mcptest;

namespace {

// Target ratios: the bound divided by the same-run baseline measured on the reference machine
// (state.get of the 4 MB state about 30 ms; of the 64-track overview state about 1.5 ms; a
// direct node round trip about 0.05 ms median and 0.2 ms at the 99th percentile).
constexpr double stateTargetRatio = 50.0 / 30.0;
constexpr double overviewTargetRatio = 5.0 / 1.5;
constexpr double callMedianTargetRatio = 2.0 / 0.05;
constexpr double callP99TargetRatio = 10.0 / 0.2;

// A project of 64 tracks with clips and devices; `notesPerClip` grows it to the size wanted.
json project(int notesPerClip) {
    json tracks = json::array();
    for (int t = 0; t < 64; ++t) {
        json clips = json::array();
        for (int c = 0; c < 8; ++c) {
            json notes = json::array();
            for (int n = 0; n < notesPerClip; ++n)
                notes.push_back({{"id", "note-" + std::to_string(n)}, {"pitch", 60 + n % 12}, {"startTicks", n * 240},
                                 {"lengthTicks", 240}, {"velocity", 100}});
            clips.push_back({{"id", "clip-" + std::to_string(t) + "-" + std::to_string(c)}, {"kind", "midi"},
                             {"startTicks", c * 3840}, {"noteCount", notesPerClip}, {"notes", notes}});
        }
        tracks.push_back({{"id", "track-" + std::to_string(t)}, {"name", "Track " + std::to_string(t)},
                          {"kind", "midi"}, {"muted", false}, {"soloed", false}, {"gainDb", -3.0},
                          {"output", "@master"}, {"clips", clips},
                          {"devices", {{{"id", "plugin-" + std::to_string(t)}, {"name", "Synth"}, {"kind", "instrument"},
                                        {"plugin", "Quorl"}, {"bypassed", false}}}}});
    }
    return {{"document", "Bench"}, {"revision", 1}, {"tempo", 120}, {"meter", {4, 4}}, {"tracks", tracks}};
}

struct Figures {
    std::vector<double> tool, baseline;
};

// Interleaved rounds of the tool and the bare call on the same fake studio.
Figures measure(const json& state, const std::string& tool, const json& arguments, int rounds) {
    TemporaryFolder folder;
    const std::string path = folder.path + "/api.sock";
    const std::string answer = state.dump();
    FakeStudio studio(path, [&](const json& r) {
        return Answer{{R"({"jsonrpc":"2.0","id":)" + r["id"].dump() + R"(,"result":)" + answer + "}"}};
    });
    quorl::mcp::Connection connection({}, path, 5);
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(quorl::mcp::toolResult(tool, arguments, connection, 1 << 30));
        figures.tool.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(connection.call("state.get", json::object()));
        figures.baseline.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return figures;
}

void report(const char* what, const Figures& f, double target) {
    const double tool = quorl::bench::percentile(f.tool, 0.5), base = quorl::bench::percentile(f.baseline, 0.5);
    std::printf("%s: median %.3f ms beside state.get alone %.3f ms: ratio %.2f (target %.2f)\n", what, tool, base,
                tool / base, target);
    char baseline[64];
    std::snprintf(baseline, sizeof baseline, "state.get alone %.3f ms", base);
    quorl::bench::printFigure(std::string("Bridge/") + what, {"median", tool, "ms", baseline, tool / base, target});
}

void BM_StateTrackOn4MB(benchmark::State& loop) {
    const json state = project(100); // about 4 MB of JSON
    std::printf("state of %zu bytes\n", state.dump().size());
    for (auto _ : loop) {
        const Figures f = measure(state, "quorl_state", {{"trackId", "track-40"}}, 20);
        report("quorl_state trackId", f, stateTargetRatio);
    }
}
BENCHMARK(BM_StateTrackOn4MB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Overview(benchmark::State& loop) {
    json state = project(0);
    for (auto _ : loop) {
        const Figures f = measure(state, "quorl_overview", json::object(), 200);
        report("quorl_overview", f, overviewTargetRatio);
    }
}
BENCHMARK(BM_Overview)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CallThroughTheSdk(benchmark::State& loop) {
    const std::string folder = QUORL_MCP_NODE_FOLDER;
    for (auto _ : loop) {
        if (!std::filesystem::exists(folder + "/node_modules/@modelcontextprotocol/sdk")) {
            loop.SkipWithError("the SDK is not installed: scripts/bench.sh installs it with npm "
                               "(tests/mcp/install_sdk.sh)");
            break;
        }
        std::filesystem::copy_file(QUORL_MCP_BENCH_SCRIPT, folder + "/sdk_round_trip.mjs",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string command = "node " + folder + "/sdk_round_trip.mjs " + QUORL_MCP_PROGRAM;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        if (pipe != nullptr) ::pclose(pipe);
        const json figures = json::parse(out, nullptr, false);
        if (!figures.is_object()) {
            loop.SkipWithError(("the node client failed: " + out).c_str());
            break;
        }
        const double median = figures["bridgedMedianMs"], p99 = figures["bridgedP99Ms"];
        const double directMedian = figures["directMedianMs"], directP99 = figures["directP99Ms"];
        std::printf("quorl_call transport.get through the SDK: median %.3f ms, p99 %.3f ms beside a direct node "
                    "client %.3f / %.3f ms: ratios %.1f (target %.1f) and %.1f (target %.1f)\n",
                    median, p99, directMedian, directP99, median / directMedian, callMedianTargetRatio,
                    p99 / directP99, callP99TargetRatio);
        char baseline[64];
        std::snprintf(baseline, sizeof baseline, "direct node client %.3f ms", directMedian);
        quorl::bench::printFigure("Bridge/quorl_call through the SDK",
                                  {"median", median, "ms", baseline, median / directMedian, callMedianTargetRatio});
        std::snprintf(baseline, sizeof baseline, "direct node client %.3f ms", directP99);
        quorl::bench::printFigure("Bridge/quorl_call through the SDK",
                                  {"p99", p99, "ms", baseline, p99 / directP99, callP99TargetRatio});
    }
}
BENCHMARK(BM_CallThroughTheSdk)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
