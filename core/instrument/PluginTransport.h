#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::instrument {

// The musical clock that the output engine fills at each block start for hosted plug-ins and
// the instruments, which read it while they process. The plug-in host protocol copies this
// record byte for byte into its shared block, so its size and field offsets are fixed (checked
// below).
struct PluginTransport {
    std::uint8_t playing = 0;     // the transport plays and the timeline advances in this block
    std::uint8_t looping = 0;     // a loop is set
    double tempo = 120.0;         // quarter notes per minute at the block start
    double position = 0.0;        // quarter notes at the block start
    double barStart = 0.0;        // quarter notes at the start of the current bar
    std::uint64_t samplePosition = 0;  // frames at the block start
    std::uint32_t numerator = 4;       // beats per bar
    std::uint32_t denominator = 4;     // beat unit
    double loopStart = 0.0;            // quarter notes
    double loopEnd = 0.0;              // quarter notes
    double sampleRate = 48000.0;
};

static_assert(sizeof(PluginTransport) == 72);
static_assert(offsetof(PluginTransport, playing) == 0);
static_assert(offsetof(PluginTransport, looping) == 1);
static_assert(offsetof(PluginTransport, tempo) == 8);
static_assert(offsetof(PluginTransport, position) == 16);
static_assert(offsetof(PluginTransport, barStart) == 24);
static_assert(offsetof(PluginTransport, samplePosition) == 32);
static_assert(offsetof(PluginTransport, numerator) == 40);
static_assert(offsetof(PluginTransport, denominator) == 44);
static_assert(offsetof(PluginTransport, loopStart) == 48);
static_assert(offsetof(PluginTransport, loopEnd) == 56);
static_assert(offsetof(PluginTransport, sampleRate) == 64);

} // namespace quorl::instrument
