#pragma once

#include <array>
#include <cstdint>

namespace quorl::realtime {

// The mixer values that reach the audio thread as parameter changes.
enum class RuntimeParameter : std::uint8_t {
    Gain = 0,          // track gain, dB, any finite value
    Mute = 1,          // exactly 0 or 1
    Trim = 2,          // dB, magnitude at most 144
    Pan = 3,           // -1 .. 1
    SoloSilenced = 4,  // exactly 0 or 1: other tracks are soloed and this one is silenced
    MasterGain = 5,    // dB, -144 .. 24; the target is ignored
};

struct RuntimeChange {
    std::uint32_t target = 0;  // runtime target of the track, 0 for the master
    RuntimeParameter parameter = RuntimeParameter::Gain;
    double value = 0.0;
};

// One bounded group of parameter changes that belongs to one project revision. Copied by
// value through the bridge's ring, so it never owns memory.
struct RuntimeCommitBatch {
    static constexpr std::uint32_t kMaxChanges = 64;
    std::uint64_t revision = 0;
    std::uint32_t count = 0;
    std::array<RuntimeChange, kMaxChanges> changes{};
};

// [any-thread] Whether a value lies in the accepted range of its parameter (finite first;
// NaN passes no comparison). Unknown parameter numbers are not accepted.
bool acceptsValue(RuntimeParameter parameter, double value) noexcept;

} // namespace quorl::realtime
