/*
 * Turns the pointer's depth into an edge zone into a scroll velocity and applies it frame by
 * frame. Drag events reach update, which stores them and subscribes to the frame clock if needed;
 * each frame then recomputes the velocity from the latest stored values, scrolls and re-drags. The
 * proxy object exists exactly while frames run.
 */
#include "studio/ui/arrangement/EdgeScroller.h"

#include "studio/ui/arrangement/FrameClock.h"

#include <algorithm>

namespace quorl::studio {

namespace {

constexpr double maximumSpeed = 3600.0;
constexpr double firstFrame = 1.0 / 60.0;
// Caps the time one frame may account for, so a stall does not make the content jump.
constexpr double longestStep = 1.0 / 30.0;

bool has(EdgeScroller::Axes axes, EdgeScroller::Axes axis) {
    return (static_cast<int>(axes) & static_cast<int>(axis)) != 0;
}

} // namespace

EdgeScroller::EdgeScroller(QWidget* view, Scroll scroll, Redrag redrag)
    : view_(view), scroll_(std::move(scroll)), redrag_(std::move(redrag)) {}

EdgeScroller::~EdgeScroller() { stop(); }

double EdgeScroller::speed(double depth) const {
    if (!(depth > 0.0)) return 0.0;
    // Depth counts from the inner border of the margin. With the default values, depth 10 gives
    // 120, the edge itself at 20 gives 240, depth 50 gives 600 + 1080 = 1680, and depth 100 is
    // capped at 3600.
    return std::min(depth / margin * baseSpeed + std::max(depth - margin, 0.0) * 36.0, maximumSpeed);
}

QPointF EdgeScroller::velocity() const {
    double vx = 0.0, vy = 0.0;
    const QRectF& r = area;
    const double m = margin;
    // The far edge is tested first, so in an area narrower than two margins it wins.
    if (has(axes, Axes::horizontal)) {
        if (point.x() > r.right() - m)
            vx = speed(point.x() - (r.right() - m));
        else if (point.x() < r.left() + m)
            vx = -speed(r.left() + m - point.x());
    }
    if (has(axes, Axes::vertical)) {
        if (point.y() > r.bottom() - m)
            vy = speed(point.y() - (r.bottom() - m));
        else if (point.y() < r.top() + m)
            vy = -speed(r.top() + m - point.y());
    }
    return {vx, vy};
}

void EdgeScroller::update(QPointF p, Qt::KeyboardModifiers flags, QRectF r, Axes a) {
    point = p;
    modifiers = flags;
    area = r;
    axes = a;
    if (running() || !view_ || velocity().isNull()) return;
    // Serves as the connection's context, so destroying it also ends the frame callbacks.
    proxy_ = std::make_unique<QObject>();
    lastFrame_.reset();
    FrameClock& clock = FrameClock::shared();
    QObject::connect(&clock, &FrameClock::frame, proxy_.get(), [this](double now) { fire(now); });
    clock.subscribe(proxy_.get());
}

void EdgeScroller::fire(double now) {
    const QPointF v = velocity();
    if (v.isNull()) {
        stop();
        return;
    }
    const double dt = lastFrame_ ? now - *lastFrame_ : firstFrame;
    lastFrame_ = now;
    const double step = dt >= 0.0 ? std::min(dt, longestStep) : 0.0;
    if (scroll_ && scroll_(v.x() * step, v.y() * step) && redrag_) redrag_(point, modifiers);
}

void EdgeScroller::stop() {
    if (proxy_) {
        // Must come before the reset, while the pointer still names a live subscriber.
        FrameClock::shared().unsubscribe(proxy_.get());
        proxy_.reset();
    }
    lastFrame_.reset();
}

} // namespace quorl::studio
