// The media of a 64-track song streamed from the media cache beside the same media held in
// memory, each in a process of its own so that its peak memory is its own: the peak while the
// song is opened and played (with an edit in the middle), and while it is exported; the export's
// time beside `sox -M` mixing the same files, also with half the cores kept busy by threads of
// another kind and with the media dropped from the page cache before every run (each side in
// turns with the other, on the same machine); and the first open (every file converted into the
// cache) and the second (nothing converted) beside a plain read of the files. Tracks are 3
// minutes long; QUORL_BENCH_SECONDS sets another length. The same song twice as long is
// played and exported too, so that what the memory grows by with the song's length shows
// beside it (a small buffer per track at most). The files are generated into a
// private temporary folder and removed at exit. The exports' samples are compared outside the
// timing: streamed and held must mix the same.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/BusyCores.h"
#include "bench/RenderedSound.h"
#include "bench/ScratchFolderMain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/media/DecodeMedia.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/MediaStreamer.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/core/media/MediaTool.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace fs = std::filesystem;

namespace {

using quorl::bench::BusyCores;
using quorl::bench::median;
using quorl::bench::oneMinuteLoad;

constexpr std::uint32_t kTracks = 64;
constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kPlayBlock = 512;
double seconds = 180.0;
fs::path folder;
std::vector<fs::path> files;

using quorl::testing::haveTool;
using quorl::testing::runTool;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakGiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
}

void findFiles(const fs::path& scratch) {
    files.clear();
    for (std::uint32_t t = 0; t < kTracks; ++t) files.push_back(scratch / ("track-" + std::to_string(t) + ".wav"));
}

// The song as the studio holds it: the assets (held, or streamed from `cache`), one clip a
// track at -12 dB, the engine offline, and the streaming that follows it.
struct Song {
    quorl::timeline::AssetStore store;
    quorl::timeline::Renderer renderer{store};
    quorl::audio::AudioRuntime runtime;
    quorl::engine::PreviewSlotsAndTargets bridge;
    quorl::transport::TransportRuntime transport;
    quorl::audio::Metronome metronome;
    quorl::timeline::MediaStreamer streamer{store, renderer};
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
    std::shared_ptr<quorl::timeline::PlaybackPlan> plan = std::make_shared<quorl::timeline::PlaybackPlan>();
    std::uint64_t frames = 0;
    std::string problem;

    explicit Song(const fs::path& cache) {
        std::vector<quorl::media::PredecodeStamp> stamps;
        for (const fs::path& f : files) stamps.push_back(quorl::media::predecodeStamp(f));
        std::vector<quorl::media::MediaDecode> decoded = quorl::media::decodeMediaFiles(
            files, stamps, quorl::media::PredecodedMediaStore::shared(), cache);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            if (!decoded[t].wav) {
                problem = decoded[t].error;
                return;
            }
            quorl::timeline::AudioAsset asset;
            asset.number = t + 1;
            asset.sampleRate = 48000.0;
            asset.left = std::move(decoded[t].wav->left);
            asset.right = std::move(decoded[t].wav->right);
            asset.streamed = std::move(decoded[t].wav->streamed);
            frames = std::max(frames, asset.frames());
            store.add(std::move(asset));
        }
        engine = std::make_unique<quorl::engine::OutputEngine>(
            runtime, bridge, transport, renderer, metronome, std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        engine->setRenderThreads(1);
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = kTracks;
        std::uint32_t keys[kTracks];
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = -12.0;
            keys[t] = t + 1;
            auto& clip = plan->clips[plan->count++];
            clip.trackKey = t + 1;
            clip.asset = t + 1;
            clip.length = frames;
        }
        quorl::timeline::resolvePlan(*plan, store, keys);
        plan->generation = 1;
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);
        feed->graph(graph);
        // Started before the first plan, as a project's streaming is once its media is in.
        (void)streamer.start();
        publish();
        transport.tryPlay();
    }

    void publish() {
        streamer.setPlan(std::make_shared<const quorl::timeline::PlaybackPlan>(*plan));
        feed->timeline(*plan);
    }
};

void writeResult(const fs::path& out, double time, double peak, std::uint64_t hash, std::uint64_t underruns) {
    std::ofstream(out) << time << ' ' << peak << ' ' << hash << ' ' << underruns << '\n';
}

