#include <atomic>
#include <cassert>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/stock/mavil/ClassicPresets.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock::mavil {
namespace {

using TagTable = std::map<std::string, std::string, std::less<>>;

// The table is written exactly once, by the first build of the operator engine's list, and
// published through an atomic pointer: a reader on another thread either sees nothing yet or the
// whole table, and a later build (the combined list's, another thread's) never writes it again.
struct Tags {
    std::once_flag filled;
    TagTable table;
    std::atomic<const TagTable*> published{nullptr};
};

// Never destroyed, like the lists: the start-up task may still be building them when the
// process exits, and must not find them torn down under it.
Tags& tags() {
    static Tags& shared = *new Tags;
    return shared;
}

std::string tagKey(std::string_view category, std::string_view name) {
    std::string key;
    key.reserve(category.size() + 1 + name.size());
    key.append(category).append("/").append(name);
    return key;
}

// Until the classic list lands in this tree the classic editions offer no sounds of their own.
std::vector<Preset> classicList() { return mavil::classicPresets(); }

} // namespace

void sealTags(TagTable&& collected) {
    Tags& shared = tags();
    bool first = false;
    std::call_once(shared.filled, [&] {
        shared.table = std::move(collected);
        shared.published.store(&shared.table, std::memory_order_release);
        first = true;
    });
    // Every build makes the same texts; a rebuild that did not would be a recipe that varies.
    assert(first || collected == shared.table);
    (void)first;
}

std::string rememberTags(std::string_view category, std::string_view name, std::string_view tags) {
#ifndef NDEBUG
    if (const TagTable* table = mavil::tags().published.load(std::memory_order_acquire)) {
        const auto found = table->find(tagKey(category, name));
        assert(found == table->end() || found->second == tags);
    }
#else
    (void)category;
    (void)name;
#endif
    return std::string(tags);
}

std::string presetTags(const Preset& preset) {
    if (preset.category == "Classic") return "classic";
    const TagTable* table = tags().published.load(std::memory_order_acquire);
    if (table == nullptr) return {};
    const auto found = table->find(tagKey(preset.category, preset.name));
    return found == table->end() ? std::string() : found->second;
}

std::vector<Preset> mergedPresets(const std::vector<Preset>& vardel, const std::vector<Preset>& classic) {
    std::vector<Preset> list;
    list.reserve(vardel.size() + classic.size());
    list.insert(list.end(), vardel.begin(), vardel.end());
    for (const Preset& preset : classic) {
        Preset renamed = preset;
        renamed.name = preset.category + ": " + preset.name;
        renamed.category = "Classic";
        list.push_back(std::move(renamed));
    }
    return list;
}

const std::vector<Preset>& editionPresets(int edition) {
    static const std::vector<Preset>& two = *new std::vector<Preset>(vardelPresets());
    static const std::vector<Preset>& classicOnly = *new std::vector<Preset>(classicList());
    if (edition == 1) return two;
    if (edition == 2) return classicOnly;
    // The single lists are read-only once built, so the combination copies them rather than
    // building both again.
    static const std::vector<Preset>& list = *new std::vector<Preset>(mergedPresets(two, classicOnly));
    return list;
}


} // namespace quorl::stock::mavil
