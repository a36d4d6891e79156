#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorl::studio {

// The value texts of the sampler's views: notes with their octave, times and semitones. No
// locale: a full stop before decimals, no grouping, and the hyphen-minus for negatives.
namespace SamplerFormat {

inline constexpr std::array<std::string_view, 12> noteNames{
    "C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"};

// MIDI pitch 0…127: "C4" for 60, "C-1" for 0, "G9" for 127.
std::string note(int pitch);
// Below one second "250 ms", else "1.50 s".
std::string seconds(double seconds);
// "+12 st" on whole semitones (after rounding to hundredths), else "+0.50 st".
std::string semitones(double semitones);

} // namespace SamplerFormat

} // namespace quorl::studio
