#pragma once

#include <atomic>
#include <cstdint>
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
template <typename T, typename Storage = std::vector<T>>
class SharedVector {
public:
    struct Items {
        Storage notes;
        std::uint64_t version = 0;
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
            items_ = SharedBox<Items>(Items{items_->notes, 0});
        }
        Items& own = items_.mutableValue();
        own.version = nextSharedVectorVersion();
        return own;
    }

    // Makes `notes` the items, with a fresh version; copies that shared the old items keep
    // them. For a list built anew from the old one in a single pass, where edit() would
    // first copy it and then have it written over.
    void assign(Storage notes) {
        items_ = SharedBox<Items>(Items{std::move(notes), nextSharedVectorVersion()});
    }

    bool sharesStorageWith(const SharedVector& other) const noexcept { return items_.sameBox(other.items_); }

    // Shared storage is equal at once; otherwise element by element (absent equals empty).
    friend bool operator==(const SharedVector& a, const SharedVector& b) {
        if (a.items_.sameBox(b.items_)) return true;
        return a.notes() == b.notes();
    }

private:
    SharedBox<Items> items_;
};

} // namespace quorl::foundation
