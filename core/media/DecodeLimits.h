#pragma once

#include "core/adapters/WavDecodeResult.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// What both decoders of whole files hold to and share: the general one (`decodeAudioFile`,
// DecodeAudioFile.h) and its short way for plain PCM WAV files (`decodePcmWav`, DecodePcmWav.h),
// so that neither includes the other.

namespace quorl::platform {

// The rates a file may declare to be decoded. A header that claims 1 Hz would be resampled to
// 48000 frames for every frame it holds: a small file would ask for gigabytes.
inline constexpr int kLowestFileRateHz = 8000;
inline constexpr int kHighestFileRateHz = 768000;
// The longest audio one file may decode to, at the result's rate.
inline constexpr std::int64_t kLongestDecodeSeconds = 24 * 60 * 60;

// [any-thread] Reserves room for at least `frames` frames in the first `wav.channels` of its
// channels: the set-up of every decode's channels before the frames are appended.
inline void reserveChannels(adapters::DecodedWav& wav, std::size_t frames) {
    // Ordinary pages, not huge ones: on a virtual machine a huge page usually comes from
    // memory the guest has handed back to its host, so its first touch costs the host a
    // fault for each of its 512 small pages and decodes side by side queue on those, where
    // small pages are mostly ones the process or the system has just freed.
    wav.left.reserve(frames);
    if (wav.channels == 2) wav.right.reserve(frames);
}

// A successful decode of `wav`, with its message.
inline adapters::WavDecodeResult decodedResult(adapters::DecodedWav wav) {
    adapters::WavDecodeResult result;
    result.ok = true;
    result.wav = std::move(wav);
    result.message = "Audio decoded";
    return result;
}

} // namespace quorl::platform
