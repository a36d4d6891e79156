/*
 * Drives a drag surface with synthetic pointer events and checks the calls, travel and pointer
 * lock that follow. The fixture collects drag calls and double clicks, and a RecordingLock stands
 * in for the real pointer. Locking also depends on the process-wide running-tests flag, so tests
 * that need a lock turn the flag off before the drag. Event times are given by hand because they
 * decide whether a press is a new one or part of a multiple click. The last test uses the
 * platform's lock and the real cursor.
 */
#include <gtest/gtest.h>

#include "studio/model/session/Session.h"
#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/controls/drag/PointerLock.h"
#include "tests/studio/ui/controls/Pointer.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using namespace quorl::studio;
using Phase = DragSurface::Phase;

struct Call {
    Phase phase;
    QSizeF travel;
    Modifiers modifiers;
    // Memberwise equality lets a whole call, with phase, travel and modifiers, be compared in one
    // expectation.
    bool operator==(const Call&) const = default;
};

// A lock that records what it was asked instead of touching the real pointer.
class RecordingLock final : public PointerLock {
public:
    explicit RecordingLock(bool warps) : warps(warps) {}
    bool canWarp() const override { return warps; }
    void hide() override { ++hides; }
    void warp(QPoint global) override { warpedTo.push_back(global); }
    void show() override { ++shows; }
    bool warps;
    int hides = 0, shows = 0;
    // Kept in order, so the last entry is the latest place the pointer was sent to.
    std::vector<QPoint> warpedTo;
};

class DragSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(100, 100);
        // The host owns the view; the raw pointer is valid only until the host is reset.
        view = new DragSurface::SurfaceView(host.get());
        view->setGeometry(20, 20, 40, 40);
        configure(true);
    }
    // The flag outlives the fixture, so it is set again here for the tests that follow, even after
    // a failed assertion.
    void TearDown() override { Session::setRunningTests(true); }

    void configure(bool locks, Qt::CursorShape cursor = Qt::SizeVerCursor) {
        // Handlers, cursor and locking are replaced together, so a test can call this again to
        // change one of them.
        view->configure({[this](Phase p, QSizeF t, Modifiers m) { calls.push_back({p, t, m}); },
                         [this] { ++doubleClicks; }, cursor, locks});
    }

    std::unique_ptr<QWidget> host;
    DragSurface::SurfaceView* view = nullptr;
    std::vector<Call> calls;
    int doubleClicks = 0;
};

TEST_F(DragSurfaceTest, ThresholdIsTheSumOfBothDistances) {
    Pointer pointer(view);
    pointer.press({10, 10}, 1000);
    pointer.move({10.4, 10.5});
    EXPECT_TRUE(calls.empty()) << "0.4 + 0.5 is below one point";
    pointer.release({10.4, 10.5});
    EXPECT_TRUE(calls.empty()) << "a press that never crossed calls nothing, not even ended";

    // Four seconds after the first press, so this counts as a single press and may start a drag.
    pointer.press({10, 10}, 5000);
    // 0.5 + 0.5 is exactly one point, which is enough. Crossing gives two calls at once: began
    // without travel, then changed with the distance already covered, so nothing is lost to the
    // threshold.
    pointer.move({10.5, 9.5}, Qt::ShiftModifier | Qt::AltModifier);
    const Modifiers held = Modifier::shift | Modifier::option;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Call{Phase::began, QSizeF(), held}));
    EXPECT_EQ(calls[1], (Call{Phase::changed, QSizeF(0.5, 0.5), held})) << "y grows upwards";
    // Travel is measured from the press, not from the last move: 7 - 10 = -3 across, and 10 - 30 =
    // -20 with y turned upwards.
    pointer.move({7, 30});
    EXPECT_EQ(calls.back(), (Call{Phase::changed, QSizeF(-3, -20), {}})) << "down and left are negative";
    pointer.release({7, 30}, Qt::ControlModifier);
    EXPECT_EQ(calls.back(), (Call{Phase::ended, QSizeF(), Modifier::command})) << "ended carries no travel";
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_FALSE(view->origin.has_value());
    EXPECT_FALSE(view->dragging);
}

