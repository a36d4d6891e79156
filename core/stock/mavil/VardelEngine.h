#pragma once

#include <cstdint>

#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock {

// The operator engine of a Mavil. It keeps no copies of settings: it reads the device's
// values and transport through the reference it was made with. It has no voices yet, so it is
// silent: it reports none active, adds nothing and idles through its calls.
class Mavil::VardelEngine {
public:
    // [control-thread]
    explicit VardelEngine(Mavil& device) noexcept : device_(device) {}

    // [audio-thread] Sounding voices; 0 when silent, which spares the device timing a render.
    std::uint32_t active() const noexcept { return 0; }
    // [audio-thread] Adds its voices into the two buffers (at most kMaxFrames frames).
    void render(float* left, float* right, std::uint32_t frames, bool offline) noexcept;
    // [audio-thread] Applies one event.
    void handle(const instrument::MidiEvent& event) noexcept;
    // [audio-thread] Adjusts the voice limit after a block from the measured render time.
    void governor(double renderSeconds, double blockSeconds, bool offline) noexcept;
    // [audio-thread] The newest sounding voice's six operator levels, six envelope stage codes
    // and pitch; without one: levels 0, stages -1, pitch -1.
    void snapshot(float* levels, float* stages, float& pitch) const noexcept;
    // [audio-thread] Releases every held voice.
    void releaseAll() noexcept;
    // [audio-thread] Idles every voice.
    void reset() noexcept;

private:
    [[maybe_unused]] Mavil& device_;
};

} // namespace quorl::stock
