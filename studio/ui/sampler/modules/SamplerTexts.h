#pragma once

#include <cstdint>
#include <string>

namespace quorl::studio {

// The value texts and roundings of the sampler's module cards. No locale: a full stop before
// decimals, the hyphen-minus where a format writes a sign, U+2212 only through the decibel
// label.
namespace SamplerTexts {

// `value` with `digits` decimals, rounded as printf would (the exact value, ties to even).
std::string fixed(double value, int digits);
// As `fixed`, with "+" before a value that is not negative ("%+.1f").
std::string signedFixed(double value, int digits);
// Halves away from zero: whole numbers, hundredths and tenths.
double whole(double value);
double hundredths(double value);
double tenths(double value);

// "80%" from 0.8.
std::string percent(double fraction);
// "C", "L25", "R1": the pan as a hundredth of the way to either side.
std::string pan(double value);
// The decibel label and " dB": "−6.0 dB", "0.0 dB".
std::string decibels(double value);
// "999 Hz" below 1000 Hz, else "1.0 kHz".
std::string cutoff(double hertz);
// "5.00 Hz" below 10 Hz, else "12.5 Hz".
std::string rate(double hertz);
// "+2.0 oct", "-1.5 oct".
std::string octaves(double value);
// The value rounded to a whole number as a plain integer.
std::string integer(double value);
// Seconds to whole frames at 48000 per second, truncated towards zero.
std::int64_t crossfadeFrames(double seconds);
// The entry of the LFO divisions a sync value shows: the index held to 0 … 10, so a stored
// value outside the list (a preset file or a client can write one) still names an entry.
int divisionIndex(int sync);
std::string division(int sync);

} // namespace SamplerTexts

} // namespace quorl::studio
