#pragma once

#include "core/stock/dsp/Coefficients.h"

namespace quorl::stock::dsp {

// One second-order section in transposed direct form II with double-precision state.
struct Biquad {
    Coefficients coefficients;
    double s1 = 0.0;
    double s2 = 0.0;

    // [audio-thread] y = b0 x + s1; s1 = s2 + b1 x - a1 y; s2 = b2 x - a2 y.
    double process(double x) noexcept {
        const Coefficients& c = coefficients;
        const double y = c.b0 * x + s1;
        s1 = s2 + c.b1 * x - c.a1 * y;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
    // [audio-thread] Zeroes the state; the coefficients stay.
    void clear() noexcept { s1 = s2 = 0.0; }
};

// The cut filters of the built-in effects at 48000 frames per second: the frequency clamped to
// 5..23520 Hz, alpha = sin(w) / 1.4142 (a quality of about 0.7071).
Coefficients cutHighPass(double frequency) noexcept;
Coefficients cutLowPass(double frequency) noexcept;

} // namespace quorl::stock::dsp
