// Costs of the realtime path: the handoff ring, applying parameter batches, and mixing 64
// tracks to the master for one 128-frame block. The mix reports its time as a share of
// the block's own duration (128 frames at 48000 per second = 2.67 ms).

#include <benchmark/benchmark.h>

#include "bench/RenderedSound.h"

#include <memory>
#include <vector>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/AudioRuntime.h"
#include "core/realtime/RuntimeCommitBatch.h"
#include "core/realtime/SpscQueue.h"

namespace {

using quorl::audio::AudioGraphSnapshot;
using quorl::audio::AudioRuntime;
using quorl::realtime::RuntimeCommitBatch;
using quorl::realtime::RuntimeParameter;

constexpr double kBlockSeconds = 128.0 / 48000.0;

AudioGraphSnapshot graphOf64() {
    AudioGraphSnapshot g;
    g.revision = 1;
    g.trackCount = 64;
    for (std::uint32_t i = 0; i < 64; ++i) {
        g.tracks[i].target = i + 1;
        g.tracks[i].gainDb = -6.0;
        g.tracks[i].pan = (static_cast<double>(i) - 32.0) / 32.0;
    }
    return g;
}

RuntimeCommitBatch fullBatch(std::uint64_t revision) {
    RuntimeCommitBatch b;
    b.revision = revision;
    b.count = 64;
    for (std::uint32_t i = 0; i < 64; ++i) {
        b.changes[i] = {i + 1, i % 2 == 0 ? RuntimeParameter::Gain : RuntimeParameter::Pan, i % 2 == 0 ? -3.0 : 0.1};
    }
    return b;
}

void BM_RingPushPopBatch(benchmark::State& state) {
    auto ring = std::make_unique<quorl::realtime::SpscQueue<RuntimeCommitBatch, 256>>();
    const RuntimeCommitBatch batch = fullBatch(1);
    RuntimeCommitBatch out;
    for (auto _ : state) {
        ring->push(batch);
        ring->pop(out);
        benchmark::DoNotOptimize(out.count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(RuntimeCommitBatch)));
}
BENCHMARK(BM_RingPushPopBatch);

void BM_RingPushPopSmallRecord(benchmark::State& state) {
    struct Command {
        std::uint64_t sequence;
        std::uint8_t kind;
        std::uint64_t first;
        std::uint64_t second;
    };
    quorl::realtime::SpscQueue<Command, 64> ring;
    Command out{};
    std::uint64_t i = 0;
    for (auto _ : state) {
        ring.push(Command{++i, 2, i, 0});
        ring.pop(out);
        benchmark::DoNotOptimize(out.first);
    }
}
BENCHMARK(BM_RingPushPopSmallRecord);

// beginBlock with `batches` full batches of 64 changes on a 64-track mixer.
void BM_ApplyBatches(benchmark::State& state) {
    auto runtime = std::make_unique<AudioRuntime>();
    const AudioGraphSnapshot graph = graphOf64();
    runtime->beginBlock(&graph, {}, 128);
    std::vector<RuntimeCommitBatch> batches(static_cast<std::size_t>(state.range(0)), fullBatch(1));
    for (auto _ : state) {
        auto result = runtime->beginBlock(nullptr, batches, 128);
        benchmark::DoNotOptimize(result.batchesApplied);
    }
    state.counters["changes_per_block"] = static_cast<double>(state.range(0) * 64);
}
BENCHMARK(BM_ApplyBatches)->Arg(1)->Arg(64);

// 64 tracks mixed into one block on a fresh runtime, a gain change every block so the faders
// really ramp; the last block must sound and equal the last of as many blocks of a second
// runtime, mixed after the timing.
struct Mixer64 {
    static constexpr std::uint32_t kFrames = 128;
    std::unique_ptr<AudioRuntime> runtime = std::make_unique<AudioRuntime>();
    std::vector<std::vector<float>> inputs = std::vector<std::vector<float>>(64, std::vector<float>(2 * kFrames));
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    quorl::audio::MeterSnapshot meter;
    std::uint64_t revision = 1;

    Mixer64() {
        runtime->installGraph(graphOf64());
        for (std::size_t t = 0; t < inputs.size(); ++t) {
            for (std::uint32_t k = 0; k < 2 * kFrames; ++k) inputs[t][k] = static_cast<float>((t + k) % 17) / 17.0f - 0.5f;
        }
    }
    void block() {
        RuntimeCommitBatch batch = fullBatch(revision);
        batch.changes[0].value = (revision % 2 == 0) ? -3.0 : -9.0;
        ++revision;
        auto result = runtime->beginBlock(nullptr, {&batch, 1}, kFrames);
        for (std::uint32_t t = 0; t < 64; ++t) {
            runtime->renderTrack(t, inputs[t].data(), inputs[t].data() + kFrames, left.data(), right.data(),
                                 t == 0 ? AudioRuntime::Accumulate::Replace : AudioRuntime::Accumulate::Add, kFrames);
        }
        runtime->endBlock(left.data(), right.data(), kFrames, result);
        runtime->tryPopMeter(meter);  // the control side reads the meters, as the UI would
        benchmark::DoNotOptimize(left.data());
    }
};

void BM_Mix64TracksOneBlock(benchmark::State& state) {
    Mixer64 mixer;
    for (auto _ : state) mixer.block();
    Mixer64 again;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) again.block();
    const std::string problem = quorl::bench::soundProblem(
        "The mix's last block", quorl::bench::soundOf(mixer.left.data(), mixer.right.data(), Mixer64::kFrames),
        quorl::bench::soundOf(again.left.data(), again.right.data(), Mixer64::kFrames));
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    // Seconds per block divided by the block's duration.
    state.counters["share_of_block"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix64TracksOneBlock);

} // namespace

BENCHMARK_MAIN();
