#pragma once

#include <string>
#include <vector>

#include "studio/model/PluginCatalog.h"

namespace quorl::studio {

// One device the studio offers: a built-in device or a plug-in, named in drag texts by its
// identifier.
struct PluginComponent {
    std::string identifier;
    std::string name;
    PluginRole role = PluginRole::effect;
    friend bool operator==(const PluginComponent&, const PluginComponent&) = default;
};

// The offered devices in the order the device browser lists them. Main thread only.
class PluginCatalogStore {
public:
    static PluginCatalogStore& shared() {
        static PluginCatalogStore store;
        return store;
    }
    std::vector<PluginComponent> components;
};

} // namespace quorl::studio
