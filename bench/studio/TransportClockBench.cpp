// One display-rate tick of the transport clock with 64 tracks whose levels change on every
// reading and 64 listeners on the clock's publication, and the publication rate over one
// played second at 60 frames a second. Readings are scripted so only the clock is measured.
// Targets: median <= 20 us and p99 <= 100 us per tick; no heap allocation after warm-up;
// at most 30 publications a second while playing.

#include "bench/BenchFigures.h"
#include "bench/CountedAllocations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/document/TransportClock.h"

using namespace quorl::studio;

namespace {

using quorl::bench::allocationCount;
using quorl::bench::percentile;

constexpr std::size_t trackCount = 64;
constexpr auto frame = std::chrono::nanoseconds(16'666'667);

struct Rig {
    FakeTimerService timers;
    Engine engine = Engine::init(timers).value();
    TransportClock clock{timers, timers};
    std::int64_t position = 0;
    std::uint64_t reading = 0;
    std::uint64_t publications = 0;
    float sink = 0;
    std::vector<QObject*> listeners;

    Rig() {
        clock.engine = &engine;
        for (std::size_t i = 0; i < trackCount; ++i) clock.trackIDs.push_back("track-" + std::to_string(i + 1));
        clock.sources.transport = [this]() -> std::optional<TransportReading> {
            position += 800;
            return TransportReading{position, true, 0, std::nullopt, 0};
        };
        clock.sources.meters = [this](std::size_t count, MeterReading& into) {
            ++reading;
            into.levels.resize(count);
            for (std::size_t i = 0; i < count; ++i) into.levels[i] = float((reading * 7 + i * 13) % 100) / 100.0f;
            into.master.first = into.levels[0];
            into.master.second = into.levels[1];
            into.clippedSamples = 0;
            return true;
        };
        clock.sources.dsp = []() -> std::optional<Engine::DSPLoad> { return Engine::DSPLoad{0.2, 0.3, 0, 0, 0, 0}; };
        clock.setPlaying(true);
        // Each listener reads its own track's cell, as a meter view does on the signal.
        for (std::size_t i = 0; i < trackCount; ++i) {
            auto* listener = new QObject;
            const MeterLevel* cell = &clock.level(clock.trackIDs[i]);
            QObject::connect(&clock, &TransportClock::published, listener, [this, cell] { sink += cell->value; });
            listeners.push_back(listener);
        }
        QObject::connect(&clock, &TransportClock::published, [this] { ++publications; });
    }
    ~Rig() {
        for (auto* listener : listeners) delete listener;
    }
    void tick() {
        timers.advance(frame);
        clock.tick();
    }
};

void BM_Tick(benchmark::State& state) {
    Rig rig;
    for (int i = 0; i < 120; ++i) rig.tick(); // warm-up: cells, reading storage, signal paths
    std::vector<double> micros;
    micros.reserve(200'000);
    std::uint64_t timedAllocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.timers.advance(frame);
        state.ResumeTiming();
        const std::uint64_t allocationsBefore = allocationCount.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        rig.clock.tick();
        const auto end = std::chrono::steady_clock::now();
        timedAllocations += allocationCount.load(std::memory_order_relaxed) - allocationsBefore;
        if (micros.size() < micros.capacity()) micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    benchmark::DoNotOptimize(rig.sink);
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["allocations"] = double(timedAllocations);
}

void BM_PublicationsPerSecond(benchmark::State& state) {
    Rig rig;
    std::uint64_t perSecond = 0;
    for (auto _ : state) {
        const std::uint64_t before = rig.publications;
        for (int i = 0; i < 60; ++i) rig.tick();
        perSecond = rig.publications - before;
    }
    state.counters["publications_per_s"] = double(perSecond);
}

} // namespace

BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond)->Iterations(20'000);
BENCHMARK(BM_PublicationsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
