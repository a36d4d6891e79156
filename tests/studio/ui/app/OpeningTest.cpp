#include <gtest/gtest.h>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace std::chrono_literals;
using namespace quorl::studio;

double seconds(const FakeTimerService& timers) {
    return std::chrono::duration<double>(timers.monotonic().time_since_epoch()).count();
}

TEST(OpeningRings, FollowTheirTravel) {
    const QPointF mouth(100, 200);
    struct Case {
        double t, e;
    };
    for (const Case& c : {Case{0, 0}, Case{0.1, 1 - std::pow(0.9, 1.7)}, Case{0.5, 1 - std::pow(0.5, 1.7)}, Case{1, 1}}) {
        const auto r = OpeningView::ring(mouth, c.t);
        EXPECT_NEAR(r.centre.x(), 100 - 63 * c.e * 0.9452341037968682, 1e-9) << c.t;
        EXPECT_NEAR(r.centre.y(), 200 - 63 * c.e * 0.3263931509994216, 1e-9) << c.t;
        EXPECT_NEAR(r.a, 27.675 * (1 + 0.9 * c.e), 1e-9) << c.t;
        EXPECT_NEAR(r.b, 7.605 * (1 + 0.9 * c.e) * (1 + 0.8 * c.e), 1e-9) << c.t;
        EXPECT_NEAR(r.opacity, 0.62 * std::min(1.0, 8 * c.t) * std::pow(1 - c.t, 1.5), 1e-6) << c.t;
        EXPECT_NEAR(r.width, 1 + 1.6 * (1 - c.t), 1e-9) << c.t;
    }
    // The ring's outline is the mouth's ellipse, tilted about its centre: at t = 0 its box is
    // the tilted ellipse's box.
    const auto r = OpeningView::ring(mouth, 0);
    const double c = std::cos(OpeningView::mouthAngle), s = std::sin(OpeningView::mouthAngle);
    const double halfWidth = std::hypot(27.675 * c, 7.605 * s), halfHeight = std::hypot(27.675 * s, 7.605 * c);
    const QRectF box = r.path().boundingRect();
    EXPECT_NEAR(box.width(), 2 * halfWidth, 0.05);
    EXPECT_NEAR(box.height(), 2 * halfHeight, 0.05);
    EXPECT_NEAR(box.center().x(), 100, 0.05);
}

// The view alone on a clock the test sets.
class OpeningViewClock : public ::testing::Test {
protected:
    void make(bool animated) {
        view = std::make_unique<OpeningView>(nullptr, animated, [this] { return now; });
        view->resize(560, 520);
        view->setStarted();
        view->place();
        if (animated) view->animate();
    }
    double now = 50;
    std::unique_ptr<OpeningView> view;
};

TEST_F(OpeningViewClock, PlacesTheMarkAboveTheCentre) {
    make(true);
    EXPECT_EQ(view->markBox(), QRectF(205, 160, 150, 150));
    EXPECT_NEAR(view->mouthCentre().x(), 247.855, 1e-9);
    EXPECT_NEAR(view->mouthCentre().y(), 277.42, 1e-9);
    EXPECT_NEAR(view->glowFrame().width(), 132.84, 1e-9);
    EXPECT_EQ(view->glowFrame().center(), view->mouthCentre());
    EXPECT_EQ(view->groundFrame(), QRectF(108, 88, 344, 344));
    EXPECT_EQ(view->wordmarkFrame(), QRectF(180, 332, 200, 28));
    EXPECT_GE(view->bodyPath().elementCount(), 132);
    EXPECT_TRUE(view->markBox().adjusted(-0.01, -0.01, 0.01, 0.01).contains(view->bodyPath().boundingRect()));
}

TEST_F(OpeningViewClock, RingStatesFollowTheKeyframesOfTheClock) {
    make(true);
    const auto keyframe = [this](int k) { return view->ring(k / 36.0); };
    // Before its start a ring waits, invisible, on the mouth.
    for (const auto& state : view->ringStates()) EXPECT_EQ(state.opacity, 0.0f);
    struct Case {
        int ring, k;
    };
    for (const Case& c : {Case{0, 9}, Case{2, 1}, Case{5, 30}, Case{3, 36}}) {
        now = 50 + 0.18 + 0.2 * c.ring + 1.9 * c.k / 36.0;
        const auto states = view->ringStates();
        ASSERT_EQ(states.size(), 6u);
        EXPECT_NEAR(states[c.ring].opacity, keyframe(c.k).opacity, 1e-5) << c.ring << " " << c.k;
        const QRectF expected = keyframe(c.k).path().boundingRect();
        EXPECT_NEAR(states[c.ring].box.x(), expected.x(), 1e-6);
        EXPECT_NEAR(states[c.ring].box.width(), expected.width(), 1e-6);
    }
    // Halfway between two keyframes the values are interpolated, not the curve itself.
    now = 50 + 0.18 + 1.9 * 0.5 / 36.0;
    const float between = view->ringStates()[0].opacity;
    EXPECT_NEAR(between, (keyframe(0).opacity + keyframe(1).opacity) / 2, 1e-6);
    // A clock that jumped (a blocked main thread) reports the true moment at once.
    now = 50 + 10;
    for (const auto& state : view->ringStates()) EXPECT_EQ(state.opacity, 0.0f);
}

