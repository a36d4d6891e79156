#pragma once

#include <cmath>
#include <cstdint>

namespace quorl::media {

// Triangular (TPDF) dither of ±1 least significant bit: the difference of two uniform
// values in [0, 1), from a small fast generator (64-bit PCG step, two 24-bit uniforms
// per step). Every writer starts from the same seed, so the same audio gives the same
// file on every run.
class TpdfDither {
public:
    static constexpr std::uint64_t kSeed = 0x853c49e6748fea9bULL;

    explicit TpdfDither(std::uint64_t seed = kSeed) noexcept : state_(seed) {}

    // Noise in LSB, within (-1, 1), triangular around 0.
    double next() noexcept {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t bits = state_ ^ (state_ >> 29);
        constexpr double kUnit = 1.0 / 16777216.0; // 2^-24
        const double a = static_cast<double>((bits >> 40) & 0xFFFFFF) * kUnit;
        const double b = static_cast<double>((bits >> 16) & 0xFFFFFF) * kUnit;
        return a - b;
    }

    // `sample` (full scale ±1) as a dithered, rounded and clipped integer of `bits` bits
    // (16 or 24). A sample that is not a number becomes silence before the dither.
    std::int32_t quantize(float sample, int bits) noexcept {
        const double scale = static_cast<double>(std::int64_t{1} << (bits - 1));
        double value = static_cast<double>(sample) * scale;
        if (value != value) value = 0.0;
        value += next();
        // Held within a step of the clip range first: what lies beyond clips to the same
        // integer either way, and the rounding below needs |value| well under 2^52.
        value = value > scale + 1.0 ? scale + 1.0 : value;
        value = value < -scale - 1.0 ? -scale - 1.0 : value;
        value = roundToEven(value);
        if (value > scale - 1.0) value = scale - 1.0;
        if (value < -scale) value = -scale;
        return static_cast<std::int32_t>(value);
    }

    // What std::nearbyint gives in the default rounding mode, for |x| < 2^51, without its
    // call: adding and taking away 2^52 leaves no fraction bits, and the sum rounds to even.
    static double roundToEven(double x) noexcept {
        constexpr double kShift = 4503599627370496.0;  // 2^52
        const double r = x >= 0.0 ? (x + kShift) - kShift : (x - kShift) + kShift;
        return r;
    }

private:
    std::uint64_t state_;
};

} // namespace quorl::media
