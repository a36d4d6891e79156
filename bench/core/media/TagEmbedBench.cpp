// Tagging a 1 GiB WAV file (the whole file rewritten beside itself, flushed and renamed)
// beside `cp` of the same file followed by `sync` of the copy, in one run of the program.
// The target is at most 1.2 times the copy; peak memory stays flat: the tag bytes plus
// the 1 MiB copy buffer, whatever the file's size. QUORL_TAG_BENCH_MIB sets another size.
//
// One round times each side once; QUORL_TAG_BENCH_ROUNDS sets their number (7 by default).
// Printed: the two sides' medians and their ratio, and the median of the rounds' ratios.
//
// Every timed step starts from a settled disk: work that a step leaves behind runs on after
// its timing ends (the replaced file closed on `embed`'s own thread, the blocks of the
// copy's removal, and on a disk mounted with `discard` the trimming of all those blocks),
// and falling into the next step it would be charged to whichever side comes next. So
// before each step the replaced file's close is waited for, the file system is flushed, and
// the device is waited on until it has stopped trimming. The two sides take turns at going
// first, so that neither always follows the other's left-overs.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/ScratchFolderMain.h"

#include "core/tags/Chunks.h"
#include "core/tags/Embed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/core/media/MediaTool.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path folder;
fs::path wavFile;
int rounds = 7;

struct Round {
    bool embedFirst = false;
    double embed = 0;
    double copy = 0;     // cp + sync
    double removal = 0;  // of the copy, untimed by either side; printed for reference
    double settle = 0;   // longest wait for the disk to settle before a step of the round
};
std::vector<Round> results;
std::string failure;      // why the rounds stopped, or ""
std::uintmax_t grown = 0; // the tag bytes the first round added
long peakGrowthKib = 0;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values) { return quorl::bench::percentile(std::move(values), 0.5); }

long peakKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// True while this process still holds a descriptor of a removed file in the folder: the
// file that `embed` replaced, until its close on the other thread has run.
bool replacedFileOpen() {
    std::error_code error;
    const std::string prefix = fs::weakly_canonical(folder, error).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone;
        const std::string target = fs::read_symlink(entry.path(), gone).string();
        if (!gone && target.starts_with(prefix) && target.ends_with(" (deleted)")) return true;
    }
    return false;
}

// Sectors the folder's device has trimmed so far (the 14th field of its statistics), or -1
// where the kernel does not tell.
long long trimmedSectors() {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return -1;
    const std::string statistics =
        "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)) + "/stat";
    std::ifstream in(statistics);
    long long field = -1;
    for (int i = 0; i < 14 && (in >> field); ++i) {}
    return in ? field : -1;
}

// Waits until nothing that an earlier step set going is still at work on the disk. Returns
// the time it took.
double settle() {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(10);
    while (replacedFileOpen() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::syncfs(dir);
        ::close(dir);
    }
    // Trimming freed blocks may run after the journal commit that freed them, on a kernel
    // worker. Other programs on the machine trim their small files all the time, so the
    // device counts as settled once it has trimmed under 1 MiB per tenth of a second for
    // a third of a second.
    constexpr long long kQuietSectors = 2048;
    long long last = trimmedSectors();
    auto quietSince = Clock::now();
    while (last >= 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long now = trimmedSectors();
        if (now - last >= kQuietSectors) quietSince = Clock::now();
        else if (Clock::now() - quietSince >= std::chrono::milliseconds(300)) break;
        last = now;
    }
    return seconds(start);
}