TEST_F(OpeningViewClock, AStillMarkShowsSixRingsAlongTheirTravel) {
    make(false);
    const auto states = view->ringStates();
    ASSERT_EQ(states.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(states[i].opacity, view->ring((i + 1) / 8.0).opacity, 1e-6);
    now += 5;
    EXPECT_EQ(view->ringStates()[2].box, states[2].box);
}

TEST_F(OpeningViewClock, TheStillMarkIsDrawnWhereTheLayoutPutsIt) {
    make(false);
    QImage image(560, 520, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view->paintStill(painter);
    }
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
    };
    const QPoint mouth = view->mouthCentre().toPoint();
    EXPECT_TRUE(near(image.pixelColor(mouth), view->mouthColor())) << image.pixelColor(mouth).name().toStdString();
    // A point of the body clear of the mouth is silver.
    std::optional<QPoint> body;
    for (int y = 165; y < 305 && !body; ++y)
        for (int x = 300; x < 350 && !body; ++x)
            if (view->bodyPath().contains(QPointF(x, y)) && view->bodyPath().contains(QRectF(x - 2, y - 2, 5, 5)))
                body = QPoint(x, y);
    ASSERT_TRUE(body);
    EXPECT_TRUE(near(image.pixelColor(*body), ThemeColors::current().silver));
    // Outside the ground disc nothing is drawn; inside, the graphite ground.
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
    EXPECT_LT(image.pixelColor(110, 260).alpha(), 20); // the disc's edge fades out
    EXPECT_GT(image.pixelColor(200, 260).alpha(), 200);
    // The word mark draws silver inside its frame only.
    int lit = 0;
    for (int y = 332; y < 360; ++y)
        for (int x = 180; x < 380; ++x) lit += near(image.pixelColor(x, y), ThemeColors::current().silver);
    EXPECT_GT(lit, 40);
}

