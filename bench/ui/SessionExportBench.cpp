// The session's export polling on a running engine export (a two-minute mixdown of one clip)
// under the studio window, offscreen, beside the same window over an idle session in the same
// run: each poll tick's processor time against the one engine read it makes, `exportState`
// signals against the real changes of the job's state, and the arrangement canvas's paints and
// every other session signal against the idle ticks.
// Targets: one state signal per change, no other signal, no canvas paint beyond the idle
// ticks', a tick within 3 engine reads.

#include "bench/StudioBenchFixture.h"

#include "studio/ui/arrangement/ArrangementCanvas.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <thread>

#include <cmath>
#include <cstdint>
#include <fstream>

using namespace quorl;

namespace {

using Clock = std::chrono::steady_clock;

// A tick is one engine read and the comparison of its state; three reads' worth leaves room
// for the timer service and the signal, nothing for a redraw.
constexpr double tickTargetRatio = 3.0;

struct Figures {
    std::vector<double> tickCpu, readCpu;
    std::int64_t ticks = 0, changes = 0, stateSignals = 0, otherSignals = 0;
    std::int64_t idleTicks = 0, idleSignals = 0;
    std::int64_t canvasPaints = 0, idleCanvasPaints = 0, canvases = 0;
} figures;

// Counts every signal of the session: the state signal apart from the others.
class SignalCount {
public:
    SignalCount(studio::Session& session, std::int64_t& state, std::int64_t& other) : state_(state), other_(other) {
        const QMetaObject* meta = session.metaObject();
        const QMetaMethod stateSignal = QMetaMethod::fromSignal(&studio::Session::exportStateChanged);
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.emplace_back(method == stateSignal, std::make_unique<QSignalSpy>(&session, method));
        }
    }
    ~SignalCount() {
        for (const auto& [isState, spy] : spies_) (isState ? state_ : other_) += spy->count();
    }

private:
    std::int64_t& state_;
    std::int64_t& other_;
    std::vector<std::pair<bool, std::unique_ptr<QSignalSpy>>> spies_;
};

std::string writeTone(const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    const auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
    };
    const std::uint32_t frames = 48000, dataBytes = frames * 2;
    out.write("RIFF", 4);
    word(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    word(16, 4);
    word(1, 2);
    word(1, 2);
    word(48000, 4);
    word(96000, 4);
    word(2, 2);
    word(16, 2);
    out.write("data", 4);
    word(dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) word(std::uint32_t(std::int16_t(3000.0 * std::sin(0.03 * i))) & 0xffff, 2);
    return file;
}

struct Exporter : bench::StudioWindowRun {
    std::string mix;
    bool ready = false;
    bool counting = false; // only the ticking bench counts the job's changes
    std::vector<const QObject*> canvases;
    // One poll interval of virtual time, then the frame it leaves to paint.
    void tick() {
        timers.advance(std::chrono::milliseconds(100));
        bench::flushPaints(*window);
    }

    Exporter() {
        const std::string tone = writeTone(folder.filePath("tone.wav").toStdString());
        mix = folder.filePath("Mix.wav").toStdString();
        ready = session->demoCommit("Import", [&](const studio::Engine& engine, std::uint64_t base) {
            return engine.importAudio(tone, "t", std::string("Tone"), 0, base);
        });
        open();
        for (auto* canvas : window->findChildren<studio::ArrangementCanvas*>()) canvases.push_back(canvas);
        session->readExportState = [this](const studio::Engine& engine) {
            studio::Engine::ExportState state = engine.exportState();
            if (counting && !(state == session->exportState)) ++figures.changes;
            return state;
        };
    }
    bool start() {
        // Wait for an earlier job to end on its own thread before the next starts.
        while (std::holds_alternative<studio::Engine::ExportRunning>(session->engine().exportState()))
            std::this_thread::yield();
        studio::ExportSettings settings;
        settings.bitDepth = 16;
        settings.sampleRate = 44100;
        settings.untilSilent = false;
        settings.tailSeconds = 0;
        return session->runExport(settings, mix, std::nullopt, studio::FrameRange{0, 48000 * 120}, false);
    }
};

