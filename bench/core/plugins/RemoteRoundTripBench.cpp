// What running a plug-in in its own process costs per block:
// - one render cycle of the remote proxy through the fake host's pass-through plug-in, at 64,
//   512 and 4096 frames, against a bare futex ping-pong between two processes on the same kind
//   of shared block. Both run interleaved in one benchmark, so they see the same machine load.
//   Target: the proxy's median at most 2x the ping-pong's; median, p99, maximum and late blocks
//   per 10^5 are printed as counters beside the limit. The proxy runs on line (its deadline is
//   80 % of the block), so a late block here is a real miss.
// - parsing a `Loaded` description of 1000 parameters, and a display text found in the cache
//   against one that has to be asked of the host.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/plugins/remote/RemoteDescription.h"
#include "core/platform/plugins/remote/RemotePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace remote = quorl::platform::remote;
using quorl::platform::RemotePlugin;

// A second process that answers every request word at once, as a host's render loop would,
// with nothing in between.
class PingPong {
public:
    PingPong() {
        memory_ = remote::createSharedMemory();
        block_ = remote::mapBlock(memory_, true);
        remote::prepareBlock(*block_);
        child_ = fork();
        if (child_ == 0) {
            std::uint32_t last = 0;
            for (;;) {
                if (!remote::waitChange(block_->request, last, remote::hostTicks() + remote::ticksForSeconds(0.2))) {
                    if (getppid() == 1) _exit(0);
                    continue;
                }
                last = remote::loadAcquire(block_->request);
                if (last == 0xFFFFFFFFu) _exit(0);
                remote::storeSequential(block_->done, last);
                remote::wake(block_->done);
            }
        }
    }
    ~PingPong() {
        remote::storeRelease(block_->request, 0xFFFFFFFFu);
        remote::wake(block_->request);
        waitpid(child_, nullptr, 0);
        remote::unmapBlock(block_);
        close(memory_);
    }
    void cycle() {
        const std::uint32_t before = remote::loadAcquire(block_->request);
        remote::storeRelease(block_->request, before + 1);
        remote::wake(block_->request);
        remote::waitChange(block_->done, before, 0);
    }

private:
    int memory_ = -1;
    remote::Block* block_ = nullptr;
    pid_t child_ = -1;
};

std::unique_ptr<RemotePlugin> launchPass() {
    RemotePlugin::LaunchOptions options;
    options.path = QUORL_FAKE_PLUGIN_HOST;
    options.format = "clap";
    options.bundle = "/nowhere/fake.clap";
    options.pluginId = "pass";
    options.name = "Pass";
    std::string error;
    auto plugin = RemotePlugin::launch(options, error);
    if (plugin == nullptr) return nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (plugin->status() == RemotePlugin::kLoading && Clock::now() < deadline) std::this_thread::yield();
    if (plugin->status() != RemotePlugin::kReady) return nullptr;
    plugin->takeStatusChange();
    return plugin;
}

double percentile(std::vector<double>& values, double p) {
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void BM_RenderCycleAgainstPingPong(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    auto plugin = launchPass();
    if (plugin == nullptr) {
        state.SkipWithError("the fake plug-in host did not start");
        return;
    }
    PingPong pingPong;
    std::vector<float> left(frames, 0.25f), right(frames, 0.25f);
    std::vector<double> proxy, bare;
    proxy.reserve(static_cast<std::size_t>(state.max_iterations));
    bare.reserve(static_cast<std::size_t>(state.max_iterations));
    // Warm both sides up before measuring.
    for (int i = 0; i < 200; ++i) {
        plugin->process({}, left.data(), right.data(), frames);
        pingPong.cycle();
    }
    const std::uint64_t lateBefore = plugin->lateBlocks();
    for (auto _ : state) {
        const auto a = Clock::now();
        plugin->process({}, left.data(), right.data(), frames);
        const auto b = Clock::now();
        pingPong.cycle();
        const auto c = Clock::now();
        proxy.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        bare.push_back(std::chrono::duration<double, std::micro>(c - b).count());
        benchmark::DoNotOptimize(left.data());
    }
    const double late = static_cast<double>(plugin->lateBlocks() - lateBefore);
    const double proxyMax = *std::max_element(proxy.begin(), proxy.end());
    const double proxyP99 = percentile(proxy, 0.99);
    const double proxyMedian = percentile(proxy, 0.5);
    const double bareMedian = percentile(bare, 0.5);
    state.counters["proxy_median_us"] = proxyMedian;
    state.counters["proxy_p99_us"] = proxyP99;
    state.counters["proxy_max_us"] = proxyMax;
    state.counters["pingpong_median_us"] = bareMedian;
    state.counters["ratio"] = proxyMedian / bareMedian;
    state.counters["ratio_limit"] = 2.0;
    state.counters["late_per_1e5"] = late * 1e5 / static_cast<double>(proxy.size());
}
BENCHMARK(BM_RenderCycleAgainstPingPong)->Arg(64)->Arg(512)->Arg(4096)->Iterations(20000)->UseRealTime();

// A description of 1000 parameters as the host writes it: every tenth with 8 steps.
std::vector<std::uint8_t> description() {
    remote::Writer w;
    w.u32(0).u32(0).u32(0).u32(1).u32(1000);
    for (std::uint32_t id = 0; id < 1000; ++id) {
        const std::uint32_t steps = id % 10 == 0 ? 8 : 0;
        w.u32(id).text("Parameter " + std::to_string(id)).text("dB").u32(steps).f64(0.5).u32(1).f64(0.5).text("0.0 dB");
        w.u32(steps);
        for (std::uint32_t i = 0; steps != 0 && i <= steps; ++i) w.text("Step " + std::to_string(i));
    }
    w.u32(2).text("Init").u32(1).text("Warm").u32(0);
    return w.bytes();
}

void BM_ParseLoadedOf1000Parameters(benchmark::State& state) {
    const auto payload = description();
    for (auto _ : state) {
        remote::Description d;
        benchmark::DoNotOptimize(remote::readDescription(payload, d));
        benchmark::DoNotOptimize(d.parameters.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_ParseLoadedOf1000Parameters);

void BM_DisplayCacheHit(benchmark::State& state) {
    auto plugin = launchPass();
    if (plugin == nullptr) {
        state.SkipWithError("the fake plug-in host did not start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(plugin->display(7, 0.5));
}
BENCHMARK(BM_DisplayCacheHit);

void BM_DisplayCacheMiss(benchmark::State& state) {
    auto plugin = launchPass();
    if (plugin == nullptr) {
        state.SkipWithError("the fake plug-in host did not start");
        return;
    }
    // Every value is new, so every text is asked of the host.
    double value = 0.1;
    for (auto _ : state) {
        value += 1e-6;
        benchmark::DoNotOptimize(plugin->display(7, value));
    }
}
BENCHMARK(BM_DisplayCacheMiss)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
