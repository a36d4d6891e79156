// What the plug-in host program costs, each figure beside a same-run baseline doing the work in
// process, printed as a ratio with its target ratio (the bound divided by the baseline measured
// on the reference machine, kept below as constants):
// - one 128-frame block through the real host and the studio's proxy with the fixture CLAP
//   effect (a pass-through with an empty sidechain), against the same plug-in called in this
//   process: median at most 30 us, p99.99 below 0.8 x 2.67 ms, no late block in 10^6 (the
//   count is QUORL_BENCH_BLOCKS when set, for a short run);
// - ZamCompX2 out of process against in process: at most 50 us more per block;
// - the change poll's heaviest tick with 1000 parameters (message 6 and every value with its
//   text) in the real Host, against reading the same values and texts from the plug-in: at
//   most 0.5 ms per tick;
// - describing one zam bundle with the program, against the program refusing to start (the
//   same process start and loading of libraries): at most 200 ms.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/platform/DenormalFlush.h"
#include "core/platform/NullAudioDevice.h"
#include "core/platform/RealtimeThread.h"
#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/remote/RemotePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "pluginhost/Host.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace remote = quorl::platform::remote;
using quorl::platform::ClapPlugin;
using quorl::platform::RemotePlugin;

constexpr std::uint32_t kFrames = 128;
constexpr const char* kEffect = "org.quorl.fixture.effect";
constexpr const char* kZamComp = "/usr/lib/clap/ZamCompX2.clap";

// Baselines on the reference machine (15 cores, shared), from which the target ratios follow.
constexpr int kAudioPriority = quorl::platform::NullAudioDevice::kPriority;
constexpr double kReferenceInProcessPassUs = 0.4;     // the fixture effect's 128-frame call
constexpr double kReferenceInProcessZamUs = 7.9;      // ZamCompX2's 128-frame call
constexpr double kReferenceReadValuesUs = 310.0;      // 1000 values and texts read in process
constexpr double kReferenceBareStartMs = 73.0;        // the program refusing to start
constexpr double kLateBound = 0.8 * 2.67e3;           // us: the proxy's deadline at 128 frames

double elapsedUs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

std::uint64_t blockCount() {
    const char* text = std::getenv("QUORL_BENCH_BLOCKS");
    if (text == nullptr || *text == '\0') return 1000000;
    const long long value = std::atoll(text);
    return value > 0 ? static_cast<std::uint64_t>(value) : 1000000;
}

std::unique_ptr<RemotePlugin> launchHost(const std::string& bundle, const std::string& id) {
    RemotePlugin::LaunchOptions options;
    options.path = QUORL_PLUGIN_HOST;
    options.format = "clap";
    options.bundle = bundle;
    options.pluginId = id;
    options.name = "Bench";
    std::string error;
    auto plugin = RemotePlugin::launch(options, error);
    if (plugin == nullptr) return nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (plugin->status() == RemotePlugin::kLoading && Clock::now() < deadline) std::this_thread::yield();
    if (plugin->status() != RemotePlugin::kReady) return nullptr;
    plugin->takeStatusChange();
    plugin->setRendering(true);
    return plugin;
}

// The same plug-in out of process and in process, block by block in turn, so both see the same
// machine load.
struct Pair {
    std::vector<double> remote, local;
    std::uint64_t late = 0;
};

Pair interleave(RemotePlugin& outside, ClapPlugin& inside, std::uint64_t blocks) {
    quorl::platform::DenormalFlush flush;
    quorl::instrument::PluginTransport transport;
    outside.transport = &transport;
    inside.transport = &transport;
    std::vector<float> left(kFrames), right(kFrames), l2(kFrames), r2(kFrames);
    Pair pair;
    pair.remote.reserve(blocks);
    pair.local.reserve(blocks);
    const auto fill = [&](std::vector<float>& a, std::vector<float>& b, std::uint64_t n) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            a[i] = 0.1f * std::sin(0.01f * static_cast<float>(n * kFrames + i));
            b[i] = -a[i];
        }
    };
    for (int i = 0; i < 200; ++i) {
        outside.process({}, left.data(), right.data(), kFrames);
        inside.process({}, l2.data(), r2.data(), kFrames);
    }
    const std::uint64_t lateBefore = outside.lateBlocks();
    for (std::uint64_t n = 0; n < blocks; ++n) {
        fill(left, right, n);
        fill(l2, r2, n);
        const auto a = Clock::now();
        outside.process({}, left.data(), right.data(), kFrames);
        const auto b = Clock::now();
        inside.process({}, l2.data(), r2.data(), kFrames);
        const auto c = Clock::now();
        pair.remote.push_back(elapsedUs(a, b));
        pair.local.push_back(elapsedUs(b, c));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(l2.data());
    }
    pair.late = outside.lateBlocks() - lateBefore;
    return pair;
}

