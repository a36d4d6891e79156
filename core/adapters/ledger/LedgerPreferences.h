#pragma once

#include "core/adapters/ledger/SharedChunks.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorl::adapters {

struct LedgerStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename Value>
using LedgerStringMap = std::unordered_map<std::string, Value, LedgerStringHash, std::equal_to<>>;

// Parent id to the child id redo takes, with every change kept in order as well. The
// ledger text lists the preferences in the map's own order; replaying the changes into
// an empty map gives the same map in the same order, so a save can take the changes made
// so far (a view that costs a pointer per chunk) instead of copying the map.
class LedgerPreferences {
public:
    using Map = LedgerStringMap<std::string>;
    using const_iterator = Map::const_iterator;

    struct Change {
        std::string parent; // empty: the map was cleared
        std::string child;
    };
    using Changes = SharedChunks<Change, 256>::View;

    const_iterator begin() const noexcept { return map_.begin(); }
    const_iterator end() const noexcept { return map_.end(); }
    const_iterator find(std::string_view parent) const { return map_.find(parent); }
    bool contains(std::string_view parent) const { return map_.find(parent) != map_.end(); }
    const std::string& at(const std::string& parent) const { return map_.at(parent); }
    std::size_t size() const noexcept { return map_.size(); }
    bool empty() const noexcept { return map_.empty(); }
    const Map& map() const noexcept { return map_; }

    void insert_or_assign(std::string parent, std::string child) {
        auto entry = map_.find(parent);
        if (entry != map_.end()) {
            if (entry->second == child) return;
            entry->second = child;
        } else {
            map_.emplace(parent, child);
        }
        changes_.push_back({std::move(parent), std::move(child)});
    }
    void clear() {
        map_.clear();
        changes_.push_back({});
    }

    Changes changes() const { return changes_.view(); }
    // The map the changes make, in the order the ledger that made them holds it.
    static Map replay(const Changes& changes) {
        Map map;
        changes.forEach([&](const Change& change) {
            if (change.parent.empty()) {
                map.clear();
            } else {
                map.insert_or_assign(change.parent, change.child);
            }
        });
        return map;
    }

    friend bool operator==(const LedgerPreferences& a, const LedgerPreferences& b) { return a.map_ == b.map_; }
    friend bool operator==(const LedgerPreferences& a, const Map& b) { return a.map_ == b; }

private:
    Map map_;
    SharedChunks<Change, 256> changes_;
};

} // namespace quorl::adapters
