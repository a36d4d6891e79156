#pragma once

#include <span>
#include <string>

namespace quorl::pluginhost {

// The four option values of hosting mode; each is empty unless given.
struct Arguments {
    std::string format;  // "au", "vst3" or "clap"; checked only when the plug-in loads
    std::string bundle;  // the plug-in bundle; hosting refuses to start without one
    std::string id;      // VST3 class id, CLAP plug-in id or Audio Unit identity
    std::string name;    // the plug-in's display name

    friend bool operator==(const Arguments&, const Arguments&) = default;
};

// Describe mode is exactly "--describe", a format and a bundle path (the program path not
// counted); anything else is hosting mode.
bool isDescribe(std::span<const std::string> arguments);

// Reads the arguments as option and value pairs. An unknown option is skipped with its value, a
// later pair for the same option replaces the earlier value, and an option in last position
// without a value is ignored.
Arguments readArguments(std::span<const std::string> arguments);

} // namespace quorl::pluginhost
