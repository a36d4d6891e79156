#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorl::remotelink {

// One theme's colours as 0xRRGGBB integers (bits 24 to 31 are 0). Plain numbers, so the
// companion kit and the studio share them without any colour type.
struct PaletteValues {
    bool isDark = false;
    std::uint32_t graphite = 0, surface = 0, silver = 0, accent = 0, onAccent = 0, muted = 0, well = 0,
                  raised = 0, raisedHigh = 0, lane = 0, laneAlternate = 0, dim = 0, hairlineBase = 0,
                  muteAmber = 0, clip = 0, meterGreen = 0, meterAmber = 0, whiteKey = 0, blackKey = 0;
    std::vector<std::uint32_t> trackPalette;

    friend bool operator==(const PaletteValues&, const PaletteValues&) = default;
};

enum class PaletteID { ultramarine, pitchBlack, playful, daylight };

inline constexpr std::array<PaletteID, 4> allPaletteIDs{PaletteID::ultramarine, PaletteID::pitchBlack,
                                                        PaletteID::playful, PaletteID::daylight};

// Exact, case-sensitive match of the raw value.
std::optional<PaletteID> paletteFromRaw(std::string_view raw) noexcept;
std::string_view rawValue(PaletteID id) noexcept;
std::string_view title(PaletteID id) noexcept;
bool isDark(PaletteID id) noexcept;
const PaletteValues& values(PaletteID id);

} // namespace quorl::remotelink
