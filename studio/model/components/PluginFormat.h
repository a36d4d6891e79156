#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorl::studio {

// Where a plug-in comes from, in the order every list of formats keeps. The raw value is the
// stored form of the preferred-format preference and the format's display text.
enum class PluginFormat { audioUnit, vst3, clap, stock };

inline constexpr std::array<PluginFormat, 4> allPluginFormats{PluginFormat::audioUnit, PluginFormat::vst3,
                                                               PluginFormat::clap, PluginFormat::stock};

constexpr std::string_view rawValue(PluginFormat format) noexcept {
    switch (format) {
    case PluginFormat::audioUnit: return "Audio Unit";
    case PluginFormat::vst3: return "VST3";
    case PluginFormat::clap: return "CLAP";
    case PluginFormat::stock: return "Quorl";
    }
    return "Quorl";
}

// None for a text that is none of the four raw values (case counts).
constexpr std::optional<PluginFormat> pluginFormatFrom(std::string_view text) noexcept {
    for (PluginFormat format : allPluginFormats)
        if (rawValue(format) == text) return format;
    return std::nullopt;
}

} // namespace quorl::studio
