// The edge scroller's speeds and frames, driven through fire(now) without a clock running.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <vector>

#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/FrameClock.h"

using quorl::studio::EdgeScroller;
using quorl::studio::FrameClock;
using Axes = EdgeScroller::Axes;

namespace {

struct Recorded {
    std::vector<QPointF> scrolls;
    int redrags = 0;
    bool moves = true;
};

std::unique_ptr<EdgeScroller> scrollerFor(QWidget* view, Recorded& recorded) {
    return std::make_unique<EdgeScroller>(
        view,
        [&recorded](double dx, double dy) {
            recorded.scrolls.emplace_back(dx, dy);
            return recorded.moves;
        },
        [&recorded](QPointF, Qt::KeyboardModifiers) { ++recorded.redrags; });
}

TEST(EdgeScroller, SpeedGrowsThroughTheBandAndBeyondTheEdgeUpToTheCap) {
    QWidget view;
    Recorded recorded;
    auto scroller = scrollerFor(&view, recorded);
    const QRectF area(0, 44, 400, 300); // right edge 400, bottom 344
    struct Case {
        const char* name;
        QPointF point;
        QRectF area;
        Axes axes;
        QPointF velocity;
    };
    const std::vector<Case> cases{
        {"calm middle", {200, 200}, area, Axes::both, {0, 0}},
        {"at the band's inner line", {380, 200}, area, Axes::both, {0, 0}},
        {"half the band", {390, 200}, area, Axes::both, {120, 0}},
        {"on the edge", {400, 200}, area, Axes::both, {240, 0}},
        {"20 beyond", {420, 200}, area, Axes::both, {1200, 0}},
        {"70 beyond: the cap", {470, 200}, area, Axes::both, {3600, 0}},
        {"far beyond: still the cap", {900, 200}, area, Axes::both, {3600, 0}},
        {"left band", {10, 200}, area, Axes::both, {-120, 0}},
        {"top band", {200, 54}, area, Axes::both, {0, -120}},
        {"below, both axes", {200, 344}, area, Axes::both, {0, 240}},
        {"below, horizontal only", {200, 344}, area, Axes::horizontal, {0, 0}},
        {"corner", {400, 344}, area, Axes::both, {240, 240}},
        {"narrow area: the right edge wins", {15, 100}, QRectF(0, 44, 30, 300), Axes::both, {60, 0}},
    };
    for (const Case& c : cases) {
        scroller->point = c.point;
        scroller->area = c.area;
        scroller->axes = c.axes;
        const QPointF v = scroller->velocity();
        EXPECT_NEAR(v.x(), c.velocity.x(), 1e-9) << c.name;
        EXPECT_NEAR(v.y(), c.velocity.y(), 1e-9) << c.name;
    }
}

TEST(EdgeScroller, FramesScrollByElapsedTimeCappedAndStopWhenCalm) {
    QWidget view;
    Recorded recorded;
    auto scroller = scrollerFor(&view, recorded);
    const QRectF area(0, 44, 400, 300);
    scroller->update({200, 200}, Qt::NoModifier, area, Axes::both);
    EXPECT_FALSE(scroller->running()); // nothing to scroll: no frames asked for

    scroller->update({390, 200}, Qt::ShiftModifier, area, Axes::both); // 120 points a second
    EXPECT_TRUE(scroller->running());
    EXPECT_TRUE(FrameClock::shared().running());
    scroller->fire(10.0); // first frame: 1/60 s
    scroller->fire(10.0 + 1.0 / 60.0);
    scroller->fire(10.5);  // a stall: at most 1/30 s
    scroller->fire(10.25); // time went backwards: a frame that scrolls nothing
    ASSERT_EQ(recorded.scrolls.size(), 4u);
    EXPECT_NEAR(recorded.scrolls[0].x(), 2.0, 1e-9);
    EXPECT_NEAR(recorded.scrolls[1].x(), 2.0, 1e-9);
    EXPECT_NEAR(recorded.scrolls[2].x(), 4.0, 1e-9);
    EXPECT_NEAR(recorded.scrolls[3].x(), 0.0, 1e-9);
    EXPECT_EQ(recorded.redrags, 4);

    // Content at its limit: no re-drag, but the frames go on.
    recorded.moves = false;
    scroller->fire(10.3);
    EXPECT_EQ(recorded.redrags, 4);
    EXPECT_TRUE(scroller->running());

    // Back in the calm middle: the next frame stops, and a new run starts at 1/60 s again.
    scroller->update({200, 200}, Qt::NoModifier, area, Axes::both);
    EXPECT_TRUE(scroller->running()); // update never stops
    scroller->fire(10.4);
    EXPECT_FALSE(scroller->running());
    EXPECT_FALSE(FrameClock::shared().running());
    EXPECT_EQ(recorded.scrolls.size(), 5u);
    recorded.moves = true;
    scroller->update({400, 200}, Qt::NoModifier, area, Axes::both);
    scroller->fire(20.0);
    EXPECT_NEAR(recorded.scrolls.back().x(), 4.0, 1e-9);
    scroller->stop();
    EXPECT_FALSE(FrameClock::shared().running());
}

TEST(EdgeScroller, AGoneViewStartsNoFrames) {
    Recorded recorded;
    auto view = std::make_unique<QWidget>();
    auto scroller = scrollerFor(view.get(), recorded);
    view.reset();
    scroller->update({400, 200}, Qt::NoModifier, QRectF(0, 44, 400, 300), Axes::both);
    EXPECT_FALSE(scroller->running());
}

TEST(FrameClock, RunsOnlyWhileSubscribed) {
    FrameClock& clock = FrameClock::shared();
    EXPECT_FALSE(clock.running());
    EXPECT_GT(clock.interval(), 0);
    auto a = std::make_unique<QObject>();
    QObject b;
    clock.subscribe(a.get());
    clock.subscribe(a.get());
    clock.subscribe(&b);
    EXPECT_EQ(clock.subscribers(), 2);
    clock.unsubscribe(&b);
    EXPECT_TRUE(clock.running());
    a.reset(); // a subscriber that goes unsubscribes itself
    EXPECT_EQ(clock.subscribers(), 0);
    EXPECT_FALSE(clock.running());
}

// Views that follow the display share the one clock, so an idle window wakes once a frame
// however many of them are shown.
TEST(FrameClock, LinksShareTheClockAndTickOnlyWhileStarted) {
    FrameClock& clock = FrameClock::shared();
    QObject owner;
    int canvasTicks = 0;
    int rowTicks = 0;
    auto* canvas = new quorl::studio::FrameLink(&owner, [&] { ++canvasTicks; });
    auto rows = std::make_unique<quorl::studio::FrameLink>(&owner, [&] { ++rowTicks; });
    canvas->start();
    canvas->start();
    rows->start();
    EXPECT_EQ(clock.subscribers(), 2);
    emit clock.frame(FrameClock::now());
    EXPECT_EQ(canvasTicks, 1);
    EXPECT_EQ(rowTicks, 1);

    canvas->stop();
    EXPECT_FALSE(canvas->isActive());
    emit clock.frame(FrameClock::now());
    EXPECT_EQ(canvasTicks, 1);
    EXPECT_EQ(rowTicks, 2);
    EXPECT_TRUE(clock.running());

    rows.reset(); // a started link that goes unsubscribes itself
    EXPECT_EQ(clock.subscribers(), 0);
    EXPECT_FALSE(clock.running());
}

} // namespace
