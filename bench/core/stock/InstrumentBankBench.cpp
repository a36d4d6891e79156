// Costs of the instrument bank on the audio thread and of its plan on the control thread:
// scheduling one 128-frame block of dense MIDI on 64 slots, and the block after a seek into a
// plan of 50 000 notes and 100 000 controller points (chasing), each as a share of the block's
// 2.67 ms (target at most 5%); building and publishing the MIDI plan of 200 sources holding
// 100 000 notes (target under 16 ms, beside the control thread's 16 ms frame).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "core/instrument/bank/InstrumentBank.h"
#include "core/engine/plans/MidiPlan.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/NullAudioDevice.h"

using namespace quorl;
using namespace quorl::instrument;

namespace {

constexpr std::uint32_t kBlock = 128;
constexpr double kBlockSeconds = kBlock / 48000.0;
constexpr double kControlFrameSeconds = 0.016;

domain::EntityId named(const char* prefix, int n) {
    std::string id = prefix;
    id += std::to_string(n);
    return domain::EntityId(id);
}

std::unique_ptr<MidiPlaybackPlan> slotsPlan() {
    auto plan = std::make_unique<MidiPlaybackPlan>();
    plan->slotCount = InstrumentBank::kSlots;
    for (std::uint32_t j = 0; j < InstrumentBank::kSlots; ++j) plan->slotKeys[j] = j + 1;
    return plan;
}

// Ten seconds in which every slot starts two notes, ends two and changes four controllers in
// every block: 512 events a block across the bank.
std::unique_ptr<MidiPlaybackPlan> densePlan(std::uint64_t frames) {
    auto plan = slotsPlan();
    for (std::uint64_t f = 0; f < frames; f += kBlock / 2) {
        for (std::uint16_t j = 0; j < InstrumentBank::kSlots; ++j) {
            const auto pitch = static_cast<std::uint8_t>(36 + (f / 64 + j) % 60);
            plan->notes.push_back({f + j, f + j + 200, j, 0, pitch, 100});
            plan->controllers.push_back({f + j, j, static_cast<std::uint16_t>(j % 4), static_cast<std::uint16_t>(f % 128)});
            plan->controllers.push_back({f + j + 32, j, 128, static_cast<std::uint16_t>((f * 7) % 16384)});
        }
    }
    plan->finish();
    return plan;
}

void BM_ScheduleDenseBlockOn64Slots(benchmark::State& state) {
    constexpr std::uint64_t kFrames = 480000;
    InstrumentBank bank;
    // The plan the engine's render plan would carry, the same one every block.
    const std::unique_ptr<MidiPlaybackPlan> plan = densePlan(kFrames);
    const auto beginBlock = [&] { bank.beginBlock(plan.get(), nullptr, nullptr); };
    beginBlock();
    bank.schedule(0, kBlock, 0);
    std::uint64_t position = kBlock;
    for (auto _ : state) {
        if (position + kBlock > kFrames) {
            state.PauseTiming();
            beginBlock();
            bank.schedule(0, kBlock, 0);
            position = kBlock;
            state.ResumeTiming();
        }
        beginBlock();
        bank.schedule(position, kBlock, 0);
        benchmark::DoNotOptimize(bank.blockPlan());
        position += kBlock;
    }
    state.counters["share_of_block"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScheduleDenseBlockOn64Slots);

void BM_BlockAfterSeekChasing(benchmark::State& state) {
    // Ten minutes; notes last a beat to two bars, controllers are four lanes on each slot.
    constexpr std::uint64_t kFrames = 48000ull * 600;
    std::mt19937_64 random(23);
    auto plan = slotsPlan();
    for (std::uint32_t k = 0; k < 50000; ++k) {
        const std::uint64_t start = random() % kFrames;
        const std::uint64_t length = 24000 + random() % 168000;
        plan->notes.push_back({start, start + length, static_cast<std::uint16_t>(k % 64), 0,
                               static_cast<std::uint8_t>(24 + random() % 80), 90});
    }
    for (std::uint32_t k = 0; k < 100000; ++k) {
        const auto slot = static_cast<std::uint16_t>(k % 64);
        const std::uint16_t controllers[] = {1, 7, 11, 128};
        plan->controllers.push_back({random() % kFrames, slot, controllers[(k / 64) % 4],
                                     static_cast<std::uint16_t>(random() % 128)});
    }
    plan->finish();
    InstrumentBank bank;
    for (auto _ : state) {
        const std::uint64_t position = random() % kFrames;
        bank.beginBlock(plan.get(), nullptr, nullptr);
        bank.schedule(position, kBlock, 0);  // never the expected frame: chases every time
        benchmark::DoNotOptimize(bank.blockPlan());
    }
    state.counters["share_of_block"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockAfterSeekChasing);

void BM_BuildAndPublishMidiPlan(benchmark::State& state) {
    // 64 tracks, 200 sources of 500 notes each (100 000 notes), one clip per source.
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    application::ProjectSnapshot snapshot;
    snapshot.revision = 1;
    std::vector<domain::Track> tracks;
    for (int t = 0; t < 64; ++t) {
        domain::Track track;
        track.id = named("track-", t);
        track.name = "Track";
        project->engine.bridge->registerTarget(track.id, project->engine.nextRuntimeTarget++);
        tracks.push_back(std::move(track));
    }
    std::vector<domain::MidiSource> sources;
    std::vector<domain::MidiClip> clips;
    for (int s = 0; s < 200; ++s) {
        domain::MidiSource source;
        source.id = named("source-", s);
        source.lengthTicks = 500 * 240;
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < 500; ++n) {
            domain::MidiNote note;
            note.id = named("n", n);
            note.pitch = static_cast<std::uint8_t>(36 + n % 48);
            note.start = static_cast<std::uint64_t>(n) * 240;
            note.length = 200;
            notes.push_back(std::move(note));
        }
        domain::MidiClip clip;
        clip.id = named("clip-", s);
        clip.trackId = tracks[static_cast<std::size_t>(s % 64)].id;
        clip.sourceId = source.id;
        clip.startTicks = static_cast<std::uint64_t>(s / 64) * source.lengthTicks;
        clip.lengthTicks = source.lengthTicks;
        clips.push_back(std::move(clip));
        sources.push_back(std::move(source));
    }
    snapshot.state.tracks = std::move(tracks);
    snapshot.state.midiSources = std::move(sources);
    snapshot.state.midiClips = std::move(clips);
    snapshot.state.ensureIndexes();
    for (auto _ : state) {
        engine::publishMidi(project->engine, snapshot);
    }
    state.counters["share_of_control_frame"] = benchmark::Counter(
        kControlFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildAndPublishMidiPlan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
