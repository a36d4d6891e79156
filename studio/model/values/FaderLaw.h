#pragma once

#include <array>
#include <optional>
#include <string>

namespace quorl::studio {

// The one mapping between a gain in dB and a place on a fader's travel (0 at the bottom, 1 at
// the top), and the one short text of a gain. Piecewise linear through `knots`; 0 dB sits at
// four fifths of the travel and the bottom 4 % holds −144 to −60 dB. Pure: any argument, also
// one that is not a number, gives a result.
namespace FaderLaw {

struct Knot {
    double position, db;
};

inline constexpr std::array<Knot, 7> knots{{
    {0.00, -144}, {0.04, -60}, {0.20, -40}, {0.42, -20}, {0.60, -10}, {0.80, 0}, {1.00, 6},
}};

// Gains outside −144…+6 dB (and not-a-number, taken as −144) are clamped first.
double position(double db);
// Positions outside 0…1 (and not-a-number, taken as 0) are clamped first.
double db(double position);
// "−∞" at −59.95 dB and below, else the gain to one decimal with a U+2212 minus or a plus
// ("+6.0", "−12.5"), and "0.0" for what rounds to zero. UTF-8, no unit.
std::string label(double db);

} // namespace FaderLaw

// The plain arithmetic of one fader drag: positions from the travel, gains to one decimal.
struct FaderGesture {
    std::optional<double> dragValue; // dB
    double startValue = 0;           // position 0…1 at the press

    static double travelFor(double height) { return height - 22 > 1 ? height - 22 : 1; }

    void began(double valueDb) {
        startValue = FaderLaw::position(valueDb);
        dragValue = valueDb;
    }
    // The gain to preview for vertical travel `dy` (points, upwards) over a travel of `travel`.
    double changed(double dy, double travel, bool shift, bool option);
    // The gain to commit, if the drag got one; the drag is over either way.
    std::optional<double> ended() {
        auto value = dragValue;
        dragValue.reset();
        return value;
    }
};

} // namespace quorl::studio
