#pragma once

#include <string>

namespace quorl::studio {

// The product's name as the user sees it.
struct Brand {
    // Computed once from the build's bundle keys.
    static const std::string& name();
    // The display name when given; else the bundle name unless it is the executable's own
    // name; else "Quorl".
    static std::string resolve(const std::string& displayName, const std::string& bundleName);
};

} // namespace quorl::studio
