#pragma once

// The pure curves of the synthesiser's effect section and output stage.

#include <cmath>

#include "core/stock/dsp/Coefficients.h"

namespace quorl::stock::mavil {

// The glow's high shelf at 6500 Hz, Q 0.7, 48000 frames per second, for a gain in dB.
inline dsp::Coefficients glowShelf(double gainDb) noexcept {
    const double a = std::pow(10.0, gainDb / 40.0);
    constexpr double cosW = 0.6593458151000688;  // cos(2 pi 6500 / 48000)
    constexpr double alpha = 0.5370284339135553; // sin(2 pi 6500 / 48000) / (2 * 0.7)
    const double beta = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * cosW + beta;
    dsp::Coefficients c;
    c.b0 = a * ((a + 1.0) + (a - 1.0) * cosW + beta) / a0;
    c.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW) / a0;
    c.b2 = a * ((a + 1.0) + (a - 1.0) * cosW - beta) / a0;
    c.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW) / a0;
    c.a2 = ((a + 1.0) - (a - 1.0) * cosW - beta) / a0;
    return c;
}

// The output's soft clip: the identity below 0.89, then a tanh knee that never reaches 1.
inline double softClip(double y) noexcept {
    const double magnitude = std::fabs(y);
    if (!(magnitude >= 0.89)) return y;
    return std::copysign(0.89 + 0.11 * std::tanh((magnitude - 0.89) / 0.11), y);
}

} // namespace quorl::stock::mavil
