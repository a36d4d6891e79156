#pragma once

#include <cstdint>

namespace quorl::instrument {

// The musical clock that the output engine fills at each block start for hosted plug-ins and
// the instruments, which read it while they process.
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

} // namespace quorl::instrument
