/*
 * Keeps grants in a list in memory and answers a request from the first one that permits it, or
 * refuses when none does. One mutex guards the list and the number behind the ids, so grant and
 * authorize may run on different threads.
 */
#include "core/adapters/InMemoryCapabilityAuthorizer.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace quorl::adapters {

using application::AuthorizationDecision;
using application::AuthorizationRequest;
using application::Capability;

std::string InMemoryCapabilityAuthorizer::grant(application::PrincipalId principal, Capability capability,
                                                std::optional<foundation::EntityId> trackScope) {
    if (trackScope && capability != Capability::TrackParametersWrite)
        throw std::invalid_argument("Track scope is only valid for track.parameters.write grants");
    std::lock_guard lock(mutex_);
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, nextGrantNumber_).ptr;
    std::string id = "grant-" + std::string(digits, end);
    grants_.push_back(Grant{id, std::move(principal), capability, std::move(trackScope)});
    // Advanced only once the grant is stored: if push_back throws, the number is still free.
    ++nextGrantNumber_;
    return id;
}

AuthorizationDecision InMemoryCapabilityAuthorizer::authorize(const AuthorizationRequest& request) const {
    std::lock_guard lock(mutex_);
    for (const Grant& grant : grants_) {
        if (!(grant.principal == request.principal) || grant.capability != request.capability) continue;
        // An unscoped grant covers any track; a scoped one also passes over a request that names
        // no track.
        if (grant.trackScope && !(request.trackScope && *grant.trackScope == *request.trackScope)) continue;
        return {true, grant.id, "Authorized"};
    }
    return {false, {}, "No grant permits " + std::string(application::capabilityName(request.capability))};
}

} // namespace quorl::adapters
