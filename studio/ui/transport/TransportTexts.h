#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorl::studio {

class MusicalClock;

// The texts of the transport's readouts, the same in every locale.
namespace TransportTexts {

// A whole tempo without decimals ("120"), any other with two ("120.50").
std::string tempo(double bpm);
// The tempo the field shows: the running tap result, else the tempo at the playhead when the
// song changes tempo, else the song's tempo.
double shownTempo(const MusicalClock& clock, std::optional<double> tapped, std::int64_t position);
// Beats of count-in left: the smallest whole number not below remaining × tempo / 60 ×
// denominator / 4; 0 when that is not a finite positive number.
std::int64_t countInBeats(double remaining, double tempo, int denominator);
// "1.1.1" and "0:00.000" for the playhead.
std::string bars(const MusicalClock& clock, std::int64_t position);
std::string time(std::int64_t position);
// What assistive technology reads: "Bar 1.1.1, 0:00.000".
std::string spokenPosition(const MusicalClock& clock, std::int64_t position);

} // namespace TransportTexts
} // namespace quorl::studio
