/*
 * Answers queries over the index in two ways: by words in one joined text buffer, and by directory
 * as a browsable level of sub-folders and items. The buffer build lays the items' texts end to end
 * and keeps an offset for each, so a hit anywhere in the buffer can be mapped back to its item.
 * Search relies on the items, categories and offsets being parallel, so they must be replaced
 * together and the buffer rebuilt when tags change. Directory listings leave the buffer alone and
 * test each item against the query's filters.
 */
#include "studio/model/library/LibraryIndex.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "studio/model/text/LowerCase.h"
#include "studio/model/text/NaturalOrder.h"

namespace quorl::studio {
namespace {

// Splits at spaces alone, so tabs and line breaks stay inside a word. Runs of spaces give no empty
// words: "Kick  808" becomes "kick" and "808", the second space being found at its own start and
// skipped.
std::vector<std::string> libraryQueryWords(const std::string& text) {
    std::vector<std::string> words;
    const std::string lower = lowercased(text);
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t space = std::min(lower.find(' ', start), lower.size());
        if (space > start) words.push_back(lower.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

// The closing slash keeps siblings apart: "/lib/Kick/" is no prefix of "/lib/Kicks/a.wav", while
// "/lib/Kick" would be.
std::string libraryDirectoryPrefix(const std::string& directory) {
    return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

// The filters a libraryListing shares with the search, in the search's order: tag, kind, folder,
// favourites, category. `category` is asked only when the query names one.
template <typename CategoryOf>
bool libraryPassesFilters(const LibraryIndex::Query& query, const LibraryItem& item, const std::set<std::string>& favorites,
                   const std::map<std::string, std::set<std::string>>& tags, CategoryOf category) {
    if (query.tag) {
        const auto found = tags.find(item.path);
        if (found == tags.end() || found->second.count(*query.tag) == 0) return false;
    }
    if (query.kind && item.kind != *query.kind) return false;
    if (query.folder && item.folder != *query.folder) return false;
    // The category comes last because getting it may mean working it out from the item; items
    // refused earlier never pay for that.
    return (!query.favoritesOnly || favorites.count(item.path) != 0) && (!query.category || category() == query.category);
}

template <typename CategoryOf>
LibraryIndex::Contents libraryListing(const std::optional<std::string>& directory, const LibraryIndex::Query& query,
                               const std::vector<LibraryItem>& items, const std::vector<std::string>& folders,
                               const std::set<std::string>& favorites,
                               const std::map<std::string, std::set<std::string>>& tags, CategoryOf categoryOf) {
    LibraryIndex::Contents contents;
    // Without a directory the level is the library folders themselves, in their given order. A
    // folder with no passing item stays, with a count of 0.
    if (!directory) {
        for (const std::string& folder : folders) {
            LibraryIndex::Subfolder entry{std::string(folder.substr(folder.rfind('/') + 1)), folder, 0};
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].folder == folder &&
                    libraryPassesFilters(query, items[i], favorites, tags, [&] { return categoryOf(i); }))
                    ++entry.count;
            contents.folders.push_back(std::move(entry));
        }
        return contents;
    }
    const std::string prefix = libraryDirectoryPrefix(*directory);
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LibraryItem& item = items[i];
        if (!item.path.starts_with(prefix) || !libraryPassesFilters(query, item, favorites, tags, [&] { return categoryOf(i); }))
            continue;
        const std::string_view rest = std::string_view(item.path).substr(prefix.size());
        // What follows the prefix decides the place: under "/lib/", "Drums/Kicks/a.wav" adds one
        // to "Drums" however deep it lies, and "a.wav" is listed itself. A sub-folder without
        // passing items therefore doesn't appear.
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) ++counts[std::string(rest.substr(0, slash))];
        else contents.items.push_back(item);
    }
    for (auto& [name, count] : counts) contents.folders.push_back({name, prefix + name, count});
    // The map hands the names over in byte order, and the stable sort keeps that order between
    // names the natural comparison holds equal.
    std::stable_sort(contents.folders.begin(), contents.folders.end(),
                     [](const auto& a, const auto& b) { return naturalCompare(a.name, b.name) < 0; });
    return contents;
}

} // namespace

std::vector<LibraryIndex::Searchable> LibraryIndex::searchable(const std::vector<LibraryItem>& items) {
    std::vector<Searchable> texts;
    texts.reserve(items.size());
    for (const LibraryItem& item : items) {
        std::string text = item.descriptiveText();
        auto category = LibraryCategory::detect(text);
        texts.push_back({std::move(text), category});
    }
    return texts;
}

