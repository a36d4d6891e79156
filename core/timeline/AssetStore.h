#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/realtime/FreshPages.h"
#include "core/timeline/AudioAsset.h"

namespace quorl::timeline {

// The decoded audio of one project, readable by the audio thread without locks.
//
// Base assets (numbers below 2^30, given by the control side) sit in a table allocated at
// construction and are never removed while the store lives, so adding never moves an entry
// the audio thread may be reading. The table's pages are fresh and each entry is made when it
// is added: a store costs the entries its project has, not the table's 2048. Installed assets (rendered clip versions) sit in 1024
// slots numbered 2^30 + slot, each an atomic pointer the audio thread loads.
//
// Publication order: an entry is filled before the count (or the slot pointer) is stored
// with release, and the audio thread loads them with acquire, so it never sees a partly
// built asset. The control-side operations are serialised by a mutex of their own, because
// the interface thread and the warp-render collection both call them.
class AssetStore {
public:
    static constexpr std::uint32_t kMaxBaseAssets = 2048;
    static constexpr std::uint32_t kInstalledSlots = 1024;
    static constexpr std::uint32_t kInstalledBase = 1u << 30;
    // Set in the result of install on success; the low 32 bits are the number given.
    static constexpr std::uint64_t kInstalled = 1ull << 32;

    AssetStore();
    // The audio thread must no longer read the store.
    ~AssetStore();
    AssetStore(const AssetStore&) = delete;
    AssetStore& operator=(const AssetStore&) = delete;

    static bool isInstalledNumber(std::uint32_t number) noexcept {
        return number >= kInstalledBase && number < kInstalledBase + kInstalledSlots;
    }

    // [control-thread] Appends a base asset (a number in the installed range goes into that
    // slot). False, with the asset untouched, when the table is full, the number is 0 or
    // already used, the rate is not a positive finite number, the left channel is empty, or
    // the right channel is neither empty nor as long as the left.
    bool add(AudioAsset&& asset);

    // [any-thread] The asset with that number, or null. An installed asset stays valid until
    // the control side releases it; base assets until the store is destroyed.
    const AudioAsset* find(std::uint32_t number) const noexcept;

    // [control-thread] Places a rendered asset in the first free slot and gives it its number:
    // kInstalled | number on success; 0 (asset untouched) on the sample checks of add or when
    // all 1024 slots are taken.
    std::uint64_t install(AudioAsset&& asset);

    // [control-thread] Frees an installed asset; numbers outside the installed range are
    // ignored. The caller makes sure the audio thread no longer plays it.
    void release(std::uint32_t number);

    // [control-thread] Frees the samples of a base asset that was stored but never came to be
    // used, such as a take that could not be placed. The caller makes sure no published plan
    // names it. The number stays taken: find then gives the asset without samples.
    void discard(std::uint32_t number);

    // [any-thread] Published base assets.
    std::uint32_t baseCount() const noexcept { return baseCount_.load(std::memory_order_acquire); }

private:
    static bool samplesAcceptable(const AudioAsset& asset) noexcept;
    void publishSlot(std::uint32_t slot, AudioAsset&& asset, std::uint32_t number);

    std::mutex controlMutex_;  // control side only; never taken by find
    realtime::FreshPages basePages_{kMaxBaseAssets * sizeof(AudioAsset)};
    AudioAsset* const base_;  // the first baseCount_ made
    std::atomic<std::uint32_t> baseCount_{0};
    std::array<std::unique_ptr<AudioAsset>, kInstalledSlots> owned_{};
    std::array<std::atomic<const AudioAsset*>, kInstalledSlots> published_{};
};

} // namespace quorl::timeline
