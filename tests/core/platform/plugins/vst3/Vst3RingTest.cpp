// The host's bounded rings between the control and the audio thread: capacity, the full-ring
// rule, and one producer and one consumer on two threads (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/platform/plugins/vst3/Vst3PluginImpl.h"

namespace quorl::platform {
namespace {

TEST(Vst3Ring, HoldsOneLessThanItsSlotsAndDropsWhenFull) {
    ValueRing<5> ring;
    EXPECT_EQ(ring.capacity(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(i, i * 0.5));
    EXPECT_FALSE(ring.push(99, 1.0));  // the newest is dropped
    ValueRing<5>::Entry entry;
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(ring.pop(entry));
        EXPECT_EQ(entry.id, i);
        EXPECT_DOUBLE_EQ(entry.value, i * 0.5);
    }
    EXPECT_FALSE(ring.pop(entry));
    EXPECT_TRUE(ring.push(7, 0.25));  // wraps around
    ASSERT_TRUE(ring.pop(entry));
    EXPECT_EQ(entry.id, 7u);
}

TEST(Vst3RingThreads, OneProducerAndOneConsumerKeepOrderAndLoseNothingTheyKept) {
    ValueRing<1025> ring;
    constexpr std::uint32_t kCount = 200000;
    std::vector<std::uint32_t> received;
    received.reserve(kCount);
    std::thread consumer([&] {
        ValueRing<1025>::Entry entry;
        while (received.size() < kCount) {
            if (ring.pop(entry)) {
                EXPECT_DOUBLE_EQ(entry.value, entry.id * 0.25);
                received.push_back(entry.id);
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (std::uint32_t i = 0; i < kCount; ++i) {
        while (!ring.push(i, i * 0.25)) std::this_thread::yield();
    }
    consumer.join();
    ASSERT_EQ(received.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i);
}

} // namespace
} // namespace quorl::platform
