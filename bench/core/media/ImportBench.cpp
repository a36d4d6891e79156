// Importing a three-minute stereo WAV onto a new track (decode, store, commit, republish)
// beside the ffmpeg tool decoding the same file to 48000 Hz f32le; the target is at most 1.5
// times the tool's decode alone. Each import runs on a fresh project (made and freed outside
// the timing) on the null device, so no import pays for the ones before it.
#include <benchmark/benchmark.h>

#include "bench/ScratchFolderMain.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/interface/edits/ImportAudio.h"
#include "core/platform/NullAudioDevice.h"
#include "tests/core/media/MediaTool.h"

namespace fs = std::filesystem;

namespace {

fs::path wavFile;

void BM_ImportNewTrack(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
        quorl_result result{};
        state.ResumeTiming();
        const quorl_status status = quorl::interface::importAudio(*project, project->service.revision(), "track-1",
                                                                  "Song", wavFile.c_str(), 0, "import", &result,
                                                                  nullptr, nullptr, 0);
        state.PauseTiming();
        if (status != QUORL_STATUS_OK) {
            state.SkipWithError(result.message);
            return;
        }
        project.reset();
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImportDecodeFfmpegTool(benchmark::State& state) {
    for (auto _ : state) {
        if (!quorl::testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", wavFile.string(), "-ar", "48000",
                                      "-f", "f32le", "-y", "/dev/null"})) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ImportNewTrack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ImportDecodeFfmpegTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        wavFile = scratch / "three-minutes.wav";
        // Two sines (440 Hz left, 660 Hz right), 24-bit at 48000 Hz.
        if (quorl::testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=180", "-f", "lavfi", "-i",
                                     "sine=frequency=660:sample_rate=48000:duration=180", "-filter_complex",
                                     "amerge=inputs=2", "-c:a", "pcm_s24le", wavFile.string()}))
            return true;
        std::fprintf(stderr, "the ffmpeg tool could not write the benchmark file; nothing measured\n");
        return false;
    });
}
