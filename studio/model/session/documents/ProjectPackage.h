#pragma once

#include <filesystem>
#include <string>

namespace quorl::studio {

// A project document on disk: a folder whose name ends ".quorl", holding "project.state"
// beside its media. Open and save panels offer exactly these folders.
struct ProjectPackage {
    static constexpr const char* extension = "quorl";
    static constexpr const char* stateFile = "project.state";

    // Whether the path names an existing package folder.
    static bool isPackage(const std::filesystem::path& path);
    // Whether the name ends ".quorl", ignoring letter case.
    static bool hasPackageName(const std::filesystem::path& path);
    // What an open panel's choice means: a package's own "project.state" stands for the package.
    static std::filesystem::path chosen(const std::filesystem::path& path);
    // A save panel's answer with ".quorl" added when the name lacks it.
    static std::filesystem::path named(const std::filesystem::path& path);
};

} // namespace quorl::studio
