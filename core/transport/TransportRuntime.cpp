/*
 * Keeps the play state on the audio thread and lets the control side reach it through two rings:
 * the try calls push commands, and tryReadLatest pops the snapshots that come back. beginBlock
 * runs once per block in a fixed order: clock check, queued commands, count-in, advance, loop
 * wrap, snapshot. The BlockState it returns gives the position at the block start, while the
 * snapshot gives the position after it. Seeks, relocations, rate changes and clock gaps raise one
 * shared discontinuity count; a loop wrap does not, and is reported in the BlockState instead.
 */
#include "core/transport/TransportRuntime.h"

#include <algorithm>
#include <cmath>
#include "core/realtime/RenderWake.h"

namespace quorl::transport {

bool TransportRuntime::queue(CommandKind kind, std::uint64_t first, std::uint64_t second) noexcept {
    Command command;
    command.sequence = sequence_.fetch_add(1, std::memory_order_relaxed) + 1;
    command.kind = kind;
    command.first = first;
    command.second = second;
    if (!commands_.push(command)) return false;
    realtime::RenderWake::poke();  // a resting output takes the command at once
    return true;
}

bool TransportRuntime::tryPlay() noexcept { return queue(CommandKind::Play, 0, 0); }
bool TransportRuntime::tryStop() noexcept { return queue(CommandKind::Stop, 0, 0); }
bool TransportRuntime::trySeek(std::uint64_t frame) noexcept { return queue(CommandKind::Seek, frame, 0); }

bool TransportRuntime::tryPlayWithCountIn(std::uint64_t countInFrames) noexcept {
    return queue(CommandKind::PlayWithCountIn, countInFrames, 0);
}

bool TransportRuntime::trySetLoop(std::uint64_t start, std::uint64_t end) noexcept {
    // The backwards test must come first: unsigned 9000 - 10000 would wrap to a huge length and
    // pass the minimum. Equal bounds go through and later read as no loop.
    if (start != end && (end < start || end - start < kMinLoopFrames)) return false;
    return queue(CommandKind::SetLoop, start, end);
}

void TransportRuntime::apply(const Command& command) noexcept {
    switch (command.kind) {
    case CommandKind::Play: playing_ = true; break;
    case CommandKind::Stop:
        playing_ = false;
        // Otherwise the next Play would first finish the old count-in.
        countInRemaining_ = 0;
        break;
    case CommandKind::Seek:
        position_ = command.first;
        ++discontinuities_;
        break;
    case CommandKind::SetLoop:
        loopStart_ = command.first;
        loopEnd_ = command.second;
        break;
    case CommandKind::PlayWithCountIn:
        playing_ = true;
        countInRemaining_ = command.first;
        countInElapsed_ = 0;
        break;
    }
}

void TransportRuntime::relocate(std::uint64_t position, std::uint64_t loopStart, std::uint64_t loopEnd) noexcept {
    position_ = position;
    loopStart_ = loopStart;
    loopEnd_ = loopEnd;
    ++discontinuities_;
}

BlockState TransportRuntime::beginBlock(const DeviceTiming& timing) noexcept {
    if (timing.sampleRate > 0.0 && lastSampleRate_ > 0.0 && timing.sampleRate != lastSampleRate_) {
        ++discontinuities_;
        // The old prediction is void at a new rate; dropping it keeps one rate change from also
        // counting as a device gap.
        expectedValid_ = false;
    }
    lastSampleRate_ = timing.sampleRate;

    // A sample time that is not a number says nothing about the device clock.
    if (timing.sampleTimeValid != 0 && std::isfinite(timing.sampleTime)) {
        // After a block at 1000 with 512 frames, 1513 is within the one-frame tolerance of 1512
        // and 1514 is a gap.
        if (expectedValid_ && std::fabs(timing.sampleTime - expectedSampleTime_) > 1.0) {
            ++deviceGaps_;
            ++discontinuities_;
        }
        expectedSampleTime_ = timing.sampleTime + timing.frames;
        expectedValid_ = true;
    }

    Command command;
    while (commands_.pop(command)) apply(command);

    BlockState state;
    state.position = position_;
    state.timelineFrames = timing.frames;
    state.loopStart = loopStart_;
    state.loopEnd = loopEnd_;

    if (playing_) {
        if (countInRemaining_ > 0) {
            // With 300 frames left and a block of 512, the count-in takes 300 and the timeline
            // moves by 212.
            const std::uint64_t c = std::min<std::uint64_t>(countInRemaining_, timing.frames);
            state.countInFrames = static_cast<std::uint32_t>(c);
            state.countInElapsed = countInElapsed_;
            countInRemaining_ -= c;
            countInElapsed_ += c;
            state.timelineFrames = timing.frames - static_cast<std::uint32_t>(c);
        }
        std::uint64_t q = position_ + state.timelineFrames;
        const bool looping = loopStart_ < loopEnd_;
        // In a loop from 10000 to 20000, a block of 512 at 19900 plays 100 frames, wraps and ends
        // at 10412. Starting at or past the end never wraps, so a seek beyond the loop plays on.
        if (looping && position_ < loopEnd_ && q >= loopEnd_) {
            state.wrapped = 1;
            state.timelineFrames = static_cast<std::uint32_t>(loopEnd_ - position_);
            state.wrapPosition = loopStart_;
            q = q - loopEnd_ + loopStart_;
        }
        position_ = q;
    }
    state.playing = playing_ ? 1 : 0;
    state.discontinuities = discontinuities_;

    ++blocks_;
    Snapshot snapshot;
    snapshot.blockCounter = blocks_;
    snapshot.discontinuities = discontinuities_;
    snapshot.playing = state.playing;
    snapshot.position = position_;
    snapshot.sampleRate = timing.sampleRate;
    snapshot.frames = timing.frames;
    snapshot.deviceGaps = deviceGaps_;
    snapshot.countInRemaining = countInRemaining_;
    snapshot.loopStart = loopStart_;
    snapshot.loopEnd = loopEnd_;
    (void)snapshots_.push(snapshot);  // full ring: this block's snapshot is dropped
    return state;
}

// Leaves `out` untouched when the ring is empty.
bool TransportRuntime::tryReadLatest(Snapshot& out) noexcept {
    bool any = false;
    Snapshot snapshot;
    while (snapshots_.pop(snapshot)) {
        out = snapshot;
        any = true;
    }
    return any;
}

} // namespace quorl::transport
