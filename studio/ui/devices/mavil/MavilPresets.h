#pragma once

#include <QString>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/model/plugins/PluginInstance.h"

// The preset browser's and the header's rules, free of widgets: the tags reply, names, the user
// folder's files, categories, filtering, favourites, the saved name, stepping and the header's
// arrangement.
namespace quorl::studio::mavil {

// One entry of the browser: "f" + number for a factory preset, "u" + file name for a user's.
struct PresetItem {
    std::string id;
    std::string name;
    std::string category;
    std::string tags;
    std::optional<PluginPreset> preset;
    std::optional<std::filesystem::path> file;
    friend bool operator==(const PresetItem&, const PresetItem&) = default;
};

// The "presets.tags" reply: index → tags, later lines replacing earlier; unreadable lines skipped.
std::map<long long, std::string> parseTags(std::string_view reply);
// Exactly two parts around " / " give (category, name); otherwise ("Presets", the last part).
std::pair<std::string, std::string> splitPresetName(const std::string& name);
// The name as the header shows it: the text after the last " / ", and the category only for two parts.
std::pair<std::optional<std::string>, std::string> shownPresetName(const std::optional<std::string>& current);

// Music folder (else ~/Music) + "Quorl/Presets/Mavil".
std::filesystem::path userPresetFolder();
// The folder's direct entries ending in ".mavil" exactly (hidden ones too), by file name in
// code-point order; a folder that is missing or unreadable lists nothing.
std::vector<std::string> userPresetFiles(const std::filesystem::path& folder);
// "x.mavil" → "x", ".h.mavil" → ".h": the name before the last dot.
std::string userPresetName(const std::string& fileName);

std::vector<PresetItem> presetItems(std::string_view tagsReply, const std::vector<PluginPreset>& presets,
                                    const std::filesystem::path& folder);
// "All", "Favourites", then every category in order of first appearance.
std::vector<std::string> presetCategories(const std::vector<PresetItem>& items);
// Lower-cased, untrimmed, matched as one piece in name, tags or category.
bool presetPasses(const PresetItem& item, const std::string& filter, const QString& query,
                  const std::set<std::string>& favourites);

std::set<std::string> parseFavourites(std::string_view text);
// Sorted in code-point order (UTF-8 byte order), joined by "\n", no line end after the last.
std::string favouritesText(const std::set<std::string>& favourites);

// The typed name trimmed of white space and line ends, every "/" made "-"; empty when nothing is left.
std::string cleanPresetName(const QString& typed);

// The preset a step lands on: (i + s + n) mod n from the first exact match, else 0; none for
// an empty list.
std::optional<std::size_t> stepTarget(const std::vector<PluginPreset>& list, const std::optional<std::string>& current,
                                      int step);

// The header's arrangement: the first of the one-, two- and four-row forms whose ideal width
// fits the width offered; four rows when none does. Decided from the width alone.
enum class HeaderForm { oneRow = 1, twoRows = 2, fourRows = 4 };
HeaderForm headerForm(const std::array<double, 3>& idealWidths, double width);

} // namespace quorl::studio::mavil
