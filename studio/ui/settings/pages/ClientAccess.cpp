/*
 * Applies a changed or removed grant to the clients connected at this moment by lowering the
 * access or scope held in each live client object. One function finds clients by name, the other
 * by the plug-in their device holds in the session. A removed grant counts as no access at all.
 */
#include "studio/ui/settings/pages/ClientAccess.h"

#include <algorithm>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {
namespace {

// Relies on Access being ordered from least to most, so the minimum can never raise a client. A
// client that ends at read also gets the read scope in place of its former one.
void lower(APIClient& client, APIClient::Access most) {
    client.access = std::min(client.access, most);
    if (client.access == APIClient::Access::read) client.scope = APIClient::Scope::read();
}

} // namespace

void ClientAccess::limitClients(APIServer* server, const std::string& name, std::optional<APIClient::Access> access) {
    if (server == nullptr) return;
    for (const auto& client : server->clients())
        // Companion plug-ins and paired remotes are granted elsewhere, not by client name.
        if (client && !client->deviceID && !client->remote && client->name == name)
            lower(*client, access.value_or(APIClient::Access::none));
}

void ClientAccess::limitPluginClients(APIServer* server, const std::string& plugin,
                                      std::optional<PluginGrants::Grant> grant) {
    if (server == nullptr) return;
    for (const auto& client : server->clients()) {
        if (!client || !client->deviceID) continue;
        std::optional<std::string> trackID;
        // trackID also serves as the match flag: it stays empty when the client's device holds
        // another plug-in, and the client is then skipped.
        for (const auto& processor : server->session.state().processors.notes())
            if (processor.id == *client->deviceID && processor.plugin == plugin) trackID = processor.trackID;
        if (!trackID) continue;
        switch (grant.value_or(PluginGrants::Grant::denied)) {
        case PluginGrants::Grant::denied: lower(*client, APIClient::Access::none); break;
        case PluginGrants::Grant::read: lower(*client, APIClient::Access::read); break;
        case PluginGrants::Grant::track:
            // Only control over the whole project is narrowed to the device's track; a client that
            // merely reads keeps what it has.
            if (client->access == APIClient::Access::control && client->scope.kind == APIClient::Scope::Kind::project)
                client->scope = APIClient::Scope::track(*trackID);
            break;
        case PluginGrants::Grant::project: break;
        }
    }
}

} // namespace quorl::studio
