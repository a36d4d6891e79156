#pragma once

#include <optional>
#include <string>

#include "studio/model/api/APIClient.h"
#include "studio/model/plugins/CompanionTokens.h"

namespace quorl::studio {

class Preferences;

// The remembered answers for app clients, by client name: one JSON text under "apiGrants",
// read at every use and written whole, so the settings window and the server never disagree.
struct APIGrants {
    static std::optional<APIClient::Access> access(Preferences& preferences, const std::string& client);
    static void set(Preferences& preferences, std::optional<APIClient::Access> access, const std::string& client);
};

// The remembered answers for plug-ins, by plug-in identifier, under "pluginGrants": one answer
// for every instance of the plug-in in every project.
struct PluginGrants {
    enum class Grant { denied, read, track, project };
    static std::optional<Grant> grant(Preferences& preferences, const std::string& plugin);
    static void set(Preferences& preferences, std::optional<Grant> grant, const std::string& plugin);
    static std::optional<Grant> grantNamed(const std::string& text);
    static const char* text(Grant grant);
};

std::optional<APIClient::Access> accessNamed(const std::string& text);

} // namespace quorl::studio
