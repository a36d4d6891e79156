#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quorl::studio {

enum class PluginRole { effect, instrument, noteEffect };

// The roles of the scanned and registered plug-ins. Until scanning exists the catalogue is
// empty, so every device falls back to the rule its identifier gives.
class PluginCatalog {
public:
    static PluginCatalog& shared();

    void registerRole(std::string identifier, PluginRole role);
    void clear();

    // A catalogue entry's role; else "aumu:" is an instrument, "aumi:" a note effect, a
    // three-part identifier not of type "aufx" takes its middle part ("instrument",
    // "note-effect", anything else an effect); every other identifier is an effect.
    PluginRole role(std::string_view identifier) const;

private:
    std::map<std::string, PluginRole, std::less<>> roles_;
};

} // namespace quorl::studio
