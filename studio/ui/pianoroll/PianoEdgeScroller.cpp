/*
 * Turns a pointer resting near an edge into repeated scroll steps. update() stores the drag's
 * latest state and starts the timer; each tick runs fire(), which works out the velocity again
 * from that state, scrolls, and replays the drag at the same point. update() does not stop the
 * timer when the pointer leaves the margin: the next fire() finds a zero velocity and does so.
 */
#include "studio/ui/pianoroll/PianoEdgeScroller.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace quorl::studio {

namespace {

// Counts from the first call, so the values serve for differences between frames and not as a time
// of day.
double seconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

PianoEdgeScroller::PianoEdgeScroller(QWidget* view, std::function<bool(double, double)> scroll,
                                     std::function<void(Modifiers, QPointF)> redrag)
    : view_(view), scroll_(std::move(scroll)), redrag_(std::move(redrag)) {}

// The timer has no parent, so it is deleted here.
PianoEdgeScroller::~PianoEdgeScroller() { delete link_; }

void PianoEdgeScroller::update(QPointF point, Modifiers flags, const QRectF& area, int axes) {
    point_ = point;
    flags_ = flags;
    area_ = area;
    axes_ = axes;
    const QPointF v = velocity();
    if (v.isNull()) return;
    if (link_ == nullptr) {
        link_ = new QTimer();
        link_->setTimerType(Qt::PreciseTimer);
        link_->setInterval(16);
        QObject::connect(link_, &QTimer::timeout, [this] { fire(seconds()); });
    }
    if (!link_->isActive()) {
        // A time left from an earlier run would make the first step too long; without one, fire()
        // assumes 1/60 s.
        lastFrame_.reset();
        link_->start();
    }
}

QPointF PianoEdgeScroller::velocity() const {
    const auto speed = [this](double position, double low, double high) {
        const double toLow = position - low, toHigh = high - position;
        const auto of = [this](double depth) {
            // With the defaults, a depth of 10 gives 10 / 20 × 240 = 120 points per second; a
            // depth of 30, past the edge, gives 360 + 10 × 36 = 720.
            return std::min(depth / margin * baseSpeed + std::max(depth - margin, 0.0) * 36.0, 3600.0);
        };
        // In an area narrower than two margins both tests can hold, and the low edge wins.
        if (toLow < margin) return -of(margin - toLow);
        if (toHigh < margin) return of(margin - toHigh);
        return 0.0;
    };
    double vx = 0.0, vy = 0.0;
    if ((axes_ & horizontal) != 0 && area_.width() > 0) vx = speed(point_.x(), area_.left(), area_.right());
    if ((axes_ & vertical) != 0 && area_.height() > 0) vy = speed(point_.y(), area_.top(), area_.bottom());
    return {vx, vy};
}

void PianoEdgeScroller::fire(double now) {
    const QPointF v = velocity();
    if (v.isNull() || !view_) {
        stop();
        return;
    }
    // The cap keeps a late tick from jumping: at 240 points per second a step is at most 8 points.
    const double dt = lastFrame_ ? std::min(now - *lastFrame_, 1.0 / 30.0) : 1.0 / 60.0;
    lastFrame_ = now;
    if (scroll_(v.x() * dt, v.y() * dt)) redrag_(flags_, point_);
}

void PianoEdgeScroller::stop() {
    if (link_ != nullptr) link_->stop();
    lastFrame_.reset();
}

bool PianoEdgeScroller::running() const { return link_ != nullptr && link_->isActive(); }

} // namespace quorl::studio
