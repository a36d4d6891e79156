#pragma once

#include <array>
#include <cstdint>

namespace quorl::audio {

// One block's meter readings, handed from the audio thread to the control side.
struct MeterSnapshot {
    struct Track {
        std::uint32_t target = 0;
        float peak = 0.0f;
        float rms = 0.0f;
    };

    std::uint64_t revision = 0;
    std::uint64_t blockSequence = 0;  // counts blocks from 1
    std::uint32_t trackCount = 0;
    std::array<Track, 64> tracks{};  // in the order of the installed tracks
    float masterPeakLeft = 0.0f;
    float masterPeakRight = 0.0f;
    std::uint64_t clippedSamples = 0;  // running total since the runtime was made
};

} // namespace quorl::audio
