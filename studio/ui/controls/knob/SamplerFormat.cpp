#include "studio/ui/controls/knob/SamplerFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorl::studio::SamplerFormat {

namespace {

std::string fixed(double value, int digits) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, written.ptr);
}

std::string signedFixed(double value, int digits) {
    std::string text = fixed(value, digits);
    return text.front() == '-' ? text : "+" + text;
}

} // namespace

std::string note(int pitch) {
    const int pitchClass = ((pitch % 12) + 12) % 12;
    const int octave = (pitch - pitchClass) / 12 - 1;
    return std::string(noteNames[static_cast<std::size_t>(pitchClass)]) + std::to_string(octave);
}

std::string seconds(double x) {
    if (x < 1) return fixed(x * 1000, 0) + " ms";
    return fixed(x, 2) + " s";
}

std::string semitones(double x) {
    const double c = std::round(x * 100); // halves away from zero
    // Whole semitones only for a hundredfold that fits a 64-bit integer; other texts for
    // values callers never pass go through the two-decimal form.
    if (std::isfinite(c) && std::abs(c) < 9.0e18) {
        const auto hundredths = static_cast<std::int64_t>(c);
        if (hundredths % 100 == 0) {
            const std::int64_t whole = hundredths / 100;
            return (whole < 0 ? std::string() : std::string("+")) + std::to_string(whole) + " st";
        }
    }
    return signedFixed(x, 2) + " st";
}

} // namespace quorl::studio::SamplerFormat
