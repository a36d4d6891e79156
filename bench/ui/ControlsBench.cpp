// A 64-strip mixer of gain faders, pan knobs and number fields on the offscreen platform at
// scale 2 (set QT_SCALE_FACTOR to measure another). Targets: one drag event on one fader
// repaints that fader alone (exactly one control painted) and takes at most 1 ms from the
// event to the flushed frame, printed beside the bare event-loop turn and beside a full repaint
// of the window (which a drag must not cause); one fader paint at scale 2 takes at most 0.2 ms,
// printed beside the same paint with the cap and the track drawn afresh.

#include <benchmark/benchmark.h>

#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/pan/PanKnob.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quorl::studio;

namespace {

constexpr int stripCount = 64;

// Counts the controls painted, leaving out the transparent drag surfaces over them.
class PaintCounter final : public QObject {
public:
    std::set<QObject*> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            (qobject_cast<Fader*>(watched) || qobject_cast<PanKnob*>(watched) || qobject_cast<DragNumberField*>(watched)))
            painted.insert(watched);
        return false;
    }
};

struct Mixer {
    QWidget window;
    std::vector<Fader*> faders;
    PaintCounter counter;

    Mixer() {
        auto* row = new QHBoxLayout(&window);
        row->setSpacing(4);
        for (int i = 0; i < stripCount; ++i) {
            auto* strip = new QWidget;
            auto* column = new QVBoxLayout(strip);
            column->setContentsMargins(0, 0, 0, 0);
            auto* fader = new Fader(-6, QColor::fromHsv(i * 5 % 360, 160, 230), [](double) {}, [](double) {});
            fader->setFixedSize(40, 150);
            column->addWidget(fader, 0, Qt::AlignHCenter);
            column->addWidget(new PanKnob(0, [](double) {}, [](double) {}), 0, Qt::AlignHCenter);
            column->addWidget(new DragNumberField(
                                  0, {-144, 6}, 0.1, [](double v) { return std::to_string(v).substr(0, 5); }, 48,
                                  [](double) {}, [](double) {}),
                              0, Qt::AlignHCenter);
            row->addWidget(strip);
            faders.push_back(fader);
        }
        window.show();
        settle();
        qApp->installEventFilter(&counter);
    }
    ~Mixer() { qApp->removeEventFilter(&counter); }

    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

std::unique_ptr<Mixer> theMixer; // made on first use, gone before the application

Mixer& mixer() {
    if (!theMixer) theMixer = std::make_unique<Mixer>();
    return *theMixer;
}

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
          std::uint64_t ms) {
    const QPointF scene = QPointF(target->mapTo(target->window(), QPoint(0, 0))) + at;
    QMouseEvent event(type, at, scene, scene, button, buttons, Qt::NoModifier);
    event.setTimestamp(ms);
    QApplication::sendEvent(target, &event);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

using Clock = std::chrono::steady_clock;
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void FaderDragEventToFlushedFrame(benchmark::State& state) {
    auto& m = mixer();
    Fader* fader = m.faders[7];
    QWidget* surface = fader->surface();
    send(surface, QEvent::MouseButtonPress, {20, 75}, Qt::LeftButton, Qt::LeftButton, 1000);
    std::vector<double> times;
    std::size_t wrongFrames = 0, painted = 0;
    int step = 0;
    for (auto _ : state) {
        m.counter.painted.clear();
        // Alternating places, so every event moves the cap by a whole tenth of a decibel or more.
        const double y = (step++ % 2 == 0) ? 40 : 90;
        const auto start = Clock::now();
        send(surface, QEvent::MouseMove, {20, y}, Qt::NoButton, Qt::LeftButton, 1001);
        QCoreApplication::processEvents();
        times.push_back(micros(Clock::now() - start));
        painted += m.counter.painted.size();
        if (m.counter.painted.size() != 1 || *m.counter.painted.begin() != fader) ++wrongFrames;
    }
    send(surface, QEvent::MouseButtonRelease, {20, 90}, Qt::LeftButton, Qt::NoButton, 1002);
    Mixer::settle();
    state.counters["median_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
    state.counters["controls_painted_per_event"] = double(painted) / double(std::max<std::size_t>(times.size(), 1));
    state.counters["frames_not_just_the_fader"] = double(wrongFrames);
    if (wrongFrames != 0) state.SkipWithError("a drag event repainted more than the dragged fader");
}
BENCHMARK(FaderDragEventToFlushedFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same turn of the event loop with nothing to do: what the drag adds lies above it.
void EventLoopBaseline(benchmark::State& state) {
    mixer();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        QCoreApplication::processEvents();
        times.push_back(micros(Clock::now() - start));
    }
    state.counters["median_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
}
BENCHMARK(EventLoopBaseline)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// What a drag must not cause: every control of the window painted and flushed.
void FullWindowRepaint(benchmark::State& state) {
    auto& m = mixer();
    std::size_t painted = 0;
    for (auto _ : state) {
        m.counter.painted.clear();
        m.window.repaint();
        painted = m.counter.painted.size();
    }
    state.counters["controls_painted"] = double(painted);
}
BENCHMARK(FullWindowRepaint)->Unit(benchmark::kMicrosecond)->Iterations(50);

// One fader drawn into an image at scale 2, the cap from its cached image or drawn afresh.
void FaderPaint(benchmark::State& state, bool cached) {
    mixer();
    Fader fader(-12, QColor(230, 40, 40), nullptr, nullptr);
    fader.resize(40, 150);
    fader.setCaching(cached);
    const double dpr = 2;
    QImage image(QSize(80, 300), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    std::vector<double> times;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        const auto start = Clock::now();
        {
            QPainter painter(&image);
            fader.draw(painter, dpr);
        }
        times.push_back(micros(Clock::now() - start));
    }
    state.counters["median_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
}
BENCHMARK_CAPTURE(FaderPaint, cached_layers, true)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK_CAPTURE(FaderPaint, drawn_afresh, false)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", "2", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theMixer.reset();
    return 0;
}
