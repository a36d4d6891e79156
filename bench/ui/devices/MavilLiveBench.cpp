// The synthesiser editor's live views on a real session (null audio device) with one synthesiser
// track, offscreen. Targets, each a ratio beside a bare `QWidget` of the same size painting a
// fill in the same rounds (the bound divided by the baseline measured on the reference machine):
// - one refresh of the operator graph (950 × 300, with the explore pad and the readouts shown):
//   a tick of each view and their repaint, within 4 ms;
// - one spectrum refresh with its transform (the third tick of three) and its repaint, 5 ms;
// - one explore move including the device's blend of its four corners, 2 ms;
// - the allocations of 100 ticks of those views, counted by this program's operator new: 0.

#include "bench/StudioBenchFixture.h"
#include "bench/ui/devices/StockDeviceFixture.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/devices/mavil/ExplorePadView.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"
#include "studio/ui/devices/mavil/VardelGraphView.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl;

namespace {

// The bare 950 × 300 fill and its repaint, and the bare 212 × 212 one, on the reference
// machine, in ms.
constexpr double referenceBareMs = 0.2;
constexpr double referenceBarePadMs = 0.04;
constexpr double graphTargetRatio = 4.0 / referenceBareMs;
constexpr double spectrumTargetRatio = 5.0 / referenceBareMs;
constexpr double exploreTargetRatio = 2.0 / referenceBarePadMs;

void paintNow(QWidget& widget) {
    widget.repaint();
}

class Bare final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(5, 6, 7));
    }
};

struct Bench : bench::StudioSession {
    Bench() {
        studio::ThemeStore::shared().load(*preferences);
        const auto keys = session->tracks().addTrack(studio::NewTrack::instrument, std::string("Keys"));
        synthesiser = bench::addStockDevice(*session, keys, "stock:instrument:mavil");
        preferences->set("mavil.view", std::string("Vardel"));
        studio::MavilChannel channel = studio::MavilChannel::of(*session);
        channel.visualize = [this](const std::string&, std::vector<float>& into) {
            ++phase;
            for (std::size_t i = 0; i < 3072; ++i) into[i] = 0.8f * std::sin(0.05f * float(i) + phase);
            for (std::size_t k = 0; k < 6; ++k) into[3072 + k] = 0.5f;
            into[3084] = 3;
            into[3086] = into[3087] = 0.7f;
            return into.size();
        };
        editor = new studio::Mavil2Editor(*session, synthesiser, channel, &window);
        window.resize(1100, 760);
        editor->resize(1100, 760);
        window.show();
        QCoreApplication::processEvents();
        editor->ticker().setManual(true);
        auto& context = editor->context();
        auto& ticker = editor->ticker();
        views.resize(1300, 330);
        graph = new studio::VardelGraphView(context, ticker, channel.visualize, synthesiser, &views);
        graph->setGeometry(0, 0, 950, 300);
        graph->setPatch(editor->display()->patch());
        pad = new studio::ExplorePadView(context, ticker, channel.visualize, synthesiser, &views);
        pad->setGeometry(960, 0, 212, 212);
        readouts = new studio::MavilReadoutsView(context, ticker, channel.visualize, synthesiser, &views);
        readouts->setGeometry(960, 220, 262, 24);
        spectrum = new studio::MavilSpectrumView(context, ticker, channel.visualize, synthesiser, &spectrumWindow);
        spectrum->setGeometry(0, 0, 950, 300);
        spectrumWindow.resize(950, 300);
        bare = new Bare(&bareWindow);
        bare->setGeometry(0, 0, 950, 300);
        barePad = new Bare(&bareWindow);
        barePad->setGeometry(960, 0, 212, 212);
        bareWindow.resize(1300, 330);
        views.show();
        spectrumWindow.show();
        bareWindow.show();
        QCoreApplication::processEvents();
    }

