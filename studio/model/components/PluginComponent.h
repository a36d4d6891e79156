#pragma once

#include <optional>
#include <string>

#include "studio/model/components/PluginFormat.h"
#include "studio/model/components/PluginRole.h"

namespace quorl::studio {

// One device the studio can put on a track: a built-in device, an Audio Unit or a plug-in of a
// scanned VST3 or CLAP bundle. It names a plug-in, not a bundle: the same plug-in found in two
// bundles gives two entries with one identifier.
struct PluginComponent {
    std::string identifier;   // the device identifier ("vst3:instrument:<class id>", "stock:effect:eq", …)
    std::string name;
    std::string manufacturer; // "Unknown" for a scanned plug-in without vendor
    PluginFormat format = PluginFormat::stock;
    PluginRole role = PluginRole::effect;
    std::optional<std::string> bundlePath; // VST3 and CLAP only
    std::optional<std::string> classID;    // the plug-in's id inside its bundle; VST3 and CLAP only
    std::string categories;                // category words joined by "|"

    const std::string& id() const { return identifier; }
    friend bool operator==(const PluginComponent&, const PluginComponent&) = default;
};

} // namespace quorl::studio
