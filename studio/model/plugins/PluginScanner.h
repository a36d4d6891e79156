#pragma once

#include <optional>
#include <string>

namespace quorl::studio {

// Where a plug-in comes from, in the order every list of formats keeps.
enum class PluginFormat { audioUnit, vst3, clap, stock };

// Finds the installed plug-in bundles and learns what each one holds.
struct PluginScanner {
    // One plug-in of a bundle, as described.
    struct Scanned {
        std::string id;      // the plug-in's id in its bundle (VST3 class id, CLAP plug-in id)
        std::string name;
        std::string vendor;  // may be empty
        std::string version;
        std::string role;    // "instrument", "note-effect" or "effect"
        std::optional<std::string> categories; // words joined by "|"; none when not known

        friend bool operator==(const Scanned&, const Scanned&) = default;
    };

    PluginScanner() = delete;
};

} // namespace quorl::studio
