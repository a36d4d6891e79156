#pragma once

#include <array>
#include <cstdint>

namespace quorl::timeline {

// The clips that may sound, as the control side built them from one snapshot. Copied whole
// into the renderer, so the audio thread never follows control-side pointers.
struct PlaybackPlan {
    static constexpr std::uint32_t kMaxClips = 1024;

    struct Clip {
        std::uint32_t trackKey = 0;  // runtime target of the track it plays on
        std::uint32_t asset = 0;     // asset number
        std::uint64_t start = 0;     // timeline frame where the clip starts
        std::uint64_t sourceOffset = 0;  // first asset frame played
        std::uint64_t length = 0;        // frames on the timeline
        std::uint8_t loop = 0;           // bit 0: loop the asset from the source offset to its end
        float gain = 1.0f;               // linear
        std::uint64_t fadeIn = 0;        // frames
        std::uint64_t fadeOut = 0;       // frames

        bool operator==(const Clip&) const = default;
    };

    std::uint64_t revision = 0;    // project revision of the snapshot it was built from
    std::uint64_t generation = 0;  // incremented by every plan publication
    std::uint32_t count = 0;       // at most 1024
    std::array<Clip, kMaxClips> clips{};
};

// [any-thread] Whether two plans play the same clips: same count and every entry equal.
// Revision and generation are not compared.
bool sameClips(const PlaybackPlan& a, const PlaybackPlan& b) noexcept;

} // namespace quorl::timeline