// A 48 kHz 24-bit stereo WAV of about `mib` MiB, written through a 1 MiB buffer.
bool writeWav(const fs::path& file, std::uint64_t mib) {
    const std::uint64_t dataBytes = mib << 20;
    std::string header = "RIFF";
    quorl::tags::appendLittle(header, 4 + 24 + 8 + dataBytes, 4);
    header += "WAVEfmt ";
    quorl::tags::appendLittle(header, 16, 4);
    for (auto [value, width] : {std::pair{1, 2}, {2, 2}, {48000, 4}, {48000 * 6, 4}, {6, 2}, {24, 2}}) {
        quorl::tags::appendLittle(header, static_cast<std::uint64_t>(value), width);
    }
    header += "data";
    quorl::tags::appendLittle(header, dataBytes, 4);
    std::ofstream out(file, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string block(1u << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::uint64_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out);
}

quorl::tags::FileTags tags() {
    quorl::tags::FileTags t;
    t.fields = {{"title", {"Benchmark"}}, {"artist", {"Ann", "Bo"}}, {"bpm", {"120"}}};
    t.software = "Quorl";
    t.date = "2024-03-05T14:07:09";
    t.loudness = quorl::tags::Loudness{-14.0, -1.0};
    return t;
}

// Each round tags the tagged file again: its old tags are replaced, so it grows once.
bool embedOnce(Round& round, int index) {
    static const auto t = tags();
    static const std::vector<quorl::tags::Picture> pictures{
        {3, "image/jpeg", "Cover", std::string(200u << 10, 'j')}};
    const auto size = fs::file_size(wavFile);
    const auto start = Clock::now();
    const std::string message = quorl::tags::embed(wavFile, quorl::tags::Container::wav, t, pictures);
    round.embed = seconds(start);
    if (!message.empty()) failure = message;
    if (index == 0 && message.empty()) grown = fs::file_size(wavFile) - size;
    return message.empty();
}

bool copyOnce(Round& round) {
    const fs::path copy = folder / "copy.wav";
    const auto start = Clock::now();
    const bool copied = quorl::testing::runTool({"cp", wavFile.string(), copy.string()}) &&
                        quorl::testing::runTool({"sync", copy.string()});
    round.copy = seconds(start);
    const auto removal = Clock::now();
    std::error_code ignored;
    fs::remove(copy, ignored);
    round.removal = seconds(removal);
    if (!copied) failure = "cp or sync failed";
    return copied;
}

// Every round, in turn: each settles the disk before each of its two steps.
void measure() {
    static bool measured = false;
    if (measured) return;
    measured = true;
    const long before = peakKib();
    for (int i = 0; i < rounds && failure.empty(); ++i) {
        Round round;
        round.embedFirst = i % 2 == 1;
        for (int side = 0; side < 2; ++side) {
            round.settle = std::max(round.settle, settle());
            const bool ok = (side == 0) == round.embedFirst ? embedOnce(round, i) : copyOnce(round);
            if (!ok) return;
        }
        results.push_back(round);
    }
    settle();
    peakGrowthKib = peakKib() - before;
}

std::vector<double> figures(double Round::*member) {
    std::vector<double> values;
    for (const auto& r : results) values.push_back(r.*member);
    return values;
}

// Runs the rounds (once for both benchmarks) and reports one side's median as the time.
void reportMedian(benchmark::State& state, double Round::*side) {
    measure();
    for (auto _ : state) {
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(median(figures(side)));
    }
}

void BM_CpThenSync(benchmark::State& state) { reportMedian(state, &Round::copy); }

void BM_EmbedWav(benchmark::State& state) {
    reportMedian(state, &Round::embed);
    state.counters["tag_bytes"] = double(grown);
    state.counters["buffer_bytes"] = double(quorl::tags::kCopyBlock);
    // Of the whole measurement: the copy side runs in child processes.
    state.counters["peak_growth_KiB"] = double(peakGrowthKib);
}

// The reported time of each is the median of its rounds.
BENCHMARK(BM_CpThenSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EmbedWav)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

std::string list(const std::vector<double>& values) {
    std::string text;
    for (const double v : values) {
        char figure[32];
        std::snprintf(figure, sizeof figure, text.empty() ? "%.3f" : " %.3f", v);
        text += figure;
    }
    return text;
}

void summary(std::uint64_t mib) {
    if (results.empty()) return;
    const auto embeds = figures(&Round::embed);
    const auto copies = figures(&Round::copy);
    const double embedMedian = median(embeds);
    const double copyMedian = median(copies);
    if (embedMedian <= 0 || copyMedian <= 0) return;
    std::vector<double> ratios;
    std::string order;
    for (const auto& r : results) {
        ratios.push_back(r.embed / r.copy);
        order += r.embedFirst ? 'e' : 'c';
    }
    std::printf("embed of %llu MiB: %.3f s, cp + sync: %.3f s (medians of %zu), ratio %.2f (target at most 1.20)\n",
                static_cast<unsigned long long>(mib), embedMedian, copyMedian, results.size(),
                embedMedian / copyMedian);
    std::printf("rounds (%s first): embed %s s; cp + sync %s s\n", order.c_str(), list(embeds).c_str(),
                list(copies).c_str());
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    // A round's two steps run back to back, so a load that comes and goes on the machine
    // sways their ratio less than it sways the ratio of the two medians.
    std::printf("ratio of each round's two steps %s; median %.2f (target at most 1.20), from %.2f to %.2f\n",
                list(ratios).c_str(), median(ratios), *low, *high);
    std::printf("untimed: removal of the copy %s s; settling before a step, longest %s s\n",
                list(figures(&Round::removal)).c_str(), list(figures(&Round::settle)).c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    if (const char* size = std::getenv("QUORL_TAG_BENCH_MIB")) mib = std::strtoull(size, nullptr, 10);
    if (const char* count = std::getenv("QUORL_TAG_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(count));
    return quorl::bench::runInScratchFolder(
        argc, argv,
        [mib](const fs::path& scratch) {
            folder = scratch;
            wavFile = folder / "one-gibibyte.wav";
            // The new file is flushed first, so that its write-back competes with neither run.
            if (mib != 0 && writeWav(wavFile, mib) && quorl::testing::runTool({"sync", wavFile.string()})) return true;
            std::fprintf(stderr, "could not write the benchmark file; nothing measured\n");
            return false;
        },
        [mib] { summary(mib); });
}
