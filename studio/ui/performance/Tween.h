#pragma once

namespace quorl::studio {

// A value on its way from `from` to `to`, leaving at `start` and arriving `duration` seconds
// later on the ease-out curve (the cubic Bézier through (0, 0), (0, 0), (0.58, 1), (1, 1)).
// Times are seconds on one clock; a duration of 0 is already there.
struct Tween {
    double from = 0, to = 0, start = 0, duration = 0;

    double at(double now) const;
    bool moving(double now) const { return duration > 0 && now < start + duration; }
    // Sets off from wherever the value is at `now` towards `target`, arriving `seconds` later.
    void head(double target, double now, double seconds);
    // Puts the value at `target` at once.
    void settle(double target) { *this = Tween{target, target, 0, 0}; }

    // The curve itself: 0 at 0, 1 at 1, fast first and slow at the end.
    static double easeOut(double progress);
};

} // namespace quorl::studio
