#pragma once

// Built-in devices whose sound is not made yet. Each carries the parameter keys its help
// table names, so it can be attached, stored, restored, automated and described like the
// finished devices: the effects pass their audio through and the instruments stay silent.
// Each class is replaced here by its real device as that device is built.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock {

// A device of a fixed role that does nothing to what passes through it.
class StandInDevice : public Device {
public:
    StandInDevice(Role role, std::vector<Parameter> table);

    Role role() const noexcept override { return role_; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Effects leave the audio as it is; instruments write silence.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;

private:
    Role role_;
};

class Resonator : public StandInDevice { public: Resonator(); };
class Vocoder : public StandInDevice { public: Vocoder(); };

} // namespace quorl::stock
