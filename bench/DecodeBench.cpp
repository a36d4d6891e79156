// Decode speed of a three-minute stereo MP3 and a three-minute 24-bit stereo WAV (both at
// 44100 Hz, so the rate conversion to 48000 is part of the cost), each beside the ffmpeg
// tool decoding the same file to 48000 Hz f32le in one run of the program. The files are
// written into a private temporary folder when the program starts and removed at exit.
#include <benchmark/benchmark.h>

#include "bench/ScratchFolderMain.h"

#include "core/platform/DecodeAudioFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/core/platform/MediaTool.h"


namespace fs = std::filesystem;

namespace {

fs::path folder;
fs::path mp3File;
fs::path wavFile;

using quorl::testing::runTool;

// Three minutes of two sines (440 Hz left, 660 Hz right) through the given encoder.
bool writeThreeMinutes(const fs::path& file, const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=180",
                                     "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=180",
                                     "-filter_complex", "amerge=inputs=2"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file.string());
    return runTool(args);
}

void decodeOurs(benchmark::State& state, const fs::path& file) {
    std::size_t frames = 0;
    for (auto _ : state) {
        auto result = quorl::platform::decodeAudioFile(file, 48000.0, 256);
        if (!result.ok) {
            state.SkipWithError(result.message.c_str());
            return;
        }
        frames = result.wav.left.size();
        benchmark::DoNotOptimize(result.wav.left.data());
    }
    state.counters["frames"] = double(frames);
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void decodeTool(benchmark::State& state, const fs::path& file) {
    for (auto _ : state) {
        if (!runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-ar", "48000", "-f", "f32le", "-y",
                  "/dev/null"})) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& state) { decodeOurs(state, mp3File); }
void BM_DecodeMp3FfmpegTool(benchmark::State& state) { decodeTool(state, mp3File); }
void BM_DecodeWav24(benchmark::State& state) { decodeOurs(state, wavFile); }
void BM_DecodeWav24FfmpegTool(benchmark::State& state) { decodeTool(state, wavFile); }

BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeMp3FfmpegTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeWav24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeWav24FfmpegTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        folder = scratch;
        mp3File = folder / "three-minutes.mp3";
        wavFile = folder / "three-minutes-24.wav";
        if (writeThreeMinutes(mp3File, {"-c:a", "libmp3lame", "-b:a", "192k"}) &&
            writeThreeMinutes(wavFile, {"-c:a", "pcm_s24le"}))
            return true;
        std::fprintf(stderr, "the ffmpeg tool could not write the benchmark files; nothing measured\n");
        return false;
    });
}
