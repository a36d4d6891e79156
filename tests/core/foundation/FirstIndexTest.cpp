#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/foundation/FirstIndex.h"

namespace {

// Lists of 0 to 64 keys drawn from ranges small enough that keys stand twice and share their
// places in the table, and large ones: every key looked up, present or not, must give what a
// scan from the list's start gives.
TEST(FirstIndex, GivesWhatAScanFromTheStartFindsForEveryKey) {
    constexpr std::uint32_t kSize = 64;
    std::mt19937 random(11);
    for (const std::uint32_t range : {1u, 5u, 64u, 1000u, 0xffffffffu}) {
        for (std::uint32_t count = 0; count <= kSize; count += count < 4 ? 1 : 15) {
            std::uniform_int_distribution<std::uint32_t> pick(0, range);
            std::vector<std::uint32_t> keys(count);
            for (std::uint32_t& key : keys) key = pick(random);
            const quorl::foundation::FirstIndex<kSize> index(count, [&](std::uint32_t i) { return keys[i]; });
            auto scan = [&](std::uint32_t key) {
                for (std::uint32_t i = 0; i < count; ++i)
                    if (keys[i] == key) return i;
                return kSize;
            };
            std::vector<std::uint32_t> asked = keys;
            for (int k = 0; k < 40; ++k) asked.push_back(pick(random));
            for (const std::uint32_t key : asked)
                EXPECT_EQ(index[key], scan(key)) << "key " << key << " among " << count << " up to " << range;
        }
    }
}

} // namespace
