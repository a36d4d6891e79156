#include "studio/model/library/LibraryIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "studio/model/session/documents/ProjectPackage.h"
#include "studio/model/text/NaturalOrder.h"

namespace quorl::studio {
namespace {

// Well-formed UTF-8 as JSON readers demand it: no stray or overlong bytes, no surrogates,
// nothing past U+10FFFF. A name that is not is passed over, since the cache could not hold it.
bool libraryNameIsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > s.size()) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::optional<LibraryItem::Kind> libraryKindOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (extension == LibraryIndex::presetExtension) return LibraryItem::Kind::preset;
    if (LibraryIndex::audioExtensions().count(extension) != 0 || LibraryIndex::audioTypeExtensions().count(extension) != 0)
        return LibraryItem::Kind::audio;
    return std::nullopt;
}

} // namespace

const std::set<std::string>& LibraryIndex::audioExtensions() {
    static const std::set<std::string> extensions{"wav", "wave", "aif", "aiff", "aifc", "caf",
                                                  "mp3", "m4a",  "aac", "flac", "ogg",  "opus"};
    return extensions;
}

const std::set<std::string>& LibraryIndex::audioTypeExtensions() {
    // The audio file types the importer reads, beyond the list above.
    static const std::set<std::string> extensions{"mp4"};
    return extensions;
}

namespace {

constexpr double listingEpoch2001 = 978'307'200.0;

struct LibraryListingEntry {
    std::string name; // a folder's with its "/"
    std::string key;
    bool directory = false;
    LibraryItem::Kind kind = LibraryItem::Kind::audio;
    std::int64_t size = 0;
    double modified = 0;
};

struct LibraryListing {
    std::string path;
    std::vector<LibraryListingEntry> entries; // sorted
    std::size_t next = 0;
    std::size_t files = 0;
};

// One folder's sounds, presets and sub-folders, sorted by key: the root may be a link the
// user chose, nothing below one is. None when the folder cannot be read.
std::optional<LibraryListing> listLibraryFolder(const std::string& path, bool follow) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    LibraryListing listing{path, {}, 0, 0};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.' || !libraryNameIsUtf8(name)) continue;
        unsigned char type = entry->d_type;
        struct stat info {};
        bool stated = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            stated = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            if (ProjectPackage::hasPackageName(std::string(name))) continue;
            std::string withSlash = std::string(name) + "/";
            std::string key = naturalSortKey(withSlash);
            listing.entries.push_back({std::move(withSlash), std::move(key), true});
            continue;
        }
        const auto kind = libraryKindOf(name);
        if (!kind || type != DT_REG) continue;
        if (!stated && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        const double modified = double(info.st_mtim.tv_sec) - listingEpoch2001 + double(info.st_mtim.tv_nsec) / 1e9;
        listing.entries.push_back({std::string(name), naturalSortKey(name), false, *kind, std::int64_t(info.st_size), modified});
        ++listing.files;
    }
    ::closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(), [](const auto& x, const auto& y) {
        if (const int byKey = x.key.compare(y.key); byKey != 0) return byKey < 0;
        return x.name < y.name;
    });
    return listing;
}

std::string libraryChildPath(const LibraryListing& listing, const LibraryListingEntry& entry) {
    return listing.path + "/" + entry.name.substr(0, entry.name.size() - 1);
}

// Lists folders a little ahead of the walk on a few threads of its own, in the order the walk
// will want them (depth first), so the walk mostly finds each listing done: a scan is mostly
// the kernel's reading of folders and of each file's size and date, and several readers share
// that work. The walk takes a listing not started yet itself; past `budget` files nothing more
// is listed ahead, since the walk stops at the item limit. Lives for one scan.
class LibraryPrefetch {
public:
    LibraryPrefetch(std::size_t threads, std::size_t budget) : budget_(budget) {
        try {
            for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the walk lists what they do not.
        }
    }
    ~LibraryPrefetch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    LibraryPrefetch(const LibraryPrefetch&) = delete;
    LibraryPrefetch& operator=(const LibraryPrefetch&) = delete;

    // The listing of `path`: made here when no helper has started on it.
    std::optional<LibraryListing> take(const std::string& path, bool follow) {
        // Elements of the map keep their place when it grows (iterators do not), so a slot
        // is held by pointer across unlocked stretches.
        std::unique_lock lock(mutex_);
        const auto found = slots_.find(path);
        Slot* slot = found == slots_.end() ? nullptr : &found->second;
        if (slot != nullptr && slot->state != State::queued) {
            wake_.wait(lock, [&] { return slot->state == State::done; });
            auto listing = std::move(slot->listing);
            slots_.erase(path);
            return listing;
        }
        if (slot != nullptr) slot->state = State::taken; // a helper that pops it passes it by
        lock.unlock();
        auto listing = listLibraryFolder(path, follow);
        lock.lock();
        if (slot != nullptr) slots_.erase(path);
        if (listing) offer(*listing);
        return listing;
    }

private:
    enum class State { queued, taken, running, done };
    struct Slot {
        State state = State::queued;
        std::optional<LibraryListing> listing;
    };