// Child: opens the song (held when `cache` is empty) and exports it whole.
int exportOnce(const fs::path& cache, const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    Song song(cache);
    if (!song.problem.empty()) return 1;
    std::vector<float> left(kBlock), right(kBlock);
    quorl::bench::RenderedSound sound;
    quorl::audio::MeterSnapshot meter;
    song.engine->beginOffline();
    for (std::uint64_t done = 0; done < song.frames; done += kBlock) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, song.frames - done));
        song.engine->renderOffline(n, left.data(), right.data(), static_cast<double>(done));
        sound.add(left.data(), n);
        sound.add(right.data(), n);
        while (song.runtime.tryPopMeter(meter)) {
        }
    }
    song.engine->endOffline();
    const double time = since(start);
    writeResult(out, time, peakGiB(), sound.peak > 0.0 && sound.finite ? sound.hash : 0, song.renderer.underruns());
    return 0;
}

// Child: opens the streamed song and plays `playSeconds` of it in device-sized blocks as the
// audio thread does (never waiting for the disk), the streaming keeping up block by block, with
// an edit (every clip's gain) halfway and a seek back to the start at the end.
int playOnce(const fs::path& cache, const fs::path& out, double playSeconds) {
    Song song(cache);
    if (!song.problem.empty()) return 1;
    std::vector<float> left(kPlayBlock), right(kPlayBlock);
    quorl::bench::RenderedSound sound;
    quorl::audio::MeterSnapshot meter;
    const auto blocks = static_cast<std::uint64_t>(playSeconds * 48000.0 / kPlayBlock);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        if (b == blocks / 2) {
            for (std::uint32_t c = 0; c < song.plan->count; ++c) song.plan->clips[c].gain = 0.5f;
            song.publish();
        }
        song.streamer.step();
        song.engine->renderOffline(kPlayBlock, left.data(), right.data(), static_cast<double>(b * kPlayBlock));
        sound.add(left.data(), kPlayBlock);
        while (song.runtime.tryPopMeter(meter)) {
        }
    }
    writeResult(out, 0.0, peakGiB(), sound.peak > 0.0 ? sound.hash : 0, song.renderer.underruns());
    return 0;
}

// Child: opens the song through the cache and does nothing else.
int openOnce(const fs::path& cache, const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<quorl::media::PredecodeStamp> stamps;
    for (const fs::path& f : files) stamps.push_back(quorl::media::predecodeStamp(f));
    const std::uint64_t before = quorl::media::mediaConversions();
    const std::vector<quorl::media::MediaDecode> decoded =
        quorl::media::decodeMediaFiles(files, stamps, quorl::media::PredecodedMediaStore::shared(), cache);
    const double time = since(start);
    for (const auto& d : decoded)
        if (!d.wav || !d.wav->streamed) return 1;
    writeResult(out, time, peakGiB(), quorl::media::mediaConversions() - before, 0);
    return 0;
}

// Child: a plain read of every file.
int readOnce(const fs::path& out) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 22);
    std::uint64_t bytes = 0;
    for (const fs::path& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) return 1;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<std::uint64_t>(got);
        ::close(fd);
    }
    writeResult(out, since(start), peakGiB(), bytes, 0);
    return 0;
}

struct Result {
    double time = 0, peak = 0;
    std::uint64_t hash = 0, underruns = 0;
    bool ok = false;
};

// The folder of the song twice as long.
fs::path longFolder() { return folder / "long"; }

Result child(const std::vector<std::string>& args, const fs::path& songFolder = folder) {
    const fs::path out = folder / "result.txt";
    fs::remove(out);
    std::vector<std::string> all = {fs::read_symlink("/proc/self/exe").string()};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(songFolder.string());
    all.push_back(out.string());
    Result r;
    if (!runTool(all)) return r;
    std::ifstream in(out);
    r.ok = static_cast<bool>(in >> r.time >> r.peak >> r.hash >> r.underruns);
    return r;
}

std::vector<std::string> soxArguments() {
    std::vector<std::string> args = {"sox", "-q", "-M"};
    for (const fs::path& f : files) args.push_back(f.string());
    args.push_back((folder / "sox-mix.wav").string());
    args.push_back("remix");
    for (int side = 0; side < 2; ++side) {
        std::string gains;
        for (std::uint32_t t = 0; t < kTracks; ++t) gains += (t ? "," : "") + std::to_string(2 * t + 1 + side) + "v0.251";
        args.push_back(gains);
    }
    return args;
}

// The machine's processor time so far, in clock ticks: {in use, all}. The load average follows
// a minute behind; the difference of two of these tells how busy the cores were between them.
std::pair<double, double> processorTicks() {
    std::ifstream in("/proc/stat");
    std::string label;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double inUse = user + nice + system + irq + softirq + steal;
    return {inUse, inUse + idle + iowait};
}

