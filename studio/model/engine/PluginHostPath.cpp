// Where the plug-in host program lies, and handing that place to the engine once per process.
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// The folder of the running program, from the kernel's link to its executable.
std::optional<std::filesystem::path> programFolder() {
    std::error_code failed;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || executable.empty() || !executable.has_parent_path())
        return std::nullopt;
    return executable.parent_path();
}

std::once_flag handedOver;
bool available = false;

} // namespace

std::vector<std::filesystem::path> Engine::pluginHostCandidates(const std::optional<std::filesystem::path>& programFolder,
                                                                const std::optional<std::filesystem::path>& outerFolder) {
    std::vector<std::filesystem::path> candidates;
    if (programFolder)
        candidates.push_back(*programFolder / pluginHostName);
    if (outerFolder)
        candidates.push_back(*outerFolder / pluginHostName);
    return candidates;
}

std::optional<std::filesystem::path> Engine::firstExecutable(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Engine::pluginHostPath() {
    const auto folder = programFolder();
    // The folder around the program's own stands where an application bundle's folder would.
    std::optional<std::filesystem::path> outer;
    if (folder && folder->has_parent_path() && folder->parent_path() != *folder)
        outer = folder->parent_path();
    return firstExecutable(pluginHostCandidates(folder, outer));
}

bool Engine::pluginHostAvailable() { return pluginHostAvailable(&Engine::pluginHostPath); }

bool Engine::pluginHostAvailable(const std::function<std::optional<std::filesystem::path>()>& lookup) {
    std::call_once(handedOver, [&] {
        const auto path = lookup();
        if (!path)
            return;
        quorl_set_plugin_host_path(path->c_str());
        available = true;
    });
    return available;
}

} // namespace quorl::studio
