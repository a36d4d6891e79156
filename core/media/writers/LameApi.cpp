/*
 * Finds the LAME library at run time, loads it and fills a table of function pointers. `lameApi`
 * drives this: it takes the running program's path, has `lameLibraryCandidates` turn it into an
 * ordered list, and has `loadLameLibrary` try that list until a library opens with all its names
 * resolved. The outcome, found or not, stays in function-local statics for the rest of the
 * process. The handle of an accepted library is neither kept nor closed, so the pointers in the
 * table stay valid.
 */
#include "core/media/writers/LameApi.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace quorl::media {

namespace fs = std::filesystem;

namespace {

// The executable's folder and this many of its parents are searched for "lame" folders.
constexpr int kSearchedFolders = 9;

// The type of the cast comes from the table's field, so a field declared with the wrong signature
// still compiles and resolves, and goes wrong only when called.
template <typename Function>
bool resolve(void* library, const char* name, Function& into) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) return false;
    into = reinterpret_cast<Function>(symbol);
    return true;
}

// Resolves the 13 names in the table's order, stopping at the first that is missing.
bool resolveAll(void* library, LameApi& api) {
    return resolve(library, "lame_init", api.lame_init) &&
           resolve(library, "lame_set_num_channels", api.lame_set_num_channels) &&
           resolve(library, "lame_set_in_samplerate", api.lame_set_in_samplerate) &&
           resolve(library, "lame_set_out_samplerate", api.lame_set_out_samplerate) &&
           resolve(library, "lame_set_brate", api.lame_set_brate) &&
           resolve(library, "lame_set_VBR", api.lame_set_VBR) &&
           resolve(library, "lame_set_quality", api.lame_set_quality) &&
           resolve(library, "lame_set_mode", api.lame_set_mode) &&
           resolve(library, "lame_init_params", api.lame_init_params) &&
           resolve(library, "lame_encode_buffer_ieee_float", api.lame_encode_buffer_ieee_float) &&
           resolve(library, "lame_encode_flush", api.lame_encode_flush) &&
           resolve(library, "lame_get_lametag_frame", api.lame_get_lametag_frame) &&
           resolve(library, "lame_close", api.lame_close);
}

// An unreadable link gives an empty path, which yields no candidates at all, not even the bare
// library name.
fs::path runningExecutable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

} // namespace

std::vector<fs::path> lameLibraryCandidates(const fs::path& executable, const char* lamePathVariable) {
    std::vector<fs::path> candidates;
    if (executable.empty()) return candidates;
    std::error_code ec;
    fs::path program = fs::weakly_canonical(executable, ec);
    if (ec) program = executable;
    const fs::path folder = program.parent_path();

    if (folder.filename() == "bin" && fs::is_directory(folder.parent_path() / "share" / "quorl", ec)) {
        candidates.emplace_back(kLameLibraryName);
        return candidates;
    }

    if (lamePathVariable && *lamePathVariable) candidates.emplace_back(lamePathVariable);
    candidates.push_back(folder / kLameLibraryName);
    fs::path at = folder;
    // For a program in /a/b the folders visited are /a/b, /a and /, where the loop ends because
    // the root is its own parent.
    for (int i = 0; i < kSearchedFolders; ++i) {
        candidates.push_back(at / "lame" / kLameLibraryName);
        candidates.push_back(at / "build" / "lame" / kLameLibraryName);
        const fs::path up = at.parent_path();
        if (up.empty() || up == at) break;
        at = up;
    }
    candidates.emplace_back(kLameLibraryName);
    return candidates;
}

std::optional<std::size_t> loadLameLibrary(const std::vector<fs::path>& candidates, LameApi& api) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const fs::path& candidate = candidates[i];
        if (candidate.empty()) continue;
        const bool bareName = !candidate.has_parent_path();
        std::string file = candidate.string();
        if (!bareName) {
            std::error_code ec;
            if (!fs::exists(candidate, ec)) continue;
            // A relative path names a file under the current folder, not something for
            // the library search to find elsewhere.
            file = fs::absolute(candidate, ec).string();
            if (ec) continue;
        }
        // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
        // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded later.
        void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        api = LameApi{};
        if (resolveAll(library, api)) return i;
        // A library lacking one name may have filled earlier fields, so they are cleared to leave
        // no pointers into it once it is closed.
        api = LameApi{};
        ::dlclose(library);
    }
    api = LameApi{};
    return std::nullopt;
}

const LameApi* lameApi() {
    // Function-local statics: the first caller loads, concurrent callers wait for it.
    static LameApi api;
    // The table is written only inside this one-time initialiser, so readers need no lock.
    static const bool found = [] {
        const fs::path self = runningExecutable();
        return loadLameLibrary(lameLibraryCandidates(self, std::getenv("QUORL_LAME_PATH")), api).has_value();
    }();
    return found ? &api : nullptr;
}

} // namespace quorl::media
