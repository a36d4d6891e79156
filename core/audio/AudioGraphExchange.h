#pragma once

#include <memory>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/realtime/SpscQueue.h"

namespace quorl::audio {

// The ring of graph snapshots from republication to the audio thread. Capacity 8; when
// it is full, tryPublish returns false and queues nothing (the caller keeps its plan and
// publishes again later). The audio thread drains every queued snapshot at each block
// start and installs them in order.
class AudioGraphExchange {
public:
    static constexpr std::size_t kCapacity = 8;

    AudioGraphExchange();
    ~AudioGraphExchange();
    AudioGraphExchange(const AudioGraphExchange&) = delete;
    AudioGraphExchange& operator=(const AudioGraphExchange&) = delete;

    // [control-thread] False without queueing when the snapshot has more than 64 tracks
    // or 8 snapshots wait.
    bool tryPublish(const AudioGraphSnapshot& snapshot) noexcept;

    // [audio-thread] The oldest waiting snapshot; false when none waits.
    bool pop(AudioGraphSnapshot& out) noexcept;

private:
    // On the heap: nine snapshots are about 24 KB, too much for a stack frame.
    std::unique_ptr<realtime::SpscQueue<AudioGraphSnapshot, kCapacity>> ring_;
};

} // namespace quorl::audio
