/*
 * Finds the installed VST3 and CLAP bundles and learns which plug-ins each one holds, keeping the
 * answers in one JSON file per format. cached() walks the folders, answers from that file where
 * the modification time still matches, and returns the rest as pending. describe() then examines
 * the pending bundles, in a separate host process when there is a host path and inside this
 * process otherwise, and saves the results under the same paths. A marker file names the bundle
 * being loaded in this process, so that load() can record it as crashed if the program died on it.
 */
#include "studio/model/catalog/PluginScanner.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/platform/plugins/remote/HostErrorLog.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/text/LowerCase.h"

extern char** environ;

namespace quorl::studio {

namespace fs = std::filesystem;

namespace scanner_detail {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, where the cached dates count from.
constexpr double epoch2001 = 978307200.0;

// This word is the bundle's file extension, the first part of the cache file names and of the
// plug-in identifiers, and an argument of the host program. Changing it would orphan existing
// caches and identifiers.
std::string_view formatWord(PluginFormat format) { return format == PluginFormat::clap ? "clap" : "vst3"; }

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are refused along with broken
// sequences. An empty text is valid.
bool validUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
        else return false;
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        const auto second = length > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        // Four lead bytes narrow the range of the second byte: E0 A0 begins at U+0800, ED 9F ends
        // at U+D7FF just below the surrogates, F0 90 begins at U+10000 and F4 8F ends at U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

// stat follows links, so a linked bundle gets the time of its target. A double resolves present
// dates to about a tenth of a microsecond; the same file time converts to the same value each
// time, which cached() relies on when it compares with ==.
std::optional<double> mtimeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return double(info.st_mtim.tv_sec) - epoch2001 + double(info.st_mtim.tv_nsec) / 1e9;
}

std::string home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') return h;
    return "/tmp";
}

std::string cacheBase() {
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value != nullptr && *value == '/') return value;
    return home() + "/.cache";
}

