#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/library/FolderWatcher.h"
#include "studio/model/library/LibraryCategory.h"
#include "studio/model/library/LibraryItem.h"

namespace quorl::studio {

class BackgroundExecutor;
class Clocks;
class Preferences;

// The sound library's one index: which folders are library folders (the shipped sounds
// folder, then the user's), the files found in them, the user's favourites and tags, whether
// a scan runs and when the last one ended. Folders, favourites and tags live in the
// preferences; the last scan is cached on disk, so the library is complete at launch before
// the first scan of the run ends. Observable: each property has its own signal, sent only
// when its value really changed. Main thread only; scans and cache writes run on the
// background executor and hand their result back through the timer service.
class LibraryIndex final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t itemLimit = 250'000;
    static constexpr const char* presetExtension = "quorlsampler";
    // The sound files' extensions, lower case.
    static const std::set<std::string>& audioExtensions();
    // Further extensions the system knows as audio files, standing for a lookup of the
    // platform's file types.
    static const std::set<std::string>& audioTypeExtensions();

    // What the index runs on. All must outlive it.
    struct Services {
        Preferences* preferences = nullptr;
        TimerService* timers = nullptr;
        BackgroundExecutor* background = nullptr;
        Clocks* clocks = nullptr;
    };

    // What the cache file holds: the folders of a scan, its items and when it ended.
    struct Cache {
        std::vector<std::string> folders;
        std::vector<LibraryItem> items;
        LibraryItem::Date date = 0;
    };

    // A search or a listing's filters; an empty text, an absent field or a false flag
    // filters nothing. `text` and `directory` apply to searches only.
    struct Query {
        std::string text;
        std::optional<LibraryCategory> category;
        std::optional<std::string> folder;
        bool favoritesOnly = false;
        std::optional<std::string> tag;
        std::optional<LibraryItem::Kind> kind;
        std::optional<std::string> directory;
        bool operator==(const Query&) const = default;
    };
    struct Subfolder {
        std::string name;
        std::string path;
        int count = 0;
        bool operator==(const Subfolder&) const = default;
    };
    struct SearchResult {
        std::vector<LibraryItem> items;
        int total = 0;
    };
    struct Contents {
        std::vector<Subfolder> folders;
        std::vector<LibraryItem> items;
    };
    // A scan's items, sorted, and every folder it walked (for the watcher).
    struct Scan {
        std::vector<LibraryItem> items;
        std::vector<std::string> visited;
    };

    // The process's index, made on first use on the services given to `useServices`, or on
    // the program's own (the user's preferences, a Qt timer service, one background thread).
    static LibraryIndex& shared();
    // The services the shared index is made on; an index made before is released, so the
    // next use starts afresh on them. Empty services release it alone.
    static void useServices(Services services);

    explicit LibraryIndex(Services services, QObject* parent = nullptr);
    ~LibraryIndex() override;

    // The shipped sounds folder: "Quorl Sounds" among the installed resources, else the
    // source tree's in a development build; none when neither exists. Worked out at each use.
    static std::optional<std::string> quorlSounds();
    static bool isQuorlSounds(const std::string& folder);
    // "Quorl" in the user's music folder, made when missing (a failure is ignored).
    static std::string defaultFolder();
    // Tests point the sounds folder elsewhere; it still counts only while it exists.
    static inline std::optional<std::filesystem::path> soundsFolderOverride;
    // "library-index.json" under the cache folder, whose "Quorl" folder it makes when missing.
    static std::filesystem::path cacheFile();
    // An absolute path without ".", ".." or a trailing "/".
    static std::string standardized(const std::string& path);

    // The sounds folder when there is one, then the user's folders.
    std::vector<std::string> folders() const;
    const std::vector<std::string>& userFolders() const { return userFolders_; }
    const std::vector<LibraryItem>& items() const { return items_; }
    // Rises by one with every publication of new items (a scan, a removed folder), whether or
    // not their number changed, so views keyed on it never keep paths that are gone.
    std::uint64_t itemsGeneration() const { return itemsGeneration_; }
    bool isScanning() const { return scanning_; }
    const std::optional<LibraryItem::Date>& lastScan() const { return lastScan_; }
    const std::set<std::string>& favorites() const { return favorites_; }
    const std::map<std::string, std::set<std::string>>& tags() const { return tags_; }
    const FolderWatcher* watcher() const { return watcher_.get(); }

