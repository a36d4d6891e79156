#pragma once

#include <string>

namespace quorl::adapters {

// The outcome of saving a project package; `message` is one sentence for the user.
struct PackageSaveResult {
    bool ok = false;
    std::string message;
};

} // namespace quorl::adapters
