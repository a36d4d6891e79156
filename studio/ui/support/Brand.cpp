/*
 * Picks the shown product name from two build constants, passing over empty values and the name
 * "QuorlMac", and keeps the result for the whole process.
 */
#include "studio/ui/support/Brand.h"

#include "studio/ui/support/BuildConstants.h"

namespace quorl::studio {

std::string Brand::resolve(const std::string& displayName, const std::string& bundleName) {
    if (!displayName.empty()) return displayName;
    if (!bundleName.empty() && bundleName != "QuorlMac") return bundleName;
    return "Quorl";
}

const std::string& Brand::name() {
    static const std::string name = resolve(QUORL_BUNDLE_DISPLAY_NAME, QUORL_BUNDLE_NAME);
    return name;
}

} // namespace quorl::studio
