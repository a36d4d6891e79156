/*
 * Answers which role a plug-in identifier has: a registered entry decides first, and without one
 * the prefix and colon-separated parts of the identifier do.
 */
#include "studio/model/plugins/PluginCatalog.h"

#include <algorithm>

namespace quorl::studio {

PluginCatalog& PluginCatalog::shared() {
    static PluginCatalog catalog;
    return catalog;
}

// Registering an identifier again replaces its earlier role.
void PluginCatalog::registerRole(std::string identifier, PluginRole role) { roles_[std::move(identifier)] = role; }

void PluginCatalog::clear() { roles_.clear(); }

PluginRole PluginCatalog::role(std::string_view identifier) const {
    if (auto it = roles_.find(identifier); it != roles_.end()) return it->second;
    if (identifier.starts_with("aumu:")) return PluginRole::instrument;
    if (identifier.starts_with("aumi:")) return PluginRole::noteEffect;
    if (std::count(identifier.begin(), identifier.end(), ':') == 2) {
        // For "x:instrument:y" the colons sit at 1 and 12, so the middle part is the 10 characters
        // from index 2.
        const auto first = identifier.find(':');
        const auto second = identifier.find(':', first + 1);
        const std::string_view type = identifier.substr(0, first);
        const std::string_view middle = identifier.substr(first + 1, second - first - 1);
        // An "aufx" identifier stays an effect even when its middle part reads "instrument".
        if (type != "aufx") {
            if (middle == "instrument") return PluginRole::instrument;
            if (middle == "note-effect") return PluginRole::noteEffect;
        }
    }
    return PluginRole::effect;
}

} // namespace quorl::studio
