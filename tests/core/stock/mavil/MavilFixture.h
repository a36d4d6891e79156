#pragma once

// What the synthesiser's tests share: a recorder that stands in for the engines (it notes every
// sub-block, dispatch, switch and governor call, and can play a fixed source into the mix),
// event builders, a steady fake clock, and block rendering under the render path's denormal
// flush.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock::test {

using instrument::MidiEvent;

inline MidiEvent noteOn(std::uint32_t frame, std::uint8_t note, std::uint8_t velocity = 100) {
    return MidiEvent{frame, MidiEvent::kNoteOn, 0, note, velocity, 0.0f};
}
inline MidiEvent noteOff(std::uint32_t frame, std::uint8_t note) {
    return MidiEvent{frame, MidiEvent::kNoteOff, 0, note, 0, 0.0f};
}
inline MidiEvent controller(std::uint32_t frame, std::uint8_t number, std::uint8_t value) {
    return MidiEvent{frame, MidiEvent::kControlChange, 0, number, value, 0.0f};
}

class Recorder : public Mavil::Probe {
public:
    Recorder() { trace.reserve(1 << 16); }

    // One line per block call: "R<offset>+<frames>" per sub-block, "D<engine>" per dispatch,
    // "S<from>><to>" per switch, words separated by spaces.
    std::string trace;
    std::vector<MidiEvent> dispatchedEvents;
    double renderSeconds = -1.0;
    double blockSeconds = -1.0;
    bool offline = false;
    int governorCalls = 0;
    // Played into the mix, one frame per rendered frame, both channels; empty: nothing.
    Stereo source;
    std::size_t sourceAt = 0;

    void rendered(std::uint32_t offset, float* left, float* right, std::uint32_t frames) noexcept override {
        word("R" + std::to_string(offset) + "+" + std::to_string(frames));
        for (std::uint32_t i = 0; i < frames && sourceAt < source.frames(); ++i, ++sourceAt) {
            left[i] += source.left[sourceAt];
            right[i] += source.right[sourceAt];
        }
    }
    void dispatched(int engine, const MidiEvent& event) noexcept override {
        word("D" + std::to_string(engine));
        dispatchedEvents.push_back(event);
    }
    void switched(int from, int to) noexcept override { word("S" + std::to_string(from) + ">" + std::to_string(to)); }
    void governed(double render, double block, bool isOffline) noexcept override {
        renderSeconds = render;
        blockSeconds = block;
        offline = isOffline;
        ++governorCalls;
    }

private:
    void word(const std::string& text) {
        if (!trace.empty() && trace.back() != '|') trace += ' ';
        trace += text;
    }
};

// A clock that advances a millisecond at every reading, so timings are exact.
struct FakeClock {
    static inline double now = 0.0;
    static double read() noexcept { return now += 1e-3; }
};

inline std::unique_ptr<Mavil> makeMavil(Mavil::Edition edition) { return std::make_unique<Mavil>(edition); }

// A device whose sound is exactly what the source makes of it: no halo (its default would run
// the reverb) and unity volume, reached by two seconds of silence (the gain glides 30 ms).
inline std::unique_ptr<Mavil> dryMavil(Mavil::Edition edition = Mavil::Edition::Modern) {
    auto device = makeMavil(edition);
    set(*device, "fx.halo", 0);
    set(*device, "volume", 0);
    realtime::DenormalFlush flush;
    std::vector<float> left(4096), right(4096);
    for (int block = 0; block < 24; ++block) device->process({}, left.data(), right.data(), 4096);
    return device;
}

// Renders the recorder's source (or `frames` of silence) through the device in blocks.
inline Stereo play(Mavil& device, Recorder& recorder, std::size_t frames, std::uint32_t block = 128) {
    realtime::DenormalFlush flush;
    device.setProbe(&recorder);
    Stereo out(frames);
    for (std::size_t at = 0; at < frames; at += block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
        device.process({}, out.left.data() + at, out.right.data() + at, n);
    }
    device.setProbe(nullptr);
    return out;
}

} // namespace quorl::stock::test
