// The host window's drag check, beside a bare QWidget window with a size grip dragged the same
// way in the same run (same posted mouse events, same 1/120 s ticks, same phases), in
// interleaved rounds. Figures, each as a ratio to the bare window's:
// - the worst stall between two ticks in the quiet 1.5 s after the drag: at most 50 ms;
// - window resizes in that quiet phase: none (printed as (resizes + 1) / (bare + 1), target 1).
// The editor is a Qt widget of a fake resizable plug-in that constrains like a real one.
// Off-screen unless QT_QPA_PLATFORM names another platform (xcb under Xvfb).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "pluginhost/HostWindow.h"
#include "pluginhost/WindowChecks.h"

namespace {

namespace remote = quorl::platform::remote;
using quorl::pluginhost::HostWindow;
using quorl::pluginhost::WindowChecks;

// The bare window's worst quiet-phase stall on the reference machine (offscreen), from which
// the target ratio follows.
constexpr double kReferenceBareStallMs = 8.0;
// With the 8 ms above, the target ratio is 50 / 8 = 6.25.
constexpr double kStallBoundMs = 50.0;
constexpr int kRounds = 2;

// Has no parameters, state or presets, so the host window is left with the editor alone to work
// on. The calls that answer false or empty are the "not supported" replies.
class BenchEditorPlugin final : public quorl::platform::ControllablePlugin {
public:
    const std::vector<Parameter>& parameters() const override { return none_; }
    double normalized(std::uint32_t) const override { return 0.0; }
    void setNormalized(std::uint32_t, double) override {}
    std::string display(std::uint32_t, double) const override { return {}; }
    bool toPlain(std::uint32_t, double, double&) const override { return false; }
    bool fromPlain(std::uint32_t, double, double&) const override { return false; }
    std::vector<Change> takeChanges() override { return {}; }
    std::uint32_t takeRestartFlags() override { return 0; }
    bool state(std::vector<std::uint8_t>&) const override { return false; }
    bool setState(const std::uint8_t*, std::size_t) override { return false; }
    std::vector<Preset> presets() const override { return {}; }
    bool loadPreset(std::size_t) override { return false; }
    bool hasEditor() const override { return true; }
    // The parent arrives as a native window id carried in a pointer. QWidget::find knows only
    // widgets of this process, which is enough because the host window runs in the bench itself;
    // an unknown id returns false. The container owns the view and deletes it, so closeEditor has
    // nothing to free.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override {
        QWidget* container = QWidget::find(static_cast<WId>(reinterpret_cast<std::uintptr_t>(parent)));
        if (container == nullptr) return false;
        auto* view = new QWidget(container);
        view->resize(480, 320);
        view->show();
        width = 480;
        height = 320;
        return true;
    }
    void closeEditor() override {}
    // The handler is dropped: this plug-in never asks for a size of its own.
    void setResizeHandler(ResizeHandler, void*) override {}
    bool editorResizable() const override { return true; }
    // Only raises a side that is too small: 100 x 300 becomes 120 x 300, and there is no upper
    // limit.
    void constrainEditorSize(std::uint32_t& width, std::uint32_t& height) override {
        width = std::max<std::uint32_t>(width, 120);
        height = std::max<std::uint32_t>(height, 80);
    }

private:
    std::vector<Parameter> none_;
};

// Holds one round's figures, or the worst over the rounds. Resizes are a double because they are
// parsed with atof and go into a ratio.
struct Quiet {
    double worstStallMs = 0.0;
    double resizes = 0.0;
};

