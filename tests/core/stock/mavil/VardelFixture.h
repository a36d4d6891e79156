#pragma once

// What the operator engine's tests share: a "Mavil 2" with no halo, an engine of its own driven
// directly (for the voice records and the governor's synthetic seconds), and settings that make
// operator A a steady tone.

#include <initializer_list>
#include <memory>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/VardelEngine.h"
#include "tests/core/stock/mavil/ClassicFixture.h"

namespace quorl::stock::test::vardel {

using Setting = std::pair<const char*, double>;
using Engine = Mavil::VardelEngine;

inline std::unique_ptr<Mavil> vardelMavil(std::initializer_list<Setting> settings = {}) {
    auto device = makeMavil(Mavil::Edition::Modern);
    set(*device, "fx.halo", 0);
    // A clock that stands still: a slow test build never looks over budget to the governor.
    device->setClock([]() noexcept { return 0.0; });
    for (const auto& [key, plain] : settings) set(*device, key, plain);
    return device;
}

// Operator A rises in 5 ms to full level and holds there while the key is down.
inline void steadyTone(Mavil& device) {
    set(device, "op.a.env.stages", 1);
    set(device, "op.a.env.sustain", 1);
    set(device, "op.a.env.1.level", 100);
}

// An engine beside the device's own, reading the device's values.
struct Rig {
    std::unique_ptr<Mavil> device = vardelMavil();
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(*device);
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);

    void send(MidiEvent event) { engine->handle(event); }
    void note(std::uint8_t note, std::uint8_t velocity = 100, std::uint8_t channel = 0) {
        send(MidiEvent{0, MidiEvent::kNoteOn, channel, note, velocity, 0.0f});
    }
    // Renders blocks of 128 frames, returning the last.
    void blocks(int count, bool offline = false) {
        realtime::DenormalFlush flush;
        for (int i = 0; i < count; ++i) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            engine->render(left.data(), right.data(), 128, offline);
        }
    }
    int fading() const {
        int n = 0;
        for (int slot = 0; slot < Engine::kVoices; ++slot)
            n += engine->voice(slot).state == 1 && engine->voice(slot).fading == 1 ? 1 : 0;
        return n;
    }
};

} // namespace quorl::stock::test::vardel
