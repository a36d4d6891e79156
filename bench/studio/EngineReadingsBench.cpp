// The transport clock's poll at display rate: readMeters for 64 tracks plus readTransport
// through the engine bridge, on the 64-track reference project playing on the machine's
// output (the null device without sound). Each timed poll follows a pause of one block, so
// it finds a new meter snapshot and transport state to read, as a 1/30 s poll does.
// Target: at most 20 µs per poll.

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/studio/EngineProjectText.h"
#include "bench/ReferenceProject.h"
#include "bench/ScratchFolderMain.h"
#include "studio/model/engine/Engine.h"

using namespace quorl;

namespace {

bench::EngineProjectText project;
std::vector<double> pollUs;
std::size_t answered = 0;

void BM_DisplayPoll(benchmark::State& state) {
    const auto opened = project.open();
    if (!opened) {
        state.SkipWithError("the reference project did not open");
        return;
    }
    studio::Engine& engine = *opened;
    quorl_result result{};
    if (quorl_project_engine_start(engine.handle(), &result) != QUORL_STATUS_OK ||
        quorl_project_transport_play(engine.handle(), &result) != QUORL_STATUS_OK) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(12)); // one 512-frame block
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto meters = engine.readMeters(64);
        auto transport = engine.readTransport();
        const auto end = std::chrono::steady_clock::now();
        answered += meters.has_value() && transport.has_value();
        benchmark::DoNotOptimize(meters);
        benchmark::DoNotOptimize(transport);
        const double seconds = std::chrono::duration<double>(end - start).count();
        pollUs.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_DisplayPoll)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(150);

} // namespace

int main(int argc, char** argv) {
    return bench::runInScratchFolder(
        argc, argv,
        [](const std::filesystem::path& folder) { return project.write(folder, bench::referenceProject()); },
        [] {
            std::printf("\nDisplay poll (readMeters for 64 tracks + readTransport), %zu of %zu polls found both\n",
                        answered, pollUs.size());
            std::printf("%12s %12s\n", "median us", "limit us");
            std::printf("%12.2f %12.1f\n", bench::percentile(pollUs, 0.5), 20.0);
        });
}
