/*
 * Decides from names which paths are project packages and turns panel answers into package paths.
 * Only isPackage() looks at the disk.
 */
#include "studio/model/session/documents/ProjectPackage.h"

#include "studio/model/text/LowerCase.h"

#include <string>

namespace quorl::studio {

bool ProjectPackage::hasPackageName(const std::filesystem::path& path) {
    auto name = path.filename();
    if (name.empty()) name = path.parent_path().filename(); // "Song.quorl/"
    const std::string extension = name.extension().string();
    // The member is qualified because the local string hides it.
    return asciiLowercased(extension) == std::string(".") + ProjectPackage::extension && name.stem() != "";
}

bool ProjectPackage::isPackage(const std::filesystem::path& path) {
    // With the error code, a path that cannot be examined is no package instead of an exception.
    std::error_code error;
    return hasPackageName(path) && std::filesystem::is_directory(path, error);
}

std::filesystem::path ProjectPackage::chosen(const std::filesystem::path& path) {
    if (path.filename() == stateFile && hasPackageName(path.parent_path())) return path.parent_path();
    return path;
}

std::filesystem::path ProjectPackage::named(const std::filesystem::path& path) {
    if (hasPackageName(path)) return path;
    auto withExtension = path;
    // Appended, not replaced: "Song.v2" becomes "Song.v2.quorl".
    withExtension += std::string(".") + extension;
    return withExtension;
}

} // namespace quorl::studio