    // Queues a listing's sub-folders at the front, first one first. Called locked.
    void offer(const LibraryListing& listing) {
        listed_ += listing.files;
        if (workers_.empty() || listed_ >= budget_) return;
        for (auto entry = listing.entries.rbegin(); entry != listing.entries.rend(); ++entry) {
            if (!entry->directory) continue;
            std::string child = libraryChildPath(listing, *entry);
            if (slots_.emplace(child, Slot{}).second) queue_.push_front(std::move(child));
        }
        wake_.notify_all();
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            const std::string path = std::move(queue_.front());
            queue_.pop_front();
            const auto found = slots_.find(path);
            if (found == slots_.end() || found->second.state != State::queued) continue;
            Slot* slot = &found->second; // only the walk erases it, once it is done
            slot->state = State::running;
            lock.unlock();
            auto listing = listLibraryFolder(path, false);
            lock.lock();
            slot->state = State::done;
            if (listing) offer(*listing);
            slot->listing = std::move(listing);
            wake_.notify_all();
        }
    }

    const std::size_t budget_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::unordered_map<std::string, Slot> slots_;
    std::size_t listed_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

void LibraryIndex::sortByPath(std::vector<LibraryItem>& items) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const LibraryItem& item : items) keys.push_back(naturalSortKey(item.path));
    // Paths share long beginnings (the library folder): past the part every key shares, the
    // next sixteen bytes of each key, packed into two words, settle most comparisons without
    // touching the keys themselves.
    std::size_t common = keys.empty() ? 0 : keys.front().size();
    for (const std::string& key : keys) {
        const std::size_t limit = std::min(common, key.size());
        std::size_t same = 0;
        while (same < limit && key[same] == keys.front()[same]) ++same;
        common = same;
    }
    struct Slot {
        std::uint64_t high = 0, low = 0;
        std::uint32_t index = 0;
    };
    std::vector<Slot> heads(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& key = keys[i];
        Slot& slot = heads[i];
        slot.index = std::uint32_t(i);
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint64_t byte = common + k < key.size() ? static_cast<unsigned char>(key[common + k]) : 0;
            (k < 8 ? slot.high : slot.low) |= byte << (8 * (7 - (k % 8)));
        }
    }
    // Equal words leave the rest of the keys, then the paths' bytes, then the old places: a
    // total order, so the unstable sort gives the stable answer.
    std::sort(heads.begin(), heads.end(), [&](const Slot& a, const Slot& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (const int byKey = keys[a.index].compare(keys[b.index]); byKey != 0) return byKey < 0;
        if (const int byPath = items[a.index].path.compare(items[b.index].path); byPath != 0) return byPath < 0;
        return a.index < b.index;
    });
    std::vector<LibraryItem> sorted;
    sorted.reserve(items.size());
    for (const Slot& slot : heads) sorted.push_back(std::move(items[slot.index]));
    items = std::move(sorted);
}

LibraryIndex::Scan LibraryIndex::scan(const std::vector<std::string>& folders) {
    // Each folder is walked in the order the index keeps: a folder's entries sorted by their
    // keys (a sub-folder's name with its "/", since that is how it meets its siblings inside
    // paths), each sub-folder's items taking its place among its siblings. So the items
    // arrive sorted and only a check is left; folder names differing only in case can still
    // interleave their contents, and then the run is sorted whole.
    Scan result;
    std::vector<std::size_t> runs; // where each folder's items start
    const std::size_t helpers = std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (const std::string& root : folders) {
        if (result.items.size() >= itemLimit) break; // every later folder would stop at its first entry
        const std::string folder = standardized(root);
        runs.push_back(result.items.size());
        LibraryPrefetch prefetch(helpers, itemLimit - result.items.size());
        std::vector<LibraryListing> stack;
        if (auto top = prefetch.take(folder, true)) {
            result.visited.push_back(folder);
            stack.push_back(std::move(*top));
        }
        while (!stack.empty() && result.items.size() < itemLimit) {
            LibraryListing& listing = stack.back();
            if (listing.next == listing.entries.size()) {
                stack.pop_back();
                continue;
            }
            LibraryListingEntry& entry = listing.entries[listing.next++];
            if (entry.directory) {
                std::string path = libraryChildPath(listing, entry);
                if (auto below = prefetch.take(path, false)) {
                    result.visited.push_back(std::move(path));
                    stack.push_back(std::move(*below)); // `listing` is not used after this
                }
                continue;
            }
            result.items.push_back({listing.path + "/" + entry.name, folder, entry.kind, entry.size, entry.modified});
        }
        const auto first = result.items.begin() + std::ptrdiff_t(runs.back());
        const bool sorted = std::is_sorted(first, result.items.end(), [](const LibraryItem& a, const LibraryItem& b) {
            return naturalCompare(a.path, b.path) < 0;
        });
        if (!sorted) {
            std::vector<LibraryItem> run(std::make_move_iterator(first), std::make_move_iterator(result.items.end()));
            result.items.erase(first, result.items.end());
            sortByPath(run);
            result.items.insert(result.items.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        }
    }
    // One sorted run per folder; merged stably, so a file found from two folders keeps the
    // folders' order.
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const auto end = r + 1 < runs.size() ? result.items.begin() + std::ptrdiff_t(runs[r + 1]) : result.items.end();
        std::inplace_merge(result.items.begin(), result.items.begin() + std::ptrdiff_t(runs[r]), end,
                           [](const LibraryItem& a, const LibraryItem& b) { return naturalCompare(a.path, b.path) < 0; });
    }
    return result;
}

} // namespace quorl::studio
