// The studio's documents on the 64-track reference project: the swap of a loaded project
// into the session (its refresh's share, the first snapshot read of the new engine, reported
// apart; sessions here run no audio, so no audio start is in it), storing and applying the
// per-document view settings, the main-thread share of a background save with a 1 ms
// watchdog timer watching the main thread while the job runs, and the parallel import of
// eight three-minute files beside single decodes.
// Targets: swap without the refresh <= 30 ms of main-thread time; store or apply <= 1 ms;
// saveInBackground <= 5 ms of main-thread time and no watchdog gap over 16 ms; importing
// 8 files <= 1.5 x the sum of single decodes / min(8, cores).

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/ReferenceProject.h"
#include "core/interface/ProjectHandle.h"
#include "core/media/DecodeMedia.h"
#include "core/media/PredecodedMediaStore.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/seams/QtTimerService.h"
#include "studio/model/session/Session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

using namespace quorl;
using Clock = std::chrono::steady_clock;

namespace {

using quorl::bench::percentile;
using quorl::bench::cpuMs;

double wallMs(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

std::map<std::string, std::vector<double>> samples;

template <class Work> void timed(const std::string& name, Work&& work) {
    const auto wall = Clock::now();
    const double cpu = cpuMs();
    work();
    samples[name + " (cpu)"].push_back(cpuMs() - cpu);
    samples[name].push_back(wallMs(wall));
}

// One folder for the whole run: the reference project saved once as a package.
struct Files {
    QTemporaryDir folder;
    std::string package;
    std::vector<std::string> trackIDs;

    Files() {
        domain::ProjectState state = bench::referenceProject();
        for (const auto& track : state.tracks) trackIDs.emplace_back(track.id.value());
        auto handle = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
        handle->ledger.emplace(handle->currentBody(), "Loaded", "system", 0);
        package = folder.filePath("Reference.quorl").toStdString();
        quorl_result result{};
        if (quorl_project_save(handle.get(), package.c_str(), &result) != QUORL_STATUS_OK) package.clear();
    }
    static Files& shared() {
        static Files files;
        return files;
    }
};

struct Bench {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    std::unique_ptr<studio::Session> session;

    explicit Bench(studio::TimerService* service = nullptr, studio::BackgroundExecutor* executor = nullptr) {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        studio::SessionServices services{service ? *service : timers, timers, executor ? *executor : background,
                                         prompter, *preferences, {}, {}};
        session = std::make_unique<studio::Session>(false, services);
    }
    std::optional<studio::Engine> load(studio::MainThreadScheduler& scheduler) {
        auto opened = studio::Engine::load(Files::shared().package, scheduler);
        if (!opened) return std::nullopt;
        return std::move(opened.value().engine);
    }
    // Every view setting in use, on every track of the reference project.
    void fillViewSettings() {
        auto& files = Files::shared();
        std::map<std::string, double, std::less<>> heights;
        std::map<std::string, std::string> colors;
        std::map<std::string, studio::AutomationParameter> lanes;
        std::set<std::string> takes;
        for (const auto& id : files.trackIDs) {
            heights[id] = 96.5;
            colors[id] = "#3A7BD5";
            lanes.emplace(id, studio::AutomationParameter::fromRaw("pan").value());
            takes.insert(id);
        }
        session->arrangementViewport().setTrackHeights(heights);
        session->setTrackColors(colors);
        session->setVisibleAutomation(lanes);
        session->setVisibleTakes(takes);
        session->transport().setLoop(studio::FrameRange{96000, 288000}, true);
        for (int i = 0; i < 8; ++i) {
            const std::string id = "fx-" + std::to_string(i);
            session->plugins().present(nullptr, id, id, nullptr, nullptr, nullptr);
        }
    }
};

void BM_Swap(benchmark::State& s) {
    if (Files::shared().package.empty()) return s.SkipWithError("saving the reference project failed");
    Bench bench;
    for (auto _ : s) {
        s.PauseTiming();
        auto engine = bench.load(bench.timers);
        auto probe = bench.load(bench.timers);
        if (!engine || !probe) return s.SkipWithError("loading the reference project failed");
        s.ResumeTiming();
        timed("swap", [&] { bench.session->replaceEngine(std::move(*engine), Files::shared().package); });
        // The refresh's bulk on a fresh engine: its first snapshot read.
        timed("first snapshot read", [&] { benchmark::DoNotOptimize(probe->snapshot()); });
        s.PauseTiming();
        probe.reset();
        s.ResumeTiming();
    }
}

void BM_StoreSettings(benchmark::State& s) {
    Bench bench;
    bench.fillViewSettings();
    for (auto _ : s) timed("store settings", [&] { bench.session->storeDocumentSettings(); });
}

void BM_ApplySettings(benchmark::State& s) {
    Bench bench;
    bench.fillViewSettings();
    bench.session->storeDocumentSettings();
    for (auto _ : s) timed("apply settings", [&] { bench.session->applyDocumentSettings(); });
}

// On the program's own timers: the call itself, then a 1 ms watchdog on the main thread
// until the job has ended.
void BM_SaveInBackground(benchmark::State& s) {
    if (Files::shared().package.empty()) return s.SkipWithError("saving the reference project failed");
    studio::QtTimerService service;
    Bench bench(&service);
    auto engine = bench.load(service);
    if (!engine) return s.SkipWithError("loading the reference project failed");
    const std::string package = bench.folder.filePath("Saved.quorl").toStdString();
    bench.session->replaceEngine(std::move(*engine), std::nullopt);
    if (!bench.session->write(package)) return s.SkipWithError("the first save failed");
    bench.fillViewSettings();
    for (auto _ : s) {
        timed("saveInBackground", [&] { bench.session->saveInBackground(); });
        if (!bench.session->isSaving()) return s.SkipWithError("no background save started");
        s.PauseTiming();
        // A gap is the wall time between two watchdog ticks; its processor time is what the
        // main thread itself spent in it (the rest is the machine running others).
        double longest = 0;
        double busiest = 0;
        auto last = Clock::now();
        double lastCpu = cpuMs();
        const auto job = Clock::now();
        QEventLoop loop;
        studio::Timer watchdog(service, service.repeating(std::chrono::milliseconds(1), [&] {
                                   longest = std::max(longest, wallMs(last));
                                   busiest = std::max(busiest, cpuMs() - lastCpu);
                                   last = Clock::now();
                                   lastCpu = cpuMs();
                                   if (!bench.session->isSaving()) loop.quit();
                               }));
        loop.exec();
        samples["watchdog longest gap"].push_back(longest);
        samples["watchdog gap (cpu)"].push_back(busiest);
        samples["save job"].push_back(wallMs(job));
        s.ResumeTiming();
    }
}

// 16-bit stereo at 48 kHz.
std::string writeWav(const std::string& path, double seconds, int seed) {
    const std::uint32_t frames = std::uint32_t(seconds * 48000.0);
    std::vector<std::int16_t> data(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = std::int16_t(8000.0 * std::sin(0.01 * double(i) * (1.0 + 0.1 * seed)));
        data[2 * i] = v;
        data[2 * i + 1] = std::int16_t(-v);
    }
    std::ofstream out(path, std::ios::binary);
    const auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
    };
    const std::uint32_t bytes = std::uint32_t(data.size() * 2);
    out.write("RIFF", 4);
    word(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    word(16, 4);
    word(1, 2);
    word(2, 2);
    word(48000, 4);
    word(48000 * 4, 4);
    word(4, 2);
    word(16, 2);
    out.write("data", 4);
    word(bytes, 4);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
    return path;
}

void forgetDecodes() {
    auto& store = media::PredecodedMediaStore::shared();
    const auto budget = store.budgetBytes();
    store.setBudgetBytes(0);
    store.setBudgetBytes(budget);
}

// Reads the whole file, so its pages are in the page cache before anything is timed.
void readThrough(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), std::streamsize(buffer.size()))) {
    }
}

