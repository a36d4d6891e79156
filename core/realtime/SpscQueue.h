#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

public:
    static constexpr std::size_t kCapacity = N;

    SpscQueue() = default;
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // [any-thread] Producer side only. Copies the record in; false (nothing changed) when
    // N records wait.
    bool push(const T& record) noexcept {
        const std::uint64_t w = write_.load(std::memory_order_relaxed);  // own index
        const std::uint64_t n = successor(w);
        if (n == read_.load(std::memory_order_acquire)) return false;
        slots_[w] = record;
        write_.store(n, std::memory_order_release);
        return true;
    }

    // [any-thread] Consumer side only. Copies the oldest record out; false when empty.
    bool pop(T& out) noexcept {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);  // own index
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = slots_[r];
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
    alignas(64) std::array<T, N + 1> slots_{};
};

} // namespace quorl::realtime
