#pragma once

#include <cstdint>
#include <memory>

#include "core/engine/DelayLine.h"

namespace quorl::engine {

// The output engine's 288 compensation delay lines, claimed by key. A line is in use while it
// served its key in this block or the previous one; after that it is free for another key,
// without an explicit release. Everything is allocated at construction. A claim takes
// constant time: lines in use are found through a hash of their keys, kept in a list by
// last use (the start of each block frees the stale end of it), and free lines wait on a
// stack.
class DelayLinePool {
public:
    static constexpr std::uint32_t kLines = 288;

    // Keys of the pooled paths (a slot's output is keyed by its runtime target alone).
    static constexpr std::uint64_t sendKey(std::uint32_t sendNumber) noexcept { return sendNumber + (1ull << 32); }
    static constexpr std::uint64_t instrumentLatencyKey(std::uint32_t target) noexcept {
        return target + 2 * (1ull << 32);
    }
    static constexpr std::uint64_t inputDelayKey(std::uint32_t target) noexcept { return target + 3 * (1ull << 32); }
    static std::uint64_t sidechainKey(const void* processor, std::uint32_t sourceTarget,
                                      std::uint32_t keyInput) noexcept {
        return reinterpret_cast<std::uintptr_t>(processor) ^ (static_cast<std::uint64_t>(sourceTarget) << 40) ^
               (static_cast<std::uint64_t>(keyInput) << 56) ^ (1ull << 63);
    }

    // [control-thread] Allocates the rings of every line (about 36 MB, zero pages until used).
    DelayLinePool();
    ~DelayLinePool();
    DelayLinePool(const DelayLinePool&) = delete;
    DelayLinePool& operator=(const DelayLinePool&) = delete;

    // [audio-thread] Once per block, before any claim: frees the lines that served no key in
    // the previous block.
    void advanceBlock() noexcept;
    std::uint64_t blockCounter() const noexcept { return blockCounter_; }

    // [audio-thread] Whether the next claims belong to the first block after playback started:
    // such new lines skip their ramp-in, so compensation already in place is heard at once.
    void setJustStarted(bool justStarted) noexcept { justStarted_ = justStarted; }

    // [audio-thread] The key's line in use, else the first free line made fresh for the key;
    // null when all lines are in use (the path then goes undelayed for this block).
    DelayLine* claim(std::uint64_t key) noexcept;

    // [audio-thread] A node's waiting line: with a delay, claims as above. With delay 0 it
    // keeps the key's line only while it still delays or crossfades down to zero; otherwise
    // it frees that line and returns null.
    // With no line held none can wait for this key: the engine asks for every track's lines at
    // every block, and most projects hold none, so that answer takes no call.
    DelayLine* waitingLineFor(std::uint64_t key, std::uint32_t delay) noexcept {
        if (delay == 0 && (key == 0 || holdsNone())) return nullptr;
        return lineWaitingFor(key, delay);
    }

    // [audio-thread] Frees every line (offline rendering starts from empty lines).
    void clear() noexcept;

    // [audio-thread] Lines free for a new key (tests).
    std::uint32_t freeLines() const noexcept { return freeCount_; }
    // [audio-thread] No line is in use.
    bool holdsNone() const noexcept { return freeCount_ == kLines; }

private:
    DelayLine* lineWaitingFor(std::uint64_t key, std::uint32_t delay) noexcept;
    static constexpr std::uint32_t kBuckets = 512;
    static constexpr std::uint32_t kNone = 0xffffffffu;

    bool inUse(const DelayLine& line) const noexcept { return line.key != 0 && line.lastUsed + 1 >= blockCounter_; }
    static std::uint32_t bucketOf(std::uint64_t key) noexcept {
        return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 55) & (kBuckets - 1);
    }
    std::uint32_t find(std::uint64_t key) const noexcept;
    void touch(std::uint32_t line) noexcept;  // marks it used now and moves it to the list's front
    void unlink(std::uint32_t line) noexcept;  // out of the list
    void release(std::uint32_t line) noexcept;  // out of hash and list, onto the free stack

    std::unique_ptr<float, void (*)(void*)> storage_;
    std::unique_ptr<DelayLine[]> lines_;
    std::unique_ptr<std::uint32_t[]> buckets_;
    std::unique_ptr<std::uint32_t[]> free_;
    std::uint32_t freeCount_ = 0;
    std::uint32_t newest_ = kNone;
    std::uint32_t oldest_ = kNone;
    std::uint64_t blockCounter_ = 1;
    bool justStarted_ = false;
};

} // namespace quorl::engine