void BM_BlockRoundTripThroughTheHost(benchmark::State& state) {
    std::string error;
    auto inside = ClapPlugin::load(QUORL_CLAP_FIXTURE, kEffect, error);
    auto outside = launchHost(QUORL_CLAP_FIXTURE, kEffect);
    if (inside == nullptr || outside == nullptr) {
        state.SkipWithError("the fixture plug-in did not load in or out of process");
        return;
    }
    inside->setRendering(true);
    Pair pair;
    // The studio's audio thread asks for real-time scheduling, so the measured thread does too
    // (normal scheduling when the machine refuses it, as the audio device does).
    bool realtime = false;
    for (auto _ : state) {
        std::thread audio([&] {
            realtime = quorl::platform::requestRealtimePriority(kAudioPriority);
            pair = interleave(*outside, *inside, blockCount());
        });
        audio.join();
    }
    state.counters["realtime"] = realtime ? 1.0 : 0.0;
    const double median = quorl::bench::percentile(pair.remote, 0.5);
    const double tail = quorl::bench::percentile(pair.remote, 0.9999);
    const double baseline = quorl::bench::percentile(pair.local, 0.5);
    state.counters["blocks"] = static_cast<double>(pair.remote.size());
    state.counters["median_us"] = median;
    state.counters["p9999_us"] = tail;
    state.counters["late_blocks"] = static_cast<double>(pair.late);
    state.counters["in_process_us"] = baseline;
    state.counters["median_ratio"] = median / baseline;
    state.counters["median_ratio_target"] = 30.0 / kReferenceInProcessPassUs;
    state.counters["p9999_ratio"] = tail / baseline;
    state.counters["p9999_ratio_target"] = kLateBound / kReferenceInProcessPassUs;
}
BENCHMARK(BM_BlockRoundTripThroughTheHost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ZamCompOutOfProcess(benchmark::State& state) {
    if (!std::filesystem::exists(kZamComp)) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    std::string error;
    auto inside = ClapPlugin::load(kZamComp, "com.zamaudio.ZamCompX2", error);
    auto outside = launchHost(kZamComp, "com.zamaudio.ZamCompX2");
    if (inside == nullptr || outside == nullptr) {
        state.SkipWithError("ZamCompX2 did not load in or out of process");
        return;
    }
    inside->setRendering(true);
    Pair pair;
    for (auto _ : state) pair = interleave(*outside, *inside, 20000);
    const double median = quorl::bench::percentile(pair.remote, 0.5);
    const double baseline = quorl::bench::percentile(pair.local, 0.5);
    state.counters["out_of_process_us"] = median;
    state.counters["in_process_us"] = baseline;
    state.counters["extra_us"] = median - baseline;
    state.counters["ratio"] = median / baseline;
    state.counters["ratio_target"] = (kReferenceInProcessZamUs + 50.0) / kReferenceInProcessZamUs;
    state.counters["late_blocks"] = static_cast<double>(pair.late);
}
BENCHMARK(BM_ZamCompOutOfProcess)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The real Host of the program, in this process, on one end of a socket pair whose other end a
// thread drains. It is never destroyed, as in the program: its render thread serves the block
// until the process ends.
struct PollHost {
    PollHost() {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        drain = ends[0];
        block = static_cast<remote::Block*>(::operator new(sizeof(remote::Block)));
        remote::prepareBlock(*block);
        host = new quorl::pluginhost::Host({"clap", QUORL_CLAP_FIXTURE_MANY, kEffect, "Many"}, ends[1], block);
        std::thread([fd = drain] {
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        }).detach();
        host->load();
    }
    int drain = -1;
    remote::Block* block = nullptr;
    quorl::pluginhost::Host* host = nullptr;
};

void BM_ChangePollHeaviestTickOf1000Parameters(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static PollHost poll;
    std::string error;
    auto direct = ClapPlugin::load(QUORL_CLAP_FIXTURE_MANY, kEffect, error);
    if (direct == nullptr || direct->parameters().size() < 1000) {
        state.SkipWithError("the fixture with 1000 parameters did not load");
        return;
    }
    std::vector<double> tick, read;
    for (auto _ : state) {
        const auto a = Clock::now();
        poll.host->poll();
        poll.host->send(remote::Message::Restart, 0, remote::Writer().u32(2).u32(0));
        poll.host->sendAllValues();
        const auto b = Clock::now();
        std::size_t bytes = 0;
        for (const auto& p : direct->parameters()) bytes += direct->display(p.id, direct->normalized(p.id)).size();
        const auto c = Clock::now();
        benchmark::DoNotOptimize(bytes);
        tick.push_back(elapsedUs(a, b));
        read.push_back(elapsedUs(b, c));
    }
    const double median = quorl::bench::percentile(tick, 0.5);
    const double baseline = quorl::bench::percentile(read, 0.5);
    state.counters["tick_us"] = median;
    state.counters["read_values_us"] = baseline;
    state.counters["ratio"] = median / baseline;
    state.counters["ratio_target"] = 500.0 / kReferenceReadValuesUs;
}
BENCHMARK(BM_ChangePollHeaviestTickOf1000Parameters)->Iterations(200)->UseRealTime();

double runMs(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return elapsedUs(start, Clock::now()) / 1000.0;
}

void BM_DescribeOneZamBundle(benchmark::State& state) {
    if (!std::filesystem::exists(kZamComp)) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    std::vector<double> describe, bare;
    for (auto _ : state) {
        describe.push_back(runMs({QUORL_PLUGIN_HOST, "--describe", "clap", kZamComp}));
        bare.push_back(runMs({QUORL_PLUGIN_HOST}));
    }
    const double median = quorl::bench::percentile(describe, 0.5);
    const double baseline = quorl::bench::percentile(bare, 0.5);
    state.counters["describe_ms"] = median;
    state.counters["bare_start_ms"] = baseline;
    state.counters["ratio"] = median / baseline;
    state.counters["ratio_target"] = 200.0 / kReferenceBareStartMs;
}
BENCHMARK(BM_DescribeOneZamBundle)->Iterations(30)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
