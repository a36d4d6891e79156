#pragma once

#include "core/adapters/PackageContents.h"

#include <string>

namespace quorl::adapters {

// The outcome of loading a package. After a failure `contents` holds the defaults
// (revision 0, a fresh state, no ledger, no settings) and `message` says why.
struct PackageLoadResult {
    bool ok = false;
    PackageContents contents;
    std::string message;
};

} // namespace quorl::adapters
