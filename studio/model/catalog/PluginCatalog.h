#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/audio/AudioUnitV2.h"
#include "studio/model/components/PluginComponent.h"
#include "studio/model/components/PluginRole.h"

namespace quorl::studio {

// The Audio Unit registry's description of a component: its three four-character codes.
using AudioComponentDescription = platform::au::ComponentDescription;

// The questions the studio asks about the devices it can add. Queries without a list read the
// shared store's `components` (main thread only); the identifier helpers are pure and may run
// on any thread.
namespace PluginCatalog {

// "type:subtype:manufacturer", each code written as four characters.
std::string identifier(const AudioComponentDescription& description);
// The inverse of `identifier`: exactly three pieces, each of exactly four bytes.
std::optional<AudioComponentDescription> description(std::string_view identifier);
// The four bytes of a code, most significant first; a byte outside 32…126 shows as "?".
std::string fourCC(std::uint32_t code);
// The code of exactly four UTF-8 bytes, the first most significant; none otherwise.
std::optional<std::uint32_t> code(std::string_view text);

// The installed Audio Units of the four kinds (effects, music effects, instruments, MIDI
// processors), in the registry's order, each with its role.
std::vector<PluginComponent> scanAudioUnits();

// Lower-cased with Unicode rules, keeping only letters, digits and combining marks:
// "Deep Bass-2" and "deep bass 2" both give "deepbass2".
std::string matchKey(std::string_view text);

// The engine's 17 built-in devices, made once, in the engine's table order.
const std::vector<PluginComponent>& stock();

// One entry per installed plug-in, in the first format of the order `preferred`, then the
// other formats in declaration order; each carries the categories of all its formats. The
// list's order is kept.
std::vector<PluginComponent> offered(const std::vector<PluginComponent>& list, PluginFormat preferred);
// Over the shared store, in the format `preferredFormat` gives (CLAP without it).
std::vector<PluginComponent> offered();
std::vector<PluginComponent> effects();
std::vector<PluginComponent> instruments();
std::vector<PluginComponent> noteEffects();
// The plug-in in all its installed formats: every entry with the same role and the same match
// keys of manufacturer and name, in the list's order.
std::vector<PluginComponent> formats(const PluginComponent& component, const std::vector<PluginComponent>& list);
std::vector<PluginComponent> formats(const PluginComponent& component);
// The role of any device identifier: a listed entry's own, else the identifier's form.
PluginRole role(std::string_view identifier, const std::vector<PluginComponent>& list);
PluginRole role(std::string_view identifier);
// The entry of a VST3, CLAP or built-in identifier; none for any other form.
std::optional<PluginComponent> engineHosted(std::string_view identifier, const std::vector<PluginComponent>& list);
std::optional<PluginComponent> engineHosted(std::string_view identifier);

// Where `offered()` learns the user's preferred format; the session sets it to its
// preferences' `pluginFormat()`. Main thread only.
inline std::function<PluginFormat()> preferredFormat;
// The manufacturer of the built-in entries: the product's display name ("Quorl" unless the
// build names it otherwise); the studio sets it before the catalog is first read.
inline std::function<std::string()> brandName = [] { return std::string("Quorl"); };

} // namespace PluginCatalog

} // namespace quorl::studio
