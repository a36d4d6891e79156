#pragma once

// What the tests of the built-in effects share: a device made as the engine makes it, signals,
// a block layout, a transport record and sidechain inputs, and a few measures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/Device.h"

namespace quorl::stock::test {

inline constexpr double kRate = 48000.0;

// A device from the catalog's factory, as the engine makes it; fails the test when the
// identifier is unknown.
inline std::unique_ptr<Device> makeEffect(std::string_view identifier) {
    auto device = makeDevice(identifier);
    EXPECT_NE(device, nullptr) << identifier;
    return device;
}

// Sets a parameter by key in its plain unit; fails the test for a key the device lacks.
inline void set(Device& device, std::string_view key, double plain) {
    const Parameter* row = device.parameter(key);
    ASSERT_NE(row, nullptr) << key;
    device.setPlain(row->index, plain);
}

inline double get(const Device& device, std::string_view key) {
    const Parameter* row = device.parameter(key);
    EXPECT_NE(row, nullptr) << key;
    return row ? device.value(row->index) : 0.0;
}

// Two channels of audio.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    Stereo() = default;
    explicit Stereo(std::size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    std::size_t frames() const noexcept { return left.size(); }
};

// Signals, one float per frame.
namespace signal {

inline std::vector<float> silence(std::size_t frames) { return std::vector<float>(frames, 0.0f); }

inline std::vector<float> impulse(std::size_t frames, std::size_t at = 0, float level = 1.0f) {
    std::vector<float> out(frames, 0.0f);
    if (at < frames) out[at] = level;
    return out;
}

inline std::vector<float> sine(std::size_t frames, double hz, double amplitude = 1.0, double phase = 0.0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase));
    return out;
}

// Uniform white noise in [-amplitude, amplitude) from a fixed seed.
inline std::vector<float> noise(std::size_t frames, double amplitude = 1.0, std::uint32_t seed = 0x1234567u) {
    std::vector<float> out(frames);
    std::uint32_t x = seed ? seed : 1u;
    for (auto& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<float>(amplitude * (static_cast<double>(x) / 2147483648.0 - 1.0));
    }
    return out;
}

// An exponential sweep from `from` to `to` Hz over the whole length.
inline std::vector<float> sweep(std::size_t frames, double from, double to, double amplitude = 1.0) {
    std::vector<float> out(frames);
    const double seconds = static_cast<double>(frames) / kRate;
    const double k = std::log(to / from);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double phase = 2.0 * std::numbers::pi * from * seconds / k * (std::exp(t / seconds * k) - 1.0);
        out[i] = static_cast<float>(amplitude * std::sin(phase));
    }
    return out;
}

inline Stereo both(const std::vector<float>& mono) {
    Stereo s;
    s.left = mono;
    s.right = mono;
    return s;
}

} // namespace signal

// How a run feeds a device: block sizes (cycled), the transport record, sidechain inputs (whole
// signals, cut to each block) and events placed at absolute frames.
struct Rig {
    std::vector<std::uint32_t> blocks{128};
    instrument::PluginTransport transport{};
    bool attachTransport = true;
    // Sidechain input i; an empty pair stays unconnected (null buffers).
    std::vector<Stereo> sidechains;
    // Events with `frame` holding the absolute frame; each is handed to the block that
    // contains it with the offset made relative.
    std::vector<instrument::MidiEvent> events;
};

// Runs `input` through the device block by block and returns the output. The denormal flush
// is held as the render threads hold it.
inline Stereo render(Device& device, const Stereo& input, Rig& rig) {
    realtime::DenormalFlush flush;
    const std::size_t total = input.frames();
    Stereo out = input;
    std::vector<instrument::MidiEvent> blockEvents;
    blockEvents.reserve(rig.events.size());
    device.transport = rig.attachTransport ? &rig.transport : nullptr;
    std::size_t at = 0;
    std::size_t blockIndex = 0;
    while (at < total) {
        const std::uint32_t size = rig.blocks[blockIndex++ % rig.blocks.size()];
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(size, total - at));
        blockEvents.clear();
        for (const auto& e : rig.events) {
            if (e.frame >= at && e.frame < at + n) {
                auto local = e;
                local.frame = static_cast<std::uint32_t>(e.frame - at);
                blockEvents.push_back(local);
            }
        }
        device.sidechainBuffers = {};
        for (std::size_t i = 0; i < rig.sidechains.size() && i < device.sidechainBuffers.size(); ++i) {
            const Stereo& s = rig.sidechains[i];
            if (s.frames() == 0) continue;
            device.sidechainBuffers[i] = {s.left.data() + std::min(at, s.frames()),
                                          s.right.data() + std::min(at, s.frames())};
        }
        device.process(blockEvents, out.left.data() + at, out.right.data() + at, n);
        at += n;
        if (n == 0) break;
    }
    device.sidechainBuffers = {};
    return out;
}

inline Stereo render(Device& device, const Stereo& input) {
    Rig rig;
    return render(device, input, rig);
}

// Measures.
inline float peak(std::span<const float> x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::abs(v));
    return p;
}

inline double rms(std::span<const float> x) {
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

inline bool hasSubnormal(std::span<const float> x) {
    return std::any_of(x.begin(), x.end(), [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; });
}

// The frequency of the strongest component between `low` and `high` Hz: a Hann-windowed DFT
// of the whole span (length rounded down to a power of two is not needed: a direct transform
// over the searched bins), refined by parabolic interpolation of the log magnitude.
inline double peakFrequency(std::span<const float> x, double low = 20.0, double high = 20000.0) {
    const std::size_t n = x.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[i] * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
    const auto binOf = [&](double hz) { return static_cast<std::size_t>(hz * static_cast<double>(n) / kRate); };
    const std::size_t first = std::max<std::size_t>(binOf(low), 1);
    const std::size_t last = std::min(binOf(high) + 1, n / 2 - 1);
    const auto magnitude = [&](std::size_t k) {
        std::complex<double> sum = 0.0;
        const double step = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) sum += w[i] * std::polar(1.0, step * static_cast<double>(i));
        return std::abs(sum);
    };
    std::vector<double> mags(last + 2, 0.0);
    std::size_t best = first;
    for (std::size_t k = first - 1; k <= last + 1; ++k) mags[k] = magnitude(k);
    for (std::size_t k = first; k <= last; ++k)
        if (mags[k] > mags[best]) best = k;
    const double a = std::log(mags[best - 1] + 1e-300), b = std::log(mags[best] + 1e-300),
                 c = std::log(mags[best + 1] + 1e-300);
    const double denom = a - 2.0 * b + c;
    const double offset = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return (static_cast<double>(best) + offset) * kRate / static_cast<double>(n);
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

inline double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

} // namespace quorl::stock::test
