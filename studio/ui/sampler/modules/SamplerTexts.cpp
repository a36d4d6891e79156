/*
 * Formats and rounds the numbers shown on the sampler's cards. `fixed` does the decimal
 * formatting, and the percent, cutoff, rate and octave texts are built on it, so its handling of
 * odd input reaches them too.
 */
#include "studio/ui/sampler/modules/SamplerTexts.h"

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/document/TransportClock.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio::SamplerTexts {

std::string fixed(double value, int digits) {
    // NaN and infinities are shown as zero, so 2 digits give "0.00".
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    // Reached when the text does not fit the buffer, as with 1e70, which needs 71 digits before
    // the point.
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string signedFixed(double value, int digits) {
    std::string text = fixed(value, digits);
    // The sign comes from the text, not the value: -0.04 with 1 digit stays "-0.0". `fixed` never
    // returns an empty string, so `front` has a character to read.
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

double whole(double value) { return std::round(value); }
double hundredths(double value) { return std::round(value * 100) / 100; }
double tenths(double value) { return std::round(value * 10) / 10; }

std::string percent(double fraction) { return fixed(fraction * 100, 0) + "%"; }

std::string pan(double value) {
    const auto n = static_cast<long long>(std::round(std::abs(value) * 100));
    if (n == 0 || !std::isfinite(value)) return "C";
    return (value < 0 ? "L" : "R") + std::to_string(n);
}

std::string decibels(double value) { return MeterScale::dbLabel(value) + " dB"; }

std::string cutoff(double hertz) {
    if (hertz < 1000) return fixed(hertz, 0) + " Hz";
    return fixed(hertz / 1000, 1) + " kHz";
}

std::string rate(double hertz) { return hertz < 10 ? fixed(hertz, 2) + " Hz" : fixed(hertz, 1) + " Hz"; }

std::string octaves(double value) { return signedFixed(value, 1) + " oct"; }

std::string integer(double value) {
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<long long>(std::round(value)));
}

std::int64_t crossfadeFrames(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    // 0.01 s gives 480 frames; anything shorter than one frame gives 0.
    return static_cast<std::int64_t>(std::trunc(seconds * 48000));
}

int divisionIndex(int sync) { return std::clamp(sync, 0, 10); }

std::string division(int sync) {
    const auto list = SamplerPatch::lfoDivisions();
    const auto index = std::size_t(divisionIndex(sync));
    // The index is clamped first and then checked against the list itself, so a list shorter than
    // 11 entries gives an empty text.
    return index < list.size() ? list[index] : std::string();
}

} // namespace quorl::studio::SamplerTexts
