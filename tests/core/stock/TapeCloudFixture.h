#pragma once

// Measures the Tape and Cloud tests share: pitch from zero crossings, a single DFT bin, and a
// check that a device's factory presets name only its own keys within their ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock::test::tapecloud {

// Frames [from, to) of a signal.
inline std::span<const float> part(const std::vector<float>& x, std::size_t from, std::size_t to) {
    return std::span<const float>(x).subspan(from, to - from);
}

// The frames (fractional, by linear interpolation) where the signal rises through zero.
inline std::vector<double> risingCrossings(std::span<const float> x) {
    std::vector<double> at;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            at.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    return at;
}

// The mean frequency over `periods` whole periods starting at crossing `first`.
inline double crossingHz(const std::vector<double>& crossings, std::size_t first, std::size_t periods) {
    return static_cast<double>(periods) * 48000.0 / (crossings[first + periods] - crossings[first]);
}

// The magnitude of one frequency in a span (rectangular window): exact for a whole number of
// periods.
inline double toneMagnitude(std::span<const float> x, double hz) {
    std::complex<double> sum = 0.0;
    const double step = -2.0 * std::numbers::pi * hz / 48000.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += static_cast<double>(x[i]) * std::polar(1.0, step * static_cast<double>(i));
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

// Every preset loads, and names only keys the device has with values inside their ranges
// (a mistyped key would be skipped in silence, an out-of-range value clamped).
inline void expectPresetsFit(Device& device, std::size_t count) {
    const auto& presets = device.presets();
    ASSERT_EQ(presets.size(), count);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_TRUE(presets[i].extra.empty());
        for (const auto& [key, plain] : presets[i].values) {
            const Parameter* row = device.parameter(key);
            ASSERT_NE(row, nullptr) << presets[i].name << ": " << key;
            EXPECT_GE(plain, row->minimum) << presets[i].name << ": " << key;
            EXPECT_LE(plain, row->maximum) << presets[i].name << ": " << key;
        }
        ASSERT_TRUE(device.loadPreset(i));
        for (const auto& [key, plain] : presets[i].values)
            EXPECT_NEAR(device.value(device.parameter(key)->index), plain, 1e-9 * std::max(1.0, std::abs(plain)))
                << presets[i].name << ": " << key;
    }
    EXPECT_FALSE(device.loadPreset(count));
}

} // namespace quorl::stock::test::tapecloud
