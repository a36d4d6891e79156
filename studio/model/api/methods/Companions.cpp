/*
 * Turns remembered permissions into stored words and back, for app clients and for plug-ins. A
 * read fetches the word through PreferenceEntries and parses it by name; a write spells the enum
 * value and stores it under the same key. Nothing is cached here, so the preferences hold the only
 * copy.
 */
#include "studio/model/api/methods/Companions.h"

#include "studio/model/seams/PreferenceEntries.h"
#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

std::optional<APIClient::Access> accessNamed(const std::string& text) {
    if (text == "none") return APIClient::Access::none;
    if (text == "read") return APIClient::Access::read;
    if (text == "control") return APIClient::Access::control;
    return std::nullopt;
}

// Empty both when no word is stored and when the word is unknown; a stored "none" is an answer and
// gives Access::none.
std::optional<APIClient::Access> APIGrants::access(Preferences& preferences, const std::string& client) {
    const auto text = PreferenceEntries::text(preferences, PreferenceEntries::apiGrantsKey, client);
    return text ? accessNamed(*text) : std::nullopt;
}

void APIGrants::set(Preferences& preferences, std::optional<APIClient::Access> access, const std::string& client) {
    PreferenceEntries::store(preferences, PreferenceEntries::apiGrantsKey, client,
                               access ? std::optional(std::string(APIClient::text(*access))) : std::nullopt);
}

// The match is exact: "track" gives Grant::track, "Track" gives nullopt.
std::optional<PluginGrants::Grant> PluginGrants::grantNamed(const std::string& text) {
    if (text == "denied") return Grant::denied;
    if (text == "read") return Grant::read;
    if (text == "track") return Grant::track;
    if (text == "project") return Grant::project;
    return std::nullopt;
}

const char* PluginGrants::text(Grant grant) {
    switch (grant) {
    case Grant::denied: return "denied";
    case Grant::read: return "read";
    case Grant::track: return "track";
    case Grant::project: return "project";
    }
    // Reached only by a value outside the enum, which then reads as a refusal.
    return "denied";
}

std::optional<PluginGrants::Grant> PluginGrants::grant(Preferences& preferences, const std::string& plugin) {
    const auto text = PreferenceEntries::text(preferences, "pluginGrants", plugin);
    return text ? grantNamed(*text) : std::nullopt;
}

// The word written must be one grantNamed accepts, or grant() would read the answer as absent.
void PluginGrants::set(Preferences& preferences, std::optional<Grant> grant, const std::string& plugin) {
    PreferenceEntries::store(preferences, "pluginGrants", plugin,
                               grant ? std::optional(std::string(text(*grant))) : std::nullopt);
}

} // namespace quorl::studio
