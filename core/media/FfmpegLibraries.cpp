/*
 * Loads FFmpeg at run time and hands out its functions through one process-wide call table. The
 * first availability query copies the configured library names, opens four libraries in turn and
 * looks up each listed symbol, leaving either a full table or one sentence saying what failed.
 * That outcome is kept for later callers, so replacement names must be set before the first query,
 * and the table is meant to be used only after a query returned true.
 */
#include "core/media/FfmpegLibraries.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace quorl::media {

namespace {

#define QUORL_FFMPEG_TEXT(x) #x
// The extra macro level expands the version macro before it is quoted: a major of 59 with base
// "avutil" gives "libavutil.so.59".
#define QUORL_FFMPEG_SONAME(base, major) ("lib" base ".so." QUORL_FFMPEG_TEXT(major))

struct ProcessFfmpeg {
    std::mutex namesLock; // guards `names` and `started`
    FfmpegLibraryNames names = defaultFfmpegLibraryNames();
    bool started = false;
    std::once_flag once;
    std::string problem;
    FfmpegCalls calls;
    bool available = false;
};

// Never destroyed: a wrapper held by a static object may still free through the table while
// the process exits, and the libraries themselves are never unloaded.
ProcessFfmpeg& processFfmpeg() {
    static ProcessFfmpeg* const state = new ProcessFfmpeg;
    return *state;
}

// Opens one library: its handle, or null with `problem` set.
void* openFfmpegLibrary(const std::string& name, std::string& problem) {
    // Only a bare name, so that the system's library search (never the current folder)
    // decides where it comes from.
    if (name.empty() || name.find('/') != std::string::npos) {
        problem = "The FFmpeg library name \"" + name + "\" is not a library name";
        return nullptr;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookup of libraries loaded afterwards.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) problem = "The FFmpeg library " + name + " was not found";
    return library;
}

template <typename Function>
bool resolveFfmpegCall(void* library, const char* symbol, const std::string& libraryName, Function& into,
                       std::string& problem) {
    void* address = ::dlsym(library, symbol);
    if (!address) {
        problem = "The FFmpeg library " + libraryName + " lacks " + symbol;
        return false;
    }
    into = reinterpret_cast<Function>(address);
    return true;
}

} // namespace

FfmpegLibraryNames defaultFfmpegLibraryNames() {
    return {QUORL_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
            QUORL_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
            QUORL_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
            QUORL_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}
#undef QUORL_FFMPEG_SONAME
#undef QUORL_FFMPEG_TEXT

std::string loadFfmpegLibraries(const FfmpegLibraryNames& names, FfmpegCalls& calls) {
    calls = FfmpegCalls{};
    std::string problem;
    FfmpegCalls loaded;
    bool ok = true;
// The name serves as both symbol and table member. Once `ok` is false the lookups are skipped, so
// a null handle never reaches dlsym and `problem` keeps the first failure.
#define QUORL_FFMPEG_RESOLVE(name) ok = ok && resolveFfmpegCall(library, #name, libraryName, loaded.name, problem);
#define QUORL_FFMPEG_LIBRARY(member, LIST)                                                                       \
    if (ok) {                                                                                                    \
        const std::string& libraryName = names.member;                                                           \
        void* library = openFfmpegLibrary(libraryName, problem);                                                 \
        ok = library != nullptr;                                                                                 \
        LIST(QUORL_FFMPEG_RESOLVE)                                                                               \
    }
    QUORL_FFMPEG_LIBRARY(avutil, QUORL_FFMPEG_AVUTIL_CALLS)
    QUORL_FFMPEG_LIBRARY(swresample, QUORL_FFMPEG_SWRESAMPLE_CALLS)
    QUORL_FFMPEG_LIBRARY(avcodec, QUORL_FFMPEG_AVCODEC_CALLS)
    QUORL_FFMPEG_LIBRARY(avformat, QUORL_FFMPEG_AVFORMAT_CALLS)
#undef QUORL_FFMPEG_LIBRARY
#undef QUORL_FFMPEG_RESOLVE
    if (!ok) return problem;
    // Published only when every symbol resolved, so a failed load leaves the caller's table reset,
    // never partly filled.
    calls = loaded;
    // The libraries' own diagnostics would go to stderr; callers get one sentence instead.
    calls.av_log_set_level(AV_LOG_FATAL);
    return {};
}

bool ffmpegAvailable() {
    ProcessFfmpeg& state = processFfmpeg();
    std::call_once(state.once, [&state] {
        FfmpegLibraryNames names;
        {
            // Marking the start and copying the names under one lock means a concurrent name
            // change is either in this copy or refused. The lock is released before the slow
            // loading.
            std::lock_guard lock(state.namesLock);
            state.started = true;
            names = state.names;
        }
        state.problem = loadFfmpegLibraries(names, state.calls);
        state.available = state.problem.empty();
    });
    return state.available;
}

// The query comes first because it fills `problem`; the text is empty when the libraries loaded.
const std::string& ffmpegProblem() {
    ffmpegAvailable();
    return processFfmpeg().problem;
}

// Does not trigger loading: call ffmpegAvailable() first, which also orders this read after the
// table's writes.
const FfmpegCalls& ffmpeg() noexcept { return processFfmpeg().calls; }

bool useFfmpegLibraryNames(FfmpegLibraryNames names) {
    ProcessFfmpeg& state = processFfmpeg();
    std::lock_guard lock(state.namesLock);
    if (state.started) return false;
    state.names = std::move(names);
    return true;
}

} // namespace quorl::media
