/*
 * Evaluates a timed move between two values: at() reads it off the ease-out curve, and head()
 * restarts it from the value reached at that moment.
 */
#include "studio/ui/performance/Tween.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace quorl::studio {

double Tween::easeOut(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

double Tween::at(double now) const {
    if (!moving(now)) return to;
    if (now <= start) return from;
    return from + (to - from) * easeOut((now - start) / duration);
}

void Tween::head(double target, double now, double seconds) {
    // Read before the other fields change, since at() works from the old move.
    from = at(now);
    to = target;
    start = now;
    duration = seconds > 0 ? seconds : 0;
}

} // namespace quorl::studio