// Every file either side of an export reads: the sources, and what the cache holds (of both
// songs, as it is shared).
std::vector<fs::path> mediaFiles() {
    std::vector<fs::path> all = files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder / "cache", error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) all.push_back(it->path());
    return all;
}

// Drops the files from the page cache, written back first so that every page can go, then
// looks at how much of them stayed in memory (a file system may keep pages whatever it is
// told). Returns what went wrong, empty when the files are out of memory; `stayed` keeps the
// largest share of the pages found still there.
std::string dropFromMemory(const std::vector<fs::path>& paths, double& stayed) {
    const auto failed = [](const char* what, const fs::path& f, int error) {
        return std::string(what) + " " + f.string() + ": " + std::generic_category().message(error);
    };
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    for (const fs::path& f : paths) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) return failed("open", f, errno);
        const int synced = ::fdatasync(fd) == 0 ? 0 : errno;
        const int advised = synced == 0 ? ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) : 0;
        ::close(fd);
        if (synced != 0) return failed("fdatasync", f, synced);
        if (advised != 0) return failed("posix_fadvise", f, advised);
    }
    std::uint64_t pages = 0, resident = 0;
    std::vector<unsigned char> inMemory;
    for (const fs::path& f : paths) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) return failed("open", f, errno);
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_size <= 0) {
            ::close(fd);
            continue;
        }
        const auto size = static_cast<std::size_t>(status.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return failed("mmap", f, errno);
        inMemory.assign((size + page - 1) / page, 0);
        const int looked = ::mincore(map, size, inMemory.data()) == 0 ? 0 : errno;
        ::munmap(map, size);
        if (looked != 0) return failed("mincore", f, looked);
        pages += inMemory.size();
        for (unsigned char p : inMemory) resident += p & 1u;
    }
    const double share = pages ? static_cast<double>(resident) / static_cast<double>(pages) : 0.0;
    stayed = std::max(stayed, share);
    if (share > 0.01)
        return std::to_string(share * 100.0).substr(0, 4) + "% of the media's pages stayed in memory";
    return {};
}

