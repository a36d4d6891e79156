/*
 * Turns one remote performance event into the engine's narrower C types and plays it under the
 * sink's lock.
 */
#include "studio/model/document/RemoteLiveSink.h"

#include <algorithm>

#include "quorl/quorl.h"

namespace quorl::studio {

int RemoteLiveSink::send(const std::string& track, int channel, int pitch, int velocity, bool on,
                         std::optional<int> controller, int value) {
    std::lock_guard guard(lock);
    if (handle == nullptr) return noEngine;
    quorl_result result{};
    result.size = sizeof result;
    // Clamping keeps out-of-range input at the nearest end: 300 becomes 255, where a plain cast
    // would wrap to 44.
    const auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    const auto word = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    // Controller 65535 marks a plain note.
    return int(quorl_project_remote_live_event(handle, track.c_str(), byte(channel), byte(pitch), byte(velocity), on,
                                               controller ? word(*controller) : std::uint16_t(65535), word(value),
                                               &result));
}

} // namespace quorl::studio
