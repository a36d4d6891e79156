#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/model/values/MusicalClock.h"

namespace quorl::studio {

// The snap grid, stored per document under "grid" by its case name.
enum class GridDivision { smart, bar, beat, eighth, sixteenth, thirtySecond, eighthTriplet, sixteenthTriplet, off };

inline constexpr std::array<GridDivision, 9> allGridDivisions{
    GridDivision::smart,     GridDivision::bar,          GridDivision::beat,
    GridDivision::eighth,    GridDivision::sixteenth,    GridDivision::thirtySecond,
    GridDivision::eighthTriplet, GridDivision::sixteenthTriplet, GridDivision::off};

std::string_view rawValue(GridDivision division) noexcept;
// A text that names no case gives no division.
std::optional<GridDivision> gridDivisionFromRaw(std::string_view text) noexcept;
std::string title(GridDivision division);
// The fixed step of the division; none for `smart` and `off`.
std::optional<std::int64_t> ticks(GridDivision division, const MusicalClock& clock) noexcept;
// `smart` picks the first candidate at least `minimumPixels` wide at this zoom.
std::optional<std::int64_t> resolvedTicks(GridDivision division, const MusicalClock& clock, double pixelsPerTick,
                                          double minimumPixels) noexcept;

struct Snap {
    // Rounds to the step (halves away from zero); never below 0.
    static std::int64_t ticks(std::int64_t tick, std::optional<std::int64_t> step) noexcept;
};

struct Pitch {
    static std::string name(int note);
    static std::string cents(double semitones);
    static bool isBlackKey(int note) noexcept;
};

} // namespace quorl::studio
