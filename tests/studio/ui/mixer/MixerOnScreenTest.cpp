#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/controls/drag/PointerLock.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/mixer/AutomatableControls.h"
#include "studio/ui/mixer/OutputPicker.h"
#include "tests/studio/ui/controls/Pointer.h"

using namespace quorl::studio;

namespace {

// The strip's pointer behaviour on a real X server (Xvfb in CI): the pan knob hides and holds
// the pointer while it drags, the fader does not, and menus open where the pointer is.
class MixerOnScreen : public MixerFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb" || !PointerLock::platform()->canWarp())
            GTEST_SKIP() << "needs an X server that lets programs move the pointer (run under Xvfb)";
    }
    void TearDown() override { Session::setRunningTests(true); }
};

TEST_F(MixerOnScreen, ThePanKnobHoldsThePointerWhileTheFaderLetsItFollow) {
    const std::string a = add();
    AutomatableControls* controls = host(std::make_unique<AutomatableControls>(*session, track(a), slice(a),
                                                                               QColor(200, 80, 40), true, true),
                                         QSize(60, 240));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Session::setRunningTests(false); // the lock is left out while the built-in checks run
    const std::size_t before = steps();

    // The knob hides the pointer and puts it back where the drag began; the travel still counts.
    DragSurface::SurfaceView* knob = controls->knob()->surface();
    Pointer turning(knob, QPointF(window->mapToGlobal(QPoint(0, 0))));
    turning.press({15, 15}, 1000);
    turning.move({15, 10});
    ASSERT_TRUE(knob->locked) << "the knob's drag holds the pointer";
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    const QPointF held = turning.globalOf({15, 10});
    turning.move({0, 0}, {}, held + QPointF(0, -24));
    EXPECT_EQ(QCursor::pos(), held.toPoint());
    turning.release({15, 10});
    settle();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer shows again";
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(newest().label, "Pan");
    EXPECT_GT(track(a).pan, 0);

    // The fader's drag leaves the pointer where the hand moves it.
    Fader& fader = *controls->fader();
    DragSurface::SurfaceView* surface = fader.surface();
    const QPoint cap(fader.width() / 2, int(fader.capTop() + 11));
    press(fader, cap);
    move(fader, cap - QPoint(0, 10));
    move(fader, cap - QPoint(0, 30));
    EXPECT_FALSE(surface->locked);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(fader.dragValue().has_value());
    EXPECT_GT(*fader.dragValue(), 0);
    release(fader, cap - QPoint(0, 30));
    ASSERT_EQ(steps(), before + 2) << noticeText();
    EXPECT_EQ(newest().label, "Volume");
}

TEST_F(MixerOnScreen, TheOutputMenuOpensAtThePointer) {
    const std::string a = add();
    OutputPicker* picker = host(std::make_unique<OutputPicker>(*session, track(a), slice(a), false), QSize(130, 30));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget& button = *picker->button();
    const QPoint local(button.width() / 2 + 7, button.height() / 2);
    const QPoint global = button.mapToGlobal(local);
    QTest::mousePress(qwindow(), Qt::LeftButton, {}, at(button, local));
    QTest::mouseRelease(qwindow(), Qt::LeftButton, {}, at(button, local));
    settle();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "a click opens the output menu";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu->geometry().topLeft(), global) << "the menu opens where the pointer pressed";
    menu->close();
    settle();
}

} // namespace