    // Watches the folders and scans them, once: later calls do nothing while a watcher lives.
    void start();
    // A folder already listed (the sounds folder too) changes nothing.
    void addFolder(const std::string& folder);
    // Removes a user folder and, at once, its items; the sounds folder stays.
    void removeFolder(const std::string& folder);
    void toggleFavorite(const LibraryItem& item);
    // Adds or removes a tag (trimmed; compared exactly, case included); a blank tag is ignored.
    void toggleTag(const std::string& tag, const LibraryItem& item);
    // The item's tags by code point.
    std::vector<std::string> tags(const LibraryItem& item) const;
    // Every tag in use, once each, without regard to case and then by code point.
    std::vector<std::string> allTags() const;

    // Scans the folders in the background; asked during a scan, one more scan follows it.
    void rescan();

    // Up to `limit` items that pass the query, in index order, and how many pass in all.
    SearchResult search(const Query& query, int limit) const;
    // The library folders with their counts (no directory), or a directory's sub-folders
    // with counts and its own files; the query's text and directory are not used.
    Contents contents(const std::optional<std::string>& directory, const Query& query) const;
    static Contents contents(const std::optional<std::string>& directory, const Query& query,
                             const std::vector<LibraryItem>& items, const std::vector<std::string>& folders,
                             const std::set<std::string>& favorites,
                             const std::map<std::string, std::set<std::string>>& tags);
    // The number of items the folder's scan found.
    int count(const std::string& folder) const;

    // [background] Walks the folders (links, hidden entries and packages never entered) and
    // keeps their sounds and presets, at most `itemLimit`, sorted by path. Touches no index.
    // Folders are read ahead on up to four helper threads that live for the call.
    static Scan scan(const std::vector<std::string>& folders);
    // [any-thread] Sorts stably by path as the scan does, a key per path made once.
    static void sortByPath(std::vector<LibraryItem>& items);
    // The cache file's bytes and back; none for anything but a whole, well-formed cache.
    static std::string encodeCache(const Cache& cache);
    // A large cache is read in `pieces` parts at once (0: as many as pay off); the answer is
    // the same either way.
    static std::optional<Cache> decodeCache(std::string_view bytes, std::size_t pieces = 0);
    static std::optional<Cache> readCache(const std::filesystem::path& file);

signals:
    void userFoldersChanged();
    void itemsChanged();
    void scanningChanged();
    void lastScanChanged();
    void favoritesChanged();
    void tagsChanged();

private:
    // What a search reads of each item, made when items are published (in the background
    // for a scan): its lower-cased descriptive text and its category.
    struct Searchable {
        std::string text;
        std::optional<LibraryCategory> category;
    };
    static std::vector<Searchable> searchable(const std::vector<LibraryItem>& items);

    void setUserFolders(std::vector<std::string> folders);
    void setItems(std::vector<LibraryItem> items, std::vector<Searchable> texts);
    void setScanning(bool scanning);
    void setLastScan(std::optional<LibraryItem::Date> date);
    void setFavorites(std::set<std::string> favorites);
    void setTags(std::map<std::string, std::set<std::string>> tags);
    // Lays the items' searchable texts (descriptive text, then a space and the lower-cased
    // tags when tagged) end to end, so a search finds its word in one pass over one buffer.
    void rebuildSearchText(const std::vector<std::string_view>& descriptive);
    std::string_view descriptive(std::size_t item) const;
    void foldersChanged();
    void watch();
    void publish(const std::vector<std::string>& folders, Scan scan, std::vector<Searchable> texts);
    void saveCache(std::vector<std::string> folders, const std::vector<LibraryItem>& items, LibraryItem::Date date);

    Services services_;
    std::vector<std::string> userFolders_;
    std::vector<LibraryItem> items_;
    std::uint64_t itemsGeneration_ = 0;
    std::vector<std::optional<LibraryCategory>> categories_; // one per item
    std::string searchText_;                                  // each item's text and a line break
    std::vector<std::size_t> segments_;                       // where each item's text starts, then the end
    std::vector<std::size_t> descriptiveLengths_;             // its descriptive part
    bool scanning_ = false;
    std::optional<LibraryItem::Date> lastScan_;
    std::set<std::string> favorites_;
    std::map<std::string, std::set<std::string>> tags_;
    std::unique_ptr<FolderWatcher> watcher_;
    bool pendingRescan_ = false;
    // Cache writes from successive scans: one at a time, and an older one never after a newer.
    struct CacheWrites {
        std::mutex mutex;
        std::atomic<std::uint64_t> newest{0};
    };
    std::shared_ptr<CacheWrites> cacheWrites_ = std::make_shared<CacheWrites>();
};

} // namespace quorl::studio
