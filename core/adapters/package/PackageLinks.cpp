/*
 * Finds where a package's parts really are, refusing links that lead out. Parent folders are
 * resolved first, then the package folder is tested, then its two parts, as each test builds on
 * the path before it.
 */
#include "core/adapters/package/PackageLinks.h"

#include <exception>
#include <system_error>

#include <sys/stat.h>

namespace quorl::adapters {

namespace fs = std::filesystem;

namespace {

// lstat looks at the link itself; a path it can't examine counts as no link, so absent parts pass.
bool isLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Compares whole components without reading the disk: "/a/pkg2" against "/a/pkg" gives "../pkg2",
// which is outside.
bool within(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::optional<PackageFolders> resolvePackageFolders(const fs::path& given) noexcept {
    try {
        std::error_code ec;
        fs::path absolute = fs::absolute(given, ec).lexically_normal();
        if (ec) return std::nullopt;
        // Turns "/a/pkg/" into "/a/pkg"; otherwise the parent would be the package itself, and
        // canonical would follow it if it were a link.
        if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
        // A parent that does not exist yet (a save creates it) holds no link to follow.
        fs::path parent = fs::canonical(absolute.parent_path(), ec);
        if (ec) parent = absolute.parent_path();
        PackageFolders folders;
        folders.package = absolute.has_filename() ? parent / absolute.filename() : parent;
        if (isLink(folders.package)) return std::nullopt;
        folders.media = folders.package / "media";
        folders.state = folders.package / "project.state";
        for (fs::path* part : {&folders.media, &folders.state}) {
            if (!isLink(*part)) continue;
            fs::path target = fs::canonical(*part, ec);
            if (ec || !within(target, folders.package)) return std::nullopt;
            *part = std::move(target);
        }
        return folders;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quorl::adapters
