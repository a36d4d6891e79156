/*
 * Holds the shown position and playing flag, and signals only when one really changes, so repeated
 * calls with the same value cause no redraw.
 */
#include "studio/model/session/TransportClock.h"

namespace quorl::studio {

void TransportClock::setPlaying(bool playing) {
    if (playing == isPlaying_) return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

void TransportClock::seek(std::int64_t frame) { retime(frame); }

void TransportClock::retime(std::int64_t frame) {
    // Updated before the early return, so it follows even when the shown frame is already right.
    livePosition = frame;
    if (frame == position_) return;
    position_ = frame;
    emit positionChanged();
}

void TransportClock::start() { started_ = true; }

// A lower count is stored too: after 5 falls to 0, a count of 1 reports again.
void TransportClock::noteInvalidBlocks(std::uint64_t count) {
    const bool grew = count > invalidBlocks_;
    invalidBlocks_ = count;
    if (grew && onInvalidAudio) onInvalidAudio();
}

} // namespace quorl::studio
