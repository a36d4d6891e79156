/*
 * Turns a shape, frequency, gain and quality into one normalised second-order section, and
 * evaluates a section's magnitude. The design step derives the terms the shapes share, then each
 * shape's raw coefficients are divided by its own a0. Nothing is kept between calls.
 */
#include "core/stock/dsp/Coefficients.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::stock::dsp {
namespace {

Coefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

Coefficients highShelf(double A, double cosine, double alpha) {
    const double root = 2.0 * std::sqrt(A) * alpha;
    return normalised(A * ((A + 1) + (A - 1) * cosine + root), -2 * A * ((A - 1) + (A + 1) * cosine),
                      A * ((A + 1) + (A - 1) * cosine - root), (A + 1) - (A - 1) * cosine + root,
                      2 * ((A - 1) - (A + 1) * cosine), (A + 1) - (A - 1) * cosine - root);
}

} // namespace

Coefficients design(Shape shape, double frequency, double gain, double q) noexcept {
    const double omega = 2.0 * std::numbers::pi * std::clamp(frequency, 5.0, 23520.0) / 48000.0;
    // A is the square root of the linear gain: 12 dB gives about 2.0, where the full gain is about
    // 4.0. Peaking still reaches the full gain, as its centre value is (alpha A) / (alpha / A),
    // which is A squared.
    const double A = std::pow(10.0, gain / 40.0);
    const double cosine = std::cos(omega);
    // The frequency clamp keeps omega below pi and the floor on q prevents a division by zero, so
    // alpha stays above 0.
    const double alpha = std::sin(omega) / (2.0 * std::max(q, 0.025));
    switch (shape) {
    case Shape::Peaking:
        return normalised(1 + alpha * A, -2 * cosine, 1 - alpha * A, 1 + alpha / A, -2 * cosine, 1 - alpha / A);
    case Shape::LowShelf: {
        const double root = 2.0 * std::sqrt(A) * alpha;
        return normalised(A * ((A + 1) - (A - 1) * cosine + root), 2 * A * ((A - 1) - (A + 1) * cosine),
                          A * ((A + 1) - (A - 1) * cosine - root), (A + 1) + (A - 1) * cosine + root,
                          -2 * ((A - 1) + (A + 1) * cosine), (A + 1) + (A - 1) * cosine - root);
    }
    case Shape::HighShelf:
        return highShelf(A, cosine, alpha);
    case Shape::HighPass:
        return normalised((1 + cosine) / 2, -(1 + cosine), (1 + cosine) / 2, 1 + alpha, -2 * cosine, 1 - alpha);
    case Shape::LowPass:
        return normalised((1 - cosine) / 2, 1 - cosine, (1 - cosine) / 2, 1 + alpha, -2 * cosine, 1 - alpha);
    case Shape::Notch:
        return normalised(1, -2 * cosine, 1, 1 + alpha, -2 * cosine, 1 - alpha);
    case Shape::BandPass:
        return normalised(alpha, 0, -alpha, 1 + alpha, -2 * cosine, 1 - alpha);
    case Shape::Tilt: {
        // Scaling the numerator by half the gain shifts both ends of the shelf: 6 dB becomes -3 dB
        // in the lows and +3 dB in the highs.
        Coefficients section = highShelf(A, cosine, alpha);
        const double lower = std::pow(10.0, -gain / 40.0);
        section.b0 *= lower;
        section.b1 *= lower;
        section.b2 *= lower;
        return section;
    }
    case Shape::AllPass:
        return normalised(1 - alpha, -2 * cosine, 1 + alpha, 1 + alpha, -2 * cosine, 1 - alpha);
    }
    return {};
}

double magnitude(const Coefficients& s, double omega) noexcept {
    const double c1 = std::cos(omega), s1 = std::sin(omega);
    const double c2 = std::cos(2.0 * omega), s2 = std::sin(2.0 * omega);
    const double nRe = s.b0 + s.b1 * c1 + s.b2 * c2;
    const double nIm = -(s.b1 * s1 + s.b2 * s2);
    const double dRe = 1.0 + s.a1 * c1 + s.a2 * c2;
    const double dIm = -(s.a1 * s1 + s.a2 * s2);
    // The floor keeps the division finite when a pole sits on the unit circle at omega.
    return std::sqrt((nRe * nRe + nIm * nIm) / std::max(dRe * dRe + dIm * dIm, 1e-30));
}

} // namespace quorl::stock::dsp
