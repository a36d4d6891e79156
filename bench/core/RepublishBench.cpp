// Republishing the 64-track reference project (trims, gain and pan lanes, MIDI) on a running
// engine: a committed gain change end to end, every plan rebuilt (target: the whole commit
// under 16 ms, printed beside the 16 ms frame), and each plan builder alone on the same
// snapshot. Argument 1 adds two live test effects on every track and a send from every
// audio track to a bus.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/core/RunningReference.h"
#include "core/instrument/PluginProcessor.h"
#include "core/interface/CommitPath.h"
#include "core/engine/plans/MidiPlan.h"
#include "core/interface/ProjectHandle.h"
#include "core/engine/plans/TimelinePlan.h"
#include "core/engine/plans/AutomationPlanBuild.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "core/engine/plans/InstrumentTable.h"
#include "core/platform/NullAudioDevice.h"

using namespace quorl;

namespace {

constexpr double kFrameMs = 16.0;

// A pass-through effect with a latency, as a hosted plug-in would report one.
class TestEffect : public instrument::PluginProcessor {
public:
    explicit TestEffect(std::uint32_t latency) : latency_(latency) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return latency_; }
    std::uint32_t restFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}

private:
    std::uint32_t latency_;
};

// The reference project on a running engine; with `effects`, two test effects on every track
// and a send from every audio track to a bus.
std::unique_ptr<quorl_project> runningReference(bool effects) {
    if (!effects) return bench::runningReference();
    return bench::runningReference([](quorl_project& handle, const domain::ProjectState& reference,
                                      std::vector<domain::Command>& commands) {
        std::vector<const domain::Track*> buses;
        for (const domain::Track& track : reference.tracks)
            if (track.kind == domain::kTrackKindBus) buses.push_back(&track);
        int n = 0;
        for (const domain::Track& track : reference.tracks) {
            for (int e = 0; e < 2; ++e) {
                domain::ProcessorInstance effect;
                effect.id = domain::EntityId("effect-" + std::to_string(++n));
                effect.trackId = track.id;
                effect.name = "Effect";
                effect.plugin = "clap:effect:" + effect.id.value();
                commands.push_back(domain::AddProcessor{effect});
                handle.engine.livePlugins[effect.id.value()] = std::make_unique<TestEffect>(e == 0 ? 64u * (n % 5) : 0u);
            }
            if (track.kind == domain::kTrackKindBus || buses.empty()) continue;
            // A bus other than the track's own output, when there is one.
            const domain::Track* bus = buses[static_cast<std::size_t>(n) % buses.size()];
            if (track.output && bus->id == *track.output) bus = buses[(static_cast<std::size_t>(n) + 1) % buses.size()];
            commands.push_back(domain::SetSend{domain::Send{domain::EntityId("send-" + track.id.value()), track.id,
                                                            bus->id, -6.0, false}});
        }
    });
}

void BM_CommittedGainChangeEndToEnd(benchmark::State& s) {
    auto project = runningReference(s.range(0) != 0);
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const domain::ProjectState state = project->service.snapshot(project->principal).snapshot.state;
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const auto& track = state.tracks[n % state.tracks.size()];
        const quorl_status status = interface::commit(
            *project,
            interface::transaction(*project, project->service.revision(), "gain-" + std::to_string(n),
                                   domain::SetTrackGain{track.id, -1.0 - static_cast<double>(n % 20)}),
            &result);
        if (status != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["clips"] = static_cast<double>(state.regions.size());
    s.counters["inserts"] = static_cast<double>(state.processors.size());
    s.counters["sends"] = static_cast<double>(state.sends.size());
    s.counters["frame_ms"] = kFrameMs;
    s.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_CommittedGainChangeEndToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each builder of one publication alone, on the committed snapshot of the running project.
enum Builder { kTimeline, kMidi, kSamplers, kAutomation, kInstruments, kInserts };

void BM_PlanBuilder(benchmark::State& s) {
    auto project = runningReference(s.range(1) != 0);
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const application::ProjectSnapshot snapshot = project->service.snapshot(project->principal).snapshot;
    const auto builder = static_cast<Builder>(s.range(0));
    for (auto _ : s) {
        switch (builder) {
        case kTimeline:
            benchmark::DoNotOptimize(engine::publishTimeline(project->engine, snapshot));
            break;
        case kMidi:
            engine::publishMidi(project->engine, snapshot);
            break;
        case kSamplers:
            // Unchanged inputs: the set is kept, as in a gain commit.
            engine::publishSamplers(project->engine, snapshot);
            break;
        case kAutomation:
            engine::publishAutomation(project->engine, snapshot);
            break;
        case kInstruments:
            engine::publishInstrumentPlugins(project->engine, snapshot);
            break;
        case kInserts:
            engine::publishInserts(project->engine, snapshot);
            break;
        }
    }
    static const char* const names[] = {"timeline", "midi", "samplers", "automation", "instruments", "inserts"};
    s.SetLabel(names[builder]);
}
BENCHMARK(BM_PlanBuilder)
    ->ArgsProduct({{kTimeline, kMidi, kSamplers, kAutomation, kInstruments, kInserts}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
