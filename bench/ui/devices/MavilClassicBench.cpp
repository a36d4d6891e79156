// The classic synthesiser's editor on a real session (null audio device), offscreen. Targets,
// each a ratio beside a bare `QWidget` baseline measured in the same rounds (the bound divided
// by the baseline measured on the reference machine):
// - one scope frame at 600 × 200 (a poll of 1024 values, the easing, the repaint) within 2 ms
//   beside a bare widget of the same size repainted; the allocations of a tick are counted (the
//   poll, the easing and the drawing allocate nothing; Qt's repaint request after a painted
//   frame is all there is);
// - building the whole editor (about 110 controls) within 50 ms, beside a bare widget of the
//   editor's size made, laid out and destroyed;
// - one parameter change (the live model moving, the binding's refresh, the repaint of what
//   shows it) within 0.5 ms, beside the same bare update round; the cells repainted per change
//   are counted too: only the changed parameter's own.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"
#include "studio/ui/devices/mavil/classic/MavilClassicParts.h"

// Every allocation of the program is counted, so the scope's poll can show it makes none.
namespace {
std::atomic<std::uint64_t> allocations{0};
}
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl;

namespace {

// The baselines on the reference machine, in ms: a bare 600 × 200 widget repainted, a bare
// 1240 × 680 widget made and destroyed, and a bare small widget's update round.
constexpr double referenceScopeBareMs = 0.020;
constexpr double referenceBuildBareMs = 0.013;
constexpr double referenceUpdateMs = 0.19;
constexpr double scopeTargetRatio = 2.0 / referenceScopeBareMs;
constexpr double buildTargetRatio = 50.0 / referenceBuildBareMs;
constexpr double changeTargetRatio = 0.5 / referenceUpdateMs;

// This thread's processor time: on a shared machine the time other processes ran is left out.
double nowMs() { return bench::cpuMs(); }

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil-classic");
        bench::addLiveModel(*session, synthesiser, true);
        studio::DisplayTicker::shared().setManual(true);

        scope = new studio::MavilClassicScopeView(*session, synthesiser, &scopeWindow);
        scope->setGeometry(0, 0, 600, 200);
        bareScope = new QWidget(&scopeWindow);
        bareScope->setGeometry(0, 200, 600, 200);
        scopeWindow.resize(600, 400);
        scopeWindow.show();

        editor = new studio::MavilEditor(*session, synthesiser, &window);
        window.resize(1240, 900);
        editor->resize(1240, 900);
        bare = new QWidget(&window);
        bare->setGeometry(0, 0, 76, 71);
        window.show();
        QCoreApplication::processEvents();
        bench::flushPaints(window);
        bench::flushPaints(scopeWindow);
    }

    std::string synthesiser;
    QWidget scopeWindow;
    QWidget window;
    studio::MavilClassicScopeView* scope = nullptr;
    QWidget* bareScope = nullptr;
    studio::MavilEditor* editor = nullptr;
    QWidget* bare = nullptr;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void ScopeFrame(benchmark::State& state) {
    Bench& b = bench();
    // A full-scale sine that moves each frame, as a playing note does.
    std::vector<float> signal(studio::MavilClassicScopeView::frameSize * 2);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(std::sin(2 * std::numbers::pi * double(i) / 97.0));
    std::size_t phase = 0;
    b.scope->setVisualize([&](const std::string&, std::vector<float>& into) {
        const std::size_t n = std::min(into.size(), studio::MavilClassicScopeView::frameSize);
        for (std::size_t i = 0; i < n; ++i) into[i] = signal[(i + phase) % signal.size()];
        return n;
    });
    std::vector<double> frames, bares;
    std::uint64_t tickAllocations = 0;
    for (auto _ : state) {
        ++phase;
        const double t0 = nowMs();
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        b.scope->tick();
        tickAllocations += allocations.load(std::memory_order_relaxed) - before;
        bench::flushPaints(b.scopeWindow);
        const double t1 = nowMs();
        b.bareScope->update();
        bench::flushPaints(b.scopeWindow);
        const double t2 = nowMs();
        frames.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "frame_ms", frames, "bare_paint_ms", bares, scopeTargetRatio);
    state.counters["tick_allocations_per_frame"] = double(tickAllocations) / double(std::max<std::size_t>(frames.size(), 1));
}
BENCHMARK(ScopeFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BuildEditor(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> builds, bares;
    std::size_t controls = 0;
    for (auto _ : state) {
        const double t0 = nowMs();
        {
            studio::MavilEditor made(*b.session, b.synthesiser);
            made.resize(1240, 680);
            controls = std::size_t(made.findChildren<studio::StockBound*>().size());
        }
        const double t1 = nowMs();
        {
            QWidget plain;
            plain.resize(1240, 680);
            benchmark::DoNotOptimize(plain.size());
        }
        const double t2 = nowMs();
        builds.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "build_ms", builds, "bare_widget_ms", bares, buildTargetRatio);
    state.counters["bound_controls"] = double(controls);
}
BENCHMARK(BuildEditor)->Unit(benchmark::kMillisecond)->Iterations(30);

void ParameterChange(benchmark::State& state) {
    Bench& b = bench();
    const auto* definition = b.editor->control().definition("a.level");
    if (definition == nullptr) std::abort();
    studio::LiveParameter* live = b.session->plugins().models.at(b.synthesiser)->parameter(definition->id);
    const auto cells = b.editor->findChildren<studio::StockCell*>();
    auto paints = [&] {
        long long sum = 0;
        for (const auto* cell : cells) sum += cell->paints();
        return sum;
    };
    std::vector<double> changes, updates;
    long long repainted = 0;
    int i = 0;
    for (auto _ : state) {
        const long long before = paints();
        const double t0 = nowMs();
        live->update(double(i++ % 100) / 100.0);
        QCoreApplication::processEvents();
        bench::flushPaints(b.window);
        const double t1 = nowMs();
        repainted += paints() - before;
        b.bare->update();
        QCoreApplication::processEvents();
        bench::flushPaints(b.window);
        const double t2 = nowMs();
        changes.push_back(t1 - t0);
        updates.push_back(t2 - t1);
    }
    bench::countRatio(state, "change_ms", changes, "bare_update_ms", updates, changeTargetRatio);
    state.counters["cells_repainted_per_change"] = double(repainted) / double(std::max<std::size_t>(changes.size(), 1));
}
BENCHMARK(ParameterChange)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
