// Live parameters and the change queue as plug-in management uses them:
// - `ParameterChangeQueue::post`, uncontended and from 8 threads at once, beside a bare
//   std::mutex lock and unlock timed the same way in the same run (target: at most 3 times it);
// - `EngineHostedInstance::makeModel` of a plug-in with 500 parameters of 64 steps each, in the
//   engine (target 100 ms), beside the engine's own parameter list with descriptions;
// - a `refresh` of those 500 values when none changed (target 0.5 ms), beside the engine's
//   parameter list without descriptions that it reads.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/instrument/PluginProcessor.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/ControllablePlugin.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/model/plugins/ParameterChangeQueue.h"
#include "studio/model/seams/FakeTimerService.h"

using namespace quorl;

namespace {

// Nothing runs asynchronously here.
class Inline final : public studio::MainThreadScheduler {
public:
    // Runs the work on the calling thread, before returning.
    void post(std::function<void()> work) override { work(); }
    // The delay is ignored, so work that schedules itself again would recurse without end; use
    // this only where nothing repeats.
    void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

// A plug-in in the engine with 500 parameters of 64 steps, each with a value text.
class SteppedPlugin final : public instrument::PluginProcessor, public platform::ControllablePlugin {
public:
    // IDs run from 0 to 499 and equal the position in the list, which is built once and then stays
    // the same.
    SteppedPlugin() {
        for (std::uint32_t id = 0; id < 500; ++id) {
            Parameter parameter;
            parameter.id = id;
            parameter.title = "Parameter " + std::to_string(id);
            parameter.stepCount = 64;
            list_.push_back(parameter);
        }
    }
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    const std::vector<Parameter>& parameters() const override { return list_; }
    // 64 steps have 65 positions, hence the modulo: id 32 gives 0.5, id 64 gives 1.0 and id 65
    // starts again at 0. The value depends on the id alone, which is what makes every refresh an
    // unchanged one.
    double normalized(std::uint32_t id) const override { return double(id % 65) / 64.0; }
    // Ignored, so no write can disturb the fixed values.
    void setNormalized(std::uint32_t, double) override {}
    // Adding 0.5 before the cut rounds to the nearest step: 0.5 becomes 32.5 and then "Step 32".
    // Each call builds a new string, which is part of the cost of listing values with their texts.
    std::string display(std::uint32_t, double value) const override {
        return "Step " + std::to_string(int(value * 64.0 + 0.5));
    }
    bool toPlain(std::uint32_t, double, double&) const override { return false; }
    bool fromPlain(std::uint32_t, double, double&) const override { return false; }
    std::vector<Change> takeChanges() override { return {}; }
    std::uint32_t takeRestartFlags() override { return 0; }
    bool state(std::vector<std::uint8_t>&) const override { return false; }
    bool setState(const std::uint8_t*, std::size_t) override { return false; }
    std::vector<Preset> presets() const override { return {}; }
    bool loadPreset(std::size_t) override { return false; }
    bool hasEditor() const override { return false; }
    bool openEditor(void*, std::uint32_t&, std::uint32_t&) override { return false; }
    void closeEditor() override {}
    void setResizeHandler(ResizeHandler, void*) override {}

private:
    std::vector<Parameter> list_;
};

// At namespace scope, so it outlives the engine that the benchmark creates with it.
Inline scheduler;
constexpr int kThreads = 8;
constexpr int kPostsPerThread = 200'000;

// The nanosecond fields are overwritten in each iteration, so main prints the last round. The
// vectors gather a sample per iteration and are printed as medians.
struct Figures {
    double postNs = 0, lockNs = 0, contendedPostNs = 0, contendedLockNs = 0;
    std::vector<double> modelMs, listMs, refreshMs, readMs;
    std::size_t parameters = 0;
} figures;

// Nanoseconds per call of `body` from `threads` threads started together.
template <typename Body>
double perCall(int threads, int calls, Body body) {
    // One count more than there are workers: the last belongs to the calling thread, so no worker
    // starts its loop until all have been created. `body` is shared by reference, so it must allow
    // calls from several threads at once.
    std::latch start(threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < calls; ++i) body(t, i);
        });
    // Read before the calling thread arrives at the latch, so no call can run ahead of the clock.
    const auto begin = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (auto& worker : workers) worker.join();
    const auto end = std::chrono::steady_clock::now();
    // Wall time over the calls of all threads together: 8 threads with 200000 calls each in 160 ms
    // give 100 ns. With several threads this measures throughput, not how long a single call
    // takes.
    return std::chrono::duration<double, std::nano>(end - begin).count() / (double(threads) * double(calls));
}

