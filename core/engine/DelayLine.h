#pragma once

#include <cstdint>

namespace quorl::engine {

// A stereo compensation delay of up to 16383 frames on two 16384-frame rings. A change of the
// delay crossfades from the old tap to the new over 256 frames, and a tap fades in over 256
// frames once the line has held that many frames, so compensation never clicks. The rings
// belong to the pool that made the line; the line does not own them.
class DelayLine {
public:
    static constexpr std::uint32_t kRingFrames = 16384;
    static constexpr std::uint32_t kMaxDelay = kRingFrames - 1;
    static constexpr std::uint32_t kFadeFrames = 256;
    static constexpr std::uint64_t kNoRampIn = 0x7fffffffffffffffull;  // frames processed that skip the ramp-in

    DelayLine() = default;
    // [control-thread] Points the line at its rings (kRingFrames floats each, zeroed).
    DelayLine(float* left, float* right) noexcept : left_(left), right_(right) {}

    // [audio-thread] Writes the input and replaces it with the delayed output. Delays above
    // 16383 act as 16383.
    void process(float* left, float* right, std::uint32_t frames, std::uint32_t delay) noexcept;

    // [audio-thread] Empties the line for a new path: delays 0, no crossfade, rings zeroed.
    // `framesProcessed` is 0, or kNoRampIn when the line joins a path already playing.
    void reset(std::uint64_t framesProcessed) noexcept;

    std::uint64_t key = 0;       // the path it serves (0 = free)
    std::uint64_t lastUsed = 0;  // block counter of the block that last used it

    std::uint32_t currentDelay() const noexcept { return current_; }
    bool crossfading() const noexcept { return counter_ < kFadeFrames; }

    // Pool bookkeeping: the next line in the key's hash bucket, and the neighbours in the
    // pool's list of lines in use (most recently used first).
    std::uint32_t nextInBucket = 0xffffffffu;
    std::uint32_t newer = 0xffffffffu;
    std::uint32_t older = 0xffffffffu;

private:
    void record(const float* left, const float* right, std::uint32_t frames) noexcept;

    float* left_ = nullptr;
    float* right_ = nullptr;
    std::uint64_t writeIndex_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t previous_ = 0;
    std::uint32_t counter_ = kFadeFrames;
    std::uint64_t framesProcessed_ = 0;
};

} // namespace quorl::engine
