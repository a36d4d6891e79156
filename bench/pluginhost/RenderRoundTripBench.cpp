// What the plug-in host program costs, each figure beside a same-run baseline doing the work in
// process, printed as a ratio with its target ratio (the bound divided by the baseline measured
// on the reference machine, kept below as constants):
// - one 128-frame block through the real host and the studio's proxy with the fixture CLAP
//   effect (a pass-through with an empty sidechain), against the same plug-in called in this
//   process: median at most 30 us, p99.99 below 0.8 x 2.67 ms, no late block in 10^6 (the
//   count is QUORL_BENCH_BLOCKS when set, for a short run). Beside it, block by block in the
//   same loop, the least round trip this machine can make the same way: a child process at the
//   render thread's priority that echoes the request word through a shared page, asked with
//   the proxy's look-then-wait under the same deadline. Its late blocks and p99.99 are the
//   machine's own (scheduling and hypervisor delays), not the host's.
//   Blocks start on a fixed period with the thread asleep at least as long as it was busy, as
//   a device thread is between callbacks: back to back, a real-time thread that looks at the
//   answer word would run into the kernel's real-time throttling, which a device never meets;
// - ZamCompX2 out of process against in process: at most 50 us more per block;
// - the change poll's heaviest tick with 1000 parameters (message 6 and every value with its
//   text) in the real Host, against reading the same values and texts from the plug-in: at
//   most 0.5 ms per tick;
// - describing one zam bundle with the program, against the program refusing to start (the
//   same process start and loading of libraries): at most 200 ms.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/platform/NullAudioDevice.h"
#include "core/platform/plugins/clap/ClapPlugin.h"
#include "core/platform/plugins/remote/RemotePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"
#include "pluginhost/Host.h"
#include "pluginhost/RenderLoop.h"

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
constexpr double kDeadlineSeconds = 0.8 * kFrames / 48000.0;
// Blocks start this far apart, or later, so that the thread sleeps at least as long as it was
// busy: the kernel throttles a real-time thread busy beyond its real-time share (95 % of each
// second), which a device thread never is. At the period 10^6 blocks take 100 s; on a loaded
// machine, whose sleeps overrun, the run ends after kRunLimitNs with the blocks done so far
// (their count is printed).
constexpr std::uint64_t kPeriodNs = 100000;
constexpr std::uint64_t kRunLimitNs = 170000000000;
constexpr double kLookSeconds = 50e-6;                 // the proxy's look at the answer word
constexpr const char* kEchoArgument = "--echo-peer";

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

// The page the echo peer shares with the bench: the two words on lines of their own, as in the
// host's block.
struct EchoPage {
    alignas(64) std::uint32_t request;
    alignas(64) std::uint32_t done;
    alignas(64) std::uint32_t stop;
};

// The echo peer's body, in a process of its own: the host's render loop with nothing to render.
int runEchoPeer() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Started by hand, descriptor 4 may be anything: a touch past a short file's end is SIGBUS.
    struct stat info {};
    if (fstat(remote::kHostMemoryDescriptor, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(EchoPage))) return 1;
    void* memory = mmap(nullptr, sizeof(EchoPage), PROT_READ | PROT_WRITE, MAP_SHARED, remote::kHostMemoryDescriptor, 0);
    if (memory == MAP_FAILED) return 1;
    auto& page = *static_cast<EchoPage*>(memory);
    quorl::realtime::requestRealtimePriority(quorl::pluginhost::kRenderPriority);
    // From the last request served, so that one made before this process was up is served too.
    std::uint32_t last = remote::loadAcquire(page.done);
    const std::uint64_t period = remote::ticksForSeconds(quorl::pluginhost::kRenderWaitSeconds);
    while (remote::loadAcquire(page.stop) == 0) {
        if (!remote::waitChange(page.request, last, remote::hostTicks() + period)) continue;
        last = remote::loadAcquire(page.request);
        remote::storeRelease(page.done, last);
        remote::wake(page.done);
    }
    return 0;
}

