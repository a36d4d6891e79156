#pragma once

#include <string>
#include <vector>

namespace quorl::studio {

class Preferences;

// The projects opened or saved most recently, newest first, as package paths under the user
// default "recentProjects": no duplicates (paths compared exactly), at most eight after an
// add. Every call reads the stored list afresh. Main thread only.
struct RecentProjects {
    static constexpr const char* key = "recentProjects";
    static constexpr std::size_t limit = 8;

    static void add(Preferences& preferences, const std::string& path);
    static void remove(Preferences& preferences, const std::string& path);
    // The stored paths that exist now, in stored order; missing ones stay stored. There are
    // no privacy-protected folders here, so every entry is looked up on disk either way.
    static std::vector<std::string> load(const Preferences& preferences, bool checkingProtected);
    // The stored list as it is; a missing or malformed value is the empty list.
    static std::vector<std::string> stored(const Preferences& preferences);
};

} // namespace quorl::studio
