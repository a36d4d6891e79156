#pragma once

#include <optional>
#include <string_view>

namespace quorl::studio {

struct NumberRange {
    double lower = 0, upper = 1;
};

// A typed number: the text less spaces and tabs at both ends, read whole in the C locale
// (sign, fraction, exponent, hexadecimal forms, "inf" and "nan" words). None for an empty text
// or one with anything left over, such as a unit.
std::optional<double> readTypedNumber(std::string_view text);

// Lower bound first (which also catches not-a-number), then the upper: the result is always
// within the range when the bounds are finite.
inline double clampToRange(double v, NumberRange range) {
    if (!(v >= range.lower)) v = range.lower;
    if (!(v < range.upper)) v = range.upper;
    return v;
}

// The plain arithmetic of one number-field drag: three points of travel make one step (a
// tenth of a step with Shift), values land on multiples of the quantum counted from zero.
struct NumberDrag {
    std::optional<double> dragValue;

    // The value to preview, or none when it equals the value under the drag already.
    std::optional<double> changed(double value, NumberRange range, double step, double dy, bool shift);
    std::optional<double> ended() {
        auto value = dragValue;
        dragValue.reset();
        return value;
    }
};

} // namespace quorl::studio