    std::string synthesiser;
    float phase = 0;
    QWidget window;
    QWidget views;
    QWidget spectrumWindow;
    QWidget bareWindow;
    studio::Mavil2Editor* editor = nullptr;
    studio::VardelGraphView* graph = nullptr;
    studio::ExplorePadView* pad = nullptr;
    studio::MavilReadoutsView* readouts = nullptr;
    studio::MavilSpectrumView* spectrum = nullptr;
    Bare* bare = nullptr;
    Bare* barePad = nullptr;
};

std::unique_ptr<Bench> shared;
Bench& bench() {
    if (!shared) shared = std::make_unique<Bench>();
    return *shared;
}

void GraphRefresh(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> refreshes, bares;
    for (auto _ : state) {
        const double t0 = bench::wallMs();
        b.graph->tick();
        b.pad->tick();
        b.readouts->tick();
        paintNow(*b.graph);
        paintNow(*b.pad);
        paintNow(*b.readouts);
        const double t1 = bench::wallMs();
        paintNow(*b.bare);
        const double t2 = bench::wallMs();
        refreshes.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "refresh_ms", refreshes, "bare_paint_ms", bares, graphTargetRatio);
}
BENCHMARK(GraphRefresh)->Unit(benchmark::kMillisecond)->Iterations(300);

void SpectrumRefresh(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> refreshes, bares;
    for (auto _ : state) {
        b.spectrum->tick();
        b.spectrum->tick();
        const double t0 = bench::wallMs();
        b.spectrum->tick(); // the third: the transform runs
        paintNow(*b.spectrum);
        const double t1 = bench::wallMs();
        paintNow(*b.bare);
        const double t2 = bench::wallMs();
        refreshes.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "refresh_ms", refreshes, "bare_paint_ms", bares, spectrumTargetRatio);
}
BENCHMARK(SpectrumRefresh)->Unit(benchmark::kMillisecond)->Iterations(200);

void ExploreMove(benchmark::State& state) {
    Bench& b = bench();
    studio::MavilDisplay* display = b.editor->display();
    std::vector<double> moves, bares;
    int i = 0;
    for (auto _ : state) {
        const double x = 0.1 + 0.8 * double(i % 50) / 50.0, y = 0.9 - 0.8 * double(i % 37) / 37.0;
        ++i;
        const double t0 = bench::wallMs();
        display->explore(QPointF(x, y), false); // the device blends its four corners
        b.pad->setPosition(QPointF(x, y));
        paintNow(*b.pad);
        const double t1 = bench::wallMs();
        paintNow(*b.barePad);
        const double t2 = bench::wallMs();
        moves.push_back(t1 - t0);
        bares.push_back(t2 - t1);
    }
    bench::countRatio(state, "move_ms", moves, "bare_pad_paint_ms", bares, exploreTargetRatio);
}
BENCHMARK(ExploreMove)->Unit(benchmark::kMillisecond)->Iterations(300);

void TickAllocations(benchmark::State& state) {
    Bench& b = bench();
    for (int i = 0; i < 3; ++i) {
        b.graph->tick();
        b.pad->tick();
        b.readouts->tick();
        b.spectrum->tick();
    }
    long counted = 0;
    for (auto _ : state) {
        // After the event loop painted, each view's first update posts Qt's repaint request
        // (an event it allocates); the ticks after it are what is counted.
        // (the spectrum asks on every third tick, so three ticks post every view's request).
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            b.graph->tick();
            b.pad->tick();
            b.readouts->tick();
            b.spectrum->tick();
        }
        const long before = allocations.load();
        for (int i = 0; i < 100; ++i) {
            b.graph->tick();
            b.pad->tick();
            b.readouts->tick();
            b.spectrum->tick();
        }
        counted += allocations.load() - before;
    }
    state.counters["allocations_per_100_ticks"] = double(counted) / double(std::max<long>(state.iterations(), 1));
    state.counters["target"] = 0;
}
BENCHMARK(TickAllocations)->Iterations(20);

} // namespace

int main(int argc, char** argv) { return bench::widgetsMain(argc, argv, nullptr, {}, [] { shared.reset(); }); }
