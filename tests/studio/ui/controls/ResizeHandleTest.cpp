/*
 * Covers a resize drag at two levels: the mouse gesture and the pane width that follows from it.
 * The first tests send mouse events to a ResizeHandle and compare the offsets and phases its
 * callback receives. The later ones feed such pairs to PaneEdgeDrag, which clamps the width,
 * publishes it through the shared PanelDrag while the drag runs and writes it to Preferences at
 * the end. PanelDrag outlives a single test, so the fixture clears it before and after each one.
 */
#include <gtest/gtest.h>

#include "studio/model/seams/Preferences.h"
#include "studio/ui/controls/drag/PaneEdgeDrag.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/drag/ResizeHandle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

namespace {

using namespace quorl::studio;
using Stage = ResizeHandle::Phase;
using Axis = ResizeHandle::Axis;
using Drag = std::pair<double, Stage>;

// Hand-made mouse events at points of the handle, screen positions fixed at the press, as a
// handle that moves with what it resizes still sees them.
class Handles : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The window owns the handle. Its callback appends to calls, so handles made in one test share
    // one record.
    ResizeHandle* handle(Axis axis, const QString& help = QStringLiteral("Drag to resize")) {
        auto* made = new ResizeHandle(axis, help, [this](double by, Stage phase) { calls.emplace_back(by, phase); },
                                      &window);
        made->setGeometry(100, 50, 8, 40);
        made->show();
        return made;
    }
    void send(ResizeHandle* target, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF global = target->mapToGlobal(QPointF(0, 0)) + at;
        // As in real Qt events, a release reports no button still held, and a move names no button
        // as its cause while the left one stays down. Events go straight to the target without hit
        // testing, so points may lie outside the handle, as during a mouse grab.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, target->mapTo(&window, at), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    QWidget window;
    std::vector<Drag> calls;
};

// Offsets run from the press, not from the previous move, and only along the handle's axis. A
// vertical handle moved by (3, -10) reports -5 at the halfway point, then -10, and ends with -10;
// the 3 is ignored.
TEST_F(Handles, OnePressGivesOneBeganAndOneEndedMeasuredFromThePress) {
    struct Case {
        Axis axis;
        QPointF move;
        double offset;
    };
    for (const Case c : {Case{Axis::vertical, {0, 10}, 10}, Case{Axis::vertical, {3, -10}, -10},
                         Case{Axis::horizontal, {10, 4}, 10}, Case{Axis::horizontal, {-24, 0}, -24}}) {
        calls.clear();
        ResizeHandle* h = handle(c.axis);
        const QPointF press(4, 20);
        send(h, QEvent::MouseButtonPress, press);
        send(h, QEvent::MouseMove, press + c.move / 2);
        send(h, QEvent::MouseMove, press + c.move);
        send(h, QEvent::MouseButtonRelease, press + c.move);
        EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {c.offset / 2, Stage::changed},
                                             {c.offset, Stage::changed}, {c.offset, Stage::ended}}));
        EXPECT_EQ(h->origin(), QPointF(104, 70)); // window coordinates of the press
        // Otherwise the handles of earlier cases would pile up at the same place in the window.
        delete h;
    }
}

TEST_F(Handles, AClickADoubleClickAndALostGrabEachCloseTheirGesture) {
    ResizeHandle* h = handle(Axis::vertical);
    send(h, QEvent::MouseButtonPress, {4, 20});
    send(h, QEvent::MouseButtonRelease, {4, 20});
    EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {0, Stage::ended}}));

    calls.clear();
    // What the platform delivers for a double-click: the second press arrives as a double-click.
    send(h, QEvent::MouseButtonPress, {4, 20});
    send(h, QEvent::MouseButtonRelease, {4, 20});
    // Has to begin a gesture just as a press does, or the release after it would have nothing to
    // end.
    send(h, QEvent::MouseButtonDblClick, {4, 20});
    send(h, QEvent::MouseButtonRelease, {4, 20});
    EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {0, Stage::ended}, {0, Stage::began}, {0, Stage::ended}}));

    calls.clear();
    send(h, QEvent::MouseButtonPress, {4, 20});
    send(h, QEvent::MouseMove, {4, 32});
    // The gesture ends with the last offset it reported, 32 - 20 = 12. The later release at 40
    // must not turn that into 20.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(h, &ungrab);
    send(h, QEvent::MouseButtonRelease, {4, 40}); // after the grab was lost: nothing more
    EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {12, Stage::changed}, {12, Stage::ended}}));

    // A release that never came is closed before the next press begins.
    calls.clear();
    send(h, QEvent::MouseButtonPress, {4, 20});
    send(h, QEvent::MouseMove, {4, 25});
    // The old gesture closes with its own last offset, 5, not with the 10 that this press would
    // give. The new one starts again at 0, measured from 30.
    send(h, QEvent::MouseButtonPress, {4, 30});
    EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {5, Stage::changed}, {5, Stage::ended}, {0, Stage::began}}));
}

