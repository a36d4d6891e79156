#include "core/application/IAuthorizer.h"

#include <string>

namespace quorl::application {

namespace {

class DenyAllAuthorizer final : public IAuthorizer {
public:
    AuthorizationDecision authorize(const AuthorizationRequest& request) const override {
        return {false, {}, "No grant permits " + std::string(capabilityName(request.capability))};
    }
};

} // namespace

std::shared_ptr<const IAuthorizer> denyAllAuthorizer() {
    // A function-local static is initialised once even when threads race to it.
    static const std::shared_ptr<const IAuthorizer> authorizer = std::make_shared<DenyAllAuthorizer>();
    return authorizer;
}

} // namespace quorl::application
