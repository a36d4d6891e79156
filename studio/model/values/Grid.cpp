/*
 * Gives grid divisions their stored names, titles and tick steps, rounds ticks to a step, and
 * spells pitches. A division becomes a step through resolvedTicks, which settles the
 * zoom-dependent case itself and leaves the others to ticks. Its result fits straight into
 * Snap::ticks, where no step means no rounding. Bar and beat steps follow the clock's meter, while
 * the note divisions are fixed fractions of a 960-tick quarter.
 */
#include "studio/model/values/Grid.h"

#include <cmath>
#include <cstdlib>

#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"

namespace quorl::studio {

std::string_view rawValue(GridDivision division) noexcept {
    switch (division) {
    case GridDivision::smart: return "smart";
    case GridDivision::bar: return "bar";
    case GridDivision::beat: return "beat";
    case GridDivision::eighth: return "eighth";
    case GridDivision::sixteenth: return "sixteenth";
    case GridDivision::thirtySecond: return "thirtySecond";
    case GridDivision::eighthTriplet: return "eighthTriplet";
    case GridDivision::sixteenthTriplet: return "sixteenthTriplet";
    case GridDivision::off: return "off";
    }
    return "off";
}

std::optional<GridDivision> gridDivisionFromRaw(std::string_view text) noexcept {
    // Searching through rawValue keeps one table for both directions; the match is exact,
    // including case.
    for (GridDivision d : allGridDivisions)
        if (rawValue(d) == text) return d;
    return std::nullopt;
}

std::string title(GridDivision division) {
    switch (division) {
    case GridDivision::smart: return localized("Smart");
    case GridDivision::bar: return localized("Bar");
    case GridDivision::beat: return localized("Beat");
    case GridDivision::eighth: return "1/8";
    case GridDivision::sixteenth: return "1/16";
    case GridDivision::thirtySecond: return "1/32";
    case GridDivision::eighthTriplet: return "1/8 T";
    case GridDivision::sixteenthTriplet: return "1/16 T";
    case GridDivision::off: return localized("Off");
    }
    return {};
}

std::optional<std::int64_t> ticks(GridDivision division, const MusicalClock& clock) noexcept {
    switch (division) {
    case GridDivision::bar: return clock.barTicks();
    case GridDivision::beat: return clock.beatTicks();
    case GridDivision::eighth: return 480;
    case GridDivision::sixteenth: return 240;
    case GridDivision::thirtySecond: return 120;
    // Three triplet eighths fill one quarter: 960 / 3 = 320.
    case GridDivision::eighthTriplet: return 320;
    case GridDivision::sixteenthTriplet: return 160;
    case GridDivision::smart:
    case GridDivision::off: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> resolvedTicks(GridDivision division, const MusicalClock& clock, double pixelsPerTick,
                                          double minimumPixels) noexcept {
    if (division != GridDivision::smart) return ticks(division, clock);
    const std::int64_t bar = clock.barTicks();
    // With short beats a later candidate can be narrower than an earlier one, but it cannot win,
    // as the wider one has already failed. At 0.01 pixels per tick and a minimum of 8, 480 gives
    // 4.8 and a 4/4 beat of 960 gives 9.6, so the beat is chosen.
    const std::int64_t candidates[] = {120, 240, 480, clock.beatTicks(), bar, 2 * bar, 4 * bar, 8 * bar};
    for (std::int64_t candidate : candidates)
        if (pixelsPerTick * static_cast<double>(candidate) >= minimumPixels) return candidate;
    // Fallback when no candidate is wide enough; its own width is not checked.
    return 16 * bar;
}

std::int64_t Snap::ticks(std::int64_t tick, std::optional<std::int64_t> step) noexcept {
    // A step below 1 counts as no step, which also keeps zero out of the division below.
    if (!step || *step < 1) return std::max<std::int64_t>(tick, 0);
    const double size = static_cast<double>(*step);
    // With a step of 240, tick 350 goes to 240 and tick 360, exactly halfway, to 480.
    const double snapped = std::round(static_cast<double>(tick) / size) * size;
    return snapped < 0 ? 0 : static_cast<std::int64_t>(snapped);
}

std::string Pitch::name(int note) {
    static constexpr const char* names[] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    // The remainder takes the sign of `note`, so 12 is added to keep the index in 0 to 11: −1
    // becomes 11.
    const int pitchClass = ((note % 12) + 12) % 12;
    // Note 60 gives C4.
    return std::string(names[pitchClass]) + decimalText(note / 12 - 1);
}

std::string Pitch::cents(double semitones) {
    const double value = std::round(semitones * 100.0);
    // Must come before the cast below, which is undefined for infinity and not-a-number.
    if (!std::isfinite(value)) return "+0¢";
    const auto whole = static_cast<std::int64_t>(std::fabs(value));
    return std::string(value < 0 ? "\u2212" : "+") + decimalText(whole) + "¢";
}

bool Pitch::isBlackKey(int note) noexcept {
    switch (((note % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
    }
}

} // namespace quorl::studio
