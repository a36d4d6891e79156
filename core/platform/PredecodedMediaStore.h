#pragma once

#include "core/platform/Predecoded.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::platform {

// Files decoded ahead of their import, oldest first, at most `kCapacity` of them. One
// process-wide store (`shared()`) serves every project; each entry serves one import.
//
// Every member takes the store's one mutex, and only while the list is searched or
// changed: decoding happens outside it, so many threads predecode at once while an import
// takes its result. Never used on the audio thread.
class PredecodedMediaStore {
public:
    // Bound of the list; adding to a full list drops the oldest entry, so the store keeps
    // the 16 newest.
    static constexpr std::size_t kCapacity = 16;

    // [any-thread] The process-wide store, created on first use and never destroyed (a
    // predecode may still be running while the process exits).
    static PredecodedMediaStore& shared();

    // [any-thread] Appends the entry, then drops the oldest entries beyond `kCapacity`.
    // Entries are never merged: a second entry with the same key queues behind the first.
    void add(Predecoded entry);

    // [any-thread] Moves the result of the oldest entry whose key equals `key` out of the
    // list (the others keep their order); nothing when no entry matches.
    std::optional<adapters::WavDecodeResult> take(std::string_view key);

    // [any-thread] The keys in the list, oldest first: a copy taken under the mutex.
    std::vector<std::string> keys() const;

private:
    mutable std::mutex mutex_;
    std::deque<Predecoded> entries_;  // guarded by mutex_
};

} // namespace quorl::platform
