#pragma once

// Shared helpers of the sampler tests: event makers, patch preparation from text with named test
// buffers, an offline render in blocks of any size, and a copy of the sampler's random sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PatchText.h"
#include "core/instrument/Sampler.h"

namespace quorl::instrument::test {

constexpr double kRate = 48000.0;

inline MidiEvent noteOnAt(std::uint32_t frame, std::uint8_t key, std::uint8_t velocity) {
    return MidiEvent{frame, MidiEvent::kNoteOn, 0, key, velocity, 0.0f};
}
inline MidiEvent noteOffAt(std::uint32_t frame, std::uint8_t key) {
    return MidiEvent{frame, MidiEvent::kNoteOff, 0, key, 0, 0.0f};
}
inline MidiEvent controlAt(std::uint32_t frame, std::uint8_t number, std::uint8_t value) {
    return MidiEvent{frame, MidiEvent::kControlChange, 0, number, value, 0.0f};
}
inline MidiEvent bendAt(std::uint32_t frame, std::uint16_t value14) {
    return MidiEvent{frame, MidiEvent::kPitchBend, 0, static_cast<std::uint8_t>(value14 & 0x7F),
                     static_cast<std::uint8_t>(value14 >> 7), 0.0f};
}
inline MidiEvent tuningAt(std::uint32_t frame, std::uint8_t key, float semitones) {
    return MidiEvent{frame, MidiEvent::kNoteTuning, 0, key, 0, semitones};
}

// Named sample buffers that the patches of a test point into; they outlive the patches.
struct Samples {
    struct Sample {
        std::vector<float> left, right;
    };
    std::map<std::string, Sample, std::less<>> byName;

    void mono(std::string name, std::vector<float> data) { byName[std::move(name)] = Sample{std::move(data), {}}; }
    void stereo(std::string name, std::vector<float> l, std::vector<float> r) {
        byName[std::move(name)] = Sample{std::move(l), std::move(r)};
    }
    SampleLookup lookup() const {
        return [this](std::string_view source) {
            const auto it = byName.find(source);
            if (it == byName.end()) return SampleView{};
            return SampleView{it->second.left.data(), it->second.right.empty() ? nullptr : it->second.right.data(),
                              it->second.left.size()};
        };
    }
};

inline Patch prepared(std::string_view text, const Samples& samples, double tempo = 120.0) {
    const PatchDescription d = parsePatch(text);
    EXPECT_TRUE(d.valid) << text;
    return preparePatch(d, tempo, samples.lookup());
}

inline std::vector<float> constant(std::size_t frames, float value) { return std::vector<float>(frames, value); }
inline std::vector<float> ramp(std::size_t frames, float step) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(i) * step;
    return v;
}

struct Rendered {
    std::vector<float> left, right;
};

// Renders `frames` frames in blocks of `block`, handing each block the events (absolute frames)
// that fall into it. `transportAt` may give a transport record for a block's first frame.
template <typename TransportAt>
Rendered renderWith(Sampler& sampler, std::vector<MidiEvent> events, std::uint32_t frames, std::uint32_t block,
                    TransportAt transportAt) {
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<MidiEvent> local;
    std::size_t next = 0;
    for (std::uint32_t b = 0; b < frames; b += block) {
        const std::uint32_t n = std::min(block, frames - b);
        local.clear();
        while (next < events.size() && events[next].frame < b + n) {
            MidiEvent e = events[next++];
            e.frame -= b;
            local.push_back(e);
        }
        const PluginTransport* t = transportAt(b);
        sampler.process(local.data(), local.size(), out.left.data() + b, out.right.data() + b, n, t, kRate);
    }
    return out;
}

inline Rendered render(Sampler& sampler, std::vector<MidiEvent> events, std::uint32_t frames, std::uint32_t block = 512) {
    return renderWith(sampler, std::move(events), frames, block, [](std::uint32_t) -> const PluginTransport* { return nullptr; });
}

// The sampler's generator, stepped the same way, for expected values.
struct Lcg {
    std::uint32_t state = Sampler::kSeed;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0;
    }
};

// The channel gain of a centred voice at `level`, as the sampler computes it.
inline float centreGain(double level) {
    return static_cast<float>(std::numbers::sqrt2 * std::cos(std::numbers::pi / 4.0) * level);
}

inline const Sampler::Voice* newestVoice(const Sampler& s) {
    const Sampler::Voice* newest = nullptr;
    for (std::size_t i = 0; i < Sampler::kVoices; ++i) {
        const auto& v = s.voice(i);
        if (v.active && (newest == nullptr || v.startNumber > newest->startNumber)) newest = &v;
    }
    return newest;
}

} // namespace quorl::instrument::test
