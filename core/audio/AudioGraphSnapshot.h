#pragma once

#include <array>
#include <cstdint>

namespace quorl::audio {

// The whole mixer of the audio thread as the control side last built it: the tracks in
// render order with their fader values, and the master gain. Copied by value.
struct AudioGraphSnapshot {
    static constexpr std::uint32_t kMaxTracks = 64;

    struct Track {
        std::uint32_t target = 0;  // runtime target
        double gainDb = 0.0;
        double trimDb = 0.0;
        std::uint8_t muted = 0;
        double pan = 0.0;  // -1 (left) .. 1 (right)
        std::uint8_t soloSilenced = 0;
    };

    std::uint64_t revision = 0;
    std::uint32_t trackCount = 0;  // at most 64
    std::array<Track, kMaxTracks> tracks{};
    double masterGainDb = 0.0;
};

} // namespace quorl::audio
