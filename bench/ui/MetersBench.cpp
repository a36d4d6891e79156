// 192 level meters (64 tracks, each with a bar, a strip and an input meter) in one offscreen
// window, every level changing on every frame: one frame is the registry's refresh of every
// meter and the paint of what changed, beside a baseline measured in the same run (the same
// 192 meters each repainting its whole widget with a gradient made afresh at every paint).
// Static levels must paint nothing, and the window itself must never repaint.
// Targets: a frame <= 4 ms at scale 1, <= 6 ms at scale 2. The program runs itself again
// under QT_SCALE_FACTOR=2 for the second figure.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/meters/LayerMeter.h"
#include "studio/ui/controls/meters/MeterDriver.h"
#include "studio/ui/controls/support/Colors.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace quorl::studio;

namespace {

constexpr int trackCount = 64;
constexpr int columns = 16;
constexpr int cellWidth = 70;
constexpr int cellHeight = 140;

// Counts paint events of the widgets it watches, split into the window's own and the rest.
class PaintCounter final : public QObject {
public:
    QObject* window = nullptr;
    long windowPaints = 0;
    long meterPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++(watched == window ? windowPaints : meterPaints);
        return false;
    }
};

// The baseline: a meter that repaints all of itself on every level change and builds its
// gradient at every paint.
class NaiveMeter final : public QWidget {
public:
    NaiveMeter(LayerMeter::Style style, QWidget* parent) : QWidget(parent), style(style) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const LayerMeter::Style style;
    float level = 0;
    void refresh(float next) {
        level = next;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& p = ThemeStore::shared().palette();
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double f = level > 0 ? std::clamp((20 * std::log10(double(level)) + 60) / 66, 0.0, 1.0) : 0.0;
        if (style == LayerMeter::Style::bar) {
            painter.setBrush(paletteColor(p.well));
            painter.drawRoundedRect(QRectF(rect()), 1, 1);
            QLinearGradient ramp(QPointF(0, height()), QPointF(0, 0));
            ramp.setColorAt(0, paletteColor(p.meterGreen));
            ramp.setColorAt(0.72, paletteColor(p.meterGreen));
            ramp.setColorAt(0.86, paletteColor(p.meterAmber));
            ramp.setColorAt(0.93, paletteColor(p.clip));
            const double lit = f * height();
            painter.fillRect(QRectF(0, height() - lit, width(), lit), ramp);
            return;
        }
        const double r = height() / 2.0;
        painter.setBrush(style == LayerMeter::Style::strip ? paletteColor(p.well) : paletteColor(p.clip, 0.18));
        painter.drawRoundedRect(QRectF(rect()), r, r);
        painter.setBrush(paletteColor(p.meterGreen, 0.9));
        const double lit = f * width();
        painter.drawRoundedRect(QRectF(0, 0, lit, height()), std::min(r, lit / 2), std::min(r, lit / 2));
    }
};

// The window of 64 track cells: a bar 8×120, a strip and an input meter 56×3 each.
struct Rig {
    QWidget window;
    PaintCounter counter;
    std::vector<MeterLayerView*> meters;
    std::vector<NaiveMeter*> naive;
    std::vector<float> levels;
    long frame = 0;

    explicit Rig(bool baseline) {
        window.resize(columns * cellWidth, (trackCount / columns) * cellHeight);
        counter.window = &window;
        window.installEventFilter(&counter);
        for (int t = 0; t < trackCount; ++t) {
            const int x = (t % columns) * cellWidth, y = (t / columns) * cellHeight;
            const QRect places[] = {{x + 4, y + 4, 8, 120}, {x + 10, y + 128, 56, 3}, {x + 10, y + 133, 56, 3}};
            const LayerMeter::Style styles[] = {LayerMeter::Style::bar, LayerMeter::Style::strip,
                                                LayerMeter::Style::input};
            for (int k = 0; k < 3; ++k) {
                QWidget* widget;
                if (baseline) {
                    auto* m = new NaiveMeter(styles[k], &window);
                    naive.push_back(m);
                    widget = m;
                } else {
                    auto* m = new MeterLayerView(styles[k], &window);
                    const std::size_t index = meters.size();
                    m->level = [this, index] { return levels[index]; };
                    meters.push_back(m);
                    widget = m;
                }
                widget->setGeometry(places[k]);
                widget->installEventFilter(&counter);
            }
        }
        levels.assign(std::size_t(trackCount * 3), 0.0f);
        window.show();
        QApplication::processEvents();
    }

    // Every level moves by several device pixels each frame: a sweep from −48 to +3 dBFS.
    void moveLevels() {
        ++frame;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const double db = -48.0 + std::fmod(double(frame) * 3.1 + double(i) * 7.0, 51.0);
            levels[i] = float(std::pow(10.0, db / 20.0));
        }
    }
    void refresh() {
        if (naive.empty()) {
            MeterDriver::shared().refreshAll();
        } else {
            for (std::size_t i = 0; i < naive.size(); ++i) naive[i]->refresh(levels[i]);
        }
    }
    // Delivers the paints of this frame, as the event loop would before the next one.
    static void paint() { QApplication::processEvents(); }
};

void frames(benchmark::State& state, bool baseline) {
    Rig rig(baseline);
    for (int i = 0; i < 30; ++i) { // warm-up: caches and backing store
        rig.moveLevels();
        rig.refresh();
        Rig::paint();
    }
    rig.counter.windowPaints = rig.counter.meterPaints = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.moveLevels();
        state.ResumeTiming();
        rig.refresh();
        Rig::paint();
        ++frames;
    }
    state.counters["meter_paints_per_frame"] = double(rig.counter.meterPaints) / double(std::max(frames, 1L));
    state.counters["window_paints"] = double(rig.counter.windowPaints);
    state.counters["scale"] = rig.window.devicePixelRatioF();

    // Static levels: nothing is painted at all.
    if (!baseline) {
        rig.counter.meterPaints = rig.counter.windowPaints = 0;
        for (int i = 0; i < 10; ++i) {
            rig.refresh();
            Rig::paint();
        }
        state.counters["static_paints"] = double(rig.counter.meterPaints + rig.counter.windowPaints);
    }
}

void BM_MetersFrame(benchmark::State& state) { frames(state, false); }
void BM_BaselineFullRepaintFrame(benchmark::State& state) { frames(state, true); }

} // namespace

BENCHMARK(BM_MetersFrame)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_BaselineFullRepaintFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const bool child = std::getenv("QUORL_METERS_BENCH_SCALED") != nullptr;
    // The benchmark library takes its flags out of argv; the second run gets them all again.
    std::vector<std::string> arguments(argv, argv + argc);
    {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        std::printf("== scale %s\n", child ? "2 (QT_SCALE_FACTOR=2)" : "1");
        std::fflush(stdout);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (child) return 0;

    // The same benchmarks at twice the scale, in a fresh process (the factor is read at start).
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("QT_SCALE_FACTOR=", 0) != 0) environment.emplace_back(*e);
    environment.emplace_back("QT_SCALE_FACTOR=2");
    environment.emplace_back("QUORL_METERS_BENCH_SCALED=1");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : arguments) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), envp.data()) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