fs::path cacheFile(const PluginScanner::Places& places, PluginFormat format, std::string_view suffix) {
    return places.cacheFolder / (std::string(formatWord(format)) + std::string(suffix));
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The whole file or nothing: a temporary file beside it, flushed, renamed over it, and the
// folder flushed. Failures leave the old file and are ignored, as every cache failure is.
void writeWhole(const fs::path& target, std::string_view bytes) {
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    // The process number keeps two running programs from writing into the same temporary file. It
    // lies in the target's folder because rename cannot cross file systems.
    const fs::path temporary = target.string() + ".tmp-" + std::to_string(::getpid());
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    bool good = true;
    while (good && !bytes.empty()) {
        const ssize_t n = ::write(file, bytes.data(), bytes.size());
        if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR)) good = false;
    }
    // Flushed before the rename, or a power loss could leave the new name on a file without its
    // contents.
    good = good && ::fsync(file) == 0;
    // close stands first in the condition so that it runs even when an earlier step failed.
    good = ::close(file) == 0 && good;
    if (!good || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// The cache of one format, with the last crash worked in. A cache that is absent or does not
// decode gives an empty map, and cached() then lists the bundles as pending.
std::map<std::string, PluginScanner::Entry> load(const PluginScanner::Places& places, PluginFormat format) {
    std::error_code ignored;
    std::map<std::string, PluginScanner::Entry> map;
    if (auto text = readFile(cacheFile(places, format, "-scan.json")))
        map = PluginScanner::decode(*text).value_or(std::map<std::string, PluginScanner::Entry>{});
    const fs::path marker = cacheFile(places, format, "-scanning");
    // describeOne() writes the marker before it loads a bundle and removes it afterwards. A path
    // still in it means the program ended in between, so that bundle gets an entry with the crash
    // as its problem, replacing what the cache held for it.
    if (auto crashed = readFile(marker); crashed && !crashed->empty() && validUtf8(*crashed)) {
        PluginScanner::Entry entry;
        entry.modified = PluginScanner::modified(format, *crashed).value_or(PluginScanner::distantPast);
        entry.problem = std::string(ScanProblem::crashed);
        map[*crashed] = entry;
        fs::remove(marker, ignored);
        writeWhole(cacheFile(places, format, "-scan.json"), PluginScanner::encode(map));
    }
    return map;
}

void save(const PluginScanner::Places& places, PluginFormat format, const std::map<std::string, PluginScanner::Entry>& map) {
    writeWhole(cacheFile(places, format, "-scan.json"), PluginScanner::encode(map));
}

PluginRole roleOf(std::string_view text) {
    if (text == "instrument") return PluginRole::instrument;
    if (text == "note-effect" || text == "noteEffect") return PluginRole::noteEffect;
    return PluginRole::effect;
}

void add(const PluginScanner::Entry& entry, PluginFormat format, const std::string& path, PluginScanner::Snapshot& snapshot) {
    if (entry.problem) {
        snapshot.problems[path] = *entry.problem;
        return;
    }
    for (const PluginScanner::Scanned& plugin : entry.plugins) {
        const PluginRole role = roleOf(plugin.role);
        // The role is part of the identifier, so a plug-in whose role changes gets a new
        // identifier. Absent categories become an empty text here; only the cache keeps the
        // difference.
        snapshot.components.push_back(PluginComponent{
            std::string(formatWord(format)) + ":" + std::string(rawValue(role)) + ":" + plugin.id, plugin.name,
            plugin.vendor.empty() ? std::string("Unknown") : plugin.vendor, format, role, path, plugin.id,
            plugin.categories.value_or(std::string())});
    }
}

// Reads one plug-in of the host program's answer. All five texts must be present, though they may
// be empty; categories may be absent or null, but anything else that is not a text refuses the
// object.
std::optional<PluginScanner::Scanned> scannedFrom(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    PluginScanner::Scanned scanned;
    const auto text = [&](const char* key, std::string& into) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string()) return false;
        into = found->get<std::string>();
        return true;
    };
    if (!text("id", scanned.id) || !text("name", scanned.name) || !text("vendor", scanned.vendor) ||
        !text("version", scanned.version) || !text("role", scanned.role))
        return std::nullopt;
    if (const auto found = object.find("categories"); found != object.end() && !found->is_null()) {
        if (!found->is_string()) return std::nullopt;
        scanned.categories = found->get<std::string>();
    }
    return scanned;
}

// One bad item refuses the whole list, while an empty array is a valid list of no plug-ins.
std::optional<std::vector<PluginScanner::Scanned>> scannedList(const nlohmann::json& array) {
    if (!array.is_array()) return std::nullopt;
    std::vector<PluginScanner::Scanned> out;
    for (const auto& item : array) {
        auto scanned = scannedFrom(item);
        if (!scanned) return std::nullopt;
        out.push_back(std::move(*scanned));
    }
    return out;
}

nlohmann::json scannedJSON(const PluginScanner::Scanned& scanned) {
    nlohmann::json object{{"id", scanned.id},
                          {"name", scanned.name},
                          {"vendor", scanned.vendor},
                          {"version", scanned.version},
                          {"role", scanned.role}};
    // Left out when unknown, so that decoding gives an empty optional again and cached() can see
    // that the categories were never learned.
    if (scanned.categories) object["categories"] = *scanned.categories;
    return object;
}

