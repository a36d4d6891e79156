#pragma once

#include <atomic>
#include <cstdint>

#include "core/realtime/SpscQueue.h"
#include "core/transport/BlockState.h"
#include "core/transport/DeviceTiming.h"
#include "core/transport/Snapshot.h"

namespace quorl::transport {

// The transport as the audio thread owns it: play state, position, loop and count-in, in
// frames at 48000 per second. The control side queues commands (one producer at a time);
// the audio thread applies them at each block start, advances the position and hands a
// snapshot back.
class TransportRuntime {
public:
    static constexpr std::size_t kCommandCapacity = 64;
    static constexpr std::size_t kSnapshotCapacity = 256;
    static constexpr std::uint64_t kMinLoopFrames = 8192;

    enum class CommandKind : std::uint8_t { Play = 0, Stop = 1, Seek = 2, SetLoop = 3, PlayWithCountIn = 4 };

    struct Command {
        std::uint64_t sequence = 0;
        CommandKind kind = CommandKind::Play;
        std::uint64_t first = 0;
        std::uint64_t second = 0;
    };

    TransportRuntime() = default;
    TransportRuntime(const TransportRuntime&) = delete;
    TransportRuntime& operator=(const TransportRuntime&) = delete;

    // [control-thread] Each queues one command. Command ring capacity 64: when full the
    // call returns false and the command is lost; the caller reports it.
    bool tryPlay() noexcept;
    bool tryStop() noexcept;
    bool trySeek(std::uint64_t frame) noexcept;
    bool tryPlayWithCountIn(std::uint64_t countInFrames) noexcept;
    // [control-thread] start == end clears the loop. A loop that runs backwards or is
    // shorter than 8192 frames is refused without queueing.
    bool trySetLoop(std::uint64_t start, std::uint64_t end) noexcept;

    // [audio-thread] Once per block: checks the device clock, applies the queued commands,
    // counts in, advances and wraps, then pushes a snapshot (dropped when the ring of 256
    // is full). Does not allocate, lock or wait.
    BlockState beginBlock(const DeviceTiming& timing) noexcept;

    // [control-thread] Drains the snapshot ring and keeps the newest; false when none.
    bool tryReadLatest(Snapshot& out) noexcept;

    // [audio-thread] The state between blocks, read by the metronome's tempo re-map.
    bool playing() const noexcept { return playing_; }
    std::uint64_t position() const noexcept { return position_; }
    std::uint64_t loopStart() const noexcept { return loopStart_; }
    std::uint64_t loopEnd() const noexcept { return loopEnd_; }
    std::uint64_t discontinuities() const noexcept { return discontinuities_; }
    // [audio-thread] Replaces position and loop (a tempo re-map); counts a discontinuity.
    void relocate(std::uint64_t position, std::uint64_t loopStart, std::uint64_t loopEnd) noexcept;

private:
    bool queue(CommandKind kind, std::uint64_t first, std::uint64_t second) noexcept;
    void apply(const Command& command) noexcept;

    // Audio-thread state.
    bool playing_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t loopStart_ = 0;
    std::uint64_t loopEnd_ = 0;
    std::uint64_t countInRemaining_ = 0;
    std::uint64_t countInElapsed_ = 0;
    std::uint64_t discontinuities_ = 0;
    std::uint64_t deviceGaps_ = 0;
    std::uint64_t blocks_ = 0;
    double lastSampleRate_ = 0.0;
    double expectedSampleTime_ = 0.0;
    bool expectedValid_ = false;

    std::atomic<std::uint64_t> sequence_{0};  // control side only; relaxed, a plain counter
    realtime::SpscQueue<Command, kCommandCapacity> commands_;
    realtime::SpscQueue<Snapshot, kSnapshotCapacity> snapshots_;
};

} // namespace quorl::transport
