#pragma once

// Destructive edits of a recording held in memory. Every operation changes the buffer
// in place and clamps its half-open frame range [from, to) to the buffer: `to` is
// first clamped to the frame count, and a `from` at or past that end changes nothing.
// Operations that cut or change the level of a range soften its edges with a raised
// cosine over round(0.003 x rate) frames (3 ms), so no edit clicks. Sample arithmetic
// is done in double precision and stored back as 32-bit floats.
//
// [any-thread] A buffer is changed by one thread at a time; the operations share no data.

#include <cstdint>

#include "core/edit/Buffer.h"
#include "core/edit/Curve.h"

namespace quorl::edit {

// The edge ramp length round(0.003 x rate), halves away from zero; 0 for a rate that
// is not a positive finite number.
std::uint64_t edgeFrames(double rate) noexcept;

// The raised cosine 0.5 - 0.5 cos(pi min(1, x)): 0 at x = 0, 1 from x = 1 on.
double edgeWeight(double x) noexcept;

// Fades the range to silence and back over the edge ramp at each end.
void silence(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate);

// Scales the range by 10^(dB / 20), gliding from unity over the edge ramp at each
// end. A gain that is not finite changes nothing.
void gain(Buffer& buffer, std::uint64_t from, std::uint64_t to, double gainDb, double rate);

// Scales the range so its largest absolute sample (both channels) becomes the target
// peak, with the edges of `gain`. Returns false and changes nothing for an empty
// range, a range whose peak is below 1e-9, or a target that is not finite.
bool normalize(Buffer& buffer, std::uint64_t from, std::uint64_t to, double targetPeakDbfs, double rate);

// Removes the range; the audio after it is crossfaded onto the audio before it over
// at most the edge ramp and at most half the buffer.
void erase(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate);

// Inserts `count` frames of silence at `at` (clamped to the end), fading the audio on
// both sides to exactly 0 at the gap. Leaves the buffer unchanged when the memory for
// the longer buffer cannot be had (the exception passes on).
void insertSilence(Buffer& buffer, std::uint64_t at, std::uint64_t count, double rate);

// Fades without an edge ramp: a fade in starts at exactly 0 and ends just below 1,
// a fade out starts just below 1 and ends at exactly 0.
void fadeIn(Buffer& buffer, std::uint64_t from, std::uint64_t to, Curve curve);
void fadeOut(Buffer& buffer, std::uint64_t from, std::uint64_t to, Curve curve);

// Reverses the range, blending its edges from the audio as it was into the reversed
// audio over the edge ramp (at most half the range).
void reverse(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate);

// Removes DC offset from the whole buffer, each channel separately: a one-pole 10 Hz
// high-pass run forward and then backward, after subtracting the first sample. A rate
// that is not a positive finite number changes nothing.
void removeDC(Buffer& buffer, double rate);

} // namespace quorl::edit