// The opening's frame drawn the direct, slow way: every part from the layout and the ring
// formula as vectors at the target's ratio, with no cached pictures; body and mouth fade in
// together as one picture.
namespace reference {

// A timing curve through (0, 0) and (1, 1) with control points (x1, y1), (x2, y2), at x.
double curve(double x1, double y1, double x2, double y2, double x) {
    const auto cubic = [](double p1, double p2, double t) {
        return ((1 + 3 * p1 - 3 * p2) * t + (3 * p2 - 6 * p1)) * t * t + 3 * p1 * t;
    };
    x = std::clamp(x, 0.0, 1.0);
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) (cubic(x1, x2, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
    return cubic(y1, y2, (lo + hi) / 2);
}

QImage frame(const OpeningView& view, bool animated, double s, double ratio) {
    const ThemeColors& colours = ThemeColors::current();
    const auto alpha = [](QColor colour, double a) {
        colour.setAlphaF(static_cast<float>(a));
        return colour;
    };
    QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QRadialGradient ground(view.groundFrame().center(), 172);
    ground.setColorAt(0, alpha(colours.graphite, 0.94));
    ground.setColorAt(0.72, alpha(colours.graphite, 0.94));
    ground.setColorAt(1, alpha(colours.graphite, 0));
    p.setBrush(ground);
    p.drawEllipse(view.groundFrame());

    // The glow breathes from 0.55 to 1 and back, 1.1 s each way, ease-in-ease-out.
    const double phase = std::fmod(s, 2.2);
    p.setOpacity(animated ? 0.55 + 0.45 * curve(0.42, 0, 0.58, 1, phase <= 1.1 ? phase / 1.1 : 2 - phase / 1.1) : 1);
    QRadialGradient glow(view.mouthCentre(), 132.84 / 2);
    glow.setColorAt(0, alpha(view.ringColor(), 0.32));
    glow.setColorAt(1, alpha(view.ringColor(), 0));
    p.setBrush(glow);
    p.drawEllipse(view.glowFrame());

    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        OpeningView::Ring r;
        if (!animated) {
            r = view.ring((i + 1) / 8.0);
        } else {
            // Ring i travels 1.9 s from 0.18 + 0.2 i, through 37 keyframes joined by straight lines.
            const double x = (s - 0.18 - 0.2 * i) / 1.9 * 36;
            if (x <= 0 || x >= 36) continue;
            const int k = static_cast<int>(x);
            const double f = x - k;
            const OpeningView::Ring from = view.ring(k / 36.0), to = view.ring((k + 1) / 36.0);
            r.centre = from.centre + (to.centre - from.centre) * f;
            r.a = from.a + (to.a - from.a) * f;
            r.b = from.b + (to.b - from.b) * f;
            r.opacity = static_cast<float>(from.opacity + (to.opacity - from.opacity) * f);
            r.width = from.width + (to.width - from.width) * f;
        }
        // The ellipse about the ring's centre, tilted like the mouth, in view coordinates.
        QPainterPath outline;
        outline.addEllipse(QPointF(0, 0), r.a, r.b);
        QTransform tilt;
        tilt.translate(r.centre.x(), r.centre.y());
        tilt.rotate(OpeningView::mouthAngle * 180 / std::numbers::pi);
        p.setOpacity(r.opacity);
        p.setPen(QPen(view.ringColor(), r.width));
        p.drawPath(tilt.map(outline));
    }
    p.setPen(Qt::NoPen);

    QImage mark(image.size(), QImage::Format_ARGB32_Premultiplied);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    {
        QPainter m(&mark);
        m.setRenderHint(QPainter::Antialiasing);
        m.setPen(Qt::NoPen);
        m.setBrush(colours.silver);
        m.drawPath(view.bodyPath());
        m.setBrush(view.mouthColor());
        m.drawPath(view.mouthPath());
    }
    const auto easeOut = [](double x) { return curve(0, 0, 0.58, 1, x); };
    p.setOpacity(animated ? easeOut(s / 0.35) : 1);
    p.drawImage(QPointF(0, 0), mark);

    p.setOpacity(animated ? easeOut((s - 0.25) / 0.5) : 1);
    p.setFont(OpeningView::wordmarkFont());
    p.setPen(colours.silver);
    p.drawText(view.wordmarkFrame(), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("QUORL"));
    return image;
}

} // namespace reference

TEST_F(OpeningViewClock, FramesMatchTheMarkDrawnDirectly) {
    struct Case {
        bool animated;
        double s;
    };
    // From the first frame (nothing but ground and a faint glow) through the settle, the word
    // mark's fade, every ring in flight, the glow's top and bottom, to the lift at 2.3 s.
    for (const Case& c : {Case{true, 0}, Case{true, 0.1}, Case{true, 0.3}, Case{true, 0.55}, Case{true, 0.9},
                          Case{true, 1.1}, Case{true, 1.37}, Case{true, 1.65}, Case{true, 2.2}, Case{true, 2.3},
                          Case{false, 0}}) {
        now = 50;
        make(c.animated);
        now = 50 + c.s;
        const double ratio = view->devicePixelRatioF();
        QImage painted(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(ratio);
        painted.fill(Qt::transparent);
        view->render(&painted);
        const QImage expected = reference::frame(*view, c.animated, c.s, ratio);
        // Each channel (premultiplied) within a few levels of rounding, which parts drawn ahead
        // into pictures and then blended with an opacity pick up; a ring a quarter of a pixel
        // out, a wrong opacity or a missing part differs by tens of levels.
        int largest = 0, off = 0;
        for (int y = 0; y < painted.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < painted.width(); ++x) {
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
                largest = std::max(largest, d);
                off += d > 2;
            }
        }
        EXPECT_LE(largest, 4) << c.animated << " at " << c.s;
        EXPECT_LE(off, 60) << c.animated << " at " << c.s;
    }
}

TEST(OpeningMask, IsOpaqueToSeventyEightHundredthsOfTheRadius) {
    const QImage mask = OpeningWindow::discMask(QSize(560, 520), 172);
    EXPECT_EQ(mask.pixelColor(280, 260).alpha(), 255);
    EXPECT_EQ(mask.pixelColor(280 + 130, 260).alpha(), 255);
    EXPECT_LT(mask.pixelColor(280 + 160, 260).alpha(), 160);
    EXPECT_EQ(mask.pixelColor(280 + 175, 260).alpha(), 0);
}

