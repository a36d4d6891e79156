// Costs of the sampler: 64 voices of a looping stereo zone with a filter and two LFOs rendering
// one 128-frame block (as a share of the block's 2.67 ms; target at most 10% of one core) and
// in voice-samples per second; reading and preparing a patch text of 64 zone items (target
// under 1 ms, beside the control thread's 16 ms frame); synthesising the keys sample once
// (target under 50 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/RenderedSound.h"
#include "core/instrument/PatchText.h"
#include "core/instrument/QuorlKeys.h"
#include "core/instrument/Sampler.h"

namespace {

using namespace quorl::instrument;

constexpr double kBlockSeconds = 128.0 / 48000.0;
constexpr double kControlFrameSeconds = 0.016;

struct StereoSample {
    std::vector<float> left, right;
    StereoSample() : left(96000), right(96000) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = static_cast<float>(std::sin(i * 0.031) * 0.5);
            right[i] = static_cast<float>(std::sin(i * 0.029) * 0.5);
        }
    }
    SampleLookup lookup() const {
        return [this](std::string_view) { return SampleView{left.data(), right.data(), left.size()}; };
    }
};

// The timed sampler's last block must sound and equal the last of as many blocks from a fresh
// sampler playing the same notes, rendered after the timing.
void BM_Sampler64VoicesOneBlock(benchmark::State& state) {
    const StereoSample sample;
    const Patch patch = preparePatch(
        parsePatch("v=1;voices=64;filter=lp24,3000,0.5,0.3,1,0.5;amp=0.01,0.2,0.8,0.3;lfo=sine,5,cutoff,0.4,0;"
                   "lfo2=tri,0.7,0,0;mod=lfo2,pan,0.3;zone=src:s|loop:fwd|ls:2000|le:90000|xf:1000"),
        120.0, sample.lookup());
    struct Player {
        Sampler sampler;
        std::vector<float> left = std::vector<float>(128), right = std::vector<float>(128);
        PluginTransport transport;
        explicit Player(const Patch& patch) {
            sampler.setPatch(&patch);
            for (std::uint8_t k = 0; k < 64; ++k) sampler.noteOn(static_cast<std::uint8_t>(30 + k), 100);
            transport.playing = 1;
        }
        void block() {
            sampler.process(nullptr, 0, left.data(), right.data(), 128, &transport, 48000.0);
            benchmark::DoNotOptimize(left.data());
            transport.position += 128.0 / 24000.0;
        }
    };
    Player timed(patch);
    for (auto _ : state) timed.block();
    if (timed.sampler.activeVoiceCount() != 64) state.SkipWithError("voices stopped sounding");
    Player reference(patch);
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) reference.block();
    const std::string problem =
        quorl::bench::soundProblem("The sampler's last block", quorl::bench::soundOf(timed.left.data(), timed.right.data(), 128),
                                   quorl::bench::soundOf(reference.left.data(), reference.right.data(), 128));
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    state.SetItemsProcessed(state.iterations() * 64 * 128);  // voice-samples per second
    state.counters["share_of_block"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["share_of_block_target"] = 0.10;
}
BENCHMARK(BM_Sampler64VoicesOneBlock);

void BM_ParseAndPrepare64ZonePatch(benchmark::State& state) {
    const StereoSample sample;
    std::string text = "v=1;mode=poly;voices=64;glide=0;gain=-3;amp=0.005,0.2,1,0.25;filter=lp,8000,0.2,0,0,0;"
                       "lfo=sine,5,pitch,0.1,0.5,0;lfo2=tri,0.5,0,0;mod=vel,amp,0.5;mod=lfo2,pan,0.2";
    for (int i = 0; i < 64; ++i) {
        const std::string key = std::to_string(i * 2);
        text += ";zone=src:audio-asset-" + std::to_string(i) + "|root:" + std::to_string(i + 30) + "|lo:" + key +
                "|hi:" + std::to_string(i * 2 + 1) + "|vlo:1|vhi:127|start:0|end:90000|loop:fwd|ls:1000|le:80000|xf:500|"
                "tune:0.25|gain:-1.5|pan:0.1|rr:0|choke:0|zamp:0.001,0.25,1,0.15|zvel:0.8|zfilter:off,18000,0.1";
    }
    for (auto _ : state) {
        const PatchDescription d = parsePatch(text);
        const Patch p = preparePatch(d, 120.0, sample.lookup());
        benchmark::DoNotOptimize(p.zoneCount);
    }
    state.counters["share_of_control_frame"] = benchmark::Counter(
        kControlFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["share_of_control_frame_target"] = 0.001 / kControlFrameSeconds;  // 1 ms
}
BENCHMARK(BM_ParseAndPrepare64ZonePatch)->Unit(benchmark::kMicrosecond);

void BM_SynthesizeQuorlKeys(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<float> keys = synthesizeQuorlKeys();
        benchmark::DoNotOptimize(keys.data());
    }
    // Milliseconds per synthesis: the inverse of the rate of thousandths of a second.
    state.counters["ms"] = benchmark::Counter(0.001, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_SynthesizeQuorlKeys)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
