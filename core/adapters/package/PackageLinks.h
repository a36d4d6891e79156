#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorl::adapters {

// The sentence for a package that a link would make reach outside itself.
inline constexpr std::string_view kPackageLinkLeavesMessage = "The project package contains a link that leaves it";

// Where a package's parts really are, resolved once so that the writes and reads that
// follow do not go through a link again.
struct PackageFolders {
    std::filesystem::path package; // the package folder, its parent folders resolved
    std::filesystem::path media;   // where "media" really is (package / "media" when absent)
    std::filesystem::path state;   // where "project.state" really is
};

// [any-thread] A package is one folder: nothing when the package folder itself (its
// given path's parent folders resolved, as a linked home folder may be) is a symbolic
// link, or when its "media" or "project.state" is a link whose target is not inside the
// package (a dangling link counts as leaving). Links inside the package are followed.
// The package need not exist yet. Never throws.
std::optional<PackageFolders> resolvePackageFolders(const std::filesystem::path& given) noexcept;

} // namespace quorl::adapters
