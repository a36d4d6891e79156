#pragma once

#include <optional>
#include <string>

namespace quorl::studio {

// One plug-in of a VST3 or CLAP bundle, as described: what the engine reads from a bundle it
// loads and what the scanner caches per bundle.
struct ScannedPlugin {
    std::string id;      // the plug-in's id in its bundle (VST3 class id, CLAP plug-in id)
    std::string name;
    std::string vendor;  // may be empty
    std::string version;
    std::string role;    // "instrument", "note-effect"/"noteEffect", anything else an effect
    std::optional<std::string> categories; // words joined by "|"; none when not known

    friend bool operator==(const ScannedPlugin&, const ScannedPlugin&) = default;
};

} // namespace quorl::studio
