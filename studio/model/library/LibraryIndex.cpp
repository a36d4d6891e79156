/*
 * Keeps the list of sounds below the library folders, along with favourites and tags, and emits a
 * signal when one of them really changes. Construction restores the stored settings and, if it
 * fits, the cached list; `start` adds the folder watcher and the first scan. A scan runs on the
 * background executor and returns through the timer service to `publish`, which replaces the
 * items, saves the cache and tells the watcher which folders were visited. Background tasks work
 * on copies and shared data instead of the index's own members, so the index may go away while one
 * runs.
 */
#include "studio/model/library/LibraryIndex.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/DurableFile.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/QtTimerService.h"
#include "studio/model/text/NaturalOrder.h"

#ifndef QUORL_SOURCE_DIR
#define QUORL_SOURCE_DIR ""
#endif

namespace quorl::studio {
namespace {

namespace fs = std::filesystem;

constexpr const char* foldersKey = "library.folders";
constexpr const char* favoritesKey = "library.favorites";
constexpr const char* tagsKey = "library.tags";
// The Unix time of 2001-01-01 00:00:00 UTC, where the index's dates count from.
constexpr double epoch2001 = 978'307'200.0;

// Made by the first call of `shared` and deleted by `useServices`. No lock guards it, so both
// belong on one thread.
LibraryIndex* sharedIndex = nullptr;
std::optional<LibraryIndex::Services> sharedServices;

// The services of a program that gave none: made once and never destroyed, like the index.
LibraryIndex::Services programServices() {
    static Preferences* preferences = new Preferences;
    static QtTimerService* timers = new QtTimerService;
    static ThreadPoolExecutor* background = new ThreadPoolExecutor(1);
    return {preferences, timers, background, &SystemClocks::shared()};
}

std::string home() {
    // An unset, empty or relative HOME is passed over in favour of Qt's answer.
    if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') return h;
    return QDir::homePath().toStdString();
}

bool present(const fs::path& path) {
    // With an error code `exists` does not throw; a path that may not be looked at counts as
    // absent.
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<std::string> sortedTags(const std::set<std::string>& tags) { return {tags.begin(), tags.end()}; }

} // namespace

// ---------------------------------------------------------------- the shared index

LibraryIndex& LibraryIndex::shared() {
    if (sharedIndex == nullptr) sharedIndex = new LibraryIndex(sharedServices.value_or(programServices()));
    return *sharedIndex;
}

// Deletes the present index, so references obtained from `shared` must no longer be in use. A set
// with any null member puts the program's own services back, and the next call of `shared` builds
// a new index.
void LibraryIndex::useServices(Services services) {
    delete sharedIndex;
    sharedIndex = nullptr;
    if (services.preferences != nullptr && services.timers != nullptr && services.background != nullptr &&
        services.clocks != nullptr)
        sharedServices = services;
    else
        sharedServices.reset();
}

// ---------------------------------------------------------------- places

std::optional<std::string> LibraryIndex::quorlSounds() {
    // The first candidate that exists wins, and an override replaces the whole list. The disk is
    // asked on each call, so the answer can change while the program runs.
    std::vector<fs::path> candidates;
    if (soundsFolderOverride) {
        candidates.push_back(*soundsFolderOverride);
    } else {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        if (!error) {
            // A build tree's resources lie beside the program, an installed program's in
            // "share/quorl" beside its "bin".
            candidates.push_back(program.parent_path() / "assets" / "Quorl Sounds");
            // For /opt/q/bin/quorl this gives /opt/q/share/quorl/Quorl Sounds, after
            // /opt/q/bin/assets/Quorl Sounds has been tried.
            candidates.push_back(program.parent_path().parent_path() / "share" / "quorl" / "Quorl Sounds");
        }
        if (const std::string source = QUORL_SOURCE_DIR; !source.empty())
            candidates.push_back(fs::path(source) / "assets" / "Quorl Sounds");
    }
    for (const fs::path& candidate : candidates)
        if (present(candidate)) return standardized(candidate.string());
    return std::nullopt;
}

bool LibraryIndex::isQuorlSounds(const std::string& folder) {
    const auto sounds = quorlSounds();
    return sounds && *sounds == standardized(folder);
}

std::string LibraryIndex::defaultFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const std::string base = music.isEmpty() ? home() + "/Music" : music.toStdString();
    const std::string folder = standardized(base + "/Quorl");
    std::error_code ignored;
    // A failure is ignored and the path is returned all the same; the folder may therefore be
    // missing.
    fs::create_directories(folder, ignored);
    return folder;
}

fs::path LibraryIndex::cacheFile() {
    const char* value = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the cache would otherwise move with the working
    // directory.
    const fs::path base = value != nullptr && *value == '/' ? fs::path(value) : fs::path(home()) / ".cache";
    std::error_code ignored;
    fs::create_directories(base / "Quorl", ignored);
    return base / "Quorl" / "library-index.json";
}

// Works on the text alone: "/a/b/../c/" becomes "/a/c", links are not followed, and an absolute
// path need not exist. Folders are compared as strings throughout, so each one has to pass through
// here first.
std::string LibraryIndex::standardized(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : fs::absolute(path, error);
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// ---------------------------------------------------------------- start-up

LibraryIndex::LibraryIndex(Services services, QObject* parent) : QObject(parent), services_(services) {
    Preferences& preferences = *services_.preferences;

    std::vector<std::string> stored = preferences.textList(foldersKey).value_or(std::vector<std::string>{});
    stored.erase(std::remove(stored.begin(), stored.end(), std::string()), stored.end());
    // Applies on a first start and also after the last user folder was removed: the default folder
    // then returns at the next start.
    if (stored.empty()) stored.push_back(defaultFolder());
    std::vector<std::string> user;
    for (const std::string& folder : stored) {
        const std::string path = standardized(folder);
        // `folders` puts the program's own sounds in front by itself; a stored copy would list
        // them twice.
        if (!isQuorlSounds(path)) user.push_back(path);
    }
    userFolders_ = std::move(user);

    const auto favorites = preferences.textList(favoritesKey).value_or(std::vector<std::string>{});
    setFavorites({favorites.begin(), favorites.end()});
    // `setFavorites` does not store anything, so the list is written back here, now sorted and
    // without duplicates.
    preferences.setTextList(favoritesKey, {favorites_.begin(), favorites_.end()});

    if (const auto text = preferences.text(tagsKey)) {
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object and so leaves the tags empty.
        const auto document = nlohmann::json::parse(*text, nullptr, false);
        std::map<std::string, std::set<std::string>> tags;
        bool valid = document.is_object();
        // One entry that is not a list of strings makes the whole map invalid, so tags are taken
        // over completely or not at all.
        for (auto entry = document.begin(); valid && entry != document.end(); ++entry) {
            if (!entry.value().is_array()) valid = false;
            for (const auto& tag : entry.value())
                if (valid && tag.is_string()) tags[entry.key()].insert(tag.get<std::string>());
                else valid = false;
        }
        if (valid) {
            // An item whose stored list is empty has no tags, and so no entry.
            for (auto it = tags.begin(); it != tags.end();) it = it->second.empty() ? tags.erase(it) : std::next(it);
            setTags(std::move(tags));
        }
    }

    // The folder lists must agree, order included; otherwise the list could show items from a
    // folder no longer in the library. Without a match the items stay empty until a scan is
    // published.
    if (auto cache = readCache(cacheFile()); cache && cache->folders == folders()) {
        // Has to be worked out before the next line moves the items away.
        auto texts = searchable(cache->items);
        setItems(std::move(cache->items), std::move(texts));
        setLastScan(cache->date);
    }
}

LibraryIndex::~LibraryIndex() = default;

// ---------------------------------------------------------------- properties

std::vector<std::string> LibraryIndex::folders() const {
    std::vector<std::string> all;
    if (auto sounds = quorlSounds()) all.push_back(std::move(*sounds));
    all.insert(all.end(), userFolders_.begin(), userFolders_.end());
    return all;
}

void LibraryIndex::setUserFolders(std::vector<std::string> folders) {
    // Tells listeners but stores nothing; `foldersChanged` does the storing.
    if (folders == userFolders_) return;
    userFolders_ = std::move(folders);
    emit userFoldersChanged();
}

// `texts` must match `items` one to one and in the same order, because `categories_` and the
// descriptive texts are looked up by item index. An equal list leaves the generation and search
// text alone, so a rescan that finds nothing new emits no `itemsChanged`.
void LibraryIndex::setItems(std::vector<LibraryItem> items, std::vector<Searchable> texts) {
    if (items == items_) return;
    items_ = std::move(items);
    ++itemsGeneration_;
    categories_.clear();
    categories_.reserve(texts.size());
    std::vector<std::string_view> descriptive;
    descriptive.reserve(texts.size());
    for (const Searchable& text : texts) {
        categories_.push_back(text.category);
        // A view into `texts`, which lives until the end of this method.
        descriptive.push_back(text.text);
    }
    rebuildSearchText(descriptive);
    emit itemsChanged();
}

void LibraryIndex::setScanning(bool scanning) {
    if (scanning == scanning_) return;
    scanning_ = scanning;
    emit scanningChanged();
}

void LibraryIndex::setLastScan(std::optional<LibraryItem::Date> date) {
    if (date == lastScan_) return;
    lastScan_ = date;
    emit lastScanChanged();
}

void LibraryIndex::setFavorites(std::set<std::string> favorites) {
    if (favorites == favorites_) return;
    favorites_ = std::move(favorites);
    emit favoritesChanged();
}

void LibraryIndex::setTags(std::map<std::string, std::set<std::string>> tags) {
    if (tags != tags_) {
        tags_ = std::move(tags);
        std::vector<std::string> kept;
        kept.reserve(items_.size());
        // Tags do not alter the descriptive texts, so these are reused. They are copied first, so
        // that the views passed on do not depend on the search text being rebuilt.
        for (std::size_t i = 0; i < items_.size(); ++i) kept.emplace_back(descriptive(i));
        rebuildSearchText({kept.begin(), kept.end()});
        emit tagsChanged();
    }
    // Lies outside the test above, so the stored text is rewritten even when the tags are
    // unchanged.
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [path, set] : tags_) stored[path] = sortedTags(set);
    // Paths and tags are UTF-8 already; a stray byte must not make the write fail.
    services_.preferences->set(tagsKey, stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// ---------------------------------------------------------------- folders

void LibraryIndex::start() {
    // `make` can return no watcher; a later call of `start` then tries again and also scans again.
    if (watcher_) return;
    watch();
    rescan();
}

void LibraryIndex::addFolder(const std::string& folder) {
    const std::string path = standardized(folder);
    const auto listed = folders();
    // Covers the program's own sounds too, and spares a scan for a folder already listed.
    if (std::find(listed.begin(), listed.end(), path) != listed.end()) return;
    auto next = userFolders_;
    next.push_back(path);
    setUserFolders(std::move(next));
    foldersChanged();
}

void LibraryIndex::removeFolder(const std::string& folder) {
    if (isQuorlSounds(folder)) return;
    const std::string path = standardized(folder);
    auto next = userFolders_;
    next.erase(std::remove(next.begin(), next.end(), path), next.end());
    setUserFolders(std::move(next));
    std::vector<LibraryItem> kept;
    std::vector<Searchable> texts;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The folder's items go at once instead of waiting for the scan. The others keep their
        // texts and categories, which need not be worked out again.
        if (items_[i].folder == path) continue;
        kept.push_back(items_[i]);
        texts.push_back({std::string(descriptive(i)), categories_[i]});
    }
    if (kept.size() != items_.size()) setItems(std::move(kept), std::move(texts));
    foldersChanged();
}

void LibraryIndex::foldersChanged() {
    // Store, watch, then scan: with the watcher in place first, a change made during the scan can
    // still ask for another one.
    services_.preferences->setTextList(foldersKey, userFolders_);
    watch();
    rescan();
}

void LibraryIndex::watch() {
    QPointer<LibraryIndex> guard(this);
    // Releases the old watcher before the new one is made, so the two do not hold kernel watches
    // side by side.
    watcher_.reset();
    watcher_ = FolderWatcher::make(folders(), [guard] {
        if (guard) guard->rescan();
    }, *services_.timers);
}

// ---------------------------------------------------------------- favourites and tags

void LibraryIndex::toggleFavorite(const LibraryItem& item) {
    auto next = favorites_;
    // `erase` returns 0 for a path that was not a favourite, and that is when it is inserted.
    if (!next.erase(item.path)) next.insert(item.path);
    setFavorites(std::move(next));
    services_.preferences->setTextList(favoritesKey, {favorites_.begin(), favorites_.end()});
}

void LibraryIndex::toggleTag(const std::string& tag, const LibraryItem& item) {
    // " drums " and "drums" are the same tag, while "Drums" is another, since the set compares
    // exactly.
    const std::string trimmed = QString::fromStdString(tag).trimmed().toStdString();
    if (trimmed.empty()) return;
    auto next = tags_;
    // This creates an entry for an item without tags; the test below drops it again if the toggle
    // leaves it empty.
    auto& set = next[item.path];
    if (!set.erase(trimmed)) set.insert(trimmed);
    if (set.empty()) next.erase(item.path);
    setTags(std::move(next));
}

std::vector<std::string> LibraryIndex::tags(const LibraryItem& item) const {
    const auto found = tags_.find(item.path);
    return found == tags_.end() ? std::vector<std::string>{} : sortedTags(found->second);
}

std::vector<std::string> LibraryIndex::allTags() const {
    std::set<std::string> every;
    for (const auto& [path, set] : tags_) every.insert(set.begin(), set.end());
    std::vector<std::string> list(every.begin(), every.end());
    // The set orders by bytes, with "Bass" before "ambient"; this sort puts "ambient" first. Tags
    // that differ only in case both stay.
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return caseInsensitiveCompare(a, b) < 0; });
    return list;
}

