// The frame sweeps on the studio window of a 64-track session, offscreen at scale 1, each figure
// beside a baseline doing the plainest form of the same work in the same run, rounds
// interleaved, as a ratio:
// - one scroll step of the scroll check (its hit test and the wheel delivered to the view under
//   the point), beside sending the same event straight to the canvas (target <= 1.3);
// - the strings check's walk of the studio window, beside the accessibility audit's walk of
//   the same tree (target <= 1.5).
#include "bench/ui/shell/SweptStudio.h"

#include <QApplication>
#include <QWheelEvent>

#include <cstdio>
#include <vector>

#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/ui/app/checks/ScrollCheck.h"
#include "studio/ui/app/checks/StringsCheck.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"

using namespace quorl;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    studio::Session::setRunningTests(true);
    QApplication app(argc, argv);
    bench::SweptStudio swept;
    studio::Themed& window = *swept.window;

    auto* canvas = studio::findView<studio::ArrangementCanvas>(&window);
    if (canvas == nullptr) {
        std::printf("no canvas\n");
        return 1;
    }
    // One target measured for longer than the bench runs: every tick is one scroll step.
    studio::ScrollCheck check(1 << 30);
    check.followsFrameClock = false;
    check.run(&window, [](studio::FrameTimingSweep::Lines) {});
    if (!check.sweeping() || check.found().empty() || check.found().front().view != canvas) {
        std::printf("the arrangement is not the first target\n");
        return 1;
    }
    std::vector<double> step, direct;
    for (int round = 0; round < 400; ++round) {
        step.push_back(bench::timedUs([&] { check.tick(); }));
        const int amount = (round / 40) % 2 == 0 ? 14 : -14;
        const Qt::ScrollPhase phase = round % 40 == 0 ? Qt::ScrollBegin : round % 40 == 39 ? Qt::ScrollEnd : Qt::ScrollUpdate;
        const QPointF inCanvas = QRectF(canvas->rect()).center() + QPointF(0, 20);
        direct.push_back(bench::timedUs([&] {
            QWheelEvent event(inCanvas, canvas->mapToGlobal(inCanvas), QPoint(0, amount), QPoint(0, amount), Qt::NoButton,
                              Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedByApplication);
            QCoreApplication::sendEvent(canvas, &event);
        }));
    }
    bench::printBeside("scroll step through the hit test", step, direct, 1.3);

    studio::SweepOutput quiet([](const std::string&) {});
    std::vector<double> strings, audit;
    std::size_t found = 0;
    int controls = 0;
    for (int round = 0; round < 20; ++round) {
        strings.push_back(bench::timedUs([&] { found = studio::StringsCheck::read(window, {}).found.size(); }));
        audit.push_back(bench::timedUs([&] { controls = studio::AccessibilityCheck::audit(window, quiet).count; }));
    }
    std::printf("studio window: %zu untranslated texts, %d controls\n", found, controls);
    bench::printBeside("strings walk of the studio window", strings, audit, 1.5);
    return 0;
}
