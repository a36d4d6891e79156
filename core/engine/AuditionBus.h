#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quorl::engine {

// The output engine's audition bus: a sound of the library heard through the engine's own
// output, outside the song. A writer thread hands it stereo frames at the engine's rate (the
// sound already converted and stretched to its tempo), and each block mixes what is queued
// into the output after the song's master, the click and the meters, so the audition is in
// no meter, export or bounce.
//
// The frames pass through a fixed ring of 16384, written by one thread at a time and read
// by the audio thread only: nothing on either side allocates, locks or waits. Each audition
// carries a number above 0; frames of an earlier one still queued are skipped, and its end
// is reported with its number, so the owner can ignore the end of an audition it replaced.
class AuditionBus {
public:
    static constexpr std::uint32_t kRingFrames = 16384;

    struct Reading {
        std::uint64_t number = 0;      // the audition that plays; 0: none
        double filePlayed = 0;         // file frames of it heard so far
        std::uint64_t playedBack = 0;  // the last audition whose last frame has been heard
        std::uint32_t queued = 0;      // frames written and not yet played
        std::uint64_t rendered = 0;    // frames of the blocks that mixed the bus so far
    };

    // [control-thread] A new audition plays from the next block: what is written for the
    // number returned (above 0, never returned before), once the frames of earlier auditions
    // are skipped.
    std::uint64_t start() noexcept;
    // [control-thread] Silence from the next block on; the audition that played never ends.
    void stop() noexcept { current_.store(0, std::memory_order_release); }
    // [any-thread] Applies from the next block; the caller checks it is within 0 to 1.
    void setLevel(float level) noexcept { level_.store(level, std::memory_order_relaxed); }
    float level() const noexcept { return level_.load(std::memory_order_relaxed); }
    // [control-thread] Frames the audio output holds back before they are heard: an audition
    // counts as played back once its last frame is rendered and this many more.
    void setLatency(std::uint32_t frames) noexcept { latency_.store(frames, std::memory_order_relaxed); }

    // [writer-thread] One thread at a time. Queues up to `count` interleaved stereo frames of
    // audition `number` and returns how many the ring took (0 when `number` is not the one
    // playing). `filePosition` is the file frames played once the last of them is heard;
    // the frames between are spread evenly from the previous write's position. With `last`,
    // and every frame taken, the audition ends after them.
    std::uint32_t write(std::uint64_t number, const float* stereo, std::uint32_t count, double filePosition,
                        bool last) noexcept;

    // [any-thread] Relaxed readings of what the audio thread wrote.
    Reading read() const noexcept;
    // [any-thread] Whether an audition plays and has not yet been heard to its end: the
    // output must keep rendering (not rest) meanwhile.
    bool sounding() const noexcept;

    // [audio-thread] Adds the block's frames, at the level, into the output. Never
    // allocates, locks or waits.
    void mix(float* left, float* right, std::uint32_t frames) noexcept;

private:
    struct Frame {
        float left;
        float right;
        double filePosition;
        std::uint64_t number;
    };

    // Left unwritten when the bus is made (384 KB that every project's engine would touch
    // at its open): only frames written since are ever read.
    std::array<Frame, kRingFrames> ring_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> current_{0};
    std::atomic<std::uint64_t> finished_{0};  // an audition whose last frame is in the ring
    std::atomic<std::uint64_t> playedBack_{0};
    std::atomic<float> level_{0.8f};
    std::atomic<std::uint32_t> latency_{0};
    std::atomic<double> filePlayed_{0};
    std::atomic<std::uint64_t> rendered_{0};
    std::uint64_t started_ = 0;  // the control side's count of auditions
    // The writer's own: the audition it last wrote and the position its last frame ended on.
    std::uint64_t writing_ = 0;
    double writtenPosition_ = 0;
    // The audio thread's own: the audition it last played and the frames since its end.
    std::uint64_t seen_ = 0;
    std::uint64_t afterEnd_ = 0;
};

} // namespace quorl::engine
