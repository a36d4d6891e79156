// One read of the window manager's stacking list as the window order check makes it at every
// test (the list, then each window's map state, process and type), beside the outside reader
// that tests compare it with, `xprop -root _NET_CLIENT_LIST_STACKING`, run once, in interleaved
// rounds, as a ratio (target <= 0.2). Eight windows of ours are on screen, two of them tool
// windows. Needs an X server with a window manager, for instance
//   xvfb-run -a -s "-screen 0 2560x1440x24" tests/xvfb-window-manager.sh build/release/bench/quorl_bench_window_list
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/ui/app/checks/WindowList.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Work> double timeUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("window list: skipped (no X display)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const auto list = quorl::studio::WindowList::system();
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 8; ++i) {
        windows.push_back(std::make_unique<QWidget>(nullptr, i < 2 ? Qt::Tool : Qt::Window));
        windows.back()->setGeometry(40 + 30 * i, 40 + 20 * i, 320, 200);
        windows.back()->show();
    }
    QDeadlineTimer deadline(10000);
    while (list->read().size() < windows.size() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::size_t listed = list->read().size();
    if (listed < windows.size()) {
        std::printf("window list: skipped (the window manager listed %zu of our %zu windows)\n", listed,
                    windows.size());
        return 0;
    }

    std::vector<double> ours, peer;
    std::size_t seen = 0;
    for (int round = 0; round < 40; ++round) {
        ours.push_back(timeUs([&] { seen += list->read().size(); }));
        peer.push_back(timeUs([&] {
            QProcess xprop;
            xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
            xprop.waitForFinished(10000);
            seen += std::size_t(xprop.readAllStandardOutput().count("0x"));
        }));
    }
    const double a = quorl::bench::percentile(ours, 0.5), b = quorl::bench::percentile(peer, 0.5);
    std::printf("%-44s %10.1f us  baseline %10.1f us  ratio %5.3f  (target <= 0.2)  [%zu]\n",
                "window list read (8 windows) vs xprop", a, b, a / b, seen);
    return 0;
}
