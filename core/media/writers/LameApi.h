#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The few entry points of the LAME MP3 encoder library (libmp3lame) that the MP3 export
// uses, declared here from the library's published C interface so that no development
// package is needed: the library is loaded at run time, never linked. Its enumerations
// (`vbr_mode`, `MPEG_mode`) travel as `int`, which is how the C interface passes them.
extern "C" {
struct lame_global_struct;
typedef struct lame_global_struct* lame_t;
}

namespace quorl::media {

// The 13 entry points, in the order they are resolved and in which `open`, `write` and
// `close` use them.
struct LameApi {
    lame_t (*lame_init)() = nullptr;
    int (*lame_set_num_channels)(lame_t, int) = nullptr;
    int (*lame_set_in_samplerate)(lame_t, int) = nullptr;
    int (*lame_set_out_samplerate)(lame_t, int) = nullptr;
    int (*lame_set_brate)(lame_t, int) = nullptr;
    int (*lame_set_VBR)(lame_t, int) = nullptr;     // 0: constant bit rate
    int (*lame_set_quality)(lame_t, int) = nullptr; // 0 best … 9 fastest
    int (*lame_set_mode)(lame_t, int) = nullptr;    // 1: joint stereo
    int (*lame_init_params)(lame_t) = nullptr;      // negative: refused
    int (*lame_encode_buffer_ieee_float)(lame_t, const float* left, const float* right, int frames,
                                         unsigned char* out, int outSize) = nullptr;
    int (*lame_encode_flush)(lame_t, unsigned char* out, int outSize) = nullptr;
    std::size_t (*lame_get_lametag_frame)(lame_t, unsigned char* out, std::size_t outSize) = nullptr;
    int (*lame_close)(lame_t) = nullptr;
};

// The file name of the library, as the system's library search knows it.
inline constexpr const char* kLameLibraryName = "libmp3lame.so.0";

// Where to look for the library, in order, for a program at `executable` (the path of the
// running program, which need not be canonical) with `lamePathVariable` the value of
// QUORL_LAME_PATH (null when unset). Reads the file system only to make the path canonical
// and to tell an installed program: one whose folder is named "bin" with "../share/quorl"
// beside it, whose only candidate is the bare library name (the system's library search).
// Any other program looks at QUORL_LAME_PATH when it is not empty, the library in its own
// folder, then the "lame" and "build/lame" folders of its folder and of up to eight of its
// parents, and last the bare library name. An empty `executable` gives no candidates. The
// current folder is never searched: a program started in a downloaded folder must not load
// code from it.
std::vector<std::filesystem::path> lameLibraryCandidates(const std::filesystem::path& executable,
                                                         const char* lamePathVariable);

// Tries `candidates` in order: a path with a folder part is skipped unless something
// exists there; a bare name goes through the system's library search. The first library
// that opens and offers all 13 entry points fills `api` and its index is returned; one that
// lacks any is closed again. With none, `api` is left empty and the result is empty.
std::optional<std::size_t> loadLameLibrary(const std::vector<std::filesystem::path>& candidates, LameApi& api);

// [any-thread] The process's LAME table: loaded on the first call, from the candidates of
// the running program (/proc/self/exe) and the environment, exactly once per process
// (later callers wait for the first load and then only read). Null when no working library
// was found; a library installed later is seen only by the next process. Never unloaded.
const LameApi* lameApi();

} // namespace quorl::media
