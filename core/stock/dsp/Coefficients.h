#pragma once

#include <cstdint>

namespace quorl::stock::dsp {

// One second-order section normalised by a0:
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). The identity by default.
struct Coefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    friend bool operator==(const Coefficients&, const Coefficients&) = default;
};

// The section shapes of the audio cookbook, and the tilt: a high shelf whose numerator is
// lowered by half the gain.
enum class Shape : std::uint8_t {
    Peaking = 0,
    LowShelf = 1,
    HighShelf = 2,
    HighPass = 3,
    LowPass = 4,
    Notch = 5,
    BandPass = 6,
    Tilt = 7,
    AllPass = 8,
};

// One section for a shape at `frequency` Hz (clamped to 5..23520) at 48000 frames per second,
// `gain` dB and quality `q` (at least 0.025). Shelves take the cookbook's Q form. An unknown
// shape gives the identity.
Coefficients design(Shape shape, double frequency, double gain, double q) noexcept;

// The magnitude (linear) of one section at the angular frequency omega (radians per sample).
double magnitude(const Coefficients& section, double omega) noexcept;

} // namespace quorl::stock::dsp
