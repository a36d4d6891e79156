#pragma once

#include <array>
#include <cstdint>

namespace quorl::foundation {

// [audio-thread] The first index at which each key stands in a list of at most `Size` keys,
// looked up in constant time: what a scan from the list's start finds, without scanning it
// for every key looked up (a block's tracks looked up among its nodes, its nodes among its
// tracks and its instrument slots among its tracks would otherwise cost thousands of compares
// each block). Nothing allocates.
template <std::uint32_t Size>
class FirstIndex {
public:
    static constexpr std::uint32_t kNone = Size;

    // An empty list: every key is kNone.
    FirstIndex() noexcept { used_.fill(false); }

    // Indexes keys[0..count-1] (count at most Size); a key that stands twice keeps its first index.
    template <typename KeyAt>
    FirstIndex(std::uint32_t count, KeyAt&& keyAt) noexcept {
        used_.fill(false);
        for (std::uint32_t i = 0; i < count && i < Size; ++i) {
            const std::uint32_t key = keyAt(i);
            std::uint32_t at = home(key);
            while (used_[at] && keys_[at] != key) at = (at + 1) & kMask;
            if (used_[at]) continue;  // the key stood before: its first index stays
            used_[at] = true;
            keys_[at] = key;
            indices_[at] = static_cast<std::uint16_t>(i);
        }
    }

    // The first index of `key`, or kNone.
    std::uint32_t operator[](std::uint32_t key) const noexcept {
        for (std::uint32_t at = home(key);; at = (at + 1) & kMask) {
            if (!used_[at]) return kNone;
            if (keys_[at] == key) return indices_[at];
        }
    }

private:
    // Twice the keys' room, a power of two: at most half the table is ever used, so every
    // probe ends at a free place.
    static constexpr std::uint32_t kTable = [] {
        std::uint32_t t = 1;
        while (t < 2 * Size) t *= 2;
        return t;
    }();
    static constexpr std::uint32_t kMask = kTable - 1;
    static std::uint32_t home(std::uint32_t key) noexcept { return (key * 0x9E3779B1u) >> 16 & kMask; }

    std::array<std::uint32_t, kTable> keys_;
    std::array<std::uint16_t, kTable> indices_;
    std::array<bool, kTable> used_;
};

} // namespace quorl::foundation
