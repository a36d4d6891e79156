/*
 * Stores audio assets under their numbers and hands out pointers to them. Calls that change the
 * store run their checks, take the mutex and make a new entry visible only as their last step.
 * find takes no mutex and relies on that order alone. Base entries are searched one by one, while
 * an installed number leads straight to its slot.
 */
#include "core/timeline/AssetStore.h"

#include <cmath>
#include <memory>
#include <utility>

namespace quorl::timeline {

// `base_` points at raw pages: no AudioAsset exists there until add constructs one.
AssetStore::AssetStore() : base_(static_cast<AudioAsset*>(basePages_.data())) {
    for (auto& slot : published_) slot.store(nullptr, std::memory_order_relaxed);
}

// Only the first baseCount_ entries were ever constructed, so only those are destroyed; `owned_`
// frees the installed ones.
AssetStore::~AssetStore() { std::destroy_n(base_, baseCount_.load(std::memory_order_relaxed)); }

bool AssetStore::samplesAcceptable(const AudioAsset& asset) noexcept {
    if (!std::isfinite(asset.sampleRate) || asset.sampleRate <= 0.0) return false;
    // A streamed asset must have frames and hold no samples in memory, since the asset's accessors
    // ignore both lists once `streamed` is set.
    if (asset.streamed) return asset.streamed->frames() > 0 && asset.left.empty() && asset.right.empty();
    if (asset.left.empty()) return false;
    return asset.right.empty() || asset.right.size() == asset.left.size();
}

void AssetStore::publishSlot(std::uint32_t slot, AudioAsset&& asset, std::uint32_t number) {
    owned_[slot] = std::make_unique<AudioAsset>(std::move(asset));
    // Set before the pointer is published, so a reader that gets the pointer also sees the number.
    owned_[slot]->number = number;
    published_[slot].store(owned_[slot].get(), std::memory_order_release);
}

bool AssetStore::add(AudioAsset&& asset) {
    if (asset.number == 0 || !samplesAcceptable(asset)) return false;
    std::lock_guard lock(controlMutex_);
    if (isInstalledNumber(asset.number)) {
        const std::uint32_t slot = asset.number - kInstalledBase;
        if (owned_[slot] != nullptr) return false;
        publishSlot(slot, std::move(asset), asset.number);
        return true;
    }
    // Relaxed is enough here: the count changes only under the mutex held now.
    const std::uint32_t count = baseCount_.load(std::memory_order_relaxed);
    if (count >= kMaxBaseAssets) return false;
    // A discarded entry keeps its number and so still counts as a duplicate.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (base_[i].number == asset.number) return false;
    }
    // Every refusal lies above this point, which is why a false result leaves the caller's asset
    // intact.
    AudioAsset& entry = *std::construct_at(base_ + count);
    entry.number = asset.number;
    entry.sampleRate = asset.sampleRate;
    entry.left = std::move(asset.left);
    entry.right = std::move(asset.right);
    entry.sampleBound = asset.sampleBound;
    entry.streamed = std::move(asset.streamed);
    baseCount_.store(count + 1, std::memory_order_release);
    return true;
}

void AssetStore::discard(std::uint32_t number) {
    if (number == 0 || isInstalledNumber(number)) return;
    std::lock_guard lock(controlMutex_);
    const std::uint32_t count = baseCount_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (base_[i].number != number) continue;
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity.
        std::vector<float>().swap(base_[i].left);
        std::vector<float>().swap(base_[i].right);
        return;
    }
}

const AudioAsset* AssetStore::find(std::uint32_t number) const noexcept {
    if (number == 0) return nullptr;
    // Slot 5 answers to kInstalledBase + 5; a free slot gives null.
    if (isInstalledNumber(number)) return published_[number - kInstalledBase].load(std::memory_order_acquire);
    const std::uint32_t count = baseCount_.load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (base_[i].number == number) return &base_[i];
    }
    return nullptr;
}

std::uint64_t AssetStore::install(AudioAsset&& asset) {
    if (!samplesAcceptable(asset)) return 0;
    std::lock_guard lock(controlMutex_);
    for (std::uint32_t slot = 0; slot < kInstalledSlots; ++slot) {
        if (owned_[slot] != nullptr) continue;
        const std::uint32_t number = kInstalledBase + slot;
        publishSlot(slot, std::move(asset), number);
        // The flag is bit 32, above any 32-bit number, so success can't be mistaken for 0. Slot 0
        // gives 2^32 + 2^30 = 5368709120.
        return kInstalled | number;
    }
    return 0;
}

void AssetStore::release(std::uint32_t number) {
    if (!isInstalledNumber(number)) return;
    std::lock_guard lock(controlMutex_);
    const std::uint32_t slot = number - kInstalledBase;
    // Cleared before the asset is freed, so the slot never offers a pointer to freed memory. A
    // pointer obtained earlier is not protected by this order.
    published_[slot].store(nullptr, std::memory_order_release);
    owned_[slot].reset();
}

} // namespace quorl::timeline
