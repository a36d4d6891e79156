#pragma once

#include <optional>
#include <string>

#include "core/application/StateSubscription.h"

namespace quorl::application {

// The outcome of `ProjectService::subscribe`: a subscription when allowed, else the
// refusal's message.
struct SubscribeResult {
    bool allowed = false;
    std::optional<StateSubscription> subscription;
    std::string message;
};

} // namespace quorl::application
