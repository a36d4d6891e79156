#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/stock/Preset.h"

namespace quorl::stock::mavil {

// [control-thread] The 94 factory sounds of the operator engine, made from their instrument
// recipes, levelled, each with its four explore corners in its extra text. Builds the whole list
// on every call (equal lists each time); the first call also fills the tag table.
std::vector<Preset> vardelPresets();

// [any-thread] The tag table is filled once, by the first vardelPresets build, and never written
// again, so readers on any thread need no lock. rememberTags only confirms, in debug builds, that
// a later build gives the same text for a key; it returns `tags`.
std::string rememberTags(std::string_view category, std::string_view name, std::string_view tags);
// [any-thread] "classic" for a preset of category "Classic"; otherwise the tag text stored under
// "category/name", or an empty text when none is (or no list was built yet). Never builds a list.
std::string presetTags(const Preset& preset);

// [control-thread] Called by a finished vardelPresets build with every key's tags: the first
// call fills the table, later ones leave it as it is.
void sealTags(std::map<std::string, std::string, std::less<>>&& collected);

// [any-thread] The lists the editions offer, each built once per process and never changed: 1 the operator
// engine's 94, 2 the classic list, anything else both (the classic entries renamed
// "Category: Name" under "Classic"). The first call of any edition builds both single lists.
const std::vector<Preset>& editionPresets(int edition);
// [control-thread] The combined list from the two single lists, in that order.
std::vector<Preset> mergedPresets(const std::vector<Preset>& vardel, const std::vector<Preset>& classic);

} // namespace quorl::stock::mavil
