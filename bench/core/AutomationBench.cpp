// Automation on the audio thread: one 128-frame block of 64 moving lanes (16 each of track
// gain, track pan, send gain and plug-in parameters, 32 points each) applied while playing,
// as a share of the block's own duration (2.67 ms; target at most 2%).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/audio/AudioRuntime.h"
#include "core/audio/AutomationPlan.h"
#include "core/audio/Metronome.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/instrument/PluginProcessor.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace {

constexpr std::uint32_t kBlock = 128;
constexpr double kBlockNs = 1e9 * kBlock / 48000.0;

class Sink : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    void automate(std::uint32_t id, double value, std::uint32_t offset) noexcept override {
        sum += value + id + offset;
    }
    double sum = 0.0;
};

void BM_ApplyAutomation64Lanes(benchmark::State& s) {
    quorl::timeline::AssetStore store;
    quorl::timeline::Renderer renderer(store);
    auto runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::engine::PreviewSlotsAndTargets bridge;
    auto transport = std::make_unique<quorl::transport::TransportRuntime>();
    quorl::audio::Metronome metronome;
    quorl::engine::OutputEngine engine(*runtime, bridge, *transport, renderer, metronome,
                                         std::make_unique<quorl::platform::ScriptedAudioDevice>());
    Sink sink;
    auto plan = std::make_unique<quorl::audio::AutomationPlan>();
    for (std::uint32_t i = 0; i < 64; ++i) {
        quorl::audio::AutomationPlan::Envelope e;
        e.kind = static_cast<std::uint8_t>(i / 16 == 3 ? std::uint32_t{quorl::audio::AutomationPlan::kPluginParameter} : i / 16);
        e.target = i % 16 + 1;
        e.parameter = i;
        e.processor = &sink;
        for (std::uint64_t p = 0; p < 32; ++p)
            e.points.push_back({p * 24000, (p % 2 == 0 ? -6.0 : 0.0) / (e.kind == 1 ? 6.0 : 1.0), p % 3 == 0 ? 0.4 : 0.0});
        plan->envelopes.push_back(std::move(e));
    }
    quorl::test::RenderPlanFeed feed(engine);
    feed.automation(std::move(plan));
    // One block takes the plan, as the first block after a commit does.
    std::vector<float> left(kBlock), right(kBlock);
    engine.beginOffline();
    engine.renderOffline(kBlock, left.data(), right.data(), 0.0);
    engine.endOffline();
    sink.sum = 0.0;
    std::uint64_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : s) {
        engine.applyAutomation(true, position, position + kBlock, kBlock);
        position = (position + kBlock) % (32 * 24000);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sink.sum);
    if (sink.sum == 0.0) s.SkipWithError("no plug-in parameter value was delivered");
    // Time spent over the time the blocks last: the share of the block period, in percent.
    s.counters["block_share_pct"] = 100.0 * ns / static_cast<double>(s.iterations()) / kBlockNs;
    s.counters["target_pct"] = 2.0;
}
BENCHMARK(BM_ApplyAutomation64Lanes);

} // namespace

BENCHMARK_MAIN();
