#pragma once

// The power behind the envelope stage curves and the release, x^y for 0 <= x <= 1 and y >= 0,
// as exp2(y log2 x) with short series in place of the library calls: it runs once per sample
// and operator while a curved stage moves. Within 1e-9 of std::pow relative to the result
// (the tests hold it to 1e-6); results below 2^-1022 are 0.

#include <bit>
#include <cstdint>

namespace quorl::stock::mavil {

// log2 of a positive, finite x: the exponent from the bits, the mantissa folded into
// [0.707, 1.414] and its logarithm by the atanh series in s = (m - 1) / (m + 1), |s| <= 0.172.
inline double fastLog2(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    auto exponent = static_cast<std::int64_t>((bits >> 52) & 0x7FF) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++exponent;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double series =
        1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0 + s2 * (1.0 / 11.0)))));
    return static_cast<double>(exponent) + 2.0 * s * series * 1.4426950408889634;
}

// 2^z for z <= 0: the whole part into the exponent bits, the fraction by eleven terms of the
// exponential series (remainder below 5e-10 for a fraction below 1).
inline double fastExp2(double z) noexcept {
    if (z < -1022.0) return 0.0;
    auto n = static_cast<std::int64_t>(z);
    if (static_cast<double>(n) > z) --n;
    const double t = (z - static_cast<double>(n)) * 0.6931471805599453;
    double p = 1.0 / 3628800.0;
    for (const double inverse : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                                 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = p * t + inverse;
    return p * std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

inline double curvePow(double x, double y) noexcept {
    // Below the smallest normal number the result, at most x, is taken as 0.
    if (x < 2.2250738585072014e-308) return 0.0;
    if (x >= 1.0) return 1.0;
    return fastExp2(y * fastLog2(x));
}

} // namespace quorl::stock::mavil
