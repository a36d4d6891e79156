/*
 * Passes mixer snapshots through a fixed ring, poking RenderWake after each successful push.
 */
#include "core/audio/AudioGraphExchange.h"
#include "core/realtime/RenderWake.h"

namespace quorl::audio {

AudioGraphExchange::AudioGraphExchange()
    : ring_(std::make_unique<realtime::SpscQueue<AudioGraphSnapshot, kCapacity>>()) {}

AudioGraphExchange::~AudioGraphExchange() = default;

bool AudioGraphExchange::tryPublish(const AudioGraphSnapshot& snapshot) noexcept {
    // 65 tracks are refused whole here; installGraph would otherwise clamp the count to 64 and
    // drop the last.
    if (snapshot.trackCount > AudioGraphSnapshot::kMaxTracks) return false;
    if (!ring_->push(snapshot)) return false;
    // Poked only after the push, so the snapshot is already queued.
    platform::RenderWake::poke();
    return true;
}

bool AudioGraphExchange::pop(AudioGraphSnapshot& out) noexcept { return ring_->pop(out); }

} // namespace quorl::audio