void BM_StreamedSong(benchmark::State& state) {
    const std::string name = "Stream/64_tracks/" + std::to_string(static_cast<int>(seconds)) + "_s";
    const double floatGiB = kTracks * seconds * 48000.0 * 2 * 4 / (1024.0 * 1024.0 * 1024.0);
    const std::string cache = (folder / "cache").string();
    for (auto _ : state) {
        // Opens, in turns with plain reads; the first fills the cache, the second finds it.
        const Result read1 = child({"--read"});
        const Result first = child({"--open", cache});
        const Result read2 = child({"--read"});
        const Result second = child({"--open", cache});
        // Exports, in turns with sox.
        std::vector<double> soxes;
        bool soxFailed = !haveTool("sox");
        double total = 0;
        quorl::bench::timedTurn(soxFailed, soxes, total, [&] { return runTool(soxArguments()); });
        const Result held = child({"--export", ""});
        const Result streamed = child({"--export", cache});
        quorl::bench::timedTurn(soxFailed, soxes, total, [&] { return runTool(soxArguments()); });
        const Result played = child({"--play", cache});
        // The song twice as long: opened once to fill the cache, then exported and played.
        const Result longOpen = child({"--open", cache}, longFolder());
        const Result longStreamed = child({"--export", cache}, longFolder());
        const Result longPlayed = child({"--play", cache}, longFolder());
        state.SetIterationTime(1.0);
        for (const auto& [what, r] : {std::pair{"read", read1}, std::pair{"first open", first}, std::pair{"read", read2},
                                      std::pair{"second open", second}, std::pair{"held export", held},
                                      std::pair{"streamed export", streamed}, std::pair{"play", played},
                                      std::pair{"longer song's open", longOpen},
                                      std::pair{"longer song's export", longStreamed},
                                      std::pair{"longer song's play", longPlayed}}) {
            if (!r.ok) {
                state.SkipWithError((std::string(what) + " failed").c_str());
                return;
            }
        }
        // The sound, checked outside the timing: the streamed export mixes what the held one
        // does, every frame played, and the play heard every block.
        if (held.hash == 0 || streamed.hash != held.hash || streamed.underruns != 0 || played.hash == 0 ||
            played.underruns != 0 || longStreamed.hash == 0 || longStreamed.underruns != 0 || longPlayed.hash == 0 ||
            longPlayed.underruns != 0) {
            state.SkipWithError("the streamed song did not sound as the held one");
            return;
        }
        if (second.hash != 0) {
            state.SkipWithError("the second open converted media");
            return;
        }
        using quorl::bench::Figure;
        using quorl::bench::printFigure;
        const auto gib = [](double v) { return std::to_string(v).substr(0, 5) + " GiB"; };
        printFigure(name, Figure{"peak memory, held, export", held.peak, "GiB", "decoded float " + gib(floatGiB),
                                 held.peak / floatGiB});
        printFigure(name, Figure{"peak memory, streamed, open and play with an edit", played.peak, "GiB",
                                 "decoded float " + gib(floatGiB), played.peak / floatGiB, 1.0, true, false});
        printFigure(name, Figure{"peak memory, streamed, export", streamed.peak, "GiB",
                                 "decoded float " + gib(floatGiB), streamed.peak / floatGiB, 1.0, true, false});
        // What the memory grows by from this song to the one twice as long, per track.
        const std::string longName = std::to_string(static_cast<int>(2 * seconds)) + " s";
        const auto growth = [&](const char* what, double shorter, double longer) {
            const double mib = (longer - shorter) * 1024.0;
            std::printf("%s: peak memory, streamed, %s: %.3f GiB, %s song %.3f GiB: grows by %.1f MiB (%.0f KiB a "
                        "track) over the %.0f s more\n",
                        name.c_str(), what, shorter, longName.c_str(), longer, mib, mib * 1024.0 / kTracks, seconds);
        };
        growth("open and play with an edit", played.peak, longPlayed.peak);
        growth("export", streamed.peak, longStreamed.peak);
        printFigure(name, Figure{"peak memory, streamed, play, song of " + longName, longPlayed.peak, "GiB",
                                 "the song of " + std::to_string(static_cast<int>(seconds)) + " s " + gib(played.peak),
                                 longPlayed.peak / played.peak});
        printFigure(name, Figure{"peak memory, streamed, export, song of " + longName, longStreamed.peak, "GiB",
                                 "the song of " + std::to_string(static_cast<int>(seconds)) + " s " + gib(streamed.peak),
                                 longStreamed.peak / streamed.peak});
        printFigure(name, Figure{"first open (converts into the cache)", first.time, "s",
                                 "plain read " + std::to_string(read1.time).substr(0, 5) + " s", first.time / read1.time});
        printFigure(name, Figure{"second open (converts nothing)", second.time, "s",
                                 "plain read " + std::to_string(read2.time).substr(0, 5) + " s", second.time / read2.time});
        if (!soxFailed) {
            const double sox = median(soxes);
            const std::string base = "sox -M " + std::to_string(sox).substr(0, 5) + " s";
            printFigure(name, Figure{"export, held", held.time, "s", base, held.time / sox});
            printFigure(name, Figure{"export, streamed", streamed.time, "s", base, streamed.time / sox, 0.5});
        } else {
            std::printf("%s: sox is not installed or failed: no export ratio\n", name.c_str());
        }

        // Exports on a busy machine: while threads of another kind spin on half the cores (at
        // least one), sox and the streamed export in turns.
        constexpr int kTurns = 2;
        const std::uint32_t cores = std::thread::hardware_concurrency();
        std::vector<double> busySoxes, busyOurs;
        std::vector<Result> busyExports;
        bool busySoxFailed = !haveTool("sox");
        std::uint32_t busyCount = 0;
        const double loadBefore = oneMinuteLoad();
        double loadBusy = 0, coresInUse = 0;
        {
            const BusyCores busy(std::max(1u, cores / 2));
            busyCount = busy.count();
            const auto ticksBefore = processorTicks();
            for (int turn = 0; turn < kTurns; ++turn) {
                quorl::bench::timedTurn(busySoxFailed, busySoxes, total, [&] { return runTool(soxArguments()); });
                busyExports.push_back(child({"--export", cache}));
                busyOurs.push_back(busyExports.back().time);
            }
            loadBusy = oneMinuteLoad();
            const auto ticksAfter = processorTicks();
            if (ticksAfter.second > ticksBefore.second)
                coresInUse = cores * (ticksAfter.first - ticksBefore.first) / (ticksAfter.second - ticksBefore.second);
        }
        // Exports with the media not in memory: before every run on either side, every file
        // either side reads is dropped from the page cache, outside the timing. sox writes its
        // mix anew each turn, into no file left by the turn before.
        std::vector<double> coldSoxes, coldOurs;
        std::vector<Result> coldExports;
        bool coldSoxFailed = !haveTool("sox");
        std::string notDropped;
        double stayed = 0, droppedGiB = 0;
        const std::vector<fs::path> media = mediaFiles();
        for (const fs::path& f : media) {
            std::error_code error;
            droppedGiB += static_cast<double>(fs::file_size(f, error)) / (1024.0 * 1024.0 * 1024.0);
        }
        for (int turn = 0; turn < kTurns && notDropped.empty(); ++turn) {
            if (!(notDropped = dropFromMemory(media, stayed)).empty()) break;
            std::error_code ignored;
            fs::remove(folder / "sox-mix.wav", ignored);
            quorl::bench::timedTurn(coldSoxFailed, coldSoxes, total, [&] { return runTool(soxArguments()); });
            if (!(notDropped = dropFromMemory(media, stayed)).empty()) break;
            coldExports.push_back(child({"--export", cache}));
            coldOurs.push_back(coldExports.back().time);
        }
        // The sound of every one of these exports, checked outside the timing.
        for (const auto& [what, exports] : {std::pair{"export with half the cores busy", &busyExports},
                                            std::pair{"export with the media not in memory", &coldExports}}) {
            for (const Result& r : *exports) {
                if (!r.ok) {
                    state.SkipWithError((std::string(what) + " failed").c_str());
                    return;
                }
                if (r.hash != held.hash || r.underruns != 0) {
                    state.SkipWithError(("the " + std::string(what) + " did not sound as the held one").c_str());
                    return;
                }
            }
        }
        std::printf("%s: exports with %u of %u cores busy (medians of %d turns in turns with sox; machine load %.2f "
                    "before, %.2f at the end; %.1f cores in use on average during the turns)\n",
                    name.c_str(), busyCount, cores, kTurns, loadBefore, loadBusy, coresInUse);
        if (!busySoxFailed) {
            const double sox = median(busySoxes), ours = median(busyOurs);
            printFigure(name, Figure{"export, streamed, half the cores busy", ours, "s",
                                     "sox -M, half the cores busy " + std::to_string(sox).substr(0, 5) + " s",
                                     ours / sox, 0.5});
        } else {
            std::printf("%s: sox is not installed or failed with half the cores busy: no export ratio\n",
                        name.c_str());
        }
        if (!notDropped.empty()) {
            std::printf("%s: the media could not be dropped from memory (%s): no export ratio with the media not "
                        "in memory\n",
                        name.c_str(), notDropped.c_str());
        } else if (coldSoxFailed) {
            std::printf("%s: sox is not installed or failed with the media not in memory: no export ratio\n",
                        name.c_str());
        } else {
            std::printf("%s: exports with the media not in memory (%.2f GiB dropped from the page cache before each "
                        "run, %.2f%% of its pages at most stayed; medians of %d turns in turns with sox)\n",
                        name.c_str(), droppedGiB, stayed * 100.0, kTurns);
            const double sox = median(coldSoxes), ours = median(coldOurs);
            printFigure(name, Figure{"export, streamed, media not in memory", ours, "s",
                                     "sox -M, files not in memory " + std::to_string(sox).substr(0, 5) + " s",
                                     ours / sox, 0.5});
        }
    }
}

} // namespace

