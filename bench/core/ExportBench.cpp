// Export speed on one three-minute stereo render at 48000 Hz, each format beside its peer
// program in one run, on the same input (the render is also written as a 32-bit float WAV
// for the peers):
//   MP3 256 kbit/s (the export sheet's default) at 44.1 kHz  vs  lame -b 256 -q 2 --resample 44.1
//   AAC 256 kbit/s at 48 kHz     vs  ffmpeg -c:a aac -b:a 256k
//   16-bit WAV at 44.1 kHz, dithered  vs  sox … -b 16 -r 44100 … dither
// A peer that is not installed is skipped. The peers' times include starting the program
// and reading the input file; ours include writing the file. The files go into a private
// temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include "bench/ScratchFolderMain.h"

#include "core/edit/WavWriter.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/writers/Mp3Encoder.h"

#include "tests/core/media/MediaTool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 180 * 48000;
constexpr std::uint32_t kBlockFrames = 4096; // what the offline render hands over at a time

fs::path folder;
fs::path inputWav;
quorl::edit::Buffer render;

using quorl::platform::AudioFileFormat;
using quorl::platform::AudioFileType;
using quorl::testing::haveTool;
using quorl::testing::runTool;

// A mix-like render: two detuned chords with a slow tremolo and a little noise.
void makeRender() {
    render.left.resize(kFrames);
    render.right.resize(kFrames);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = 0.02 * (double(seed >> 8) / 16777216.0 - 0.5);
        const double tremolo = 0.75 + 0.25 * std::sin(2.0 * M_PI * 0.5 * t);
        const double a = std::sin(2.0 * M_PI * 220.0 * t) + 0.5 * std::sin(2.0 * M_PI * 277.2 * t) +
                         0.3 * std::sin(2.0 * M_PI * 3300.0 * t);
        const double b = std::sin(2.0 * M_PI * 329.6 * t) + 0.5 * std::sin(2.0 * M_PI * 440.0 * t) +
                         0.3 * std::sin(2.0 * M_PI * 5100.0 * t);
        render.left[i] = static_cast<float>(0.3 * tremolo * a + noise);
        render.right[i] = static_cast<float>(0.3 * tremolo * b - noise);
    }
}

void exportOurs(benchmark::State& state, const AudioFileFormat& format, const char* name) {
    const fs::path file = folder / name;
    for (auto _ : state) {
        quorl::platform::AudioFileWriter writer;
        if (!writer.open(file, format, kRate)) {
            state.SkipWithError(writer.error().c_str());
            return;
        }
        for (std::size_t at = 0; at < kFrames; at += kBlockFrames) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlockFrames, kFrames - at));
            if (!writer.write(render.left.data() + at, render.right.data() + at, n)) {
                state.SkipWithError(writer.error().c_str());
                return;
            }
        }
        if (!writer.close()) {
            state.SkipWithError(writer.error().c_str());
            return;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void exportPeer(benchmark::State& state, const std::vector<std::string>& args) {
    if (!haveTool(args[0])) {
        state.SkipWithError((args[0] + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (!runTool(args)) {
            state.SkipWithError((args[0] + " failed").c_str());
            return;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportMp3_256k_44k(benchmark::State& state) {
    if (!quorl::platform::mp3EncoderAvailable()) {
        state.SkipWithError("libmp3lame is not installed");
        return;
    }
    exportOurs(state, AudioFileFormat{AudioFileType::mp3, 0, 44100, 256}, "ours.mp3");
}
void BM_ExportMp3_LameTool(benchmark::State& state) {
    exportPeer(state, {"lame", "--quiet", "-b", "256", "-q", "2", "--resample", "44.1", inputWav.string(),
                       (folder / "lame.mp3").string()});
}
void BM_ExportAac_256k(benchmark::State& state) {
    exportOurs(state, AudioFileFormat{AudioFileType::aac, 0, 48000, 256}, "ours.m4a");
}
void BM_ExportAac_FfmpegTool(benchmark::State& state) {
    exportPeer(state, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", inputWav.string(), "-c:a", "aac", "-b:a",
                       "256k", (folder / "ffmpeg.m4a").string()});
}
void BM_ExportWav16_44k(benchmark::State& state) {
    exportOurs(state, AudioFileFormat{AudioFileType::wav, 16, 44100, 0}, "ours.wav");
}
void BM_ExportWav16_SoxTool(benchmark::State& state) {
    exportPeer(state, {"sox", inputWav.string(), "-b", "16", "-r", "44100", (folder / "sox.wav").string(), "dither"});
}

BENCHMARK(BM_ExportMp3_256k_44k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportMp3_LameTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportAac_256k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportAac_FfmpegTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportWav16_44k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExportWav16_SoxTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        folder = scratch;
        inputWav = folder / "render.wav";
        makeRender();
        std::string message;
        if (quorl::edit::writeWav(inputWav, render, kRate, message)) return true;
        std::fprintf(stderr, "%s; nothing measured\n", message.c_str());
        return false;
    });
}
