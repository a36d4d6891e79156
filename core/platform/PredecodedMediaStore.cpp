#include "core/platform/PredecodedMediaStore.h"

#include <algorithm>
#include <utility>

namespace quorl::platform {

PredecodedMediaStore& PredecodedMediaStore::shared() {
    static auto* store = new PredecodedMediaStore;
    return *store;
}

void PredecodedMediaStore::add(Predecoded entry) {
    // The entry dropped below is freed after the lock is released: a whole decoded file
    // is not worth holding every other caller up for.
    std::deque<Predecoded> dropped;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        while (entries_.size() > kCapacity) {
            dropped.push_back(std::move(entries_.front()));
            entries_.pop_front();
        }
    }
}

std::optional<adapters::WavDecodeResult> PredecodedMediaStore::take(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Predecoded& entry) { return entry.key == key; });
    if (found == entries_.end()) return std::nullopt;
    adapters::WavDecodeResult result = std::move(found->result);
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

} // namespace quorl::platform