TEST_F(Handles, CursorTooltipAndRebuildAndTheViewsCanBeFoundAndDriven) {
    ResizeHandle* h = handle(Axis::vertical, QStringLiteral("Drag to resize the panel"));
    EXPECT_EQ(h->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(h->toolTip(), "Drag to resize the panel");
    EXPECT_TRUE(h->testAttribute(Qt::WA_NoSystemBackground));

    // Changes the same widget in place. Passing its own onDrag back keeps the callback, so drags
    // still land in calls.
    h->rebuild(Axis::vertical, QString(), h->onDrag);
    EXPECT_EQ(h->toolTip(), QString());
    EXPECT_EQ(h->cursor().shape(), Qt::SizeVerCursor);
    h->rebuild(Axis::horizontal, QStringLiteral("Drag to resize"), h->onDrag);
    EXPECT_EQ(h->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(h->toolTip(), "Drag to resize");

    // The view is found by type among the window's children and driven through onDrag, with no
    // mouse events. The two calls show that the callback survived both rebuilds.
    const auto views = window.findChildren<ResizeHandle::HandleView*>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0]->axis, Axis::horizontal);
    views[0]->onDrag(0, Stage::began);
    views[0]->onDrag(7, Stage::changed);
    EXPECT_EQ(calls, (std::vector<Drag>{{0, Stage::began}, {7, Stage::changed}}));
}

// ---------------------------------------------------------------- side pane widths

class PaneEdges : public ::testing::Test {
protected:
    PaneEdges() : preferences(folder.filePath("prefs.ini").toStdString()) { reset(); }
    ~PaneEdges() override { reset(); }
    // An empty width means that no drag is live. One left over from another test would be taken as
    // the starting width of the next drag.
    static void reset() {
        PanelDrag::shared().setLibrary(std::nullopt);
        PanelDrag::shared().setInspector(std::nullopt);
    }
    // Declared before preferences, whose path is built from it. It is therefore created first and
    // removed last.
    QTemporaryDir folder;
    Preferences preferences;
};

// A move to the right widens the library and narrows the inspector. The library stays within 180
// to 420 and the inspector within 230 to 480: 300 + 500 = 800 gives 420, and 300 - (-400) = 700
// gives 480. An offset that is not a number gives the lower limit, so it can never reach a layout
// or the stored settings.
TEST(PaneEdgeWidths, ClampToEachPanesLimitsAndFollowTheEdgeSide) {
    using Pane = PaneEdgeDrag::Pane;
    struct Case {
        Pane pane;
        double start, offset, width;
    };
    for (const Case c : {Case{Pane::library, 300, 500, 420}, Case{Pane::library, 300, -50, 250},
                         Case{Pane::library, 200, -100, 180}, Case{Pane::inspector, 300, 100, 230},
                         Case{Pane::inspector, 300, -100, 400}, Case{Pane::inspector, 300, -400, 480},
                         Case{Pane::library, 300, std::nan(""), 180}}) {
        EXPECT_EQ(PaneEdgeDrag::width(c.pane, c.start, c.offset), c.width) << c.start << " " << c.offset;
    }
}

