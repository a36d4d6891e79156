// Plug-in management's 1/30 s poll through the engine bridge: for each of 32 plug-ins ready
// in their host programs (the test host program, one process each), the status, the editor
// window's events and the late-block count. Target: at most 100 µs per poll.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "studio/model/engine/Engine.h"

using namespace quorl;

namespace {

// Runs posted work on the caller's thread before the call returns, and after() drops its delay.
// Work that schedules itself again through it would therefore recurse instead of waiting for a
// later turn.
class Inline final : public studio::MainThreadScheduler {
public:
    void post(std::function<void()> work) override { work(); }
    void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

constexpr int kPlugins = 32;
constexpr double kLimitUs = 100.0;

Inline scheduler;
std::vector<double> pollUs;
// Counts the polls that found all 32 plug-ins ready. main prints it beside the number of polls, so
// a median taken while a host was not ready shows up.
std::size_t readyPolls = 0;

// Takes a copy because it sorts, which leaves the caller's samples in the order they were
// measured. With an even count it returns the upper of the two middle values: 300 samples give
// index 150, the 151st smallest. Without samples, as after a skipped run, it returns 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PollThirtyTwoRemotePlugins(benchmark::State& state) {
    auto made = studio::Engine::init(scheduler);
    if (!made.ok())
        return state.SkipWithError("no engine");
    studio::Engine engine = std::move(made).value();
    quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST);
    std::vector<std::string> ids;
    for (int i = 0; i < kPlugins; ++i) {
        ids.push_back("fx-" + std::to_string(i));
        auto attached = engine.attachRemote(ids.back(), studio::PluginFormat::clap, "/nowhere/fake.clap", "pass",
                                            "Fake", studio::PluginRole::effect, {});
        if (!attached.ok())
            return state.SkipWithError(attached.error().message.c_str());
    }
    // Every host ready and its first status change taken, as after the first polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // One deadline of 30 s covers all 32 hosts together, not 30 s for each. The ids are waited for
    // in turn, so hosts that got ready meanwhile pass on their first status call.
    for (const auto& id : ids)
        while (engine.remoteStatus(id).status != studio::Engine::RemoteStatus::ready) {
            if (std::chrono::steady_clock::now() > deadline)
                return state.SkipWithError("the host programs did not get ready");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    quorl_project_poll_remote(engine.handle());

    for (auto _ : state) {
        std::size_t ready = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& id : ids) {
            const auto status = engine.remoteStatus(id);
            auto events = engine.takePluginWindowEvents(id);
            const std::uint64_t late = engine.pluginLateBlocks(id);
            // Adds 1 for a ready plug-in and 0 otherwise, so the sum equals ids.size() only when
            // none dropped out during this poll.
            ready += status.status == studio::Engine::RemoteStatus::ready;
            benchmark::DoNotOptimize(events);
            benchmark::DoNotOptimize(late);
        }
        const auto end = std::chrono::steady_clock::now();
        readyPolls += ready == ids.size();
        const double seconds = std::chrono::duration<double>(end - start).count();
        // The same interval goes to the printed median in microseconds and to the benchmark
        // library in seconds: 0.00005 s is stored as 50.
        pollUs.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    quorl_set_plugin_host_path(nullptr);
}
// With manual time the library reports what SetIterationTime was given, so the ready count and the
// push_back after the second clock read stay out of the figure.
BENCHMARK(BM_PollThirtyTwoRemotePlugins)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nPoll of %d plug-ins in host programs (status, window events, late blocks), %zu of %zu polls saw "
                "all ready\n",
                kPlugins, readyPolls, pollUs.size());
    std::printf("%12s %12s\n", "median us", "limit us");
    // The limit is only printed beside the median; a slower poll does not change the exit code.
    std::printf("%12.2f %12.1f\n", median(pollUs), kLimitUs);
    return 0;
}