// Owns one file descriptor and closes it once; a negative value means none. Copying is forbidden
// because two owners would close the same number, which may by then belong to another file.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A point on the monotonic clock, which changes of the wall clock do not move. Nanoseconds past a
// full second carry over: at 10.7 s a limit of 1500 ms gives 700,000,000 + 500,000,000 =
// 1,200,000,000 ns, hence 10 + 1 + 1 = 12 s and 200,000,000 ns.
timespec deadlineAfter(std::chrono::milliseconds limit) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long total = now.tv_nsec + (limit.count() % 1000) * 1'000'000LL;
    return timespec{now.tv_sec + static_cast<time_t>(limit.count() / 1000) + static_cast<time_t>(total / 1'000'000'000LL),
                    static_cast<long>(total % 1'000'000'000LL)};
}

// Milliseconds left until the deadline, rounded up, 0 once it has passed.
int millisecondsLeft(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (deadline.tv_sec - now.tv_sec) * 1'000'000'000LL + (deadline.tv_nsec - now.tv_nsec);
    if (left <= 0) return 0;
    // With 400,000 ns left this gives 1, not 0, so the callers do not report a timeout early. The
    // cap keeps the result inside an int.
    return static_cast<int>(std::min<long long>((left + 999'999) / 1'000'000, 1'000'000'000LL));
}

PluginScanner::Entry problemEntry(double modified, std::string_view problem) {
    PluginScanner::Entry entry;
    entry.modified = modified;
    entry.problem = std::string(problem);
    return entry;
}

// Describes one bundle and returns a failure as the entry's problem. The ELF header is checked
// first, which runs no foreign code; then the host program is asked if there is one, else the
// engine loads the bundle in this process.
PluginScanner::Entry describeOne(PluginFormat format, const std::string& path, double modified,
                                 const std::optional<std::string>& hostPath, const PluginScanner::Places& places,
                                 std::chrono::milliseconds limit) {
    if (PluginScanner::foreignArchitecture(PluginScanner::executable(format, path)))
        return problemEntry(modified, ScanProblem::wrongArchitecture);
    if (hostPath) return PluginScanner::describeInHost(format, path, modified, *hostPath, limit);
    const fs::path marker = cacheFile(places, format, "-scanning");
    // Written before the engine touches the bundle: a crash in foreign code would leave no chance
    // to do it later.
    writeWhole(marker, path);
    PluginScanner::Entry entry;
    entry.modified = modified;
    if (format == PluginFormat::clap) {
        auto described = Engine::describeClap(path);
        if (described) entry.plugins = std::move(described.value());
        else entry.problem = described.error().message;
    } else {
        auto described = Engine::describeVst3(path);
        if (described) {
            // The categories stay unset here, which makes cached() list the bundle as pending
            // again once a host path is available.
            for (const Engine::Vst3Class& info : described.value())
                entry.plugins.push_back(PluginScanner::Scanned{info.classID, info.name, info.vendor, info.version, info.role,
                                                               std::nullopt});
        } else {
            entry.problem = described.error().message;
        }
    }
    std::error_code ignored;
    // Reached only when the engine came back, with plug-ins or with an error; the marker must go,
    // or the next load() would take the bundle for crashed.
    fs::remove(marker, ignored);
    return entry;
}

// Reads the cache in one pass of the parser's events, with the checks of the tree it stands
// for: the top level an object of objects, "modified" a finite number, "plugins" an array of
// objects with five texts and an optional "categories", "problem" a text or null, any other key
// skipped whatever it holds. A key given twice counts as its last value, as in a tree.
class CacheReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Results by bundle path. An empty optional marks an entry that failed its checks; parsing
    // goes on, since the same key may come again with a good value.
    std::map<std::string, std::optional<PluginScanner::Entry>> entries;
    bool complete() const { return level == Level::done; }

    bool null() override { return value(Event::null, nullptr, 0.0); }
    bool boolean(bool) override { return value(Event::other, nullptr, 0.0); }
    bool number_integer(number_integer_t n) override { return value(Event::number, nullptr, double(n)); }
    bool number_unsigned(number_unsigned_t n) override { return value(Event::number, nullptr, double(n)); }
    bool number_float(number_float_t n, const string_t&) override { return value(Event::number, nullptr, n); }
    bool string(string_t& text) override { return value(Event::text, &text, 0.0); }
    bool binary(binary_t&) override { return value(Event::other, nullptr, 0.0); }

    bool start_object(std::size_t) override {
        if (skipping > 0) return ++skipping, true;
        switch (level) {
        case Level::start: level = Level::top; return true;
        case Level::topValue:
            // A fresh start for each entry: without it, fields missing here would pass with the
            // values and states of the entry before.
            entry = {};
            modified = plugins = problem = State::missing;
            level = Level::entry;
            return true;
        case Level::pluginList:
            plugin = {};
            fields.fill(State::missing);
            level = Level::plugin;
            return true;
        default: return container();
        }
    }
    bool start_array(std::size_t) override {
        if (skipping > 0) return ++skipping, true;
        if (level == Level::entryField && field == "plugins") {
            // A repeated key begins anew, dropping both the plug-ins and a bad state left by the
            // earlier value.
            entry.plugins.clear();
            plugins = State::good;
            level = Level::pluginList;
            return true;
        }
        return container();
    }
    bool key(string_t& name) override {
        if (skipping > 0) return true;
        switch (level) {
        case Level::top: path = name; level = Level::topValue; return true;
        case Level::entry: field = name; level = Level::entryField; return true;
        case Level::plugin: field = name; level = Level::pluginField; return true;
        default: return false;
        }
    }
    bool end_object() override {
        if (skipping > 0) return --skipping, true;
        switch (level) {
        case Level::top: level = Level::done; return true;
        case Level::entry: {
            // The time and the list are required, while a problem may be missing. The entry can be
            // moved from because start_object() resets it before its next use.
            const bool good = modified == State::good && plugins == State::good && problem != State::bad;
            entries[path] = good ? std::optional(std::move(entry)) : std::nullopt;
            level = Level::top;
            return true;
        }
        case Level::plugin: {
            // Index 5 is the optional categories, which may be missing but not bad; the five texts
            // before it must all be there. One failing plug-in makes the whole list bad, and with
            // it the entry.
            bool good = fields[5] != State::bad;
            for (int i = 0; i < 5; ++i) good = good && fields[i] == State::good;
            if (good) entry.plugins.push_back(std::move(plugin));
            else plugins = State::bad;
            level = Level::pluginList;
            return true;
        }
        default: return false;
        }
    }
    bool end_array() override {
        if (skipping > 0) return --skipping, true;
        if (level != Level::pluginList) return false;
        level = Level::entry;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where the parser stands. topValue, entryField and pluginField mean that a key was read and
    // its value is due; once that value is complete, the level is again the one that holds the
    // key.
    enum class Level { start, top, topValue, entry, entryField, pluginList, plugin, pluginField, done };
    enum class Event { null, number, text, other };
    enum class State { missing, good, bad };

    // The index of a plug-in's field: the five texts, then "categories"; -1 for any other key.
    int fieldIndex() const {
        static constexpr std::string_view names[] = {"id", "name", "vendor", "version", "role", "categories"};
        for (int i = 0; i < 6; ++i)
            if (field == names[i]) return i;
        return -1;
    }
    std::string& fieldText(int index) {
        std::string* texts[] = {&plugin.id, &plugin.name, &plugin.vendor, &plugin.version, &plugin.role};
        return *texts[index];
    }

    // A scalar: kept when it is the field's kind, otherwise that field is bad.
    bool value(Event event, string_t* text, double number) {
        if (skipping > 0) return true;
        if (level == Level::entryField) {
            level = Level::entry;
            if (field == "modified") {
                modified = event == Event::number && std::isfinite(number) ? State::good : State::bad;
                entry.modified = number;
            } else if (field == "plugins") {
                plugins = State::bad;
            } else if (field == "problem") {
                problem = event == Event::text || event == Event::null ? State::good : State::bad;
                if (event == Event::text) entry.problem = *text;
                else entry.problem.reset();
            }
            return true;
        }
        if (level == Level::pluginField) {
            level = Level::plugin;
            const int index = fieldIndex();
            if (index == 5) {
                fields[5] = event == Event::text || event == Event::null ? State::good : State::bad;
                if (event == Event::text) plugin.categories = *text;
                else plugin.categories.reset();
            } else if (index >= 0) {
                fields[index] = event == Event::text ? State::good : State::bad;
                if (event == Event::text) fieldText(index) = *text;
            }
            return true;
        }
        if (level == Level::topValue) {
            entries[path] = std::nullopt;
            level = Level::top;
            return true;
        }
        if (level == Level::pluginList) {
            // A bare value among the plug-ins spoils the list, but the level stays, since the
            // array is still open.
            plugins = State::bad;
            return true;
        }
        return false; // the top level or an entry that is not an object
    }

    // An object or array where a field was wanted: that field is bad and its contents skipped.
    bool container() {
        if (level == Level::entryField) {
            level = Level::entry;
            if (field == "modified") modified = State::bad;
            else if (field == "plugins") plugins = State::bad;
            else if (field == "problem") problem = State::bad;
        } else if (level == Level::pluginField) {
            level = Level::plugin;
            if (const int index = fieldIndex(); index >= 0) fields[index] = State::bad;
        } else if (level == Level::topValue) {
            entries[path] = std::nullopt;
            level = Level::top;
        } else if (level == Level::pluginList) {
            plugins = State::bad;
        } else {
            return false;
        }
        // Counts the container that was just opened. For "modified": [[1]] the depth goes 1, 2, 1,
        // 0, and the next key is read normally again.
        skipping = 1;
        return true;
    }

    Level level = Level::start;
    int skipping = 0;
    std::string path, field;
    PluginScanner::Entry entry;
    PluginScanner::Scanned plugin;
    std::array<State, 6> fields{};
    State modified = State::missing, plugins = State::missing, problem = State::missing;
};

} // namespace scanner_detail

using namespace scanner_detail;

std::string PluginScanner::encode(const std::map<std::string, Entry>& entries) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [path, entry] : entries) {
        nlohmann::json plugins = nlohmann::json::array();
        for (const Scanned& scanned : entry.plugins) plugins.push_back(scannedJSON(scanned));
        nlohmann::json value{{"modified", entry.modified}, {"plugins", std::move(plugins)}};
        if (entry.problem) value["problem"] = *entry.problem;
        object[path] = std::move(value);
    }
    // A name in another encoding is written with replacement rather than losing the whole file.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::map<std::string, PluginScanner::Entry>> PluginScanner::decode(std::string_view text) {
    CacheReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader) || !reader.complete()) return std::nullopt;
    std::map<std::string, Entry> out;
    for (auto& [path, entry] : reader.entries) {
        // One failed entry gives up the whole cache; the bundles are then described afresh.
        if (!entry) return std::nullopt;
        out.emplace_hint(out.end(), path, std::move(*entry));
    }
    return out;
}

