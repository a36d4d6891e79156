// Export speed on one three-minute stereo render at 48000 Hz, each format beside its peer
// program in one run, on the same input (the render is also written as a 32-bit float WAV
// for the peers):
//   MP3 256 kbit/s (the export sheet's default) at 44.1 kHz  vs  lame -b 256 -q 2 --resample 44.1
//   AAC 256 kbit/s at 48 kHz     vs  ffmpeg -c:a aac -b:a 256k
//   16-bit WAV at 44.1 kHz, dithered  vs  sox … -b 16 -r 44100 … dither
// Each format's case takes three rounds in turns: ours writing the render it holds, ours as a
// process of its own (this program started again to read the same float WAV and write the
// file once, so starting up and reading the input count on both sides, as the peer's do) and
// the peer; medians. A peer that is not installed gives no ratio. The files go into a private
// temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/ScratchFolderMain.h"

#include "core/edit/WavWriter.h"
#include "core/media/DecodeAudioFile.h"
#include "core/media/writers/AudioFileWriter.h"
#include "core/media/writers/Mp3Encoder.h"

#include "tests/core/media/MediaTool.h"

#include <algorithm>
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

using quorl::media::AudioFileFormat;
using quorl::media::AudioFileType;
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

constexpr int kRounds = 3;

// One file of `format` from `left` and `right`, written in the render's blocks; empty when it
// was written, else why not.
std::string writeFile(const fs::path& file, const AudioFileFormat& format, const float* left, const float* right,
                      std::size_t frames) {
    quorl::media::AudioFileWriter writer;
    if (!writer.open(file, format, kRate)) return writer.error();
    for (std::size_t at = 0; at < frames; at += kBlockFrames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlockFrames, frames - at));
        if (!writer.write(left + at, right + at, n)) return writer.error();
    }
    return writer.close() ? std::string() : writer.error();
}

struct Format {
    const char* name;  // the case's, and the process's argument
    AudioFileFormat format;
    const char* file;
};

const Format kFormats[] = {
    {"mp3_256k_44k", AudioFileFormat{AudioFileType::mp3, 0, 44100, 256}, "ours.mp3"},
    {"aac_256k", AudioFileFormat{AudioFileType::aac, 0, 48000, 256}, "ours.m4a"},
    {"wav16_44k", AudioFileFormat{AudioFileType::wav, 16, 44100, 0}, "ours.wav"},
};

// The export as a process of its own: the float WAV read, then written as `name` says.
int exportOnce(const std::string& name, const fs::path& input, const fs::path& output) {
    for (const Format& f : kFormats) {
        if (name != f.name) continue;
        const auto read = quorl::media::decodeAudioFile(input, kRate, 256);
        if (!read.ok) return 1;
        return writeFile(output, f.format, read.wav.left.data(), read.wav.right.data(), read.wav.left.size()).empty() ? 0 : 1;
    }
    return 1;
}

// Ours in the process, ours as a process and the peer `peer`, in turns for the rounds.
void exportBeside(benchmark::State& state, const Format& f, const std::vector<std::string>& peer) {
    if (f.format.type == AudioFileType::mp3 && !quorl::media::mp3EncoderAvailable()) {
        state.SkipWithError("libmp3lame is not installed");
        return;
    }
    const fs::path file = folder / f.file;
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--export-once", f.name,
                                                 inputWav.string(), (folder / (std::string("process-") + f.file)).string()};
    const bool havePeer = haveTool(peer[0]);
    std::vector<double> inProcess, asProcess, peers;
    bool processFailed = false, peerFailed = !havePeer;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            std::string problem;
            const double ours = quorl::bench::timedUs([&] {
                problem = writeFile(file, f.format, render.left.data(), render.right.data(), kFrames);
            }) / 1e6;
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
            inProcess.push_back(ours);
            total += ours;
            quorl::bench::timedTurn(processFailed, asProcess, total, [&] { return runTool(ownProcess); });
            quorl::bench::timedTurn(peerFailed, peers, total, [&] { return runTool(peer); });
        }
        state.SetIterationTime(total);
    }
    const auto speed = [](const std::vector<double>& v) { return 180.0 / quorl::bench::percentile(v, 0.5); };
    state.counters["x_realtime"] = speed(inProcess);
    const std::string caseName = std::string("Export/") + f.name;
    if (peerFailed) {
        std::printf("%s: %.1fx real time; %s %s: no ratio\n", caseName.c_str(), speed(inProcess), peer[0].c_str(),
                    havePeer ? "failed" : "is not installed");
        quorl::bench::printFigure(caseName, {"ours in the process", speed(inProcess), "x real time", ""});
        return;
    }
    const std::string peerName = peer[0] + " " + std::to_string(int(speed(peers))) + "x";
    quorl::bench::printFigure(caseName, {"ours in the process", speed(inProcess), "x real time", peerName,
                                         speed(peers) / speed(inProcess)});
    if (processFailed) std::printf("%s: ours as a process failed: no ratio\n", caseName.c_str());
    else
        quorl::bench::printFigure(caseName, {"ours as a process", speed(asProcess), "x real time", peerName,
                                             speed(peers) / speed(asProcess)});
}

void BM_ExportMp3(benchmark::State& state) {
    exportBeside(state, kFormats[0], {"lame", "--quiet", "-b", "256", "-q", "2", "--resample", "44.1",
                                      inputWav.string(), (folder / "lame.mp3").string()});
}
void BM_ExportAac(benchmark::State& state) {
    exportBeside(state, kFormats[1], {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", inputWav.string(), "-c:a", "aac",
                                      "-b:a", "256k", (folder / "ffmpeg.m4a").string()});
}
void BM_ExportWav16(benchmark::State& state) {
    exportBeside(state, kFormats[2], {"sox", inputWav.string(), "-b", "16", "-r", "44100",
                                      (folder / "sox.wav").string(), "dither"});
}

BENCHMARK(BM_ExportMp3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportAac)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportWav16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // One export and out: the process a round times beside the peer's.
    if (argc == 5 && std::string(argv[1]) == "--export-once") return exportOnce(argv[2], argv[3], argv[4]);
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
