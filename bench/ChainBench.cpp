// The take writer draining 16 stereo takes at once (what 16 routed takes recording together
// ask of the disk), beside a plain sequential write of the same bytes to the same folder.
//
// Each take is 10 s of stereo at 48000 Hz pushed in blocks of 128 frames, the 16 takes in
// turn as one render thread pushes them; the time runs from the first start to the last
// finish, so it holds the file creation, the 24-bit conversion, the header kept current
// after every chunk and the joins. The plain write makes 16 files and writes the same number
// of bytes to each in chunks of the writer's size with write(2), nothing else. Push cost per
// block is measured on its own (one take, the writer draining behind it). The files go into a
// private temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include "bench/ScratchFolderMain.h"

#include "core/platform/TakeWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::platform::TakeWriter;

namespace {

constexpr int kTakes = 16;
constexpr std::uint32_t kBlockFrames = 128;
constexpr std::uint32_t kFrames = 10 * 48000;
constexpr std::uint64_t kTakeBytes = std::uint64_t{kFrames} * 2 * 3;  // 24-bit stereo samples
constexpr std::size_t kChunkBytes = std::size_t{TakeWriter::kScratchSamples} * 3;

fs::path folder;
std::vector<float> signalLeft, signalRight;
double takeSeconds = 0.0, plainSeconds = 0.0;
std::uint64_t droppedTotal = 0;

void makeSignal() {
    signalLeft.resize(kFrames);
    signalRight.resize(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / 48000.0;
        signalLeft[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 220.0 * t));
        signalRight[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 331.0 * t));
    }
}

void BM_TakeWriterDrains16Takes(benchmark::State& state) {
    std::vector<std::unique_ptr<TakeWriter>> writers;
    for (int i = 0; i < kTakes; ++i) writers.push_back(std::make_unique<TakeWriter>());
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        std::string error;
        for (int i = 0; i < kTakes; ++i) {
            if (!writers[i]->start(folder / ("take-" + std::to_string(i) + ".wav"), 48000.0, 2, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        for (std::uint32_t at = 0; at < kFrames; at += kBlockFrames) {
            for (auto& writer : writers) writer->push(signalLeft.data() + at, signalRight.data() + at, kBlockFrames);
        }
        droppedTotal = 0;
        for (auto& writer : writers) {
            writer->finish();
            droppedTotal += writer->droppedFrames();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    takeSeconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTakes * kTakeBytes));
    state.counters["dropped_frames"] = static_cast<double>(droppedTotal);
}
BENCHMARK(BM_TakeWriterDrains16Takes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainSequentialWrite16Files(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(kChunkBytes, 0x5a);
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < kTakes; ++i) {
            const fs::path file = folder / ("plain-" + std::to_string(i) + ".raw");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                state.SkipWithError("could not create the plain file");
                return;
            }
            for (std::uint64_t done = 0; done < kTakeBytes;) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, kTakeBytes - done));
                const ssize_t wrote = ::write(fd, chunk.data(), count);
                if (wrote <= 0) break;
                done += static_cast<std::uint64_t>(wrote);
            }
            ::close(fd);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTakes * kTakeBytes));
}
BENCHMARK(BM_PlainSequentialWrite16Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// [audio-thread] cost of one push of 128 stereo frames, the writer draining behind it.
void BM_TakeWriterPush128(benchmark::State& state) {
    TakeWriter writer;
    std::string error;
    if (!writer.start(folder / "push.wav", 48000.0, 2, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint32_t at = 0;
    for (auto _ : state) {
        writer.push(signalLeft.data() + at, signalRight.data() + at, kBlockFrames);
        at = at + 2 * kBlockFrames > kFrames ? 0 : at + kBlockFrames;
    }
    writer.finish();
    state.counters["dropped_frames"] = static_cast<double>(writer.droppedFrames());
}
// 8000 blocks fill less than the ring (8192 blocks of 256 samples), so no push drops.
BENCHMARK(BM_TakeWriterPush128)->Iterations(8000)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(
        argc, argv,
        [](const fs::path& scratch) {
            folder = scratch;
            makeSignal();
            return true;
        },
        [] {
            if (takeSeconds <= 0.0 || plainSeconds <= 0.0) return;
            const double megabytes = double(kTakes) * double(kTakeBytes) / 1e6;
            std::printf("16 stereo takes of 10 s (%.1f MB, mean of 5 runs): take writer %.1f MB/s (%.0f x real time, %llu frames "
                        "dropped), plain sequential write %.1f MB/s; take writer / plain = %.2f\n",
                        megabytes, megabytes / takeSeconds, 10.0 / takeSeconds,
                        static_cast<unsigned long long>(droppedTotal), megabytes / plainSeconds,
                        plainSeconds / takeSeconds);
        });
}