PluginScanner::Places PluginScanner::installedPlaces() {
    const std::string user = home();
    std::vector<fs::path> vst3{"/usr/lib/vst3", "/usr/local/lib/vst3", user + "/.vst3"};
    std::vector<fs::path> clap{"/usr/lib/clap", "/usr/local/lib/clap", user + "/.clap"};
    if (const char* list = std::getenv("CLAP_PATH"); list != nullptr) {
        std::string_view rest(list);
        // Splits at colons and keeps absolute pieces only: from ":/a:b:/c" come "/a" and "/c",
        // while the empty piece and "b" are dropped. The last piece has no colon after it, and
        // substr with npos takes the rest.
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view piece = rest.substr(0, colon);
            if (!piece.empty() && piece.front() == '/') clap.emplace_back(std::string(piece));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Drops roots that lead to the same folder, for instance through a link, which would otherwise
    // list its bundles twice. The first one stays, under the spelling it was given; a root that
    // cannot be resolved is compared by its normalized text.
    const auto unique = [](std::vector<fs::path> roots) {
        std::vector<fs::path> out;
        std::set<fs::path> seen;
        for (const fs::path& root : roots) {
            std::error_code failed;
            const fs::path real = fs::canonical(root, failed);
            if (!seen.insert(failed ? root.lexically_normal() : real).second) continue;
            out.push_back(root);
        }
        return out;
    };
    return Places{unique(std::move(vst3)), unique(std::move(clap)), fs::path(cacheBase()) / "Quorl"};
}

// The file whose code would be loaded. For VST3 on x86-64, "/p/Foo.vst3" gives
// "/p/Foo.vst3/Contents/x86_64-linux/Foo.so"; nothing checks here that it exists.
fs::path PluginScanner::executable(PluginFormat format, const fs::path& bundle) {
    if (format == PluginFormat::clap) return bundle;
#if defined(__aarch64__)
    constexpr const char* machine = "aarch64-linux";
#else
    constexpr const char* machine = "x86_64-linux";
#endif
    return bundle / "Contents" / machine / (bundle.stem().string() + ".so");
}

// True only for an ELF file built for another kind of processor. A file that is missing, shorter
// than 20 bytes or not ELF gives false, so the description itself gets to name its problem.
bool PluginScanner::foreignArchitecture(const fs::path& sharedObject) {
    std::ifstream in(sharedObject, std::ios::binary);
    unsigned char header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
    if (header[EI_CLASS] != ELFCLASS64 || header[EI_DATA] != ELFDATA2LSB) return true;
    // Low byte first, as the check above has established: 3E 00 gives 62, EM_X86_64.
    const unsigned machine = header[18] | (unsigned(header[19]) << 8);
#if defined(__aarch64__)
    return machine != EM_AARCH64;
#else
    return machine != EM_X86_64;
#endif
}

// Replacing the shared object deep inside a VST3 bundle does not change the time of the bundle's
// own folder, so the later of both times counts. If only one can be read it is used alone; with
// neither there is no result.
std::optional<double> PluginScanner::modified(PluginFormat format, const fs::path& bundle) {
    const auto folder = mtimeOf(bundle);
    const auto code = format == PluginFormat::clap ? std::nullopt : mtimeOf(executable(format, bundle));
    if (folder && code) return std::max(*folder, *code);
    return folder ? folder : code;
}

// The bundles of one format below the roots, root by root. A missing root or an unreadable folder
// does not stop the search.
std::vector<fs::path> PluginScanner::bundles(PluginFormat format, const std::vector<fs::path>& roots) {
    const std::string extension = "." + std::string(formatWord(format));
    std::vector<fs::path> found;
    // Depth first in name order, so the walk order does not depend on the file system's.
    std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
        std::error_code failed;
        // Entries carry the kind the folder listing reported, so most need no stat of their own.
        std::vector<fs::directory_entry> children;
        for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
            children.push_back(*it);
        // Siblings share their parent, so comparing whole texts orders them by name, without
        // the component split a path comparison makes.
        std::sort(children.begin(), children.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
            return a.path().native() < b.path().native();
        });
        for (const fs::directory_entry& child : children) {
            const std::string& text = child.path().native();
            const std::size_t slash = text.rfind('/');
            const std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                                     : std::string_view(text).substr(slash + 1);
            if (name.empty() || name.front() == '.') continue;
            // A path that is not UTF-8 could not be a key of the cache.
            if (!validUtf8(text)) continue;
            // The entry's own kind comes from the listing; only a link needs a stat.
            std::error_code statFailed;
            const bool link = child.is_symlink(statFailed);
            if (statFailed) continue;
            const std::size_t dot = name.rfind('.');
            const std::string kind = dot == std::string_view::npos || dot == 0 ? std::string()
                                                                               : asciiLowercased(name.substr(dot));
            if (kind == extension) {
                // A VST3 bundle is a folder, a CLAP bundle the shared object itself; a link is
                // followed to see which it is.
                std::error_code kindFailed;
                const bool bundle = format == PluginFormat::vst3 ? child.is_directory(kindFailed)
                                                                 : child.is_regular_file(kindFailed);
                if (bundle && !kindFailed) found.push_back(child.path().lexically_normal());
                // A match of the wrong kind is neither listed nor entered, so a folder called
                // "Foo.clap" is not searched for bundles inside it.
                continue;
            }
            // Links are not followed into folders: a loop of links must not trap the walk.
            std::error_code kindFailed;
            if (!link && child.is_directory(kindFailed) && !kindFailed && kind != ".quorl") walk(child.path());
        }
    };
    for (const fs::path& root : roots) {
        std::error_code failed;
        if (fs::is_directory(root, failed)) walk(root);
    }
    return found;
}