// The bench's side of the echo peer: started the way the proxy starts the host, asked the way
// the proxy asks for a block.
class EchoPeer {
public:
    bool start() {
        const int memory = memfd_create("quorl-echo-peer", MFD_CLOEXEC);
        if (memory < 0) return false;
        if (ftruncate(memory, sizeof(EchoPage)) != 0) {
            close(memory);
            return false;
        }
        void* mapped = mmap(nullptr, sizeof(EchoPage), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        if (mapped == MAP_FAILED) {
            close(memory);
            return false;
        }
        page_ = static_cast<EchoPage*>(mapped);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            close(memory);
            return false;
        }
        std::error_code error;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
        const std::vector<std::string> arguments = {self, kEchoArgument};
        const int failure = error ? error.value()
                                  : remote::spawnHost(self, arguments, remote::currentEnvironment(), ends[1], memory, -1, pid_);
        close(ends[1]);
        close(memory);
        socket_ = ends[0];
        if (failure != 0) pid_ = -1;
        return failure == 0;
    }

    ~EchoPeer() {
        if (page_ != nullptr) {
            remote::storeRelease(page_->stop, 1);
            remote::storeRelease(page_->request, remote::loadAcquire(page_->request) + 1);
            remote::wake(page_->request);
        }
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (socket_ >= 0) close(socket_);
        if (page_ != nullptr) munmap(page_, sizeof(EchoPage));
    }

    // [audio-thread] One round trip under the proxy's deadline; false when late. A peer still
    // busy with an earlier request is not asked, as the proxy leaves a busy host alone.
    bool roundTrip() noexcept {
        EchoPage& p = *page_;
        const std::uint32_t before = remote::loadAcquire(p.request);
        if (remote::loadAcquire(p.done) != before) return false;
        const std::uint32_t after = before + 1;
        remote::storeRelease(p.request, after);
        remote::wake(p.request);
        const std::uint64_t now = remote::hostTicks();
        const std::uint64_t deadline = now + remote::ticksForSeconds(kDeadlineSeconds);
        const std::uint64_t lookUntil = std::min(deadline, now + remote::ticksForSeconds(kLookSeconds));
        while (remote::loadAcquire(p.done) == before && remote::hostTicks() < lookUntil) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (remote::waitChange(p.done, before, deadline) && remote::loadAcquire(p.done) == after) return true;
        ++late;
        return false;
    }

