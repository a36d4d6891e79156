#pragma once

#include "core/media/WavDecodeResult.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// What both decoders of whole files hold to and share: the general one (`decodeAudioFile`,
// DecodeAudioFile.h) and its short way for plain PCM WAV files (`decodePcmWav`, DecodePcmWav.h),
// so that neither includes the other.

namespace quorl::media {

// The rates a file may declare to be decoded. A header that claims 1 Hz would be resampled to
// 48000 frames for every frame it holds: a small file would ask for gigabytes.
inline constexpr int kLowestFileRateHz = 8000;
inline constexpr int kHighestFileRateHz = 768000;
// The longest audio one file may decode to, at the result's rate.
inline constexpr std::int64_t kLongestDecodeSeconds = 24 * 60 * 60;

// [any-thread] Reserves room for at least `frames` frames in the first `wav.channels` of its
// channels: the set-up of every decode's channels before the frames are appended.
inline void reserveChannels(media::DecodedWav& wav, std::size_t frames) {
    // Ordinary pages, not huge ones: on a virtual machine a huge page usually comes from
    // memory the guest has handed back to its host, so its first touch costs the host a
    // fault for each of its 512 small pages and decodes side by side queue on those, where
    // small pages are mostly ones the process or the system has just freed.
    wav.left.reserve(frames);
    if (wav.channels == 2) wav.right.reserve(frames);
}

// A successful decode of `wav`, with its message.
inline media::WavDecodeResult decodedResult(media::DecodedWav wav) {
    media::WavDecodeResult result;
    result.ok = true;
    result.wav = std::move(wav);
    result.message = "Audio decoded";
    return result;
}

// [any-thread] Makes the pages of `channel`'s reservation ahead of its next `frames` appended,
// a megabyte at a time: one call instead of a fault for each page (about 17 000 for three
// minutes of stereo), which decodes side by side pay more for than for the conversion. Only
// what the decode is about to write, never the whole reservation a header asked for; only a
// hint, so a kernel without it leaves the pages to fault in as before. `madeTo` keeps where
// the last call stopped (0 at first); an address outside the channel starts again at its end.
void makePagesAhead(const std::vector<float>& channel, std::uintptr_t& madeTo, std::size_t frames) noexcept;

} // namespace quorl::media