TEST_F(PaneEdges, TheLiveWidthSignalsOnRealChangesAndTheStoredOneIsWrittenOnceOnRelease) {
    // Stored before the spies exist, so this write is not counted. It also takes precedence over
    // the fallback of 228.
    preferences.set("libraryWidth", 300.0);
    PaneEdgeDrag library(PaneEdgeDrag::Pane::library, preferences, 228);
    QSignalSpy live(&PanelDrag::shared(), &PanelDrag::libraryChanged);
    QSignalSpy writes(&preferences, &Preferences::changed);

    library.drag(0, Stage::began);
    library.drag(40, Stage::changed);
    library.drag(40, Stage::changed); // the same width again: nobody is told
    library.drag(500, Stage::changed);
    library.drag(600, Stage::changed); // still 420
    EXPECT_EQ(PanelDrag::shared().library(), 420);
    EXPECT_EQ(live.count(), 3); // 300, 340, 420
    EXPECT_EQ(writes.count(), 0);
    // The end writes the clamped 420, not 800, and empties the live width. That clearing is the
    // fourth signal.
    library.drag(500, Stage::ended);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(preferences.number("libraryWidth"), 420);
    EXPECT_FALSE(PanelDrag::shared().library());
    EXPECT_EQ(live.count(), 4);
}

// With nothing live or stored, the drag starts from the fallback: 264 - 10 = 254, then 264 - 100 =
// 164, raised to 230. The second drag starts from the live 400 although 230 is stored by then, and
// gives 400 + 20 = 420. It has no changed step, so the end must apply its own offset.
TEST_F(PaneEdges, ADragStartsFromTheLiveWidthElseTheStoredElseTheFallback) {
    PaneEdgeDrag inspector(PaneEdgeDrag::Pane::inspector, preferences, 264);
    inspector.drag(0, Stage::began);
    inspector.drag(10, Stage::changed);
    EXPECT_EQ(PanelDrag::shared().inspector(), 254);
    inspector.drag(100, Stage::ended); // to the right narrows, down to 230
    EXPECT_EQ(preferences.number("inspectorWidth"), 230);

    PanelDrag::shared().setInspector(400);
    inspector.drag(0, Stage::began);
    inspector.drag(-20, Stage::ended);
    EXPECT_EQ(preferences.number("inspectorWidth"), 420);
}

// The handle is 6 wide and centred on the edge that moves: the library's right edge at 228 puts it
// at 225, the inspector's left edge at 600 at 597. It is a child of the window, not of the pane,
// because half of it lies outside the pane.
TEST_F(PaneEdges, TheHandleSitsAcrossThePanesEdgeAndFollowsIt) {
    QWidget window;
    window.resize(900, 500);
    QWidget library(&window), inspector(&window);
    library.setGeometry(0, 40, 228, 400);
    inspector.setGeometry(600, 40, 264, 400);
    ResizeHandle* left = PaneEdgeDrag::attach(library, PaneEdgeDrag::Pane::library, preferences, 228);
    ResizeHandle* right = PaneEdgeDrag::attach(inspector, PaneEdgeDrag::Pane::inspector, preferences, 264);
    window.show();
    EXPECT_EQ(left->parentWidget(), &window);
    EXPECT_EQ(left->geometry(), QRect(225, 40, 6, 400));
    EXPECT_EQ(right->geometry(), QRect(597, 40, 6, 400));
    EXPECT_EQ(left->toolTip(), "Drag to resize");
    EXPECT_EQ(left->axis, Axis::horizontal);
    // Only the pane is moved. The handle follows by itself, to 300 - 3 = 297.
    library.setGeometry(0, 40, 300, 400);
    EXPECT_EQ(left->geometry(), QRect(297, 40, 6, 400));
    // The start is the fallback of 228, not the 300 the pane now measures, since no width is live
    // or stored. Hence 228 + 30 = 258.
    left->onDrag(0, Stage::began);
    left->onDrag(30, Stage::changed);
    EXPECT_EQ(PanelDrag::shared().library(), 258);
    left->onDrag(30, Stage::ended);
    EXPECT_EQ(preferences.number("libraryWidth"), 258);
}

} // namespace