// Sorts each installed bundle into one of two groups: known from the cache, hence components or a
// problem, or pending. It loads no plug-in code, but it can write the cache, through load() after
// a crash and below when entries are pruned.
PluginScanner::Snapshot PluginScanner::cached(const Places& places, const std::optional<std::string>& hostPath) {
    Snapshot snapshot;
    for (PluginFormat format : {PluginFormat::vst3, PluginFormat::clap}) {
        std::map<std::string, Entry> cache = load(places, format);
        const auto urls = bundles(format, format == PluginFormat::vst3 ? places.vst3Roots : places.clapRoots);
        std::set<std::string> paths;
        for (const fs::path& url : urls) {
            const std::string path = url.string();
            paths.insert(path);
            const double modifiedNow = modified(format, url).value_or(distantPast);
            const auto found = cache.find(path);
            const Entry* entry = found == cache.end() ? nullptr : &found->second;
            // With a host program some old answers are worth another try: a crash or a missing
            // response, since the next attempt runs outside this process, and plug-ins without
            // categories, which is how a VST3 description in this process leaves them. Other
            // problems stand until the bundle changes.
            bool retry = false;
            if (hostPath && entry) {
                if (entry->problem) {
                    retry = *entry->problem == ScanProblem::crashed || *entry->problem == ScanProblem::noResponse;
                } else {
                    retry = std::any_of(entry->plugins.begin(), entry->plugins.end(),
                                        [](const Scanned& s) { return !s.categories.has_value(); });
                }
            }
            // Times are compared exactly, which works because the JSON text of a double reads back
            // as the same double. A crashed entry is kept even when the bundle has changed; with a
            // host path `retry` has already sent it to the pending ones.
            if (entry && !retry && (entry->modified == modifiedNow || entry->problem == ScanProblem::crashed))
                add(*entry, format, path, snapshot);
            else
                snapshot.pending.push_back(Pending{format, path, modifiedNow});
        }
        const std::size_t before = cache.size();
        std::erase_if(cache, [&](const auto& item) { return !paths.contains(item.first); });
        if (cache.size() != before) save(places, format, cache);
    }
    return snapshot;
}

