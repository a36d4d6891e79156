#pragma once

#include <cstdint>

namespace quorl::pitch {

// A sung or played note found in a pitch track.
struct PitchNote {
    std::uint64_t start = 0;     // first source frame
    std::uint64_t end = 0;       // source frame after the note
    double centre = 0.0;         // fractional note number (69 = A 440 Hz)
    double driftCents = 0.0;     // RMS distance of the slow pitch line from the centre
    double vibratoCents = 0.0;   // vibrato depth: √2 × RMS of the fast deviation
    double vibratoHz = 0.0;      // vibrato rate; 0 when the depth is below 10 cents
};

} // namespace quorl::pitch