TEST_F(DragSurfaceTest, SecondAndLaterPressesCallDoubleClickAndStartNoDrag) {
    Pointer pointer(view);
    pointer.click({10, 10}, 1000);
    EXPECT_EQ(doubleClicks, 0);
    pointer.doublePress({10, 10}, 1200);
    EXPECT_EQ(doubleClicks, 1) << "one call although Qt hands the press over twice";
    pointer.move({10, 40});
    pointer.release({10, 40});
    EXPECT_TRUE(calls.empty()) << "moving while the second press is held is no drag";

    pointer.press({10, 10}, 1400);
    EXPECT_EQ(doubleClicks, 2) << "a triple click calls on its third press too";
    pointer.release({10, 10});

    // Long after the third press, so the click count starts at one again and dragging is possible.
    pointer.press({10, 10}, 9000);
    EXPECT_EQ(doubleClicks, 2) << "a late press is a single press again";
    pointer.move({10, 12});
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DragSurfaceTest, CursorIsSetOnlyWhenItsShapeChanges) {
    int changes = 0;
    struct Counter final : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::CursorChange) ++*count;
            // The event is only counted and goes on to the view, which still has to handle it.
            return false;
        }
    } counter(&changes);
    view->installEventFilter(&counter);
    // SetUp already chose this shape, so configuring it again must not send a cursor change.
    configure(true, Qt::SizeVerCursor);
    EXPECT_EQ(changes, 0);
    configure(true, Qt::SizeHorCursor);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    view->removeEventFilter(&counter);
}

TEST_F(DragSurfaceTest, NewestHandlersServeADragInProgress) {
    Pointer pointer(view);
    pointer.press({10, 10}, 1000);
    pointer.move({10, 5});
    std::vector<Phase> later;
    // Replaced between two moves of one drag. The first handler has already had began, so the new
    // one sees only changed and ended.
    view->configure({[&](Phase p, QSizeF, Modifiers) { later.push_back(p); }, nullptr, Qt::SizeVerCursor, true});
    pointer.move({10, 0});
    pointer.release({10, 0});
    EXPECT_EQ(later, (std::vector<Phase>{Phase::changed, Phase::ended}));
    // 100 after the press at 1000 and at the same place, so this does reach the double-click path,
    // where the handler is null.
    pointer.doublePress({10, 10}, 1100); // a missing handler is skipped
}

struct LockCase {
    const char* what;
    // The first three flags are the conditions and the last is the expected result. A lock needs
    // the running-tests flag off, locking asked for and a platform that can warp; the last three
    // cases each break one of these.
    bool runningTests, locksPointer, canWarp, locks;
};

class PointerLocking : public DragSurfaceTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(PointerLocking, EngagesOnlyWhenAskedAllowedAndPossible) {
    const auto& c = GetParam();
    Session::setRunningTests(c.runningTests);
    auto lock = std::make_shared<RecordingLock>(c.canWarp);
    // The lock is shared, so the test can still read its counters after handing it to the view.
    view->setPointerLock(lock);
    configure(c.locksPointer);
    Pointer pointer(view);
    pointer.press({10, 10}, 1000);
    pointer.move({10, 8});
    EXPECT_EQ(view->locked, c.locks) << c.what;
    EXPECT_EQ(lock->hides, c.locks ? 1 : 0) << c.what;
    pointer.release({10, 8});
    EXPECT_FALSE(view->locked);
    // Holds with and without a lock: 1 and 1 when it engaged, 0 and 0 when it did not, so the
    // pointer is never shown without having been hidden.
    EXPECT_EQ(lock->shows, lock->hides) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Conditions, PointerLocking,
                         ::testing::Values(LockCase{"asked and possible", false, true, true, true},
                                           LockCase{"in a test program", true, true, true, false},
                                           LockCase{"not asked", false, false, true, false},
                                           LockCase{"platform cannot warp", false, true, false, false}));

TEST_F(DragSurfaceTest, LockedTravelAddsMovesFromTheAnchorAndPutsThePointerBack) {
    Session::setRunningTests(false);
    auto lock = std::make_shared<RecordingLock>(true);
    view->setPointerLock(lock);
    Pointer pointer(view);
    // The global place of the move that will cross the threshold; the lock holds the pointer
    // there.
    const QPointF anchor = pointer.globalOf({10, 8});
    pointer.press({10, 10}, 1000);
    pointer.move({10, 8}); // crosses at 2 points up and locks here
    ASSERT_TRUE(view->locked);
    EXPECT_EQ(calls.back().travel, QSizeF(0, 2));
    // The pointer moves 3 right and 5 up from the anchor, on past any edge: only the global
    // position counts while locked.
    pointer.move({-400, -400}, {}, anchor + QPointF(3, -5));
    // The move adds to the 2 points covered before the lock: 0 + 3 = 3 across and 2 + 5 = 7 up.
    // The local position would have given -410 and 410.
    EXPECT_EQ(calls.back().travel, QSizeF(3, 7));
    ASSERT_FALSE(lock->warpedTo.empty());
    EXPECT_EQ(lock->warpedTo.back(), anchor.toPoint());
    const auto before = calls.size();
    // Putting the pointer back causes a move event at the anchor itself. Its distance is zero, and
    // it must not be reported as travel.
    pointer.move({0, 0}, {}, anchor); // the echo of the warp
    EXPECT_EQ(calls.size(), before);
    pointer.move({0, 0}, {}, anchor + QPointF(0, 4));
    // Measured from the anchor again and added to the total: 4 down turns 7 into 3, and 3 across
    // stays.
    EXPECT_EQ(calls.back().travel, QSizeF(3, 3));
}

