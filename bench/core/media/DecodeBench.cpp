// Decode speed of a three-minute stereo MP3, a three-minute 24-bit stereo WAV and three-minute
// 16- and 24-bit stereo FLAC files (all at
// 44100 Hz, so the rate conversion to 48000 is part of the cost), each beside the ffmpeg
// tool decoding the same file to 48000 Hz f32le, on one thread and on its default threads, in
// turns with ours for five rounds: medians and ranges. The files are
// written into a private temporary folder when the program starts and removed at exit.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/RenderedSound.h"
#include "bench/ScratchFolderMain.h"

#include "core/media/DecodeAudioFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/core/media/MediaTool.h"


namespace fs = std::filesystem;

namespace {

fs::path folder;
fs::path mp3File;
fs::path wavFile;
fs::path flac16File;
fs::path flac24File;

using quorl::testing::runTool;

constexpr int kRounds = 5;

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

// The figures of one file: ours, then `ffmpeg -threads 1` and ffmpeg on its default threads
// decoding the same file to 48000 Hz f32le, in turns for the rounds; every decode of ours must
// hold the three minutes and sound (peak above -60 dBFS).
void decodeBeside(benchmark::State& state, const fs::path& file, const char* caseName) {
    const bool haveFfmpeg = quorl::testing::haveTool("ffmpeg");
    auto ffmpeg = [&file](const char* threads) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
        if (threads != nullptr) args.insert(args.end(), {"-threads", threads});
        args.insert(args.end(), {"-i", file.string(), "-ar", "48000", "-f", "f32le", "-y", "/dev/null"});
        return args;
    };
    const auto oneThread = ffmpeg("1");
    const auto defaultThreads = ffmpeg(nullptr);
    // The same decode as a process of its own, as the peer's figure is one: this program
    // started again to decode the file once, so loading the media libraries and starting up
    // count on both sides.
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--decode-once",
                                                 file.string()};
    std::vector<double> ours, process, single, multi;
    bool peerFailed = false;
    bool processFailed = false;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            quorl::media::WavDecodeResult result;
            const double took = quorl::bench::timedUs([&] { result = quorl::media::decodeAudioFile(file, 48000.0, 256); });
            if (!result.ok) {
                state.SkipWithError(result.message.c_str());
                return;
            }
            const std::size_t frames = result.wav.left.size();
            const auto sound = quorl::bench::soundOf(result.wav.left.data(), result.wav.right.data(), frames);
            if (frames + 4800 < 180 * 48000 || frames > 180 * 48000 + 4800 || !sound.finite || !(sound.peakDbfs() > -60.0)) {
                state.SkipWithError("The decode did not hold three minutes of sound.");
                return;
            }
            ours.push_back(took / 1e6);
            total += took / 1e6;
            if (!processFailed) {
                bool decoded = true;
                const double took = quorl::bench::timedUs([&] { decoded = runTool(ownProcess); });
                processFailed = !decoded;
                process.push_back(took / 1e6);
                total += took / 1e6;
            }
            if (!haveFfmpeg || peerFailed) continue;
            bool ran = true;
            const double one = quorl::bench::timedUs([&] { ran = quorl::testing::runTool(oneThread); });
            const double many = quorl::bench::timedUs([&] { ran = ran && quorl::testing::runTool(defaultThreads); });
            if (!ran) {
                peerFailed = true;
                continue;
            }
            single.push_back(one / 1e6);
            multi.push_back(many / 1e6);
            total += (one + many) / 1e6;
        }
        state.SetIterationTime(total);
    }
    const double median = quorl::bench::percentile(ours, 0.5);
    state.counters["x_realtime"] = 180.0 / median;
    std::printf("%s: ours %.1fx real time (median of %d rounds, %.1f to %.1f)\n", caseName, 180.0 / median, kRounds,
                180.0 / *std::max_element(ours.begin(), ours.end()), 180.0 / *std::min_element(ours.begin(), ours.end()));
    if (!haveFfmpeg || peerFailed || single.empty()) {
        std::printf("  the ffmpeg program %s: no ratio\n", haveFfmpeg ? "failed" : "is not installed");
        return;
    }
    if (processFailed) {
        std::printf("  ours as a process failed: no ratio\n");
    } else {
        const double own = quorl::bench::percentile(process, 0.5);
        const double theirs = quorl::bench::percentile(single, 0.5);
        std::printf("  ours as a process %.1fx real time (%.1f to %.1f): %.2f times the time of ffmpeg -threads 1 "
                    "(target <= 1.0)\n",
                    180.0 / own, 180.0 / *std::max_element(process.begin(), process.end()),
                    180.0 / *std::min_element(process.begin(), process.end()), own / theirs);
        quorl::bench::printFigure(caseName, {"decode as a process", 180.0 / own, "x real time",
                                             "ffmpeg -threads 1 " + std::to_string(int(180.0 / theirs)) + "x",
                                             own / theirs, 1.0});
    }
    for (const auto* peer : {&single, &multi}) {
        const bool one = peer == &single;
        const double theirs = quorl::bench::percentile(*peer, 0.5);
        state.counters[one ? "ffmpeg_threads_1_x_realtime" : "ffmpeg_default_threads_x_realtime"] = 180.0 / theirs;
        std::printf("  ffmpeg %s %.1fx real time (%.1f to %.1f): ours takes %.2f times its time\n",
                    one ? "-threads 1" : "on its default threads", 180.0 / theirs,
                    180.0 / *std::max_element(peer->begin(), peer->end()),
                    180.0 / *std::min_element(peer->begin(), peer->end()), median / theirs);
        quorl::bench::printFigure(caseName, {"decode", 180.0 / median, "x real time",
                                             std::string(one ? "ffmpeg -threads 1 " : "ffmpeg default threads ") +
                                                 std::to_string(int(180.0 / theirs)) + "x",
                                             median / theirs});
    }
}

void BM_DecodeMp3(benchmark::State& state) { decodeBeside(state, mp3File, "Decode/mp3"); }
void BM_DecodeWav24(benchmark::State& state) { decodeBeside(state, wavFile, "Decode/wav24"); }
void BM_DecodeFlac16(benchmark::State& state) { decodeBeside(state, flac16File, "Decode/flac16"); }
void BM_DecodeFlac24(benchmark::State& state) { decodeBeside(state, flac24File, "Decode/flac24"); }

BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecodeWav24)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecodeFlac16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecodeFlac24)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // One decode and out: the process a round times beside the peer's.
    if (argc == 3 && std::string(argv[1]) == "--decode-once")
        return quorl::media::decodeAudioFile(argv[2], 48000.0, 256).ok ? 0 : 1;
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        folder = scratch;
        mp3File = folder / "three-minutes.mp3";
        wavFile = folder / "three-minutes-24.wav";
        flac16File = folder / "three-minutes-16.flac";
        flac24File = folder / "three-minutes-24.flac";
        if (writeThreeMinutes(mp3File, {"-c:a", "libmp3lame", "-b:a", "192k"}) &&
            writeThreeMinutes(wavFile, {"-c:a", "pcm_s24le"}) &&
            writeThreeMinutes(flac16File, {"-c:a", "flac", "-sample_fmt", "s16"}) &&
            writeThreeMinutes(flac24File, {"-c:a", "flac", "-sample_fmt", "s32"}))
            return true;
        std::fprintf(stderr, "the ffmpeg tool could not write the benchmark files; nothing measured\n");
        return false;
    });
}
