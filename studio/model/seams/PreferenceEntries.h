#pragma once

#include <optional>
#include <string>

namespace quorl::studio {

class Preferences;

// A map of names to texts kept as one JSON object under a single preference key; anything
// else stored there reads as an empty map.
namespace PreferenceEntries {

// The text stored under `name`, if any.
std::optional<std::string> text(Preferences& preferences, const std::string& key, const std::string& name);
// Stores the text under `name`, or with none erases it, writing the whole object back.
void store(Preferences& preferences, const std::string& key, const std::string& name,
           std::optional<std::string> value);

// Where the API's remembered answers for app clients live, by client name.
inline constexpr const char* apiGrantsKey = "apiGrants";

} // namespace PreferenceEntries
} // namespace quorl::studio
