/*
 * Works out the user's base folders from the environment with fallbacks under the home folder;
 * most are returned as mere paths that may not exist yet, while `runtime` also makes its folder
 * and checks it.
 */
#include "studio/ui/support/Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::studio::Folders {

namespace {

std::string home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') return h;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return "/tmp";
}

// Only absolute paths count: a relative value is ignored, as the XDG rules say.
std::string variable(const char* name, const char* fallbackUnderHome) {
    if (const char* value = std::getenv(name); value != nullptr && *value == '/') return value;
    return home() + "/" + fallbackUnderHome;
}

} // namespace

std::string data() { return variable("XDG_DATA_HOME", ".local/share"); }
std::string cache() { return variable("XDG_CACHE_HOME", ".cache"); }
std::string config() { return variable("XDG_CONFIG_HOME", ".config"); }
std::string state() { return variable("XDG_STATE_HOME", ".local/state"); }

std::string runtime() {
    std::string path;
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && *value == '/') path = value;
    else {
        const char* tmp = std::getenv("TMPDIR");
        // The user id keeps accounts that share /tmp apart: user 1000 gets "/tmp/quorl-1000".
        path = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/quorl-" + std::to_string(::getuid());
    }
    // Only the last level is made, so a missing parent gives an empty result; an existing entry
    // goes on to the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // `lstat` does not follow a symbolic link, so a link at this path fails the directory test.
    struct stat info {};
    // A folder someone else made, or one others can enter, would expose our sockets.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
    // Mode 0755 leaves 0055 under the mask, so the folder is tightened to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return {};
    return path;
}

} // namespace quorl::studio::Folders
