/*
 * Computes the second-order high-pass and low-pass cut sections. Both take their angle terms from
 * one helper and divide every coefficient by a0, so that Biquad::process needs no division.
 */
#include "core/stock/dsp/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::stock::dsp {

namespace {

struct CutAngle {
    double cosine;
    double alpha;
    double a0;
};

CutAngle cutAngle(double frequency) noexcept {
    // std::clamp hands a NaN straight through, so it is caught first and becomes the lowest cut, 5
    // Hz.
    const double f = std::isnan(frequency) ? 5.0 : std::clamp(frequency, 5.0, 23520.0);
    const double omega = 2.0 * std::numbers::pi * f / 48000.0;
    const double alpha = std::sin(omega) / 1.4142;
    return {std::cos(omega), alpha, 1.0 + alpha};
}

} // namespace

Coefficients cutHighPass(double frequency) noexcept {
    const CutAngle w = cutAngle(frequency);
    Coefficients c;
    c.b0 = (1.0 + w.cosine) / 2.0 / w.a0;
    c.b1 = -(1.0 + w.cosine) / w.a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * w.cosine / w.a0;
    c.a2 = (1.0 - w.alpha) / w.a0;
    return c;
}

Coefficients cutLowPass(double frequency) noexcept {
    const CutAngle w = cutAngle(frequency);
    Coefficients c;
    c.b0 = (1.0 - w.cosine) / 2.0 / w.a0;
    c.b1 = (1.0 - w.cosine) / w.a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * w.cosine / w.a0;
    c.a2 = (1.0 - w.alpha) / w.a0;
    return c;
}

} // namespace quorl::stock::dsp
