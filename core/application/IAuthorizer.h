#pragma once

#include <memory>

#include "core/application/AuthorizationDecision.h"
#include "core/application/AuthorizationRequest.h"

namespace quorl::application {

// Decides whether a principal may use a capability. Shared as a pointer to const and
// asked from any thread; the project service asks with its own lock held, so an
// authorizer may take its own lock but never calls back into the service.
class IAuthorizer {
public:
    virtual ~IAuthorizer() = default;
    // [any-thread] Refusals are decisions, never exceptions.
    virtual AuthorizationDecision authorize(const AuthorizationRequest& request) const = 0;
};

// [any-thread] The process-wide stand-by authorizer, made on first use and kept to the
// end of the process: refuses every request with "No grant permits " and the
// capability's name.
std::shared_ptr<const IAuthorizer> denyAllAuthorizer();

} // namespace quorl::application
