#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "studio/model/api/APIClient.h"

namespace quorl::studio {

class Preferences;

// Proof that a companion plug-in in the plug-in host is the device it names: a token per
// device, an HMAC of its id under a key made fresh in every launch and never stored or
// shown. The token reaches the host only through its environment. Main thread.
class Companions {
public:
    using Key = std::array<unsigned char, 32>;

    // 64 lower-case hexadecimal digits.
    static std::string token(const std::string& deviceID);
    // Whether `token` is the device's token of this launch; constant time over its bytes.
    static bool verify(const std::string& token, const std::string& deviceID);
    // QUORL_API_SOCKET, QUORL_DEVICE_ID and QUORL_API_TOKEN for the host process.
    static std::map<std::string, std::string> environment(const std::string& deviceID);

    // The token the same id has under another key (another launch's, in tests).
    static std::string token(const Key& key, const std::string& deviceID);
};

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
