// The engine bridge's pluginParameters of a plug-in with 1000 parameters (the CLAP test
// bundle's many-parameters variant, attached in the engine), as plug-in management reads it:
// without descriptions on every refresh (target at most 2 ms) and with them when it builds a
// processor's parameter model for the first time (no target; printed for comparison).

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <time.h>

#include "studio/model/engine/Engine.h"

using namespace quorl;

namespace {

using quorl::bench::cpuMs;

constexpr const char* kPluginID = "org.quorl.fixture.effect";
constexpr double kLimitMs = 2.0;

// Nothing runs asynchronously here.
class Inline final : public studio::MainThreadScheduler {
public:
    // Both calls run the work before they return, on the caller's thread; the delay passed to
    // after is ignored, so no event loop is needed.
    void post(std::function<void()> work) override { work(); }
    void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

Inline scheduler;

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 1, 2, 3, 4 picks index 2, which is 3. No samples, as when a filter skips the
// benchmark, gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> wallMs, cpuMs;
    std::size_t listed = 0;
};
// Filled across every call of the benchmark function. With no fixed iteration count the library
// may call it several times while it settles on one, and those shorter runs count in the medians
// too.
Figures without, with;

void measure(benchmark::State& state, bool descriptions, Figures& figures) {
    auto made = studio::Engine::init(scheduler);
    if (!made.ok()) return state.SkipWithError(made.error().message.c_str());
    studio::Engine engine = std::move(made).value();
    quorl_result result{};
    // The instance name "many" given here is the one the timed loop asks for. Creating the engine
    // and attaching stay outside the loop, so neither is timed.
    if (quorl_project_attach_clap(engine.handle(), "many", QUORL_CLAP_FIXTURE_MANY, kPluginID, &result) !=
        QUORL_STATUS_OK)
        return state.SkipWithError(result.message);
    for (auto _ : state) {
        // The processor-time readings enclose the wall readings, so the cpu figure also holds two
        // steady_clock reads. The list is freed after both, outside these figures but inside the
        // library's own timing.
        const double cpu = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        auto list = engine.pluginParameters("many", descriptions);
        const auto end = std::chrono::steady_clock::now();
        figures.cpuMs.push_back(cpuMs() - cpu);
        figures.wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        figures.listed = list.size();
        benchmark::DoNotOptimize(list);
    }
}

void BM_PluginParametersWithoutDescriptions(benchmark::State& state) { measure(state, false, without); }
BENCHMARK(BM_PluginParametersWithoutDescriptions)->Unit(benchmark::kMillisecond);

void BM_PluginParametersWithDescriptions(benchmark::State& state) { measure(state, true, with); }
BENCHMARK(BM_PluginParametersWithDescriptions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\npluginParameters of a plug-in with %zu parameters\n", without.listed);
    std::printf("%-22s %12s %12s %12s\n", "descriptions", "median ms", "cpu ms", "limit ms");
    // The limit is only printed beside the median; exceeding it doesn't change the exit code.
    std::printf("%-22s %12.3f %12.3f %12.1f\n", "without", median(without.wallMs), median(without.cpuMs), kLimitMs);
    std::printf("%-22s %12.3f %12.3f %12s\n", "with", median(with.wallMs), median(with.cpuMs), "-");
    return 0;
}