// ---------------------------------------------------------------- scanning

void LibraryIndex::rescan() {
    // One scan runs at a time. Ten requests during a scan set the same flag and lead to one
    // further scan, started by `publish`.
    if (scanning_) {
        pendingRescan_ = true;
        return;
    }
    setScanning(true);
    QPointer<LibraryIndex> guard(this);
    TimerService* timers = services_.timers;
    // The folder list is taken now, on the calling side, so the task does not read `userFolders_`
    // while it may be changing.
    services_.background->run([guard, timers, taken = folders()] {
        auto found = std::make_shared<Scan>(scan(taken));
        auto texts = std::make_shared<std::vector<Searchable>>(searchable(found->items));
        timers->post([guard, taken, found, texts] {
            // The guard is tested here and not in the background task, so a result that arrives
            // after the index is gone is dropped.
            if (guard) guard->publish(taken, std::move(*found), std::move(*texts));
        });
    });
}

void LibraryIndex::publish(const std::vector<std::string>& folders, Scan scan, std::vector<Searchable> texts) {
    setItems(std::move(scan.items), std::move(texts));
    const auto now = services_.clocks->wall().time_since_epoch();
    // Turns Unix seconds into seconds since 2001: 1,000,000,000 becomes 21,692,800.
    setLastScan(std::chrono::duration<double>(now).count() - epoch2001);
    // Has to come before the pending request is served, as `rescan` would otherwise find a scan
    // running and just set the flag again.
    setScanning(false);
    // Saved under the folders that were scanned, not the present ones. If the list has changed
    // meanwhile, the comparison at the next start rejects this cache.
    saveCache(folders, items_, *lastScan_);
    if (watcher_) watcher_->sync(scan.visited);
    if (pendingRescan_) {
        // Cleared before the new scan starts, so that requests arriving during it are noted
        // afresh.
        pendingRescan_ = false;
        rescan();
    }
}

void LibraryIndex::saveCache(std::vector<std::string> folders, const std::vector<LibraryItem>& items,
                             LibraryItem::Date date) {
    // A full copy, since the items may be replaced before the task runs.
    auto cache = std::make_shared<Cache>(Cache{std::move(folders), items, date});
    auto writes = cacheWrites_;
    // Numbers each save. If saves 5, 6 and 7 are queued together, tasks 5 and 6 find 7 as the
    // newest and write nothing.
    const std::uint64_t generation = ++writes->newest;
    services_.background->run([cache, writes, generation, file = cacheFile()] {
        // Held through the write as well as the check: an older save that has passed the check
        // finishes before a newer one starts, so the newest cache is the one that remains.
        std::lock_guard lock(writes->mutex);
        if (generation != writes->newest.load()) return; // a newer scan's cache follows
        const std::string bytes = encodeCache(*cache);
        writeDurably(file, bytes.data(), bytes.size()); // a cache that cannot be written is simply missing
    });
}

} // namespace quorl::studio
