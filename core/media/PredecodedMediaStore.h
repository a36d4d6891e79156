#pragma once

#include "core/media/Predecoded.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::media {

// Files decoded ahead of their import, oldest first, at most `kCapacity` of them and at
// most the byte budget of decoded audio. One process-wide store (`shared()`) serves every
// project; each entry serves one import and leaves when taken, so the oldest entry is
// always the least recently used one and goes first.
//
// Every member takes the store's one mutex, and only while the list is searched or
// changed: decoding happens outside it, so many threads predecode at once while an import
// takes its result. Never used on the audio thread.
class PredecodedMediaStore {
public:
    // Bound of the list; adding to a full list drops the oldest entry, so the store keeps
    // the 16 newest.
    static constexpr std::size_t kCapacity = 16;
    // The default byte budget: 1 GiB, some 45 minutes of stereo at 48000 Hz.
    static constexpr std::uint64_t kDefaultBudgetBytes = 1ull << 30;

    // [any-thread] The process-wide store, created on first use and never destroyed (a
    // predecode may still be running while the process exits).
    static PredecodedMediaStore& shared();

    // [any-thread] Appends the entry, then drops the oldest entries beyond `kCapacity` or
    // while the entries hold more bytes than the budget (an entry larger than the whole
    // budget is not kept at all). Entries are never merged: a second entry with the same
    // key queues behind the first.
    void add(Predecoded entry);

    // [any-thread] The bytes of decoded audio the store may hold; a smaller budget drops
    // the oldest entries at once. 0 keeps nothing.
    void setBudgetBytes(std::uint64_t bytes);
    std::uint64_t budgetBytes() const;
    // [any-thread] The bytes the entries hold now.
    std::uint64_t bytes() const;

    // [any-thread] What one entry counts against the budget: its samples, overview and
    // texts.
    static std::uint64_t entryBytes(const Predecoded& entry) noexcept;

    // [any-thread] Moves the result of the oldest entry whose key equals `key` out of the
    // list (the others keep their order); nothing when no entry matches.
    std::optional<media::WavDecodeResult> take(std::string_view key);

    // [any-thread] The keys in the list, oldest first: a copy taken under the mutex.
    std::vector<std::string> keys() const;

private:
    // Moves the oldest entries beyond the bounds into `dropped`. Called with the lock held.
    void evictLocked(std::deque<Predecoded>& dropped);

    mutable std::mutex mutex_;
    std::deque<Predecoded> entries_;  // guarded by mutex_
    std::uint64_t bytes_ = 0;         // guarded by mutex_
    std::uint64_t budget_ = kDefaultBudgetBytes;  // guarded by mutex_
};

} // namespace quorl::media
