#pragma once

#include <optional>
#include <string>

#include "studio/model/api/APIClient.h"
#include "studio/model/api/methods/Companions.h"

namespace quorl::studio {

class APIServer;

// Access withdrawn in the settings holds from a connected client's next call: the live clients
// concerned are lowered at once, never raised (a wider grant applies when they next say hello).
// The connection stays open. Main thread only.
namespace ClientAccess {

// Every connected API client of this name may do at most `access` from now on; none when the
// grant was removed.
void limitClients(APIServer* server, const std::string& name, std::optional<APIClient::Access> access);

// Every connected companion whose device holds this plug-in may do at most what `grant` lets it;
// nothing when the grant was removed.
void limitPluginClients(APIServer* server, const std::string& plugin, std::optional<PluginGrants::Grant> grant);

} // namespace ClientAccess

} // namespace quorl::studio
