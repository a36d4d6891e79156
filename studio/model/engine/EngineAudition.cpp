/*
 * Relays the start, stop, level, samples and progress of a sound audition to and from the engine's
 * C interface, storing nothing in between.
 */
#include "studio/model/engine/Engine.h"

namespace quorl::studio {

std::optional<std::uint64_t> Engine::startSoundAudition() const {
    std::uint64_t number = 0;
    // A failed start gives nullopt, so a returned 0 would be a real number from the engine.
    if (quorl_project_audition_start(handle(), &number, nullptr) != QUORL_STATUS_OK) return std::nullopt;
    return number;
}

void Engine::stopSoundAudition() const { (void)quorl_project_audition_stop(handle(), nullptr); }

void Engine::setSoundAuditionLevel(float level) const {
    (void)quorl_project_set_audition_level(handle(), level, nullptr);
}

std::uint32_t Engine::writeSoundAudition(std::uint64_t number, const float* stereo, std::uint32_t frames,
                                         double filePlayed, bool last) const {
    // The engine's return value is passed up unchanged.
    return quorl_project_audition_write(handle(), number, stereo, frames, filePlayed, last ? 1 : 0);
}

SoundAuditionReading Engine::readSoundAudition() const {
    quorl_audition_reading raw{};
    SoundAuditionReading reading;
    // On failure the caller gets a default-constructed reading, with no separate sign of the
    // error.
    if (quorl_project_read_audition(handle(), &raw) != QUORL_STATUS_OK) return reading;
    reading.number = raw.number;
    reading.filePlayed = raw.file_frames;
    reading.playedBack = raw.played_back;
    reading.rendered = raw.rendered;
    reading.queued = raw.queued;
    reading.running = raw.running != 0;
    return reading;
}

} // namespace quorl::studio
