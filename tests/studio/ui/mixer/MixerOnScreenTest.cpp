#include "tests/studio/ui/mixer/MixerFixture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/controls/drag/PointerLock.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/controls/pan/PanKnob.h"
#include "studio/ui/mixer/AutomatableControls.h"
#include "studio/ui/mixer/DeviceSlots.h"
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

// Row drags through the platform's own drag loop on the X server: between two rows of one
// rack, and from another program (the drag probe) offering a row's text, which is refused.
class DeviceRowsOnScreen : public MixerOnScreen {
protected:
    static constexpr int waitMs = 15000;
    void SetUp() override {
        MixerOnScreen::SetUp();
        if (IsSkipped()) return;
        t = add(NewTrack::audio, "Vox");
        for (int i = 0; i < 3; ++i) session->tracks().addTrim(t);
        settle();
        for (const auto& device : session->state().devicesOn(t)) original.push_back(device.id);
        ASSERT_EQ(original.size(), 3u) << noticeText();
        rack = host(std::make_unique<DeviceSlots>(*session, t), QSize(88, 120));
        window->move(40, 40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& device : session->state().devicesOn(t)) ids.push_back(device.id);
        return ids;
    }
    DeviceSlotRow& row(std::size_t i) const { return *rack->rows().at(i); }
    // A pointer event at a global point, as the drag loop reads it.
    static void pointer(QWidget& to, QEvent::Type type, QPoint global) {
        const QPointF local = to.mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&to, &event);
    }

    std::string t;
    std::vector<std::string> original;
    DeviceSlots* rack = nullptr;
};

TEST_F(DeviceRowsOnScreen, ARealDragPutsTheLastRowBeforeTheFirstInOneStep) {
    DeviceSlotRow& last = row(2);
    const QPoint onFirst = row(0).mapToGlobal(QPoint(20, 3)); // the upper half: before it
    bool sawLine = false;
    // Played once the drag loop runs: over the first row, released once it has taken the drag;
    // Escape ends it should nothing answer.
    QTimer play;
    QObject::connect(&play, &QTimer::timeout, &last, [&] {
        auto* drag = last.findChild<QDrag*>();
        if (drag == nullptr) return; // the loop has not begun
        play.stop();
        QObject::connect(drag, &QDrag::actionChanged, &last, [&](Qt::DropAction now) {
            if (now == Qt::IgnoreAction) return;
            sawLine = row(0).placement() == Placement::before;
            QTimer::singleShot(0, &last, [&] { pointer(last, QEvent::MouseButtonRelease, onFirst); });
        });
        pointer(last, QEvent::MouseMove, onFirst);
    });
    play.start(0);
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &last, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&last, &escape);
    });
    fallback.start(waitMs);
    const std::size_t before = steps();
    press(last, QPoint(20, 8));
    move(last, QPoint(20, 12));
    move(last, QPoint(20, 30)); // past the drag distance: the loop runs until the drop
    fallback.stop();
    play.stop();
    settle();
    EXPECT_TRUE(sawLine) << "the first row showed the drop line above it";
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(order(), (std::vector<std::string>{original[2], original[0], original[1]}));
    EXPECT_FALSE(DeviceDrag::current().has_value());
    EXPECT_FALSE(row(0).placement().has_value()) << "the line goes with the drop";
    QTest::mouseRelease(qwindow(), Qt::LeftButton, {}, at(row(0), QPoint(20, 3)));
}

// Counts the drag events a widget receives and whether any drop reached it.
class DragWatch final : public QObject {
public:
    int moves = 0;
    int drops = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) ++moves;
        if (event->type() == QEvent::Drop) ++drops;
        return false;
    }
};

TEST_F(DeviceRowsOnScreen, ARowTextFromAnotherProgramIsRefused) {
    DragWatch watch;
    row(0).installEventFilter(&watch);
    const QPoint onFirst = row(0).mapToGlobal(QPoint(20, 3));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(QUORL_DRAG_PROBE),
                {QStringLiteral("source"), QString::number(onFirst.x()), QString::number(onFirst.y()),
                 QStringLiteral("--text"), QString::fromStdString("quorl-device:" + original[2])});
    const std::size_t before = steps();
    QString output;
    // The probe releases after its wait when no window takes the drag: a cancelled drag.
    const bool ended = QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(probe.readAllStandardOutput());
            return output.contains(QStringLiteral("ended "));
        },
        waitMs);
    probe.closeWriteChannel();
    if (!probe.waitForFinished(5000)) probe.kill();
    probe.waitForFinished(1000);
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_GT(watch.moves, 0) << "the drag reached the row";
    EXPECT_EQ(watch.drops, 0);
    EXPECT_TRUE(output.contains(QStringLiteral("ended 0"))) << "nothing was taken: " << output.toStdString();
    EXPECT_FALSE(row(0).placement().has_value()) << "no drop line for foreign text";
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(order(), original);
}

} // namespace
