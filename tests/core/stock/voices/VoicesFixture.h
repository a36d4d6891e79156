#pragma once

// What the tests of the instruments share: notes as events at absolute frames, a render in
// fixed 128-frame blocks under the denormal flush, and two measures of a tone (its frequency
// from rising zero crossings and its spectrum in decibels).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock::test::voices {

using instrument::MidiEvent;

inline MidiEvent on(std::uint32_t frame, std::uint8_t note, std::uint8_t velocity = 100) {
    return {frame, MidiEvent::kNoteOn, 0, note, velocity, 0.0f};
}
inline MidiEvent off(std::uint32_t frame, std::uint8_t note) { return {frame, MidiEvent::kNoteOff, 0, note, 0, 0.0f}; }
inline MidiEvent allOff(std::uint32_t frame) { return {frame, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f}; }

// `frames` of output in 128-frame blocks with the events at their absolute frames.
inline Stereo play(Device& device, std::size_t frames, std::vector<MidiEvent> events = {}) {
    Rig rig;
    rig.blocks = {128};
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    rig.events = std::move(events);
    return render(device, Stereo(frames), rig);
}

// One block straight to the device, as the engine hands it over.
inline void block(Device& device, std::uint32_t frames, std::initializer_list<MidiEvent> events = {}) {
    realtime::DenormalFlush flush;
    std::vector<float> left(std::max<std::uint32_t>(frames, 1)), right(left.size());
    const std::vector<MidiEvent> list(events);
    device.process(list, left.data(), right.data(), frames);
}

// The frequency of a tone from its rising zero crossings, each placed by linear interpolation
// between the two frames around it; 0 when fewer than two cross.
inline double crossingHz(std::span<const float> x) {
    double first = -1.0, last = -1.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++count;
        }
    }
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * kRate / (last - first);
}

// The magnitude spectrum in dB of the first 2^k frames of `x` (k the largest that fits) under
// a 4-term Blackman-Harris window, whose side lobes lie below -92 dB.
struct Spectrum {
    std::vector<double> db;
    double binHz = 0.0;

    explicit Spectrum(std::span<const float> x) {
        std::size_t n = 1;
        while (n * 2 <= x.size()) n *= 2;
        std::vector<float> windowed(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
            const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
            windowed[i] = static_cast<float>(x[i] * w);
        }
        stretch::RealFft fft(n);
        std::vector<std::complex<float>> bins(fft.bins());
        fft.forward(windowed.data(), bins.data());
        db.resize(bins.size());
        for (std::size_t k = 0; k < bins.size(); ++k) db[k] = 20.0 * std::log10(std::abs(bins[k]) + 1e-30);
        binHz = kRate / static_cast<double>(n);
    }
    std::size_t bin(double hz) const { return static_cast<std::size_t>(std::lround(hz / binHz)); }
    // The strongest bin within `width` bins of `hz`.
    double at(double hz, std::size_t width = 4) const {
        const std::size_t centre = bin(hz);
        double best = -400.0;
        for (std::size_t k = centre > width ? centre - width : 0; k <= std::min(centre + width, db.size() - 1); ++k)
            best = std::max(best, db[k]);
        return best;
    }
};

// The largest sample-to-sample step of a channel over [from, to).
inline float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

inline std::span<const float> tail(const std::vector<float>& x, std::size_t from) {
    return std::span<const float>(x).subspan(from);
}

} // namespace quorl::stock::test::voices
