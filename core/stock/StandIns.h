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

class Reverb : public StandInDevice { public: Reverb(); };
class Delay : public StandInDevice { public: Delay(); };
class Tape : public StandInDevice { public: Tape(); };
class Cloud : public StandInDevice { public: Cloud(); };
class Tune : public StandInDevice { public: Tune(); };
class Tovin : public StandInDevice { public: Tovin(); };
class Fenra : public StandInDevice { public: Fenra(); };

// The synthesiser. Edition 2 (Classic) has the classic table alone; the other editions add
// the operator engine's rows behind it.
class Mavil : public StandInDevice {
public:
    explicit Mavil(std::uint8_t edition);
    std::uint8_t edition() const noexcept { return edition_; }

private:
    std::uint8_t edition_;
};

} // namespace quorl::stock
