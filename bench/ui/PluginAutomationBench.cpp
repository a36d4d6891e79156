// The echo of recorded plug-in lanes onto the shown controls and the handling of parameter moves
// reported by a plug-in window, on a session over an empty project with a built-in compressor:
// 256 lanes of 4096 points (the most a lane holds) on its parameters.
// - one echo tick while playing (every lane read at a new position; values change every tick);
// - one echo tick while stopped and unmoved;
// - one reported move while recording in touch mode (the API queue, the automation pass and the
//   idle check), at 2000 moves a second of virtual time.
// Targets: echo while playing <= 150 us a tick; stopped and unmoved <= 1 us; a move <= 5 us of
// main-thread time.

#include "bench/StudioBenchFixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace quorl;

namespace {

constexpr std::size_t laneCount = 256;
constexpr std::size_t pointsPerLane = 4096;
constexpr std::int64_t framesPerTick = 1600; // 1/30 s at 48 kHz

bench::Samples samples(bench::Samples::Unit::microseconds);

struct Bench : bench::StudioSession {
    std::string device;
    studio::TransportReading reading;
    bool ready = false;

    Bench() {
        const auto track = session->tracks().addTrack(studio::NewTrack::instrument);
        if (!track) return;
        const auto& components = studio::PluginCatalogStore::shared().components();
        const auto compressor = std::find_if(components.begin(), components.end(), [](const auto& c) {
            return c.identifier == "stock:effect:compressor";
        });
        if (compressor == components.end()) return;
        const auto added = session->devices().addPlugin(*compressor, *track, false);
        if (!added) return;
        device = *added;
        std::vector<std::unique_ptr<studio::LiveParameter>> parameters;
        for (std::uint64_t address = 0; address < laneCount; ++address) {
            parameters.push_back(std::make_unique<studio::LiveParameter>(studio::LiveParameter::Fields{.address = address}));
            std::vector<studio::AutomationPoint> points;
            points.reserve(pointsPerLane);
            // A zigzag a few ticks wide, so every lane's value changes between two echo ticks.
            for (std::size_t point = 0; point < pointsPerLane; ++point)
                points.push_back({std::int64_t(point) * 40, point % 2 == 0 ? 0.0 : 1.0, 0.0});
            const auto parameter = studio::AutomationParameter::device(device, std::to_string(address));
            const bool made = session->commit("Lane", "ui", [&](std::uint64_t base) {
                return session->engine().setAutomation("lane-" + std::to_string(address), *track, parameter, points,
                                                       base);
            });
            if (!made) return;
        }
        session->plugins().models[device] = std::make_unique<studio::PluginModel>(std::move(parameters));
        session->transportClock().sources.transport = [this] { return reading; };
        ready = session->state().automation.notes().size() == laneCount;
    }

    void setTransport(std::int64_t position, bool playing) {
        reading.position = position;
        reading.playing = playing;
        // The session says it plays when playback starts; the bench stands in for that start.
        session->transportClock().setPlaying(playing);
        session->transportClock().tick();
    }
};

void BM_EchoWhilePlaying(benchmark::State& s) {
    Bench bench;
    if (!bench.ready) return s.SkipWithError("the lanes could not be made");
    std::int64_t position = 0;
    for (auto _ : s) {
        s.PauseTiming();
        position = (position + framesPerTick) % (std::int64_t(pointsPerLane) * 40 * 25);
        bench.setTransport(position, true);
        if (!bench.session->transportClock().isPlaying()) return s.SkipWithError("the transport is not playing");
        s.ResumeTiming();
        samples.timed("echo while playing", [&] { bench.session->devices().echoPluginAutomation(); });
    }
}

void BM_EchoWhileStopped(benchmark::State& s) {
    Bench bench;
    if (!bench.ready) return s.SkipWithError("the lanes could not be made");
    bench.setTransport(48000, false);
    bench.session->devices().echoPluginAutomation(); // the seek is shown once
    for (auto _ : s) samples.timed("echo stopped, unmoved", [&] { bench.session->devices().echoPluginAutomation(); });
}

void BM_ParameterMoves(benchmark::State& s) {
    Bench bench;
    if (!bench.ready) return s.SkipWithError("the lanes could not be made");
    bench.session->automation().setAutomationMode(studio::AutomationMode::touch);
    bench.setTransport(0, true);
    auto& host = bench.session->plugins();
    double value = 0.0;
    std::int64_t position = 0;
    for (auto _ : s) {
        s.PauseTiming();
        // 2000 moves a second: the playhead and the clock move half a millisecond a move.
        position += 24;
        bench.setTransport(position, true);
        bench.timers.advance(std::chrono::microseconds(500));
        if (bench.session->pendingParameterEvents.size() >= studio::Session::maxPendingParameterEvents)
            bench.session->pendingParameterEvents.clear(); // as the API server takes them
        value = value >= 1.0 ? 0.0 : value + 0.001;
        s.ResumeTiming();
        samples.timed("one parameter move", [&] { host.onParameterChange(bench.device, 3, value); });
    }
}

} // namespace

BENCHMARK(BM_EchoWhilePlaying)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_EchoWhileStopped)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_ParameterMoves)->Unit(benchmark::kMicrosecond)->Iterations(20000);

int main(int argc, char** argv) {
    if (!bench::runCases(argc, argv)) return 1;

    std::printf("\nplug-in automation echo and moves, %zu lanes of %zu points (us)\n", laneCount, pointsPerLane);
    samples.print(24, 9, 3);
    std::printf("targets: echo while playing <= 150, stopped and unmoved <= 1, one move <= 5\n");
    return 0;
}