void BM_RunningExportPollTick(benchmark::State& s) {
    Exporter exporter;
    if (!exporter.ready || !exporter.start()) return s.SkipWithError("the export did not start");
    exporter.counting = true;
    exporter.tick(); // the start's own redraws (the transport waits, menus) are not ticks
    bench::WindowEvents paints;
    paints.watch(*exporter.window);
    for (auto _ : s) {
        if (!exporter.session->exportRunning()) {
            s.PauseTiming();
            if (!exporter.start()) return s.SkipWithError("the export did not restart");
            s.ResumeTiming();
        }
        // Only the ticks of a running job count; the finish notice and closing are its end.
        const auto state = exporter.session->exportState;
        std::int64_t stateSignals = 0, otherSignals = 0;
        {
            SignalCount counting(*exporter.session, stateSignals, otherSignals);
            const double cpu = bench::cpuMs();
            exporter.timers.advance(std::chrono::milliseconds(100));
            figures.tickCpu.push_back(bench::cpuMs() - cpu);
            bench::flushPaints(*exporter.window);
        }
        if (exporter.session->exportRunning()) {
            figures.stateSignals += stateSignals;
            figures.otherSignals += otherSignals;
            ++figures.ticks;
        } else if (!(exporter.session->exportState == state)) {
            --figures.changes; // the final state, with its notice, is not a tick of a running job
        }
    }
    figures.canvasPaints = paints.paintsOfAny(exporter.canvases);
    figures.canvases = std::int64_t(exporter.canvases.size());
    if (exporter.canvases.empty()) return s.SkipWithError("the window shows no arrangement canvas");
    exporter.counting = false;
    quorl_result result{};
    (void)quorl_project_export_cancel(exporter.session->engine().handle(), &result);
    while (exporter.session->exportRunning()) exporter.timers.advance(std::chrono::milliseconds(100));
}

// The baseline: the one engine read a tick makes, on a running job.
void BM_EngineExportRead(benchmark::State& s) {
    Exporter exporter;
    if (!exporter.ready || !exporter.start()) return s.SkipWithError("the export did not start");
    for (auto _ : s) {
        const double cpu = bench::cpuMs();
        benchmark::DoNotOptimize(exporter.session->engine().exportState());
        figures.readCpu.push_back(bench::cpuMs() - cpu);
    }
    quorl_result result{};
    (void)quorl_project_export_cancel(exporter.session->engine().handle(), &result);
    while (exporter.session->exportRunning()) exporter.timers.advance(std::chrono::milliseconds(100));
}

// The same ticks of the same window over a session with no export: the baseline.
void BM_IdleSessionTick(benchmark::State& s) {
    Exporter idle;
    if (!idle.ready) return s.SkipWithError("the project could not be made");
    idle.tick();
    bench::WindowEvents paints;
    paints.watch(*idle.window);
    std::int64_t ignored = 0;
    {
        SignalCount counting(*idle.session, ignored, figures.idleSignals);
        for (auto _ : s) {
            idle.tick();
            ++figures.idleTicks;
        }
    }
    figures.idleSignals += ignored;
    figures.idleCanvasPaints = paints.paintsOfAny(idle.canvases);
}

void printFigures() {
    const double tick = bench::percentile(figures.tickCpu, 0.5), read = bench::percentile(figures.readCpu, 0.5);
    const double perChange = figures.changes > 0 ? double(figures.stateSignals) / double(figures.changes) : 0.0;
    const double otherPerTick = figures.ticks > 0 ? double(figures.otherSignals) / double(figures.ticks) : 0.0;
    const double idlePerTick = figures.idleTicks > 0 ? double(figures.idleSignals) / double(figures.idleTicks) : 0.0;
    std::printf("\nexport polling over %lld ticks, %lld state changes; idle session over %lld ticks\n",
                static_cast<long long>(figures.ticks), static_cast<long long>(figures.changes),
                static_cast<long long>(figures.idleTicks));
    std::printf("poll tick cpu p50 %.4f ms, engine read p50 %.4f ms: ratio %.2f (target <= %.1f)\n", tick, read,
                read > 0 ? tick / read : 0.0, tickTargetRatio);
    std::printf("state signals per real change: %.3f (target 1)\n", perChange);
    std::printf("other session signals per tick: %.3f beside the idle session's %.3f: excess %.3f (target 0)\n",
                otherPerTick, idlePerTick, otherPerTick - idlePerTick);
    std::printf("arrangement canvas paints (%lld canvases): %lld over the export's ticks beside %lld over the idle ticks: "
                "excess %lld (target 0)\n",
                static_cast<long long>(figures.canvases), static_cast<long long>(figures.canvasPaints),
                static_cast<long long>(figures.idleCanvasPaints),
                static_cast<long long>(figures.canvasPaints - figures.idleCanvasPaints));
}

} // namespace

BENCHMARK(BM_RunningExportPollTick)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK(BM_EngineExportRead)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK(BM_IdleSessionTick)->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, printFigures); }