// Posts and bare lock pairs go through the same perCall, so the latch, loop and thread costs weigh
// on both sides of the ratio.
void BM_PostBesideMutex(benchmark::State& state) {
    // Time moves only through advance(), so the queue's window cannot run out in the middle of a
    // measurement.
    studio::FakeTimerService timers;
    std::size_t batches = 0;
    studio::ParameterChangeQueue queue(timers, [&](studio::ParameterChangeQueue::Batch) { ++batches; });
    std::mutex bare;
    // One name per thread, made beforehand so that the contended loop does not time building them.
    // The list has to keep step with kThreads: a missing name would be an empty string.
    static const std::string processors[kThreads] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
    for (auto _ : state) {
        // The first post of the window arms the timer; the rest only update the map, as in a burst.
        figures.postNs = perCall(1, kPostsPerThread, [&](int, int i) { queue.post("p0", std::uint64_t(i & 63), i); });
        figures.lockNs = perCall(1, kPostsPerThread, [&](int, int) {
            bare.lock();
            bare.unlock();
        });
        // Each thread posts for its own processor, so the threads share the queue but not their
        // entries. The mask keeps addresses to 0 to 63 (call 70 uses 6), so 1.6 million posts
        // touch only 512 different parameters.
        figures.contendedPostNs = perCall(kThreads, kPostsPerThread, [&](int t, int i) {
            queue.post(processors[t], std::uint64_t(i & 63), i);
        });
        figures.contendedLockNs = perCall(kThreads, kPostsPerThread, [&](int, int) {
            bare.lock();
            bare.unlock();
        });
        // Lets the window end once all threads are joined, so the next iteration begins with a new
        // one.
        timers.advance(studio::ParameterChangeQueue::window);
    }
    benchmark::DoNotOptimize(batches);
}
BENCHMARK(BM_PostBesideMutex)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ModelOfFiveHundredSteppedParameters(benchmark::State& state) {
    auto made = studio::Engine::init(scheduler);
    if (!made.ok()) return state.SkipWithError(made.error().message.c_str());
    studio::Engine engine = std::move(made).value();
    // Put straight into the engine's map, which takes ownership; "many" is the ID that the calls
    // below look it up by.
    engine.handle()->engine.livePlugins["many"] = std::make_unique<SteppedPlugin>();
    for (auto _ : state) {
        // A new instance per iteration, so makeModel never starts from an object that has been
        // used before.
        studio::EngineHostedInstance instance(engine, "many", studio::PluginFormat::clap);
        auto start = std::chrono::steady_clock::now();
        const auto list = engine.pluginParameters("many", true);
        auto end = std::chrono::steady_clock::now();
        figures.listMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        start = std::chrono::steady_clock::now();
        auto model = instance.makeModel();
        end = std::chrono::steady_clock::now();
        figures.modelMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        figures.parameters = model->parameters.size();

        start = std::chrono::steady_clock::now();
        // The baseline for refresh: the same read without descriptions, with the result kept alive
        // so that the call is not optimized away.
        benchmark::DoNotOptimize(engine.pluginParameters("many", false));
        end = std::chrono::steady_clock::now();
        figures.readMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        start = std::chrono::steady_clock::now();
        // The model was built a moment ago from values that never change, so this times the
        // comparison and not any updates.
        instance.refresh(*model);
        end = std::chrono::steady_clock::now();
        figures.refreshMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ModelOfFiveHundredSteppedParameters)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plug-in while this object is built, so the variable has to be set
    // before it. The 0 in setenv keeps a value that the user has already set.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using bench::percentile;
    std::printf("\n%-40s %12s %12s %8s %8s\n", "figure", "ours", "baseline", "ratio", "target");
    // For the two post rows the target applies to the ratio column.
    std::printf("%-40s %10.1fns %10.1fns %8.2f %8s\n", "post, one thread / mutex lock-unlock", figures.postNs,
                figures.lockNs, figures.postNs / figures.lockNs, "<= 3");
    std::printf("%-40s %10.1fns %10.1fns %8.2f %8s\n", "post, 8 threads / mutex lock-unlock", figures.contendedPostNs,
                figures.contendedLockNs, figures.contendedPostNs / figures.contendedLockNs, "<= 3");
    const double model = percentile(figures.modelMs, 0.5), list = percentile(figures.listMs, 0.5);
    const double refresh = percentile(figures.refreshMs, 0.5), read = percentile(figures.readMs, 0.5);
    // Here and in the next row the target is an absolute time for the "ours" column; the ratio is
    // there for comparison only.
    std::printf("%-40s %10.2fms %10.2fms %8.2f %8s\n", "makeModel (500 x 64 steps) / list", model, list, model / list,
                "100 ms");
    std::printf("%-40s %10.3fms %10.3fms %8.2f %8s\n", "refresh, 500 unchanged / list read", refresh, read,
                refresh / read, "0.5 ms");
    // Shows that the model really held all 500 parameters, without which the times above would
    // mean little.
    std::printf("(%zu parameters in the model)\n", figures.parameters);
    return 0;
}
