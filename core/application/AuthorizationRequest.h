#pragma once

#include <optional>

#include "core/application/Capability.h"
#include "core/application/PrincipalId.h"
#include "core/foundation/EntityId.h"

namespace quorl::application {

// One question to an authorizer: may `principal` use `capability`, on `trackScope` when
// the request concerns a single track.
struct AuthorizationRequest {
    PrincipalId principal;
    Capability capability = Capability::ProjectRead;
    std::optional<foundation::EntityId> trackScope;
};

} // namespace quorl::application