// The single decodes are taken as the import takes them: through the same predecode call
// on the same files, each result kept (taken out of the store, so the import's results
// neither evict them nor land in the memory they leave), until the import has ended. A
// result freed before the next decode would hand that decode memory the process has just
// touched, which no import of several files gets. The sum with each result freed before
// the next is printed beside it.
void BM_ImportEight(benchmark::State& s) {
    QTemporaryDir media;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(writeWav(media.filePath(QString("Take %1.wav").arg(i)).toStdString(), 180.0, i));
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    studio::ThreadPoolExecutor pool;
    auto& store = media::PredecodedMediaStore::shared();
    for (auto _ : s) {
        s.PauseTiming();
        forgetDecodes();
        for (const auto& file : files) readThrough(file);
        double recycled = 0;
        for (const auto& file : files) {
            const auto start = Clock::now();
            (void)quorl_audio_predecode(file.c_str());
            recycled += wallMs(start);
            forgetDecodes();
        }
        samples["sum of single decodes, each freed before the next"].push_back(recycled);
        std::vector<std::optional<media::WavDecodeResult>> kept;
        double singles = 0;
        for (const auto& file : files) {
            const auto start = Clock::now();
            (void)quorl_audio_predecode(file.c_str());
            singles += wallMs(start);
            kept.push_back(store.take(media::predecodeKey(file)));
        }
        forgetDecodes();
        samples["sum of single decodes"].push_back(singles);
        Bench bench(nullptr, &pool);
        const auto steps = bench.session->history().size();
        s.ResumeTiming();
        const auto start = Clock::now();
        if (!bench.session->importAudio(files, std::nullopt, 0)) return s.SkipWithError("nothing to import");
        double decoded = 0;
        while (bench.session->history().size() < steps + files.size() && wallMs(start) < 120'000) {
            const auto turn = Clock::now();
            bench.timers.runPending();
            if (bench.session->history().size() > steps) {
                // The turn that ran the import steps: the main thread's share.
                decoded = std::chrono::duration<double, std::milli>(turn - start).count();
                samples["import steps (main thread)"].push_back(wallMs(turn));
            }
            // The program's main thread sleeps in its event loop while the pool decodes;
            // spinning here would take a core from the decodes.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const double took = wallMs(start);
        samples["import decode phase"].push_back(decoded);
        s.PauseTiming();
        if (bench.session->history().size() < steps + files.size()) return s.SkipWithError("the import did not end");
        samples["import of 8 files"].push_back(took);
        samples["import target"].push_back(1.5 * singles / double(std::min<long>(8, cores)));
        s.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Swap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StoreSettings)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_ApplySettings)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_SaveInBackground)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ImportEight)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    int qtArgc = 1;
    char name[] = "documents-bench";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\ndocuments on the 64-track reference project (ms)\n");
    for (const auto& [name, values] : samples)
        std::printf("%-50s p50 %9.4f  p90 %9.4f  max %9.4f\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.9), percentile(values, 1.0));
    std::printf("targets: swap (cpu) - first snapshot read (cpu) <= 30; store and apply <= 1;"
                " saveInBackground (cpu) <= 5 with watchdog gap <= 16; import <= import target\n");
    return 0;
}
