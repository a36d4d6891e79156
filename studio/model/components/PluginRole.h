#pragma once

#include <array>
#include <cstddef>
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

// The role a device identifier's own form gives: "aumu:" Audio Units are instruments, "aumi:"
// ones note effects; a three-piece identifier other than an "aufx:" Audio Unit's names it in
// its second piece ("vst3:instrument:…"); anything else is an effect.
constexpr PluginRole identifierRole(std::string_view identifier) noexcept {
    if (identifier.starts_with("aumu:")) return PluginRole::instrument;
    if (identifier.starts_with("aumi:")) return PluginRole::noteEffect;
    // At most two splits with empty pieces dropped: the third piece keeps any further colons.
    std::array<std::string_view, 3> pieces{};
    std::size_t count = 0;
    std::string_view rest = identifier;
    while (!rest.empty() && count < 2) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) break;
        if (colon > 0) pieces[count++] = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    if (!rest.empty()) pieces[count++] = rest;
    if (count == 3 && pieces[0] != "aufx") {
        if (pieces[1] == "instrument") return PluginRole::instrument;
        if (pieces[1] == "note-effect") return PluginRole::noteEffect;
    }
    return PluginRole::effect;
}

// The catalog's answer for a device identifier (a listed entry's own role, else the form's),
// for the song's values, which sit below the catalog. The catalog's library sets it as it is
// loaded; a program without the catalog lists nothing, so the form decides there.
inline PluginRole (*listedRole)(std::string_view identifier) = nullptr;

inline PluginRole deviceRole(std::string_view identifier) {
    return listedRole != nullptr ? listedRole(identifier) : identifierRole(identifier);
}

} // namespace quorl::studio
