#pragma once

#include <string>

namespace quorl::studio {

// The value texts and the fader law the shared controls use. The fader law here is a plain
// linear map of −60 to +6 dB onto 0 to 1 until the shared fader controls exist.
struct FaderLaw {
    static constexpr double floorDb = -60.0;
    static constexpr double ceilingDb = 6.0;
    static double position(double db) noexcept;
    static double db(double position) noexcept;
    // "−∞" at −59.95 dB and below (NaN too), "0.0" near 0, else the sign and one decimal.
    static std::string label(double db);
};

struct MeterScale {
    static std::string dbLabel(double db) { return FaderLaw::label(db); }
};

struct PanKnob {
    // "C" at the centre (and for NaN), else "L" or "R" and the percentage.
    static std::string label(double pan);
};

} // namespace quorl::studio
