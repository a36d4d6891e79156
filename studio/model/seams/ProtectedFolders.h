#pragma once

#include <optional>
#include <string>

namespace quorl::studio::ProtectedFolders {

// Whether the path lies in the user's Desktop, Documents, Downloads or "Library/Mobile
// Documents" folder (the folder itself included) or under "/Volumes/". Both paths are cleaned
// first ("a/./b/../c" is "a/c"); nothing is looked up on disk. `home` is the user's home folder
// when not given.
bool contains(const std::string& path, const std::optional<std::string>& home = std::nullopt);

} // namespace quorl::studio::ProtectedFolders
