#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/foundation/SharedBox.h"

namespace quorl::foundation {

// Draws a fresh version from the one process-wide counter (sequentially consistent),
// so versions start at 1 and never name two different contents within a process.
std::uint64_t nextSharedVectorVersion() noexcept;

// A copy-on-write list with a version: copies share one Items until edit() is called,
// and every edit gives the list a new version, so readers can tell at once whether
// the contents changed. Items are never modified while shared; reading and copying
// never write anything but the shared count, which is atomic (see SharedBox).
// `Storage` holds the elements: a vector, or a sequence that reads and edits like one.
//
// A list edited through append(), replaceAt() or eraseAt() also remembers how it came from
// the version before as one contiguous splice, so a reader holding that version can take
// everything outside the splice as it has it. Successive such edits of a list nobody else
// holds (the edits of one commit) widen the splice to bound them all; edit() and assign()
// forget it.
template <typename T, typename Storage = std::vector<T>>
class SharedVector {
public:
    // From version `since`, the `removed` items at `first` were replaced by `inserted` new
    // ones. `since` is 0 when no splice is known.
    struct Splice {
        std::uint64_t since = 0;
        std::size_t first = 0;
        std::size_t removed = 0;
        std::size_t inserted = 0;
        friend bool operator==(const Splice&, const Splice&) = default;
    };

    struct Items {
        Storage notes;
        std::uint64_t version = 0;
        Splice splice;
    };

    SharedVector() = default;

    // The shared items, or the static empty ones when nothing was ever stored.
    const Items& items() const noexcept { return items_ ? *items_ : none(); }
    const Storage& notes() const noexcept { return items().notes; }
    // 0 when nothing was ever stored.
    std::uint64_t version() const noexcept { return items_ ? items_->version : 0; }

    static const Items& none() noexcept {
        static const Items empty;
        return empty;
    }

    // Returns items owned by this vector alone, with a fresh version. A shared list is
    // copied first; a sole owner's list is re-versioned in place without copying.
    Items& edit() {
        if (!items_) {
            items_ = SharedBox<Items>(Items{});
        } else if (!items_.unique()) {
            items_ = SharedBox<Items>(Items{items_->notes, 0, {}});
        }
        Items& own = items_.mutableValue();
        own.version = nextSharedVectorVersion();
        own.splice = {};
        return own;
    }

    // The change from `since` to this version: an empty splice when it is this version, the
    // recorded splice when it is the version that splice started from, else nothing.
    std::optional<Splice> spliceSince(std::uint64_t since) const noexcept {
        if (since == version()) return Splice{since, 0, 0, 0};
        if (items_ && items_->splice.since != 0 && items_->splice.since == since) return items_->splice;
        return std::nullopt;
    }

    // The change from `from` to `to`: `to`'s splice since `from`, or, for a `to` that `from`
    // was spliced from (a step back), that splice turned around; only a splice that names
    // places of both lists and leaves as many items around it in each.
    static std::optional<Splice> spliceBetween(const SharedVector& from, const SharedVector& to) noexcept {
        std::optional<Splice> splice = to.spliceSince(from.version());
        if (!splice) {
            const auto back = from.spliceSince(to.version());
            if (!back) return std::nullopt;
            splice = Splice{from.version(), back->first, back->inserted, back->removed};
        }
        const std::size_t was = from.notes().size();
        const std::size_t now = to.notes().size();
        if (splice->first + splice->removed > was || splice->first + splice->inserted > now ||
            was - splice->removed != now - splice->inserted)
            return std::nullopt;
        return splice;
    }

    // Edits that record their splice. `at` must be a place of the list.
    void append(T item) { spliced(notes().size(), 0, 1).notes.push_back(std::move(item)); }
    void replaceAt(std::size_t at, T item) {
        auto& items = spliced(at, 1, 1).notes;
        // A chunked storage puts the item in place without first copying the one it replaces.
        if constexpr (requires { items.replace(at, std::move(item)); })
            items.replace(at, std::move(item));
        else
            items[at] = std::move(item);
    }
    void eraseAt(std::size_t at) {
        auto& items = spliced(at, 1, 0).notes;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Makes `notes` the items, with a fresh version; copies that shared the old items keep
    // them. For a list built anew from the old one in a single pass, where edit() would
    // first copy it and then have it written over.
    void assign(Storage notes) {
        items_ = SharedBox<Items>(Items{std::move(notes), nextSharedVectorVersion(), {}});
    }

    bool sharesStorageWith(const SharedVector& other) const noexcept { return items_.sameBox(other.items_); }

    // Shared storage is equal at once; otherwise element by element (absent equals empty).
    friend bool operator==(const SharedVector& a, const SharedVector& b) {
        if (a.items_.sameBox(b.items_)) return true;
        return a.notes() == b.notes();
    }

private:
    // edit(), with the splice the caller is about to make recorded: from the version before
    // when the list was shared (its holders keep that version), else widened over the one
    // already recorded, whose start version nobody but this list moved on from.
    Items& spliced(std::size_t first, std::size_t removed, std::size_t inserted) {
        Splice next{version(), first, removed, inserted};
        if (items_ && items_.unique() && items_->splice.since != 0) {
            const Splice& was = items_->splice;
            // The bounds in the list as it stands, then mapped back to the older version
            // and forward past this edit; outside them both edits left the items alone.
            const std::size_t begin = std::min(was.first, first);
            const std::size_t end = std::max(was.first + was.inserted, first + removed);
            next = Splice{was.since, begin, end + was.removed - was.inserted - begin, end + inserted - removed - begin};
        }
        const bool known = next.since != 0;
        Items& own = edit();
        if (known) own.splice = next;
        return own;
    }

    SharedBox<Items> items_;
};

} // namespace quorl::foundation
