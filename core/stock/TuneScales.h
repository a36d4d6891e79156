#pragma once

// The keys and scales that pitch correction offers, in one table: the Tune effect, its editor,
// the pitch editor and the API's pitch methods all read this one, so they always list the same
// keys and scales in the same order and agree on which pitch classes a key and scale allow.
// Engine side, no toolkit: the scale names are the source texts the editors translate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorl::stock {

struct TuneScales {
    // The semitone steps of one scale above its key, ascending, `count` of them used.
    struct Steps {
        std::array<std::uint8_t, 12> semitones{};
        std::uint8_t count = 0;

        constexpr std::span<const std::uint8_t> view() const noexcept { return {semitones.data(), count}; }
    };

    // One flag per pitch class, 0 = C.
    using Mask = std::array<bool, 12>;

    // Key names by pitch class, with the Unicode sharp and flat signs (UTF-8).
    static constexpr std::array<std::string_view, 12> keys{
        "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};

    static constexpr std::array<std::string_view, 13> scales{
        "Chromatic", "Major",      "Minor",   "Harmonic Minor", "Melodic Minor",    "Dorian",          "Phrygian",
        "Lydian",    "Mixolydian", "Locrian", "Major Pentatonic", "Minor Pentatonic", "Blues"};

    // The steps of each scale of `scales`, in the same order.
    static constexpr std::array<Steps, 13> steps{{
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
        {{0, 2, 4, 5, 7, 9, 11}, 7},
        {{0, 2, 3, 5, 7, 8, 10}, 7},
        {{0, 2, 3, 5, 7, 8, 11}, 7},
        {{0, 2, 3, 5, 7, 9, 11}, 7},
        {{0, 2, 3, 5, 7, 9, 10}, 7},
        {{0, 1, 3, 5, 7, 8, 10}, 7},
        {{0, 2, 4, 6, 7, 9, 11}, 7},
        {{0, 2, 4, 5, 7, 9, 10}, 7},
        {{0, 1, 3, 5, 6, 8, 10}, 7},
        {{0, 2, 4, 7, 9}, 5},
        {{0, 3, 5, 7, 10}, 5},
        {{0, 3, 5, 6, 7, 10}, 6},
    }};

    // The pitch classes of `scale` (clamped to the list) built on `key` (taken mod 12, so a
    // negative key counts down from C).
    static constexpr Mask notes(int key, int scale) noexcept {
        Mask mask{};
        const std::size_t index = scale < 0 ? 0 : scale > 12 ? 12 : static_cast<std::size_t>(scale);
        const int root = ((key % 12) + 12) % 12;
        for (std::uint8_t step : steps[index].view()) mask[static_cast<std::size_t>((step + root) % 12)] = true;
        return mask;
    }
};

} // namespace quorl::stock
