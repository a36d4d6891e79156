#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorl::studio {

// The audio files the studio imports, by file-name extension (compared without regard to
// letter case). The import panel offers these and drops are filtered by them; the decoder
// reads each of them by its content.
struct AudioImport {
    // Lower case, without the dot.
    static const std::vector<std::string_view>& extensions();
    // Whether the path's extension names an audio type; a name without one is not audio.
    static bool isAudioFile(const std::filesystem::path& path);
    // Files above this size get a progress notice even when imported alone.
    static constexpr std::uintmax_t noticeBytes = 2'000'000;
};

} // namespace quorl::studio
