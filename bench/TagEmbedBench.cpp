// Tagging a 1 GiB WAV file (the whole file rewritten beside itself, flushed and renamed)
// beside `cp` of the same file followed by `sync` of the copy, in one run of the program.
// The target is at most 1.2 times the copy; peak memory stays flat: the tag bytes plus
// the 1 MiB copy buffer, whatever the file's size. QUORL_TAG_BENCH_MIB sets another size.
// Unlike the copy, `embed` also pays for releasing the replaced file's blocks when its
// rename drops the old file (on ext4 about half a second per GiB).
#include <benchmark/benchmark.h>

#include "bench/ScratchFolderMain.h"

#include "core/tags/Chunks.h"
#include "core/tags/Embed.h"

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
double embedSeconds = 0;
double copySeconds = 0;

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
        const auto size = fs::file_size(wavFile);
        const auto start = std::chrono::steady_clock::now();
        const std::string message = quorl::tags::embed(wavFile, quorl::tags::Container::wav, t, pictures);
        embedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!message.empty()) {
            state.SkipWithError(message.c_str());
            return;
        }
        grown = fs::file_size(wavFile) - size;
    }
    state.counters["tag_bytes"] = double(grown);
    state.counters["buffer_bytes"] = double(quorl::tags::kCopyBlock);
    state.counters["peak_growth_KiB"] = double(peakKib() - before);
}

void BM_CpThenSync(benchmark::State& state) {
    const fs::path copy = folder / "copy.wav";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!quorl::testing::runTool({"cp", wavFile.string(), copy.string()}) ||
            !quorl::testing::runTool({"sync", copy.string()})) {
            state.SkipWithError("cp or sync failed");
            return;
        }
        copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
}

BENCHMARK(BM_CpThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EmbedWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    if (const char* size = std::getenv("QUORL_TAG_BENCH_MIB")) mib = std::strtoull(size, nullptr, 10);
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
            if (embedSeconds > 0 && copySeconds > 0)
                std::printf("embed of %llu MiB: %.3f s, cp + sync: %.3f s, ratio %.2f (target at most 1.20)\n",
                            static_cast<unsigned long long>(mib), embedSeconds, copySeconds, embedSeconds / copySeconds);
        });
}