// Sleeps until events arrive and tests the condition only between batches, so something such as a
// running timer must keep waking the loop. There is no time limit.
void runEvents(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The host window's own check, read back from its result line.
Quiet hostWindowRound(const std::filesystem::path& folder, int round) {
    // One name per round, because the file's existence is what ends the wait: a file left by the
    // round before would end it at once.
    const std::string result = (folder / ("drag-" + std::to_string(round) + ".txt")).string();
    setenv("QUORL_PLUGIN_WINDOW_DRAG", result.c_str(), 1);
    BenchEditorPlugin plugin;
    std::set<std::uint32_t> none;
    {
        // The inner scope destroys the window before its result is read, and before the plug-in
        // and the set it was given go away.
        HostWindow window(plugin, {"clap", "/bench", "bench.window." + std::to_string(round), "Bench"}, none,
                          [](remote::Message, const remote::Writer&) {});
        window.showEditor("Bench", 0);
        runEvents([&] { return std::filesystem::exists(result); });
    }
    unsetenv("QUORL_PLUGIN_WINDOW_DRAG");
    std::ifstream in(result);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Quiet quiet;
    // The offsets 7 and 12 are the lengths of the two phrases, so atof starts right at the number
    // and stops after it: "; then 3 resizes" would give 3. A phrase that is not found leaves its
    // figure at 0.
    const auto then = line.find("; then ");
    const auto stall = line.find("worst stall ");
    if (then != std::string::npos) quiet.resizes = std::atof(line.c_str() + then + 7);
    if (stall != std::string::npos) quiet.worstStallMs = std::atof(line.c_str() + stall + 12);
    return quiet;
}

// A bare window with a size grip, dragged by the same events on the same ticks.
Quiet bareWindowRound() {
    QWidget window(nullptr, Qt::Tool);
    window.resize(480, 342);
    auto* grip = new QSizeGrip(&window);
    grip->setGeometry(480 - grip->sizeHint().width(), 342 - grip->sizeHint().height(), grip->sizeHint().width(),
                      grip->sizeHint().height());
    window.show();
    const QRect area = window.screen()->availableGeometry();
    const auto plan = WindowChecks::planDrag(area, window.frameGeometry().size(), window.size());
    window.move(plan.topLeft);
    // Taken after the move, since global coordinates depend on where the window stands. Two pixels
    // in from the corner lies on the grip.
    const QPoint start = window.mapToGlobal(QPoint(window.width() - 2, window.height() - 2));
    // Follows Qt's convention: a move names no button but has the left one held, a release names
    // the left button with none held any more. The event queue takes ownership of each posted
    // event.
    const auto post = [&](QEvent::Type type, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QCoreApplication::postEvent(grip, new QMouseEvent(type, QPointF(grip->mapFromGlobal(at)), QPointF(at), button,
                                                          buttons, Qt::NoModifier));
    };
    // Returning false lets the window still receive every event it counts.
    struct Counter : QObject {
        int resizes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) ++resizes;
            return false;
        }
    } counter;
    window.installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    // Phases: 0 drags for 1 s, 1 lets the window settle for 0.3 s, 2 is the measured quiet 1.5 s,
    // 3 ends the round.
    int phase = 0;
    double phaseStart = 0.0, last = -1.0;
    Quiet quiet;
    post(QEvent::MouseButtonPress, start);
    QTimer timer;
    // A coarse timer may shift its ticks by some 5 %, which would show up as stall. The interval
    // takes whole milliseconds, so 8 stands in for 8.33.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(8);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double now = clock.elapsed() / 1000.0;
        // Measures the whole gap between ticks, so a window that never stalls still reads about 8
        // ms. This stands before the phase changes below, so the gap ending at the last quiet tick
        // counts too.
        if (phase == 2 && last >= 0.0) quiet.worstStallMs = std::max(quiet.worstStallMs, (now - last) * 1000.0);
        last = now;
        const double elapsed = now - phaseStart;
        if (phase == 0) {
            // The position follows time, not the number of ticks: for a target 200 pixels wider,
            // 0.25 s gives 50. A late tick skips ahead, and the cap at 1 makes the last move land
            // exactly on the target before the release.
            const double f = std::min(elapsed, 1.0);
            const QPoint at = start + QPoint(static_cast<int>((plan.dragTarget.width() - plan.start.width()) * f),
                                             static_cast<int>((plan.dragTarget.height() - plan.start.height()) * f));
            post(QEvent::MouseMove, at);
            if (f >= 1.0) {
                post(QEvent::MouseButtonRelease, at);
                phase = 1;
                phaseStart = now;
            }
        } else if (phase == 1 && elapsed >= 0.3) {
            phase = 2;
            phaseStart = now;
            // Forgets the resizes of the drag and of the settling.
            counter.resizes = 0;
        } else if (phase == 2 && elapsed >= 1.5) {
            quiet.resizes = counter.resizes;
            phase = 3;
        }
    });
    timer.start();
    runEvents([&] { return phase == 3; });
    return quiet;
}

void BM_DragCheckQuietPhase(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorl-window-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern holds the real path from here on.
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder(pattern);
    // The window's frame goes to a settings file of this run only.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    Quiet host, bare;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const Quiet b = bareWindowRound();
            const Quiet h = hostWindowRound(folder, round);
            // Keeps the worst round on both sides, so a single bad round is not averaged away.
            bare.worstStallMs = std::max(bare.worstStallMs, b.worstStallMs);
            bare.resizes = std::max(bare.resizes, b.resizes);
            host.worstStallMs = std::max(host.worstStallMs, h.worstStallMs);
            host.resizes = std::max(host.resizes, h.resizes);
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["worst_stall_ms"] = host.worstStallMs;
    state.counters["bare_worst_stall_ms"] = bare.worstStallMs;
    // The floor of 1 ms keeps a tiny or zero baseline from blowing up the ratio.
    state.counters["stall_ratio"] = host.worstStallMs / std::max(bare.worstStallMs, 1.0);
    state.counters["stall_ratio_target"] = kStallBoundMs / kReferenceBareStallMs;
    state.counters["resizes_after_drag"] = host.resizes;
    state.counters["bare_resizes_after_drag"] = bare.resizes;
    // Adding 1 keeps the ratio defined when the bare window had no resize: 0 and 0 give 1, 2 and 0
    // give 3.
    state.counters["resize_ratio"] = (host.resizes + 1.0) / (bare.resizes + 1.0);
    state.counters["resize_ratio_target"] = 1.0;
}
// Real time, because the thread mostly sleeps waiting for events. One iteration, as the function
// runs its own rounds.
BENCHMARK(BM_DragCheckQuietPhase)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already chosen. It must come before the QApplication,
    // which picks its platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets an argument list of its own with just the program name, leaving the benchmark flags
    // for the library. QApplication refers to both variables, so they must outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
