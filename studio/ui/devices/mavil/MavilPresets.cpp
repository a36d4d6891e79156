/*
 * Turns the plugin's preset list, its tags reply and the user's preset folder into one flat list
 * of items, then works out categories and matches from it. presetItems is where the parsing,
 * name-splitting and folder helpers meet; presetCategories and presetPasses take its results.
 * Favourites refer to items by id alone and travel as newline-separated text. The functions keep
 * no state between calls, so the folder is read again each time a list is built.
 */
#include "studio/ui/devices/mavil/MavilPresets.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace quorl::studio::mavil {

namespace mavil_presets_detail {

// The separator must not be empty, or the loop would never advance. "Bass / Warm" split at " / "
// matches at 4 and resumes at 7.
std::vector<std::string> splitAll(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    // The remainder is added even when empty, so the result has at least one part and callers may
    // use back().
    parts.push_back(text.substr(from));
    return parts;
}

constexpr std::string_view extension = ".mavil";

} // namespace mavil_presets_detail

using namespace mavil_presets_detail;

std::map<long long, std::string> parseTags(std::string_view reply) {
    std::map<long long, std::string> tags;
    std::size_t from = 0;
    // The bound includes size() so that a last line without a line end is still read; a reply that
    // ends in one gives an empty line, which is skipped.
    while (from <= reply.size()) {
        std::size_t end = reply.find('\n', from);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view line = reply.substr(from, end - from);
        from = end + 1;
        const std::size_t tab = line.find('\t');
        if (line.empty() || tab == std::string_view::npos || tab == 0) continue;
        std::string_view index = line.substr(0, tab);
        // An optional sign, then digits only (from_chars takes no plus).
        bool negative = false;
        if (index.front() == '+' || index.front() == '-') {
            negative = index.front() == '-';
            index.remove_prefix(1);
        }
        // With one sign already removed, this rejects a bare "-" and doubled signs such as "+-5".
        if (index.empty() || !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        long long value = 0;
        const auto [ptr, error] = std::from_chars(index.data(), index.data() + index.size(), value);
        if (error != std::errc() || ptr != index.data() + index.size()) continue; // beyond any preset's index
        tags[negative ? -value : value] = std::string(line.substr(tab + 1));
    }
    return tags;
}

std::pair<std::string, std::string> splitPresetName(const std::string& name) {
    // "A / B / C" has three parts and becomes ("Presets", "C"); the leading parts are dropped.
    const auto parts = splitAll(name, " / ");
    if (parts.size() == 2) return {parts[0], parts[1]};
    return {"Presets", parts.back()};
}

std::pair<std::optional<std::string>, std::string> shownPresetName(const std::optional<std::string>& current) {
    if (!current) return {std::nullopt, "Init"};
    const auto parts = splitAll(*current, " / ");
    if (parts.size() == 2) return {parts[0], parts[1]};
    return {std::nullopt, parts.back()};
}

std::filesystem::path userPresetFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::home().filePath(QStringLiteral("Music"));
    return std::filesystem::path(music.toStdString()) / "Quorl" / "Presets" / "Mavil";
}

std::string userPresetName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::vector<std::string> userPresetFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code failed;
    // The error_code overloads report a missing folder through failed instead of throwing.
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
        const std::string name = entry->path().filename().string();
        // Case matters, and ".mavil" alone is a hidden file without an extension.
        if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
        names.push_back(name);
    }
    // An error partway through also discards the names gathered so far, so a partial list is never
    // returned.
    if (failed) return {};
    std::sort(names.begin(), names.end()); // bytes of UTF-8: code-point order
    return names;
}

std::vector<PresetItem> presetItems(std::string_view tagsReply, const std::vector<PluginPreset>& presets,
                                    const std::filesystem::path& folder) {
    const auto tags = parseTags(tagsReply);
    std::vector<PresetItem> items;
    items.reserve(presets.size());
    for (std::size_t k = 0; k < presets.size(); ++k) {
        const PluginPreset& preset = presets[k];
        auto [category, name] = splitPresetName(preset.name);
        // Tags are looked up by position in the list, while the id is built from preset.number;
        // the two need not be equal.
        const auto found = tags.find((long long)k);
        items.push_back({"f" + std::to_string(preset.number), std::move(name), std::move(category),
                         found == tags.end() ? std::string() : found->second, preset, std::nullopt});
    }
    // The "u" prefix keeps file ids apart from factory ids: "3.mavil" becomes "u3.mavil", preset
    // number 3 becomes "f3". Factory items fill preset and user items fill file, never both.
    for (const std::string& file : userPresetFiles(folder))
        items.push_back({"u" + file, userPresetName(file), "Yours", std::string(), std::nullopt, folder / file});
    return items;
}

std::vector<std::string> presetCategories(const std::vector<PresetItem>& items) {
    // The search below starts at begin() + 2, so these two entries must stay first.
    std::vector<std::string> categories{"All", "Favourites"};
    for (const PresetItem& item : items)
        if (std::find(categories.begin() + 2, categories.end(), item.category) == categories.end())
            categories.push_back(item.category);
    return categories;
}

bool presetPasses(const PresetItem& item, const std::string& filter, const QString& query,
                  const std::set<std::string>& favourites) {
    const bool chosen = filter == "All" || (filter == "Favourites" && favourites.contains(item.id)) || item.category == filter;
    if (!chosen) return false;
    if (query.isEmpty()) return true;
    const QString needle = query.toLower();
    // Each field is searched separately, so a query cannot match across the end of the name and
    // the start of the tags.
    for (const std::string* text : {&item.name, &item.tags, &item.category})
        if (QString::fromStdString(*text).toLower().contains(needle)) return true;
    return false;
}

std::set<std::string> parseFavourites(std::string_view text) {
    std::set<std::string> ids;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        // Empty lines are dropped, so empty text gives an empty set, and repeated ids collapse
        // into one.
        if (end > from) ids.emplace(text.substr(from, end - from));
        from = end + 1;
    }
    return ids;
}

std::string favouritesText(const std::set<std::string>& favourites) {
    std::string text;
    for (const std::string& id : favourites) {
        if (!text.empty()) text += '\n';
        text += id;
    }
    return text;
}

std::string cleanPresetName(const QString& typed) {
    QString name = typed.trimmed();
    // A slash would otherwise act as a folder separator in a file name; " A/B " becomes "A-B".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name.toStdString();
}

std::optional<std::size_t> stepTarget(const std::vector<PluginPreset>& list, const std::optional<std::string>& current,
                                      int step) {
    if (list.empty()) return std::nullopt;
    // Signed, because i + step can be negative and unsigned arithmetic would wrap. With five
    // presets, stepping -1 from index 0 gives -1 % 5 = -1, then (-1 + 5) % 5 = 4.
    const auto n = (long long)list.size();
    if (!current) return 0;
    for (long long i = 0; i < n; ++i)
        if (list[std::size_t(i)].name == *current) return std::size_t((((i + step) % n) + n) % n);
    // A current name that is not in the list starts again at the first preset, whatever the step.
    return 0;
}

// An exact fit counts as fitting: ideals {600, 400, 250} at width 400 give two rows. The third
// ideal is never compared, since four rows is the fallback.
HeaderForm headerForm(const std::array<double, 3>& ideal, double width) {
    if (ideal[0] <= width) return HeaderForm::oneRow;
    if (ideal[1] <= width) return HeaderForm::twoRows;
    return HeaderForm::fourRows;
}

} // namespace quorl::studio::mavil
