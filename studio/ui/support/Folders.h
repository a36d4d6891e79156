#pragma once

#include <string>

namespace quorl::studio {

// The user's data, cache, config, state and runtime folders, from the XDG variables with
// their usual defaults under the home folder. Tests point every variable at one temporary
// folder, so nothing a test runs touches the user's own files.
namespace Folders {
std::string data();    // $XDG_DATA_HOME, else ~/.local/share
std::string cache();   // $XDG_CACHE_HOME, else ~/.cache
std::string config();  // $XDG_CONFIG_HOME, else ~/.config
std::string state();   // $XDG_STATE_HOME, else ~/.local/state
// $XDG_RUNTIME_DIR, else a "quorl-<uid>" folder in the temporary folder; made with mode 0700
// when missing. Empty when it cannot be made or is not ours.
std::string runtime();
// The "Quorl" folder under one of the above.
inline std::string quorl(const std::string& base) { return base + "/Quorl"; }
} // namespace Folders

} // namespace quorl::studio
