#pragma once

#include <string>
#include <utility>

namespace quorl::adapters {

// The outcome of saving a project package; `message` is one sentence for the user.
struct PackageSaveResult {
    PackageSaveResult() = default;
    PackageSaveResult(bool ok, std::string message, std::string cause = {})
        : ok(ok), message(std::move(message)), cause(std::move(cause)) {}

    bool ok = false;
    std::string message;
    // For a media copy that failed, the system's reason in a person's words ("No space left
    // on the disk"), which `message` leaves out; empty otherwise.
    std::string cause;
};

} // namespace quorl::adapters
