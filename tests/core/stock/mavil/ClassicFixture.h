#pragma once

// What the classic engine's tests share: a dry "Mavil Classic" (no halo, unity volume), notes
// rendered in fixed 128-frame blocks with events at fixed frames under the render path's
// denormal flush, and the measures: frequency by a Hann-windowed FFT with parabolic
// interpolation of the peak, level by the peak over a settled window, times by threshold
// crossings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test::classic {

using Setting = std::pair<const char*, double>;

// A "Mavil Classic" whose output is its voices: no halo, no glow, unity volume at once.
inline std::unique_ptr<Mavil> classicMavil(std::initializer_list<Setting> settings = {}) {
    auto device = makeMavil(Mavil::Edition::Classic);
    set(*device, "fx.halo", 0);
    set(*device, "volume", 0);
    for (const auto& [key, plain] : settings) set(*device, key, plain);
    // The output gain glides 30 ms toward a new volume: let it arrive on silence.
    realtime::DenormalFlush flush;
    std::vector<float> left(128), right(128);
    for (int block = 0; block < 120; ++block) device->process({}, left.data(), right.data(), 128);
    return device;
}

// An event at an absolute frame of a run.
inline MidiEvent at(std::uint32_t frame, MidiEvent event) {
    event.frame = frame;
    return event;
}
inline MidiEvent bendEvent(std::uint8_t low, std::uint8_t high) {
    return MidiEvent{0, MidiEvent::kPitchBend, 0, low, high, 0.0f};
}

// Renders `frames` frames in 128-frame blocks; events carry absolute frames, in order.
inline Stereo run(Mavil& device, std::size_t frames, const std::vector<MidiEvent>& events = {}) {
    realtime::DenormalFlush flush;
    Stereo out(frames);
    std::vector<MidiEvent> block;
    block.reserve(events.size());
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames; start += 128) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(128, frames - start));
        block.clear();
        while (next < events.size() && events[next].frame < start + n) {
            MidiEvent e = events[next++];
            e.frame = static_cast<std::uint32_t>(std::max<std::size_t>(e.frame, start) - start);
            block.push_back(e);
        }
        device.process(block, out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

// The number of sounding voices the visual frame reports.
inline float voiceCount(Mavil& device) {
    std::vector<float> frame(Mavil::kVisualFrame);
    EXPECT_EQ(device.visualize(frame), Mavil::kVisualFrame);
    return frame[3084];
}

// The magnitude spectrum of a Hann-windowed span, zero-padded to a power of two of at least
// `pad` times its length, by the engine's real FFT. Bin k is k x 48000 / size Hz.
struct Spectrum {
    std::vector<double> magnitude;
    std::size_t size = 0;
    double hz(double bin) const { return bin * kRate / static_cast<double>(size); }
    double bin(double hz) const { return hz * static_cast<double>(size) / kRate; }
};

enum class Window { Hann, BlackmanHarris };

// The transform of one size and its buffers, kept for each thread: the pitch sweeps take
// hundreds of spectra of a few sizes, and fresh buffers of megabytes each time cost more in
// page faults under the sanitizers than the transforms themselves.
struct SpectrumWork {
    explicit SpectrumWork(std::size_t size) : fft(size), input(size), bins(fft.bins()) {}
    stretch::RealFft fft;
    std::vector<float> input;
    std::vector<std::complex<float>> bins;
};

inline SpectrumWork& spectrumWork(std::size_t size) {
    thread_local std::map<std::size_t, std::unique_ptr<SpectrumWork>> kept;
    auto& work = kept[size];
    if (!work) work = std::make_unique<SpectrumWork>(size);
    return *work;
}

// The unscaled bins of a windowed span zero-padded to `size`, in the thread's work buffers:
// valid until the next transform of that size on this thread.
inline const std::vector<std::complex<float>>& windowedBins(std::span<const float> x, std::size_t size,
                                                            Window window) {
    SpectrumWork& work = spectrumWork(size);
    std::fill(work.input.begin() + static_cast<std::ptrdiff_t>(x.size()), work.input.end(), 0.0f);
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
        const double w = window == Window::Hann
                             ? 0.5 * (1.0 - std::cos(t))
                             : 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
        work.input[i] = static_cast<float>(x[i] * w);
    }
    work.fft.forward(work.input.data(), work.bins.data());
    return work.bins;
}

// The size a span padded `pad` times is transformed at: a power of two of at least 2.
inline std::size_t paddedSize(std::size_t frames, std::size_t pad) {
    std::size_t size = 2;
    while (size < frames * pad) size *= 2;
    return size;
}

inline double magnitudeOf(std::complex<float> bin) { return std::abs(std::complex<double>(bin)); }

// Blackman-Harris (four terms) has sidelobes below -92 dB: what a search for faint components
// beside strong ones needs; Hann serves the frequency of a peak.
inline Spectrum spectrumOf(std::span<const float> x, std::size_t pad = 1, Window window = Window::Hann) {
    Spectrum s;
    s.size = paddedSize(x.size(), pad);
    const std::vector<std::complex<float>>& bins = windowedBins(x, s.size, window);
    s.magnitude.resize(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) s.magnitude[k] = magnitudeOf(bins[k]);
    return s;
}

// The frequency of the strongest component between `low` and `high` Hz: the peak bin of an
// eightfold zero-padded spectrum, refined by a parabola through the log magnitudes around it.
// Only the bins the search and the parabola read are measured.
inline double frequencyOf(std::span<const float> x, double low, double high) {
    const std::size_t size = paddedSize(x.size(), 8);
    const auto binOf = [size](double hz) { return hz * static_cast<double>(size) / kRate; };
    const std::vector<std::complex<float>>& bins = windowedBins(x, size, Window::Hann);
    const auto first = std::max<std::size_t>(static_cast<std::size_t>(binOf(low)), 1);
    const auto last = std::min(static_cast<std::size_t>(binOf(high)) + 1, bins.size() - 2);
    std::size_t best = first;
    double bestMagnitude = magnitudeOf(bins[first]);
    for (std::size_t k = first; k <= last; ++k) {
        const double m = magnitudeOf(bins[k]);
        if (m > bestMagnitude) {
            best = k;
            bestMagnitude = m;
        }
    }
    const double a = std::log(magnitudeOf(bins[best - 1]) + 1e-300), b = std::log(bestMagnitude + 1e-300),
                 c = std::log(magnitudeOf(bins[best + 1]) + 1e-300);
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (static_cast<double>(best) + offset) * kRate / static_cast<double>(size);
}

// The amplitude of the component at `hz`: a Hann-windowed DFT at that one frequency, scaled so
// that a sine of amplitude a gives a.
inline double toneLevel(std::span<const float> x, double hz) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const double n = static_cast<double>(x.size());
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    std::complex<double> rotor = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
        sum += w * static_cast<double>(x[i]) * rotor;
        weight += w;
        rotor *= turn;
    }
    return 2.0 * std::abs(sum) / weight;
}

// The peak over a window of a span.
inline float levelOf(std::span<const float> x, std::size_t from, std::size_t count) {
    return peak(x.subspan(from, std::min(count, x.size() - from)));
}

// The first frame at or after `from` whose value is at or above (rising) or below (falling) the
// threshold; the span's size when none is.
inline std::size_t crossing(std::span<const double> x, double threshold, bool rising, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (rising ? x[i] >= threshold : x[i] < threshold) return i;
    return x.size();
}

} // namespace quorl::stock::test::classic
