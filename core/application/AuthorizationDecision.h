#pragma once

#include <string>

namespace quorl::application {

// An authorizer's answer. `grantId` names the grant that permitted the request and is
// empty when refused; `message` is "Authorized" or the reason for the refusal.
struct AuthorizationDecision {
    bool allowed = false;
    std::string grantId;
    std::string message;
    friend bool operator==(const AuthorizationDecision&, const AuthorizationDecision&) = default;
};

} // namespace quorl::application