PluginScanner::Snapshot PluginScanner::cached() {
    const auto host = Engine::pluginHostPath();
    return cached(installedPlaces(), host ? std::optional<std::string>(host->string()) : std::nullopt);
}

PluginScanner::Snapshot PluginScanner::describe(const std::vector<Pending>& pending, const std::optional<std::string>& hostPath,
                                                const Places& places, std::chrono::milliseconds limit) {
    Snapshot snapshot;
    for (PluginFormat format : {PluginFormat::vst3, PluginFormat::clap}) {
        if (std::none_of(pending.begin(), pending.end(), [&](const Pending& p) { return p.format == format; })) continue;
        // Loaded anew because this may run long after cached(), on another thread; entries of
        // bundles that are not pending must survive the save.
        std::map<std::string, Entry> cache = load(places, format);
        for (const Pending& bundle : pending) {
            if (bundle.format != format) continue;
            Entry entry = describeOne(format, bundle.path, bundle.modified, hostPath, places, limit);
            cache[bundle.path] = entry;
            add(entry, format, bundle.path, snapshot);
        }
        save(places, format, cache);
    }
    return snapshot;
}

PluginScanner::Snapshot PluginScanner::describe(const std::vector<Pending>& pending, const std::optional<std::string>& hostPath) {
    return describe(pending, hostPath, installedPlaces());
}