// Each item becomes one segment: its descriptive text, its lowercased tags, a line break. "kick"
// with the tags "Dry" and "Punchy" gives "kick dry punchy" and the break, so the offsets are 0 and
// 16 and the descriptive length is 4.
void LibraryIndex::rebuildSearchText(const std::vector<std::string_view>& descriptive) {
    std::size_t size = 0;
    for (const std::string_view text : descriptive) size += text.size() + 1;
    std::string buffer;
    buffer.reserve(size);
    std::vector<std::size_t> segments;
    segments.reserve(descriptive.size() + 1);
    std::vector<std::size_t> lengths;
    lengths.reserve(descriptive.size());
    for (std::size_t i = 0; i < descriptive.size(); ++i) {
        segments.push_back(buffer.size());
        lengths.push_back(descriptive[i].size());
        buffer.append(descriptive[i]);
        if (!tags_.empty() && i < items_.size()) {
            if (const auto found = tags_.find(items_[i].path); found != tags_.end()) {
                std::string joined;
                for (const std::string& tag : found->second) {
                    if (!joined.empty()) joined += ' ';
                    joined += tag;
                }
                buffer += ' ';
                buffer += lowercased(joined);
            }
        }
        buffer += '\n';
    }
    // The extra last offset lets every item's end be read as the next one's start, the last item
    // included.
    segments.push_back(buffer.size());
    // The buffer is built apart and moved in at the end, since the views passed in may come from
    // descriptive() and point into the old text. Such views are invalid from here on.
    searchText_ = std::move(buffer);
    segments_ = std::move(segments);
    descriptiveLengths_ = std::move(lengths);
}

// Leaves the tags and line break out. The view lasts until the search text is next replaced.
std::string_view LibraryIndex::descriptive(std::size_t item) const {
    return std::string_view(searchText_).substr(segments_[item], descriptiveLengths_[item]);
}

// An item must contain every word somewhere in its text, as a plain substring in any order.
// Results keep the order of the items.
LibraryIndex::SearchResult LibraryIndex::search(const Query& query, int limit) const {
    SearchResult result;
    std::vector<std::string> words = libraryQueryWords(query.text);
    const std::optional<std::string> under =
        query.directory ? std::optional(libraryDirectoryPrefix(*query.directory)) : std::nullopt;
    const std::string_view all(searchText_);
    // The item's text without its line break: the words must lie wholly inside it.
    const auto textOf = [&](std::size_t i) { return all.substr(segments_[i], segments_[i + 1] - segments_[i] - 1); };
    // The word the buffer pass found need not be looked for again.
    std::optional<std::size_t> found;
    const auto passes = [&](std::size_t i) {
        const LibraryItem& item = items_[i];
        if (query.tag) {
            const auto found = tags_.find(item.path);
            if (found == tags_.end() || found->second.count(*query.tag) == 0) return false;
        }
        if (query.kind && item.kind != *query.kind) return false;
        if (query.folder && item.folder != *query.folder) return false;
        if (under && !item.path.starts_with(*under)) return false;
        if (query.favoritesOnly && favorites_.count(item.path) == 0) return false;
        if (query.category && categories_[i] != query.category) return false;
        const std::string_view text = textOf(i);
        for (std::size_t w = 0; w < words.size(); ++w)
            if (w != found && text.find(words[w]) == std::string_view::npos) return false;
        return true;
    };
    const auto take = [&](std::size_t i) {
        ++result.total;
        // The total goes on counting past the limit. The mixed-sign comparison makes a negative
        // limit keep no items instead of turning into a huge number.
        if (std::cmp_less(result.items.size(), limit)) result.items.push_back(items_[i]);
    };
    if (words.empty()) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (passes(i)) take(i);
        return result;
    }
    // The longest word is the rarest as a rule: its occurrences in the whole buffer lead to
    // the only items worth testing.
    found = std::size_t(std::max_element(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); }) -
                        words.begin());
    const std::string& lead = words[*found];
    // At the top of each round `from` is the start of segment `item`. With offsets 0, 16 and 25, a
    // hit at 18 moves `item` from 0 to 1, passing over the items without the word untested.
    std::size_t item = 0, from = 0;
    while (item < items_.size()) {
        const void* hit = ::memmem(all.data() + from, all.size() - from, lead.data(), lead.size());
        if (hit == nullptr) break;
        const std::size_t at = std::size_t(static_cast<const char*>(hit) - all.data());
        while (segments_[item + 1] <= at) ++item;
        // The hit must end before the segment's line break, as a query word can itself hold one.
        // `passes` skips this word, so its place is checked here.
        if (at + lead.size() < segments_[item + 1] && passes(item)) take(item);
        // Resuming at the next segment counts an item once, however often the word occurs in it.
        from = segments_[item + 1];
        ++item;
    }
    return result;
}

LibraryIndex::Contents LibraryIndex::contents(const std::optional<std::string>& directory, const Query& query) const {
    return libraryListing(directory, query, items_, folders(), favorites_, tags_, [&](std::size_t i) { return categories_[i]; });
}

// Works on the caller's data with no stored categories, so each is derived from its item when the
// query asks for one.
LibraryIndex::Contents LibraryIndex::contents(const std::optional<std::string>& directory, const Query& query,
                                              const std::vector<LibraryItem>& items,
                                              const std::vector<std::string>& folders,
                                              const std::set<std::string>& favorites,
                                              const std::map<std::string, std::set<std::string>>& tags) {
    return libraryListing(directory, query, items, folders, favorites, tags, [&](std::size_t i) { return items[i].category(); });
}

int LibraryIndex::count(const std::string& folder) const {
    // Items carry their library folder in standardized form, so the argument needs the same form
    // to match. A sub-folder's path counts 0 unless it is a library folder too.
    const std::string path = standardized(folder);
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [&](const LibraryItem& item) { return item.folder == path; }));
}

} // namespace quorl::studio
