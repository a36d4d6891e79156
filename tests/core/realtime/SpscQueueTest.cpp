/*
 * Exercises the ring first on one thread, for capacity, order and refused calls, and then with one
 * producer thread and one consumer thread. A refused push or pop must leave no trace, and the
 * tests prove that by checking what comes out afterwards. Rings of 1, 3 and 4 records sit beside
 * larger ones, so the smallest sizes and the wrap-around are covered too.
 */
#include "core/realtime/SpscQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using quorl::realtime::SpscQueue;

namespace {

// With N = 8, records 0 to 7 go in, 999 is refused, popping 0 frees one slot for 1000, and 1001 is
// refused again. With N = 1 the loop over the old records is empty and 1000 comes out next. A
// failed ASSERT returns from this helper only, so the calling test goes on to the next size.
template <std::size_t N>
void expectHoldsExactly() {
    auto ring = std::make_unique<SpscQueue<std::uint32_t, N>>();
    for (std::uint32_t i = 0; i < N; ++i) ASSERT_TRUE(ring->push(i)) << "record " << i << " of " << N;
    EXPECT_TRUE(ring->full());
    EXPECT_FALSE(ring->push(999)) << "capacity " << N;
    std::uint32_t out = 0;
    ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(ring->push(1000));
    EXPECT_FALSE(ring->push(1001));
    // The refused records never entered: the ring yields 1..N-1 then 1000.
    for (std::uint32_t i = 1; i < N; ++i) {
        ASSERT_TRUE(ring->pop(out));
        EXPECT_EQ(out, i);
    }
    ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(out, 1000u);
    EXPECT_FALSE(ring->pop(out));
}

} // namespace

TEST(SpscQueue, AcceptsExactlyCapacityThenOneMoreAfterAPop) {
    expectHoldsExactly<1>();
    expectHoldsExactly<8>();
    expectHoldsExactly<64>();
    expectHoldsExactly<256>();
}

TEST(SpscQueue, EmptyPopLeavesTheOutRecordAlone) {
    SpscQueue<int, 4> ring;
    int out = 42;
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.pop(out));
    EXPECT_EQ(out, 42);
}

// The first round pushes 0, 1 and 2 and pops two; each later round finds one record waiting, so it
// pushes two and pops two. The ring therefore fills every round without ever being drained, and
// 200 records are checked in order.
TEST(SpscQueue, KeepsOrderAcrossManyWrapArounds) {
    SpscQueue<std::uint64_t, 3> ring;
    std::uint64_t next = 0;
    std::uint64_t expected = 0;
    for (int round = 0; round < 100; ++round) {
        while (ring.push(next)) ++next;
        std::uint64_t out = 0;
        for (int k = 0; k < 2 && ring.pop(out); ++k) EXPECT_EQ(out, expected++);
    }
}

TEST(SpscQueue, RoomForCountsTheFreeSlotsWhereverTheIndicesStand) {
    SpscQueue<int, 3> ring;
    int out = 0;
    for (int round = 0; round < 8; ++round) {  // walks the indices round the four slots
        for (std::size_t waiting = 0; waiting <= 3; ++waiting) {
            EXPECT_TRUE(ring.hasRoomFor(3 - waiting)) << "round " << round << ", " << waiting << " waiting";
            EXPECT_FALSE(ring.hasRoomFor(4 - waiting)) << "round " << round << ", " << waiting << " waiting";
            // The last pass, with three waiting, only checks the full ring: room for 0 but not for
            // 1.
            if (waiting < 3) {
                ASSERT_TRUE(ring.push(round));
            }
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(ring.pop(out));
        }
        ASSERT_TRUE(ring.push(round));  // shifts the start by one slot
        ASSERT_TRUE(ring.pop(out));
    }
}

TEST(SpscQueue, OneProducerAndOneConsumerThreadSeeEveryRecordInOrder) {
    constexpr std::uint64_t kRecords = 200000;
    struct Record {
        std::uint64_t sequence;
        // Holds the complement of sequence, so a record mixed from two different writes no longer
        // matches itself.
        std::uint64_t check;
    };
    auto ring = std::make_unique<SpscQueue<Record, 64>>();
    std::latch start(2);
    std::uint64_t received = 0;
    std::uint64_t outOfOrder = 0;
    std::uint64_t torn = 0;
    // The counters are plain integers because only this thread writes them, and the test reads
    // them after both joins.
    std::thread consumer([&] {
        start.arrive_and_wait();
        Record r{};
        while (received < kRecords) {
            if (!ring->pop(r)) {
                std::this_thread::yield();
                continue;
            }
            if (r.sequence != received) ++outOfOrder;
            if (r.check != ~r.sequence) ++torn;
            ++received;
        }
    });
    std::thread producer([&] {
        start.arrive_and_wait();
        for (std::uint64_t i = 0; i < kRecords;) {
            // The number advances only on success, so a refused record is offered again and none
            // is skipped.
            if (ring->push(Record{i, ~i})) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(received, kRecords);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(torn, 0u);
}
