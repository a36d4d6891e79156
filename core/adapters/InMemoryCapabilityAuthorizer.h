#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/application/Capability.h"
#include "core/application/IAuthorizer.h"
#include "core/application/PrincipalId.h"
#include "core/foundation/EntityId.h"

namespace quorl::adapters {

// An authorizer holding explicit grants, in the order given; grants are never removed.
// A request is permitted by the first grant with its principal and capability whose
// track scope is absent or equal to the request's (a scoped grant never permits an
// unscoped request).
class InMemoryCapabilityAuthorizer final : public application::IAuthorizer {
public:
    struct Grant {
        std::string id;  // "grant-" and a decimal number, from 1
        application::PrincipalId principal;
        application::Capability capability;
        std::optional<foundation::EntityId> trackScope;
    };

    // [any-thread] Adds one grant and returns its id. Throws std::invalid_argument
    // ("Track scope is only valid for track.parameters.write grants") for a scope on any
    // other capability, adding nothing and using up no number.
    std::string grant(application::PrincipalId principal, application::Capability capability,
                      std::optional<foundation::EntityId> trackScope);

    // [any-thread] Holds the authorizer's mutex for the walk.
    application::AuthorizationDecision authorize(const application::AuthorizationRequest& request) const override;

private:
    mutable std::mutex mutex_;
    std::uint64_t nextGrantNumber_ = 1;
    std::vector<Grant> grants_;
};

} // namespace quorl::adapters
