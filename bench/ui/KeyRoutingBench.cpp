// One key-down decision of the studio's key router for a prebuilt Space, letter and note key
// event, through the router's filter entry as the application delivers it.
// Targets: under 20 us each, no heap allocation in the router (counted over the timed loop).

#include "bench/StudioBenchFixture.h"
#include "bench/CountedAllocations.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "studio/ui/keys/KeyRouter.h"

using namespace quorl::studio;

namespace {

using quorl::bench::allocationCount;

struct Studio : quorl::bench::StudioSession {
    std::unique_ptr<QWidget> window;
    QWidget* view = nullptr;
    std::unique_ptr<KeyRouter> router;

    Studio() {
        session->transport().setAudioAvailable(true);
        window = std::make_unique<QWidget>();
        window->setObjectName("studio");
        view = new QWidget(window.get());
        view->setFocusPolicy(Qt::StrongFocus);
        view->setFocus();
        router = std::make_unique<KeyRouter>(*session, preferences.get());
    }
};

std::unique_ptr<Studio> current;

Studio& studio() {
    if (!current) current = std::make_unique<Studio>();
    return *current;
}

void report(benchmark::State& state, std::uint64_t before) {
    state.counters["allocations/key"] =
        double(allocationCount.load(std::memory_order_relaxed) - before) / double(state.iterations());
}

// Space toggles playback: two presses per iteration leave the transport as it was.
void BM_RouteSpace(benchmark::State& state) {
    Studio& s = studio();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    const std::uint64_t before = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) benchmark::DoNotOptimize(s.router->route(s.view, &space));
    report(state, before);
}

// "b" flips the piano-roll tool between pencil and pointer.
void BM_RouteLetter(benchmark::State& state) {
    Studio& s = studio();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    const std::uint64_t before = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) benchmark::DoNotOptimize(s.router->route(s.view, &letter));
    report(state, before);
}

// A held note key's auto-repeat: consumed by musical typing without a new note.
void BM_RouteNoteRepeat(benchmark::State& state) {
    Studio& s = studio();
    s.session->keyboard().previewActive = true;
    s.session->keyboard().press(KeyCodes::a, 60);
    QKeyEvent note(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    const std::uint64_t before = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) benchmark::DoNotOptimize(s.router->route(s.view, &note));
    report(state, before);
    s.session->keyboard().releaseAll();
    s.session->keyboard().previewActive = false;
}

// A new note each time: the press plays it, the release ends it (the session's own bookkeeping
// of sounding notes is counted in here too).
void BM_RouteNotePressAndRelease(benchmark::State& state) {
    Studio& s = studio();
    s.session->keyboard().previewActive = true;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const std::uint64_t before = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.router->route(s.view, &press));
        benchmark::DoNotOptimize(s.router->route(s.view, &release));
    }
    report(state, before);
    s.session->keyboard().previewActive = false;
}

} // namespace

BENCHMARK(BM_RouteSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteNoteRepeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteNotePressAndRelease)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return quorl::bench::widgetsMain(argc, argv, nullptr, {}, [] { current.reset(); }); }
