// Tagging a 1 GiB WAV file (the whole file rewritten beside itself, flushed and renamed)
// beside `cp` of the same file followed by `sync` of the copy, in one run of the program.
// The target is at most 1.2 times the copy; peak memory stays flat: the tag bytes plus
// the 1 MiB copy buffer, whatever the file's size. QUORL_TAG_BENCH_MIB sets another size.
// Each side runs QUORL_TAG_BENCH_ROUNDS times (3 by default) and its median is compared,
// as one run of either swings by half on a busy disk. Unlike the copy, `embed` also pays
// for freeing the replaced file's blocks when its rename drops the old file (on ext4 about
// half a second per GiB): the copy's removal between its rounds is timed apart and printed
// as well, so that the like-for-like figure (cp + sync + removal) stands beside the target's.
#include <benchmark/benchmark.h>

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
#include <vector>

#include <sys/resource.h>

#include "tests/core/platform/MediaTool.h"

namespace fs = std::filesystem;

namespace {

fs::path folder;
fs::path wavFile;
int rounds = 3;
std::vector<double> embedSeconds;
std::vector<double> copySeconds;
std::vector<double> removalSeconds;  // of the copy, after each round of cp + sync

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peakKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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

void BM_EmbedWav(benchmark::State& state) {
    const auto t = tags();
    const std::vector<quorl::tags::Picture> pictures{{3, "image/jpeg", "Cover", std::string(200u << 10, 'j')}};
    const long before = peakKib();
    std::uintmax_t grown = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto size = fs::file_size(wavFile);
            const auto start = std::chrono::steady_clock::now();
            const std::string message = quorl::tags::embed(wavFile, quorl::tags::Container::wav, t, pictures);
            embedSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!message.empty()) {
                state.SkipWithError(message.c_str());
                return;
            }
            // Each round tags the tagged file again: its old tags are replaced, so it grows once.
            if (round == 0) grown = fs::file_size(wavFile) - size;
        }
        state.SetIterationTime(median(embedSeconds));
    }
    state.counters["tag_bytes"] = double(grown);
    state.counters["buffer_bytes"] = double(quorl::tags::kCopyBlock);
    state.counters["peak_growth_KiB"] = double(peakKib() - before);
}

void BM_CpThenSync(benchmark::State& state) {
    const fs::path copy = folder / "copy.wav";
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            if (!quorl::testing::runTool({"cp", wavFile.string(), copy.string()}) ||
                !quorl::testing::runTool({"sync", copy.string()})) {
                state.SkipWithError("cp or sync failed");
                return;
            }
            copySeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            const auto removal = std::chrono::steady_clock::now();
            std::error_code ignored;
            fs::remove(copy, ignored);
            removalSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - removal).count());
        }
        state.SetIterationTime(median(copySeconds));
    }
}

// The reported time of each is the median of its rounds.
BENCHMARK(BM_CpThenSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EmbedWav)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
        [mib] {
            const double embedMedian = median(embedSeconds);
            const double copyMedian = median(copySeconds);
            if (embedMedian <= 0 || copyMedian <= 0) return;
            const auto list = [](const std::vector<double>& values) {
                std::string text;
                for (const double v : values) {
                    char figure[32];
                    std::snprintf(figure, sizeof figure, text.empty() ? "%.3f" : " %.3f", v);
                    text += figure;
                }
                return text;
            };
            std::printf("embed of %llu MiB: %.3f s, cp + sync: %.3f s (medians of %d), ratio %.2f (target at most 1.20)\n",
                        static_cast<unsigned long long>(mib), embedMedian, copyMedian, rounds, embedMedian / copyMedian);
            std::printf("rounds: embed %s s; cp + sync %s s; removal of the copy %s s\n", list(embedSeconds).c_str(),
                        list(copySeconds).c_str(), list(removalSeconds).c_str());
            std::vector<double> replaced;
            for (std::size_t i = 0; i < copySeconds.size() && i < removalSeconds.size(); ++i)
                replaced.push_back(copySeconds[i] + removalSeconds[i]);
            std::printf("like for like: cp + sync + removal %.3f s, ratio %.2f\n", median(replaced),
                        embedMedian / median(replaced));
        });
}
