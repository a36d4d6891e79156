#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/components/PluginComponent.h"
#include "studio/model/components/PluginFormat.h"
#include "studio/model/components/ScannedPlugin.h"

namespace quorl::studio {

// Finds the installed VST3 and CLAP bundles, learns which plug-ins each holds and caches that
// per bundle, so a launch describes only new, changed or retried bundles. A bundle is described
// in the plug-in host program (a process of its own, time-limited) and only without it inside
// this process, behind a marker file that outlives a crash.
struct PluginScanner {
    // One plug-in of a bundle, as described.
    using Scanned = ScannedPlugin;

    // The description of one bundle, as cached.
    struct Entry {
        double modified = 0.0; // seconds since 2001-01-01 00:00:00 UTC when described
        std::vector<Scanned> plugins;
        std::optional<std::string> problem;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The host program's answer when it could not describe a bundle.
    struct HostFailure {
        std::string error;
    };

    // A bundle left to describe.
    struct Pending {
        PluginFormat format = PluginFormat::vst3;
        std::string path;
        double modified = 0.0;
        friend bool operator==(const Pending&, const Pending&) = default;
    };

    struct Snapshot {
        std::vector<PluginComponent> components; // in bundle order
        std::map<std::string, std::string> problems; // bundle path → problem text
        std::vector<Pending> pending;
    };

    // Where bundles are looked for and where the caches live.
    struct Places {
        std::vector<std::filesystem::path> vst3Roots;
        std::vector<std::filesystem::path> clapRoots;
        std::filesystem::path cacheFolder; // holds "vst3-scan.json", "clap-scan.json" and the markers
    };

    // The system folders first, then the user's (and for CLAP each absolute folder of
    // CLAP_PATH), without repeats by real path; the caches under $XDG_CACHE_HOME/Quorl.
    static Places installedPlaces();

    // [main-thread] Reuses what the caches hold and lists what must be described. `hostPath`
    // is the host program's path when it exists (it decides which entries are retried).
    static Snapshot cached(const Places& places, const std::optional<std::string>& hostPath);
    static Snapshot cached();
    // [background] Describes the bundles one at a time and updates the caches; blocking.
    static Snapshot describe(const std::vector<Pending>& pending, const std::optional<std::string>& hostPath,
                             const Places& places, std::chrono::milliseconds limit = describeLimit);
    static Snapshot describe(const std::vector<Pending>& pending, const std::optional<std::string>& hostPath);

    // [any-thread] One bundle in the host program started with "--describe", the format word
    // and the path; killed once `limit` has passed. Its standard error goes to the log
    // (`HostErrorLog`).
    static Entry describeInHost(PluginFormat format, const std::string& path, double modified,
                                const std::string& hostPath, std::chrono::milliseconds limit = describeLimit);

    // [any-thread] The later modification time of the bundle and its shared object, in seconds
    // since 2001 (a package upgrade keeps the folder's date); none when neither can be read.
    static std::optional<double> modified(PluginFormat format, const std::filesystem::path& bundle);
    // [any-thread] The bundles under the roots, in walk order, root by root: hidden entries,
    // bundles inside bundles and ".quorl" packages are not entered.
    static std::vector<std::filesystem::path> bundles(PluginFormat format, const std::vector<std::filesystem::path>& roots);
    // [any-thread] The shared object that holds a bundle's code.
    static std::filesystem::path executable(PluginFormat format, const std::filesystem::path& bundle);
    // [any-thread] Whether the shared object's ELF header names another machine, word size or
    // byte order than this process's. False for anything that is no ELF file or can't be read:
    // what is wrong with that is for the describer to say.
    static bool foreignArchitecture(const std::filesystem::path& sharedObject);

    // The cache's text of a map of entries, and the map read back (none unless it decodes
    // with every field of its type).
    static std::string encode(const std::map<std::string, Entry>& entries);
    static std::optional<std::map<std::string, Entry>> decode(std::string_view text);

    static constexpr std::chrono::milliseconds describeLimit{30000};
    static constexpr double distantPast = -63113904000.0; // 1 January of year 1, in seconds since 2001

    // Bundle path → problem text, for the problem report. Main thread only.
    static inline std::map<std::string, std::string> problems;

    PluginScanner() = delete;
};

namespace ScanProblem {
// Names the machine this program was built for.
#if defined(__aarch64__)
inline constexpr std::string_view wrongArchitecture = "Wrong architecture: needs a native (aarch64) version";
#else
inline constexpr std::string_view wrongArchitecture = "Wrong architecture: needs a native (x86_64) version";
#endif
inline constexpr std::string_view couldNotStart = "Couldn't start the plug-in host";
inline constexpr std::string_view noResponse = "Didn't respond while being scanned";
inline constexpr std::string_view crashed = "Crashed while being scanned";
inline constexpr std::string_view unreadable = "Couldn't be scanned";
} // namespace ScanProblem

} // namespace quorl::studio