    std::uint64_t late = 0;

private:
    EchoPage* page_ = nullptr;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// Starts each block on a fixed period, sleeping until then with an absolute time, and never
// sooner than the last block's busy time after its end.
class BlockPacer {
public:
    BlockPacer() : next_(remote::hostTicks()) {}
    void begin() noexcept { start_ = remote::hostTicks(); }
    std::uint64_t started() const noexcept { return start_; }
    void sleepAfter() noexcept {
        const std::uint64_t end = remote::hostTicks();
        next_ = std::max(next_ + kPeriodNs, end + (end - start_));
        const timespec until{static_cast<time_t>(next_ / 1000000000u), static_cast<long>(next_ % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }

private:
    std::uint64_t next_;
    std::uint64_t start_ = 0;
};

// The same plug-in out of process and in process, and the echo peer when there is one, block by
// block in turn, so all see the same machine load. The host and the peer go first on alternate
// blocks, so neither always finds the processors just woken by the other.
struct Pair {
    std::vector<double> remote, local, peer;
    std::uint64_t late = 0;
    std::uint64_t peerLate = 0;
};

Pair interleave(RemotePlugin& outside, ClapPlugin& inside, EchoPeer* peer, std::uint64_t blocks) {
    quorl::realtime::DenormalFlush flush;
    quorl::instrument::PluginTransport transport;
    outside.transport = &transport;
    inside.transport = &transport;
    std::vector<float> left(kFrames), right(kFrames), l2(kFrames), r2(kFrames);
    // Sized (and so touched) before the loop: a page first touched inside it is a fault that a
    // device thread would not take.
    Pair pair;
    pair.remote.resize(blocks);
    pair.local.resize(blocks);
    if (peer != nullptr) pair.peer.resize(blocks);
    const auto fill = [&](std::vector<float>& a, std::vector<float>& b, std::uint64_t n) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            a[i] = 0.1f * std::sin(0.01f * static_cast<float>(n * kFrames + i));
            b[i] = -a[i];
        }
    };
    const auto askPeer = [&](std::uint64_t n) {
        const auto a = Clock::now();
        peer->roundTrip();
        pair.peer[n] = elapsedUs(a, Clock::now());
    };
    BlockPacer pacer;
    for (int i = 0; i < 200; ++i) {
        pacer.begin();
        outside.process({}, left.data(), right.data(), kFrames);
        inside.process({}, l2.data(), r2.data(), kFrames);
        if (peer != nullptr) peer->roundTrip();
        pacer.sleepAfter();
    }
    const std::uint64_t lateBefore = outside.lateBlocks();
    if (peer != nullptr) peer->late = 0;
    const std::uint64_t stopAt = remote::hostTicks() + kRunLimitNs;
    std::uint64_t n = 0;
    for (; n < blocks; ++n) {
        pacer.begin();
        if (pacer.started() >= stopAt) break;
        fill(left, right, n);
        fill(l2, r2, n);
        const bool peerFirst = peer != nullptr && n % 2 == 1;
        if (peerFirst) askPeer(n);
        const auto a = Clock::now();
        outside.process({}, left.data(), right.data(), kFrames);
        const auto b = Clock::now();
        inside.process({}, l2.data(), r2.data(), kFrames);
        const auto c = Clock::now();
        if (peer != nullptr && !peerFirst) askPeer(n);
        pair.remote[n] = elapsedUs(a, b);
        pair.local[n] = elapsedUs(b, c);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(l2.data());
        pacer.sleepAfter();
    }
    pair.remote.resize(n);
    pair.local.resize(n);
    if (peer != nullptr) pair.peer.resize(n);
    pair.late = outside.lateBlocks() - lateBefore;
    if (peer != nullptr) pair.peerLate = peer->late;
    return pair;
}

// Our late blocks in which the peer was late too (within two blocks either side): a stall of
// the machine catches both.
std::uint64_t lateWithPeer(const Pair& pair) {
    const double deadlineUs = kDeadlineSeconds * 1e6;
    std::uint64_t shared = 0;
    for (std::size_t n = 0; n < pair.remote.size(); ++n) {
        if (pair.remote[n] < deadlineUs) continue;
        const std::size_t from = n < 2 ? 0 : n - 2;
        const std::size_t to = std::min(pair.peer.size(), n + 3);
        for (std::size_t k = from; k < to; ++k) {
            if (pair.peer[k] >= deadlineUs) {
                ++shared;
                break;
            }
        }
    }
    return shared;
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
    EchoPeer peer;
    if (!peer.start()) {
        state.SkipWithError("the echo peer did not start");
        return;
    }
    Pair pair;
    // The studio's audio thread asks for real-time scheduling, so the measured thread does too
    // (normal scheduling when the machine refuses it, as the audio device does).
    bool realtime = false;
    for (auto _ : state) {
        std::thread audio([&] {
            realtime = quorl::realtime::requestRealtimePriority(kAudioPriority);
            pair = interleave(*outside, *inside, &peer, blockCount());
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
    // The machine's own share: the same deadline met by a round trip that does nothing.
    state.counters["peer_median_us"] = quorl::bench::percentile(pair.peer, 0.5);
    state.counters["peer_p9999_us"] = quorl::bench::percentile(pair.peer, 0.9999);
    state.counters["peer_late_blocks"] = static_cast<double>(pair.peerLate);
    state.counters["late_with_peer"] = static_cast<double>(lateWithPeer(pair));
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
    for (auto _ : state) pair = interleave(*outside, *inside, nullptr, 20000);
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

int main(int argc, char** argv) {
    // The bench started again as the echo peer of the block round trip.
    if (argc == 2 && std::strcmp(argv[1], kEchoArgument) == 0) return runEchoPeer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
