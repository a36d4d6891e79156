/*
 * Holds the names and colours of the four themes and looks them up by position. The enum's value
 * is the index into both the name list and the colour tables, so these and allPaletteIDs must keep
 * the same order; moving an entry in one alone would pair a name with another theme's colours.
 */
#include "remotelink/PaletteValues.h"

namespace quorl::remotelink {

namespace {

// Both views point at string literals, so they stay valid for the whole run.
struct Entry {
    std::string_view raw;
    std::string_view title;
};

constexpr std::array<Entry, 4> entries{{
    {"ultramarine", "Ultramarine"},
    {"pitchBlack", "Pitch Black"},
    {"playful", "Playful"},
    {"daylight", "Daylight"},
}};

// Each row is filled by position in the field order of PaletteValues: the dark flag, 19 colours,
// then the track colours in the inner braces. A field added in the middle of the struct shifts
// every value after it.
std::array<PaletteValues, 4> makeTables() {
    std::array<PaletteValues, 4> t{};
    t[0] = {true,     0x0B0D10, 0x15191F, 0xE8EDF5, 0x5B4BFF, 0xFFFFFF, 0x8B96A8, 0x0F1216, 0x1B2027, 0x232933,
            0x111418, 0x13171C, 0x5C6573, 0xE8EDF5, 0xE3A13B, 0xFF5A4F, 0x4CC38A, 0xE3C13B, 0xC9D0DA, 0x1A1E24,
            {0x5B8DEF, 0x3FB8AF, 0x8CC084, 0xD9B26F, 0xD9826F, 0xD97298, 0xA08CE6, 0x58B7E0}};
    t[1] = {true,     0x000000, 0x070707, 0xF2F2F2, 0xF2F2F2, 0x000000, 0x8A8A8A, 0x000000, 0x111111, 0x1A1A1A,
            0x030303, 0x080808, 0x555555, 0xFFFFFF, 0xD6D6D6, 0xFF3B30, 0xE6E6E6, 0xFFD60A, 0xBDBDBD, 0x0D0D0D,
            {0xFFFFFF, 0xC7C7C7, 0x9E9E9E, 0xE0E0E0, 0xB0B0B0, 0xD4D4D4, 0x8F8F8F, 0xEBEBEB}};
    t[2] = {true,     0x140B26, 0x1E1236, 0xFBF1FF, 0xFF4FA3, 0xFFFFFF, 0xB9A6D6, 0x170D2C, 0x28194A, 0x33215C,
            0x180E2E, 0x1C1135, 0x7F6CA3, 0xFBF1FF, 0xFFB84D, 0xFF5C5C, 0x3DE0A0, 0xFFD84D, 0xE9DDF7, 0x241545,
            {0xFF4FA3, 0xFFB84D, 0x3DE0A0, 0x4DC9FF, 0xB36BFF, 0xFF7A5C, 0xF7E34D, 0x5CF0E0}};
    t[3] = {false,    0xEEF1F5, 0xFAFBFC, 0x1B2230, 0x4F3FF0, 0xFFFFFF, 0x5B6576, 0xE3E8EF, 0xFFFFFF, 0xE9EDF3,
            0xF3F5F8, 0xEDF0F4, 0x8A93A3, 0x1B2230, 0xC77D12, 0xE5372B, 0x1FA36B, 0xC9A10C, 0xFFFFFF, 0x2A313D,
            {0x2F6FE0, 0x159C90, 0x4E9A3E, 0xC08A1E, 0xD0603F, 0xC94880, 0x7A5CE0, 0x1C93C9}};
    return t;
}

} // namespace

// The index of the matching name selects the ID: "playful" is found at 2 and gives
// PaletteID::playful, while "Playful" gives none.
std::optional<PaletteID> paletteFromRaw(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].raw == raw) return allPaletteIDs[i];
    return std::nullopt;
}

std::string_view rawValue(PaletteID id) noexcept { return entries[static_cast<std::size_t>(id)].raw; }
std::string_view title(PaletteID id) noexcept { return entries[static_cast<std::size_t>(id)].title; }
// Answers without building the tables, so it must agree with the flag that opens each row.
bool isDark(PaletteID id) noexcept { return id != PaletteID::daylight; }

const PaletteValues& values(PaletteID id) {
    // Built once, on the first call, and shared by later ones; the language makes that first call
    // thread-safe.
    static const std::array<PaletteValues, 4> tables = makeTables();
    return tables[static_cast<std::size_t>(id)];
}

} // namespace quorl::remotelink