// Starts the host program with --describe, the format word and the path, and reads JSON from its
// standard output: an array of plug-ins or an object with an "error" text. A bundle that crashes
// takes down only that process. The output and the wait for the exit share one deadline.
PluginScanner::Entry PluginScanner::describeInHost(PluginFormat format, const std::string& path, double modified,
                                                   const std::string& hostPath, std::chrono::milliseconds limit) {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other processes started meanwhile; the copy made for
    // the child's standard output does not inherit the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return problemEntry(modified, ScanProblem::couldNotStart);
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writing.fd, STDOUT_FILENO);
    // What plug-ins print while they are described goes to the log, not the terminal.
    Descriptor errors(platform::remote::HostErrorLog::open(platform::remote::HostErrorLog::tag(hostPath, path)));
    if (errors.fd >= 0) posix_spawn_file_actions_adddup2(&actions, errors.fd, STDERR_FILENO);
    // File actions run in the order they were added. Closing everything from 3 up has to come
    // last, as the descriptors copied above normally have such numbers themselves.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // An argument vector, never a command line: the path is data whatever it holds.
    std::string program = hostPath;
    std::string mode = "--describe";
    std::string word(formatWord(format));
    std::string bundle = path;
    // posix_spawn wants pointers to mutable characters, so each argument is a local string that
    // lives until the call is over; the null pointer ends the list.
    char* arguments[] = {program.data(), mode.data(), word.data(), bundle.data(), nullptr};
    // The studio ignores SIGPIPE and may block signals on this thread; the host program starts
    // with the default dispositions and an empty mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, hostPath.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // This process must give up its writing end: as long as it is open, the read below would never
    // see the end of the output.
    writing.reset();
    errors.reset();
    if (spawned != 0) return problemEntry(modified, ScanProblem::couldNotStart);

    // Drained while it runs, so the host program never blocks on a full pipe.
    const timespec deadline = deadlineAfter(limit);
    std::string output;
    bool ended = false;
    bool timedOut = false;
    char chunk[8192];
    while (!ended) {
        pollfd wait{reading.fd, POLLIN, 0};
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(&wait, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(reading.fd, chunk, sizeof chunk);
        if (n > 0) output.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0) ended = true;
        else if (errno != EINTR && errno != EAGAIN) ended = true;
    }
    int status = 0;
    if (!timedOut) {
        // The output ended; the program may still linger, but never past the deadline.
        Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
        // A process descriptor becomes readable when the process ends, so poll can wait for that
        // with a time limit, which waitpid does not offer.
        if (process.fd >= 0) {
            for (;;) {
                pollfd wait{process.fd, POLLIN, 0};
                const int left = millisecondsLeft(deadline);
                if (left == 0) {
                    timedOut = true;
                    break;
                }
                const int ready = ::poll(&wait, 1, left);
                if (ready > 0) break;
                if (ready < 0 && errno != EINTR) break;
            }
        }
    }
    // The killed process still has to be waited for, or it would stay in the process table as a
    // zombie. Whatever output had arrived is discarded.
    if (timedOut) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return problemEntry(modified, ScanProblem::noResponse);
    }
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only death by a signal counts as a crash. An exit code is not looked at; the output decides.
    if (WIFSIGNALED(status)) return problemEntry(modified, ScanProblem::crashed);

    Entry entry;
    entry.modified = modified;
    // With exceptions off, text that is not JSON gives a discarded value, which is neither array
    // nor object and so ends as unreadable.
    const nlohmann::json answer = nlohmann::json::parse(output, nullptr, false);
    if (auto list = scannedList(answer)) {
        entry.plugins = std::move(*list);
        return entry;
    }
    if (answer.is_object()) {
        if (const auto error = answer.find("error"); error != answer.end() && error->is_string())
            return problemEntry(modified, error->get<std::string>());
    }
    return problemEntry(modified, ScanProblem::unreadable);
}

} // namespace quorl::studio