TEST_F(DragSurfaceTest, LockIsReleasedOnHideUngrabAndDestructionMidDrag) {
    Session::setRunningTests(false);
    const auto lockedDrag = [&](std::shared_ptr<RecordingLock> lock) {
        view->setPointerLock(lock);
        Pointer pointer(view);
        // A drag makes at least two calls, began and changed, so the next press comes 2000 or more
        // later and is not taken for a double click.
        pointer.press({10, 10}, 1000 + static_cast<std::uint64_t>(calls.size()) * 1000);
        pointer.move({10, 5});
        return view->locked;
    };
    // The host must be visible first, since hiding a widget that is not shown sends no hide event.
    host->show();
    auto hidden = std::make_shared<RecordingLock>(true);
    ASSERT_TRUE(lockedDrag(hidden));
    host->hide();
    EXPECT_FALSE(view->locked);
    EXPECT_EQ(hidden->shows, 1);

    host->show();
    auto ungrabbed = std::make_shared<RecordingLock>(true);
    ASSERT_TRUE(lockedDrag(ungrabbed));
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(view, &ungrab);
    EXPECT_EQ(ungrabbed->shows, 1);

    auto destroyed = std::make_shared<RecordingLock>(true);
    ASSERT_TRUE(lockedDrag(destroyed));
    // Deletes the view along with its host. The lock survives through the pointer held here, so
    // its counters can still be read.
    host.reset();
    EXPECT_EQ(destroyed->hides, 1);
    EXPECT_EQ(destroyed->shows, 1) << "a control that goes mid-drag gives the pointer back";
}

// The real pointer warp and hidden cursor need a display server that lets programs move the
// pointer (X11, e.g. under Xvfb).
TEST(DragSurfaceOnScreen, WarpsBackAndHidesTheCursorDuringALockedDrag) {
    // Checked before anything is changed, so a skipped run leaves the running-tests flag as it
    // was.
    if (!PointerLock::platform()->canWarp())
        GTEST_SKIP() << "the " << QGuiApplication::platformName().toStdString()
                     << " platform cannot move the pointer; run under an X server (Xvfb) for this test";
    Session::setRunningTests(false);
    QWidget host;
    host.resize(200, 200);
    auto* view = new DragSurface::SurfaceView(&host);
    view->setGeometry(host.rect());
    std::vector<QSizeF> travels;
    view->configure({[&](Phase p, QSizeF t, Modifiers) {
                         if (p == Phase::changed) travels.push_back(t);
                     },
                     nullptr, Qt::SizeVerCursor, true});
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The pointer helper gets the host's real place on the screen, so its global positions agree
    // with those of the cursor.
    Pointer pointer(view, QPointF(host.mapToGlobal(QPoint(0, 0))));
    pointer.press({100, 100}, 1000);
    pointer.move({100, 95});
    ASSERT_TRUE(view->locked);
    // The override cursor belongs to the application, not to the view, so it hides the pointer
    // wherever it is on the application's windows.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    // A move away from the anchor puts the real pointer back on it.
    const QPointF anchor = pointer.globalOf({100, 95});
    pointer.move({0, 0}, {}, anchor + QPointF(30, -20));
    EXPECT_EQ(QCursor::pos(), anchor.toPoint());
    ASSERT_FALSE(travels.empty());
    // 5 up before the lock plus 20 up from the anchor gives 25, and 30 across.
    EXPECT_EQ(travels.back(), QSizeF(30, 25));
    pointer.release({100, 95});
    // Releasing must take the override off again, or the cursor would stay blank for the whole
    // application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Session::setRunningTests(true);
}

} // namespace