// The shared controller on virtual time over a plain studio window.
class OpeningRun : public ::testing::Test {
protected:
    OpeningRun() {
        studio.setObjectName("studio");
        studio.setGeometry(100, 100, 800, 600);
        studio.show();
        opening().reducedMotion = [this] { return reduced; };
        opening().systemSounds = [] { return false; };
        opening().setServices(&timers, &timers);
        start = seconds(timers);
    }
    ~OpeningRun() override { opening().setServices(nullptr, nullptr); }
    static Opening& opening() { return Opening::shared(); }
    void key() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&studio, &press);
    }
    double elapsed() const { return seconds(timers) - start; }

    FakeTimerService timers;
    QWidget studio;
    bool reduced = false;
    double start = 0;
};

TEST_F(OpeningRun, CoversTheStudioAndLiftsAtTwoPointThreeSeconds) {
    opening().begin(studio, false, false);
    OpeningWindow* window = opening().window();
    ASSERT_NE(window, nullptr);
    opening().begin(studio, true, false); // a second begin changes nothing
    EXPECT_EQ(opening().window(), window);
    EXPECT_FALSE(opening().soundAsked());
    EXPECT_EQ(window->objectName(), "opening");
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(window->size(), QSize(560, 520));
    EXPECT_EQ(QRectF(window->geometry()).center(), QRectF(studio.frameGeometry()).center());
    EXPECT_EQ(studio.windowOpacity(), 0.0);
    EXPECT_TRUE(window->mark->animated());

    std::vector<int> order;
    opening().afterwards.push_back([&] { order.push_back(1); });
    opening().afterwards.push_back([&] { order.push_back(2); });
    timers.advance(2290ms);
    EXPECT_FALSE(opening().lifting());
    timers.advance(10ms);
    EXPECT_TRUE(opening().lifting());
    timers.advance(250ms);
    // Halfway through the 0.5 s fade both windows are part visible.
    EXPECT_GT(studio.windowOpacity(), 0.2);
    EXPECT_LT(studio.windowOpacity(), 0.8);
    EXPECT_TRUE(order.empty());
    timers.advance(270ms);
    EXPECT_FALSE(opening().isUp());
    EXPECT_FALSE(opening().lifting());
    EXPECT_EQ(studio.windowOpacity(), 1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(opening().afterwards.empty());

    // Whatever happened meanwhile, the studio is fully visible 6 s after the start.
    studio.setWindowOpacity(0.25);
    timers.advance(std::chrono::nanoseconds(std::int64_t((6.0 - elapsed()) * 1e9)) - 1ms);
    EXPECT_NEAR(studio.windowOpacity(), 0.25, 0.01);
    timers.advance(2ms);
    EXPECT_EQ(studio.windowOpacity(), 1.0);
    timers.advance(5s);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(OpeningRun, TwoGesturesLiftOnceAndQuickly) {
    opening().begin(studio, false, false);
    int ran = 0;
    opening().afterwards.push_back([&] { ++ran; });
    timers.advance(400ms);
    key();
    EXPECT_TRUE(opening().lifting());
    timers.advance(50ms);
    QWheelEvent wheel(QPointF(5, 5), QPointF(105, 105), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&studio, &wheel);
    timers.advance(100ms);
    EXPECT_TRUE(opening().isUp()); // 0.15 s into the 0.18 s fade
    timers.advance(50ms);
    EXPECT_FALSE(opening().isUp());
    EXPECT_EQ(ran, 1);
    timers.advance(3s); // the 2.3 s lift finds nothing to lift
    EXPECT_EQ(ran, 1);
    key(); // no monitor is left behind
    EXPECT_FALSE(opening().isUp());
}

TEST_F(OpeningRun, AHeldOpeningInstallsNothingAndLeavesTheStudioAlone) {
    const std::size_t before = timers.pendingTimers();
    opening().begin(studio, false, true);
    ASSERT_TRUE(opening().isUp());
    EXPECT_TRUE(opening().held());
    EXPECT_EQ(timers.pendingTimers(), before);
    EXPECT_EQ(studio.windowOpacity(), 1.0);
    EXPECT_FALSE(opening().window()->mark->animated());
    EXPECT_FALSE(opening().window()->frosted);
    key();
    timers.advance(10s);
    EXPECT_TRUE(opening().isUp());
    EXPECT_FALSE(opening().lifting());
}

TEST_F(OpeningRun, ReducedMotionShowsAStillFrostedMarkAndLiftsSooner) {
    reduced = true;
    opening().begin(studio, false, false);
    ASSERT_TRUE(opening().isUp());
    EXPECT_FALSE(opening().window()->mark->animated());
    EXPECT_TRUE(opening().window()->frosted);
    timers.advance(1390ms);
    EXPECT_FALSE(opening().lifting());
    timers.advance(10ms);
    EXPECT_TRUE(opening().lifting());
    timers.advance(520ms);
    EXPECT_FALSE(opening().isUp());
    EXPECT_EQ(studio.windowOpacity(), 1.0);
}

} // namespace