BENCHMARK(BM_StreamedSong)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    // Children: "--export|--open|--play CACHE" or "--read", then the files' folder and the result file.
    if (argc >= 4 && std::string(argv[1]).starts_with("--")) {
        const std::string mode = argv[1];
        findFiles(argv[argc - 2]);
        const fs::path out = argv[argc - 1];
        if (mode == "--read") return readOnce(out);
        if (argc != 5) return 1;
        if (mode == "--export") return exportOnce(argv[2], out);
        if (mode == "--open") return openOnce(argv[2], out);
        if (mode == "--play") return playOnce(argv[2], out, std::min(seconds, 60.0));
        return 1;
    }
    if (const char* s = std::getenv("QUORL_BENCH_SECONDS"); s != nullptr && std::atof(s) > 0) seconds = std::atof(s);
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        folder = scratch;
        bool ready = haveTool("ffmpeg");
        std::error_code error;
        fs::create_directories(longFolder(), error);
        for (const auto& [songFolder, length] : {std::pair{scratch, seconds}, std::pair{longFolder(), 2 * seconds}}) {
            findFiles(songFolder);
            for (std::uint32_t t = 0; t < kTracks && ready; ++t) {
                const std::string d = std::to_string(length);
                ready = runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(110 + 7 * t) + ":sample_rate=48000:duration=" + d,
                                 "-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(165 + 5 * t) + ":sample_rate=48000:duration=" + d,
                                 "-filter_complex", "amerge=inputs=2", "-c:a", "pcm_s16le", files[t].string()});
            }
        }
        findFiles(scratch);
        if (!ready) std::fprintf(stderr, "the ffmpeg tool could not write the benchmark files; nothing measured\n");
        return ready;
    });
}
