#pragma once

#include <optional>
#include <string_view>

namespace quorl::studio {

// What a device does on a track. The raw values are the role words inside device identifiers.
enum class PluginRole { effect, instrument, noteEffect };

constexpr std::string_view rawValue(PluginRole role) noexcept {
    switch (role) {
    case PluginRole::instrument: return "instrument";
    case PluginRole::noteEffect: return "note-effect";
    case PluginRole::effect: return "effect";
    }
    return "effect";
}

constexpr std::optional<PluginRole> pluginRoleFrom(std::string_view text) noexcept {
    if (text == "effect") return PluginRole::effect;
    if (text == "instrument") return PluginRole::instrument;
    if (text == "note-effect") return PluginRole::noteEffect;
    return std::nullopt;
}

} // namespace quorl::studio
