#pragma once

// Where the studio's local API socket lives. The studio listens there and the assistant bridge
// connects there, so both read the same rule through this one function. No Qt: the bridge is
// a plain program.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorl::platform {

// QUORL_API_SOCKET when it is set and not empty; otherwise "Quorl/api.sock" in the user's data
// folder: $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as the XDG rules
// ask), else $HOME/.local/share, the home folder coming from the account when HOME is unset.
inline std::string apiSocketPath() {
    if (const char* set = std::getenv("QUORL_API_SOCKET"); set != nullptr && *set != '\0') return set;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        data = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') home = h;
        else if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr && account->pw_dir != nullptr)
            home = account->pw_dir;
        data = home + "/.local/share";
    }
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    return data + "/Quorl/api.sock";
}

} // namespace quorl::platform
