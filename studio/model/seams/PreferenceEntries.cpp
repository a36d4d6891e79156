/*
 * Keeps many small named texts under one preference key: each call parses the stored JSON object
 * afresh, and a store writes the whole object back through Preferences.
 */
#include "studio/model/seams/PreferenceEntries.h"

#include <nlohmann/json.hpp>

#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

namespace {

nlohmann::json storedObject(Preferences& preferences, const std::string& key) {
    const auto text = preferences.text(key);
    if (!text) return nlohmann::json::object();
    // With exceptions turned off a failed parse gives a discarded value, which is not an object,
    // so broken text ends as the empty map just as a stored array does.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

} // namespace

std::optional<std::string> PreferenceEntries::text(Preferences& preferences, const std::string& key,
                                                   const std::string& name) {
    const nlohmann::json all = storedObject(preferences, key);
    const auto found = all.find(name);
    if (found == all.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void PreferenceEntries::store(Preferences& preferences, const std::string& key, const std::string& name,
                              std::optional<std::string> value) {
    nlohmann::json all = storedObject(preferences, key);
    if (value) all[name] = *value;
    else all.erase(name);
    // Erasing the last name leaves "{}" stored, not an absent key.
    preferences.set(key, all.dump());
}

} // namespace quorl::studio
