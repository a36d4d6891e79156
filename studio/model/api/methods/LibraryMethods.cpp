// The sound library for clients: its folders and a search over the shared index, an audition
// on the shared player (the one the library pane shows), and a file brought into the project
// as a source without placing a clip.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "studio/model/api/APIError.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/library/LibraryPreview.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_library {

using json = nlohmann::json;
using Kind = APIError::Kind;

// The index keeps dates from 2001; clients count from 1970.
constexpr double secondsFrom1970To2001 = 978'307'200.0;
// Above this many answers the files are not opened for their durations.
constexpr std::size_t readFilesUpTo = 200;

// Three decimals are kept: 1.23456 becomes 1234.56, rounds to 1235 and comes back as 1.235.
double milliRounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// Only a regular file (after links) counts: a pipe named like a sound would make the decoder
// wait on the main thread for data that may never come.
std::optional<struct stat> regularFile(const std::string& path) {
    // A missing file and a folder give the same empty answer, so callers report both as not found.
    // The whole status is returned so that preview can take size and date from this one call.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

// A leading "~" (alone or before a slash) is the user's home folder.
std::string expandedHome(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    // With no home folder known the tilde stays. Putting an empty string in its place would turn
    // "~/a.wav" into "/a.wav", a different file at the root.
    if (home == nullptr || *home == '\0') return path;
    // Only the tilde is cut, so the slash after it joins the two parts; a lone "~" leaves nothing
    // to add and gives the home folder itself.
    return std::string(home) + path.substr(1);
}

json record(const LibraryIndex& index, const LibraryItem& item, bool readFile) {
    json out{{"path", item.path},
             {"name", std::string(item.name())},
             {"folder", item.folder},
             {"location", item.location()},
             {"kind", std::string(LibraryItem::kindText(item.kind))},
             {"size", item.size},
             {"favorite", index.favorites().contains(item.path)}};
    // Category, tempo and key are left out when the item has none, not sent as null, so a client
    // has to test whether they are present.
    if (const auto category = item.category()) out["category"] = std::string(category->rawValue());
    if (const auto tempo = item.tempo()) out["tempo"] = *tempo;
    if (const auto key = item.musicalKey()) out["key"] = *key;
    // A file that yields no info still gets its record, just without duration and channels.
    if (readFile && item.kind == LibraryItem::Kind::audio)
        if (const auto info = LibraryPreview::info(item.path)) {
            out["duration"] = milliRounded(info->duration);
            out["channels"] = info->channels;
        }
    return out;
}

json folders(const json&) {
    const LibraryIndex& index = LibraryIndex::shared();
    json list = json::array();
    for (const std::string& folder : index.folders()) list.push_back({{"path", folder}, {"items", index.count(folder)}});
    const auto& last = index.lastScan();
    return json{{"folders", std::move(list)},
                {"items", index.items().size()},
                {"scanning", index.isScanning()},
                {"lastScan", last ? json(*last + secondsFrom1970To2001) : json(nullptr)}};
}

json search(const json& params) {
    LibraryIndex::Query query;
    query.text = APIMethods::optionalString(params, "query").value_or("");
    if (const auto category = APIMethods::optionalString(params, "category")) {
        // An unknown name is refused because an empty category would look the same as none given,
        // and the search would quietly widen.
        query.category = LibraryCategory::fromRawValue(*category);
        if (!query.category) refuse(Kind::invalidParams, "Unknown category " + *category);
    }
    if (const auto kind = APIMethods::optionalString(params, "kind")) {
        query.kind = LibraryItem::kindNamed(*kind);
        if (!query.kind) refuse(Kind::invalidParams, "kind is audio or preset");
    }
    query.favoritesOnly = APIMethods::optionalBool(params, "favorites").value_or(false);
    std::int64_t limit = 50;
    // A limit out of range is moved to the nearest bound, not refused: 5000 becomes 1000, 0
    // becomes 1, and 2.9 is cut to 2. The bounds also keep the later cast to int exact.
    if (const auto given = APIMethods::optionalNSNumber(params, "limit"))
        limit = std::clamp<std::int64_t>(APIMethods::wholeNumber(*given, "limit", APIMethods::Rounding::towardZero), 1, 1000);

    const LibraryIndex& index = LibraryIndex::shared();
    const LibraryIndex::SearchResult found = index.search(query, static_cast<int>(limit));
    // This counts the items returned, not the total found, and decides for the whole answer: 200
    // items all get their files read, 201 get none read.
    const bool readFiles = found.items.size() <= readFilesUpTo;
    json items = json::array();
    for (const LibraryItem& item : found.items) items.push_back(record(index, item, readFiles));
    return json{{"total", found.total}, {"items", std::move(items)}};
}

// Both path checks come before the shared player is touched, so a path refused by them leaves the
// current audition alone.
json preview(const json& params) {
    const std::string path = expandedHome(APIMethods::string(params, "path"));
    const auto status = regularFile(path);
    if (!status) refuse(Kind::notFound, "No file at " + path);
    if (!Session::isAudioFile(path))
        refuse(Kind::invalidParams, std::filesystem::path(path).filename().string() + " isn't an audio file");

    // The item is built from the file itself, not looked up in the index, so a sound outside the
    // library folders can be auditioned too.
    LibraryItem item;
    item.path = LibraryIndex::standardized(path);
    item.folder = std::filesystem::path(item.path).parent_path().string();
    item.kind = LibraryItem::Kind::audio;
    item.size = static_cast<std::int64_t>(status->st_size);
    // The nanoseconds become the fraction: 978307201 s and 500000000 ns give 1.5 in the index's
    // count.
    item.modified = static_cast<double>(status->st_mtim.tv_sec) + status->st_mtim.tv_nsec / 1e9 - secondsFrom1970To2001;

    LibraryPreview& player = LibraryPreview::shared();
    player.play(item);
    const auto info = LibraryPreview::info(item.path);
    // Success is judged by what the player reports, compared with the standardized path it was
    // handed. Missing info also counts as failure, since the answer below needs it, and the player
    // is stopped so that a refused call leaves nothing sounding.
    if (player.playingPath() != item.path || !info) {
        player.stop();
        refuse(Kind::failed, "That file couldn't be played");
    }
    return json{{"path", item.path},
                {"playing", true},
                {"duration", milliRounded(info->duration)},
                {"channels", info->channels},
                {"rate", player.rate()}};
}

json stopPreview(const json&) {
    LibraryPreview& player = LibraryPreview::shared();
    // Copied before the stop, because a reference could change along with the player.
    const std::optional<std::string> playing = player.playingPath();
    player.stop();
    return json{{"stopped", playing ? json(*playing) : json(nullptr)}};
}

json previewStatus(const json&) {
    const LibraryPreview& player = LibraryPreview::shared();
    const auto& playing = player.playingPath();
    return json{{"playing", playing ? json(*playing) : json(nullptr)}, {"progress", player.progress()}};
}

json importSource(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    // Used as given: a client names the file it means.
    const std::string path = APIMethods::string(params, "path");
    if (!regularFile(path)) refuse(Kind::notFound, "No file at " + path);
    return methods.mutate(client, params, [&] {
        const auto id = session.importSource(path);
        if (!id) refuse(Kind::failed, "Couldn't import that file");
        return json{{"sourceId", *id}};
    });
}

} // namespace api_library

void APIMethods::registerLibraryMethods() {
    using json = nlohmann::json;
    using Read = json (*)(const json&);
    const std::pair<const char*, Read> reads[]{
        {"library.folders", api_library::folders},
        {"library.search", api_library::search},
        {"library.preview", api_library::preview},
        {"library.stopPreview", api_library::stopPreview},
        {"library.previewStatus", api_library::previewStatus},
    };
    // Each handler copies its function pointer, as the array is gone once registration returns.
    // The lookup throws for a name the table lacks, so the entries must exist beforehand.
    for (const auto& [name, read] : reads)
        table.at(name).handler = [read = read](const json& params, APIClient&) { return read(params); };
    table.at("library.rescan").handler = [](const json&, APIClient&) {
        LibraryIndex::shared().rescan();
        return json{{"scanning", true}};
    };
    // The session is fetched through the server at each call, not at registration.
    table.at("audio.importSource").handler = [this](const json& params, APIClient& client) {
        return api_library::importSource(*this, server_->session, params, client);
    };
}

} // namespace quorl::studio
