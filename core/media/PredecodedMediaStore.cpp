/*
 * Holds decoded results in a queue bounded by both count and bytes. add and setBudgetBytes enforce
 * the bounds through evictLocked, and take removes one entry by key. bytes_ is a running total of
 * entryBytes over the queue, so whatever adds or removes an entry must adjust it under the same
 * lock.
 */
#include "core/media/PredecodedMediaStore.h"

#include <algorithm>
#include <utility>

namespace quorl::media {

PredecodedMediaStore& PredecodedMediaStore::shared() {
    static auto* store = new PredecodedMediaStore;
    return *store;
}

// Has to give the same value when an entry leaves as when it came in, or bytes_ would drift;
// entries are therefore not changed while queued.
std::uint64_t PredecodedMediaStore::entryBytes(const Predecoded& entry) noexcept {
    const media::DecodedWav& wav = entry.result.wav;
    return sizeof(Predecoded) + entry.key.size() + entry.result.message.size() +
           (wav.left.size() + wav.right.size()) * sizeof(float) + wav.points.size() * sizeof(media::WaveformPoint);
}

void PredecodedMediaStore::evictLocked(std::deque<Predecoded>& dropped) {
    while (!entries_.empty() && (entries_.size() > kCapacity || bytes_ > budget_)) {
        // Counted before the move, which would leave the entry's lists empty.
        bytes_ -= entryBytes(entries_.front());
        dropped.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
}

void PredecodedMediaStore::add(Predecoded entry) {
    // What is dropped below is freed after the lock is released: a whole decoded file is
    // not worth holding every other caller up for.
    std::deque<Predecoded> dropped;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t bytes = entryBytes(entry);
        // One too large for the whole budget would only push everything else out.
        if (bytes > budget_) {
            dropped.push_back(std::move(entry));
            return;
        }
        bytes_ += bytes;
        entries_.push_back(std::move(entry));
        // The new entry fits the budget alone and stands last, so it survives its own add. With a
        // budget of 100 and entries of 60 and 30, adding 50 makes 140; dropping the 60 leaves 80.
        evictLocked(dropped);
    }
}

void PredecodedMediaStore::setBudgetBytes(std::uint64_t bytes) {
    std::deque<Predecoded> dropped;
    {
        std::lock_guard lock(mutex_);
        budget_ = bytes;
        // With a budget of 0 everything goes, since even an empty entry counts sizeof(Predecoded).
        evictLocked(dropped);
    }
}

std::uint64_t PredecodedMediaStore::budgetBytes() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

std::uint64_t PredecodedMediaStore::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::optional<media::WavDecodeResult> PredecodedMediaStore::take(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Searching from the front finds the oldest of several entries with the same key.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Predecoded& entry) { return entry.key == key; });
    if (found == entries_.end()) return std::nullopt;
    bytes_ -= entryBytes(*found);
    media::WavDecodeResult result = std::move(found->result);
    entries_.erase(found);
    return result;
}

std::vector<std::string> PredecodedMediaStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.key);
    return out;
}

} // namespace quorl::media
