#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace quorl::timeline {

// Decoded samples read from a cache file through a read-only mapping instead of being held.
// The file's pages come in a window at a time: the streaming side makes a window resident
// before any clip plays it and gives it back once nothing plays it soon, so memory follows
// what is about to play, not the length of the song.
//
// The audio thread reads only resident windows and never waits for a page: it pins the
// windows it is about to read (a count per window) and checks that they are resident. A
// window is taken back by marking it absent first and dropping its pages only while no reader
// holds it; both sides use sequentially consistent operations, so either the reader sees the
// window absent and reads nothing, or the streaming side sees the reader and waits. Readers
// that may wait (the export, the control side) read any frame; the pages they bring in are
// noted and given back by the streaming side.
class StreamedSamples {
public:
    // Frames of one window: 128 KiB of a channel, a whole number of pages.
    static constexpr std::uint64_t kWindowFrames = 32768;

    // [control-thread] Maps `frames` frames of each of `channels` (1 or 2) channels of the file:
    // the first channel's floats from byte `leftOffset`, the second's from `rightOffset`, both
    // multiples of the page size. Null when the file cannot be mapped or is too short.
    static std::shared_ptr<StreamedSamples> map(const std::string& file, std::uint64_t frames, std::uint32_t channels,
                                                std::uint64_t leftOffset, std::uint64_t rightOffset) noexcept;
    ~StreamedSamples();
    StreamedSamples(const StreamedSamples&) = delete;
    StreamedSamples& operator=(const StreamedSamples&) = delete;

    std::uint64_t frames() const noexcept { return frames_; }
    const float* left() const noexcept { return left_; }
    // The second channel, or the first for mono audio.
    const float* right() const noexcept { return right_; }
    bool stereo() const noexcept { return left_ != right_; }
    std::uint64_t windows() const noexcept { return windowCount_; }

    // [any-thread] Pins the windows holding frames [from, from + count) (clamped to the audio)
    // and gives true when every one is resident: they stay so until `unpin` with the same
    // range. On false nothing stays pinned. Takes no lock and makes no system call.
    bool pin(std::uint64_t from, std::uint64_t count) const noexcept;
    void unpin(std::uint64_t from, std::uint64_t count) const noexcept;
    // [any-thread] For a reader that may wait (the export): pins the windows of frames
    // [from, from + count) as `pin` does, resident or not, and brings in the pages of those
    // that are not, a window at a time (waiting for the disk). `unpin` ends it; the pages it
    // brought in are given back at a later `giveBackRead`.
    void hold(std::uint64_t from, std::uint64_t count) const noexcept;

    // [streaming-thread] Each takes the mapping's own lock (never taken by readers); they
    // change only which pages are in, never a sample, so they are const. Giving pages back
    // interrupts every thread of the process (the system must forget the old translations),
    // so a fast reader's windows go back a run at a time rather than one a call.
    // Brings the pages of windows [window, window + count) in (waiting for the disk), one call
    // for each run of absent windows, and marks them resident. `lock` also locks them in
    // memory, so that pressure cannot take them from a reader that must not wait.
    void makeResident(std::uint64_t window, std::uint64_t count = 1, bool lock = true) const noexcept;
    // Marks a resident window absent: no reader that must not wait reads it from then on. Its
    // pages stay in until a give-back.
    void release(std::uint64_t window) const noexcept;
    // Drops the pages of the absent windows that a reader noted or a release left, where no
    // reader holds them, in runs of at least `run` neighbouring windows (shorter runs wait for
    // their neighbours).
    void giveBackRead(std::uint64_t run = 1) const noexcept;
    // The same for many mappings at once (each at most once in `all`): their pages go back
    // in one request where the system takes one, so the rendering threads are interrupted
    // once for all of them rather than once for every run of every mapping.
    static void giveBackRead(std::span<const StreamedSamples* const> all, std::uint64_t run = 1) noexcept;
    // Drops the pages of every absent window of the mappings in `all`, whoever read them.
    static void giveBackAbsent(std::span<const StreamedSamples* const> all) noexcept;
    bool resident(std::uint64_t window) const noexcept;
    std::uint64_t residentWindows() const noexcept;
    // [any-thread] Whether the window is absent with its pages in, and no reader holds it: a
    // give-back of what was read would drop its pages now.
    bool givesBack(std::uint64_t window) const noexcept;

private:
    struct Window {
        mutable std::atomic<std::uint32_t> readers{0};
        mutable std::atomic<std::uint8_t> state{0};    // 1: resident
        mutable std::atomic<std::uint8_t> touched{0};  // pages may be in while absent
        mutable bool locked = false;                   // under the lock: pinned in memory too
    };

    StreamedSamples() = default;
    void range(std::uint64_t from, std::uint64_t count, std::uint64_t& first, std::uint64_t& last) const noexcept;
    class PageDrops;
    // Unlocks the pages of windows [first, last) where they are locked and adds them to the
    // drops (their flags are cleared once the drops are made).
    void dropRun(std::uint64_t first, std::uint64_t last, PageDrops& drops) const noexcept;
    // Under the lock of every mapping in `all`, drops the pages of each run of windows that
    // `takes(samples, window)` accepts and that is at least `least` long.
    template <typename Takes>
    static void giveBack(std::span<const StreamedSamples* const> all, std::uint64_t least, Takes takes) noexcept;
    // Calls each(at, bytes) for the pages of windows [first, last) of each channel.
    template <typename Each>
    void eachPart(std::uint64_t first, std::uint64_t last, Each each) const noexcept;

    void* base_ = nullptr;
    std::uint64_t bytes_ = 0;
    const float* left_ = nullptr;
    const float* right_ = nullptr;
    std::uint64_t frames_ = 0;
    std::uint64_t windowCount_ = 0;
    std::unique_ptr<Window[]> windows_;
    // On a cache line of its own: the streaming side takes it at every round, and the fields
    // above are what the render reads for every streamed clip at every block.
    alignas(64) mutable std::mutex mutex_;
};

} // namespace quorl::timeline
