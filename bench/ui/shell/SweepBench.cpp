// The self-checks on the studio window of a 64-track session, offscreen at scale 1, each figure
// beside a baseline doing the plainest form of the same work in the same run, rounds
// interleaved, as a ratio:
// - auditing the studio window's accessibility tree (every element's role, name and children),
//   beside a plain walk of its QObject tree (target <= 10);
// - one arrangement tick (the wheel event built, hit-tested and delivered through the window,
//   then latched on the canvas), beside sending the same event straight to the canvas
//   (target <= 1.5).
#include "bench/ui/shell/SweptStudio.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWindow>

#include <cstdio>
#include <vector>

#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/app/checks/DiagnosticLaunches.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"

namespace {

using namespace quorl;

std::size_t walk(QObject* object) {
    std::size_t count = 1;
    for (QObject* child : object->children()) count += walk(child);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    studio::Session::setRunningTests(true);
    QApplication app(argc, argv);
    bench::SweptStudio swept;
    studio::Themed& window = *swept.window;

    studio::SweepOutput quiet([](const std::string&) {});
    std::vector<double> audit, objects;
    int controls = 0;
    std::size_t widgets = 0;
    for (int round = 0; round < 20; ++round) {
        audit.push_back(bench::timedUs([&] { controls = studio::AccessibilityCheck::audit(window, quiet).count; }));
        objects.push_back(bench::timedUs([&] { widgets = walk(&window); }));
    }
    std::printf("studio window: %d controls, %zu objects\n", controls, widgets);
    bench::printBeside("audit of the studio window", audit, objects, 10);

    auto* canvas = studio::findView<studio::ArrangementCanvas>(&window);
    QWindow* handle = window.windowHandle();
    if (canvas == nullptr || handle == nullptr) {
        std::printf("no canvas\n");
        return 1;
    }
    std::vector<double> through, direct;
    for (int round = 0; round < 400; ++round) {
        const int amount = (round / 40) % 2 == 0 ? -14 : 14;
        const Qt::ScrollPhase phase = round % 40 == 0 ? Qt::ScrollBegin : round % 40 == 39 ? Qt::ScrollEnd : Qt::ScrollUpdate;
        const QPointF inCanvas = QRectF(canvas->rect()).center() + QPointF(0, 20);
        const QPointF inWindow = canvas->mapTo(&window, inCanvas);
        through.push_back(bench::timedUs([&] {
            QWheelEvent event(inWindow, window.mapToGlobal(inWindow), QPoint(0, amount), QPoint(0, amount), Qt::NoButton,
                              Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedByApplication);
            QCoreApplication::sendEvent(handle, &event);
        }));
        direct.push_back(bench::timedUs([&] {
            QWheelEvent event(inCanvas, canvas->mapToGlobal(inCanvas), QPoint(0, -amount), QPoint(0, -amount), Qt::NoButton,
                              Qt::NoModifier, phase, false, Qt::MouseEventSynthesizedByApplication);
            QCoreApplication::sendEvent(canvas, &event);
        }));
    }
    bench::printBeside("arrangement tick through the window", through, direct, 1.5);
    return 0;
}
