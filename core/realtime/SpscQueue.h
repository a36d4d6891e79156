#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorl::realtime {

// A bounded ring of fixed-size records copied by value, for exactly one producer thread
// and one consumer thread. It holds N + 1 slots and always leaves one empty, so at most
// N records wait at any time. Full-queue rule: push returns false and changes nothing;
// the caller decides whether the record is dropped or the operation refused.
//
// The producer's copy into a slot happens before its release store of the write index,
// and the consumer's acquire load of that index happens before it copies the slot out
// (and the same pairing in the other direction for the read index), so a slot belongs
// to exactly one side between index updates. No operation locks, allocates or waits.
template <typename T, std::size_t N>
class alignas(64) SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "ring records are copied by value");
    static_assert(N > 0, "a ring holds at least one record");
    static_assert(alignof(T) <= 64, "records lie at their slots' offsets from a 64-byte line");

public:
    static constexpr std::size_t kCapacity = N;

    // Writes every slot once (zeros), so a queue made on the control side costs its producer
    // no page faults at the first pushes.
    SpscQueue() noexcept { std::memset(slots_, 0, sizeof slots_); }

    // For a queue placed in fresh pages (realtime::FreshPages) that its owner maps in before
    // the producer runs: the slots are left unwritten, as push writes a slot before pop reads
    // it, so making the queue touches its indices' page alone.
    struct UnwrittenSlots {};
    explicit SpscQueue(UnwrittenSlots) noexcept {}

    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // [any-thread] Producer side only. Copies the record in; false (nothing changed) when
    // N records wait.
    bool push(const T& record) noexcept {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);  // own index
        const std::uint64_t n = successor(w);
        if (n == read_.load(std::memory_order_acquire)) return false;
        std::memcpy(slots_ + w * sizeof(T), &record, sizeof(T));
        write_.store(n, std::memory_order_release);
        return true;
    }

    // [any-thread] Consumer side only. Copies the oldest record out; false when empty.
    bool pop(T& out) noexcept {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);  // own index
        if (r == write_.load(std::memory_order_acquire)) return false;
        std::memcpy(&out, slots_ + r * sizeof(T), sizeof(T));
        read_.store(successor(r), std::memory_order_release);
        return true;
    }

    // [any-thread] Producer side only. Whether a push would fail now. The consumer can only
    // make room, so "not full" stays true until this producer pushes.
    bool full() const noexcept {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);
        return successor(w) == read_.load(std::memory_order_acquire);
    }

    // [any-thread] Producer side only. Whether `count` more records would fit now; as with
    // full(), the answer can only get better until this producer pushes.
    bool hasRoomFor(std::size_t count) const noexcept {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        const std::uint64_t waiting = w >= r ? w - r : w + (N + 1) - r;
        return N - waiting >= count;
    }

    // [any-thread] Consumer side only. Whether a pop would fail now; only the producer adds.
    bool empty() const noexcept {
        return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
    }

private:
    static constexpr std::uint64_t successor(std::uint64_t i) noexcept { return i == N ? 0 : i + 1; }

    alignas(64) std::atomic<std::uint64_t> write_{0};  // written only by the producer
    alignas(64) std::atomic<std::uint64_t> read_{0};   // written only by the consumer
    // The records' bytes, copied in and out whole.
    alignas(64) std::byte slots_[(N + 1) * sizeof(T)];
};

} // namespace quorl::realtime
