#include "studio/model/library/LibraryIndex.h"

#include <algorithm>

#include "studio/model/text/LowerCase.h"
#include "studio/model/text/NaturalOrder.h"

namespace quorl::studio {
namespace {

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
    return (!query.favoritesOnly || favorites.count(item.path) != 0) && (!query.category || category() == query.category);
}

template <typename CategoryOf>
LibraryIndex::Contents libraryListing(const std::optional<std::string>& directory, const LibraryIndex::Query& query,
                               const std::vector<LibraryItem>& items, const std::vector<std::string>& folders,
                               const std::set<std::string>& favorites,
                               const std::map<std::string, std::set<std::string>>& tags, CategoryOf categoryOf) {
    LibraryIndex::Contents contents;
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
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) ++counts[std::string(rest.substr(0, slash))];
        else contents.items.push_back(item);
    }
    for (auto& [name, count] : counts) contents.folders.push_back({name, prefix + name, count});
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
        texts.push_back({std::move(text), category, {}});
    }
    return texts;
}

void LibraryIndex::refreshTagTexts() {
    for (std::size_t i = 0; i < items_.size() && i < searchable_.size(); ++i) {
        std::string& text = searchable_[i].tagText;
        text.clear();
        if (tags_.empty()) continue;
        const auto found = tags_.find(items_[i].path);
        if (found == tags_.end()) continue;
        for (const std::string& tag : found->second) {
            if (!text.empty()) text += ' ';
            text += tag;
        }
        text = lowercased(text);
    }
}

LibraryIndex::SearchResult LibraryIndex::search(const Query& query, int limit) const {
    SearchResult result;
    const std::vector<std::string> words = libraryQueryWords(query.text);
    const std::optional<std::string> under = query.directory ? std::optional(libraryDirectoryPrefix(*query.directory)) : std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const LibraryItem& item = items_[i];
        const Searchable& text = searchable_[i];
        if (query.tag) {
            const auto found = tags_.find(item.path);
            if (found == tags_.end() || found->second.count(*query.tag) == 0) continue;
        }
        if (query.kind && item.kind != *query.kind) continue;
        if (query.folder && item.folder != *query.folder) continue;
        if (under && !item.path.starts_with(*under)) continue;
        if (query.favoritesOnly && favorites_.count(item.path) == 0) continue;
        if (query.category && text.category != query.category) continue;
        // Words hold no space and the tags are joined by spaces, so a word found in the
        // searchable text lies wholly in the descriptive text or wholly in the tags.
        const bool allWords = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
            return text.text.find(word) != std::string::npos ||
                   (!text.tagText.empty() && text.tagText.find(word) != std::string::npos);
        });
        if (!allWords) continue;
        ++result.total;
        if (std::cmp_less(result.items.size(), limit)) result.items.push_back(item);
    }
    return result;
}

LibraryIndex::Contents LibraryIndex::contents(const std::optional<std::string>& directory, const Query& query) const {
    return libraryListing(directory, query, items_, folders(), favorites_, tags_, [&](std::size_t i) { return searchable_[i].category; });
}

LibraryIndex::Contents LibraryIndex::contents(const std::optional<std::string>& directory, const Query& query,
                                              const std::vector<LibraryItem>& items,
                                              const std::vector<std::string>& folders,
                                              const std::set<std::string>& favorites,
                                              const std::map<std::string, std::set<std::string>>& tags) {
    return libraryListing(directory, query, items, folders, favorites, tags, [&](std::size_t i) { return items[i].category(); });
}

int LibraryIndex::count(const std::string& folder) const {
    const std::string path = standardized(folder);
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [&](const LibraryItem& item) { return item.folder == path; }));
}

} // namespace quorl::studio
