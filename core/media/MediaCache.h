#pragma once

// The disk cache of converted media: each file's audio decoded at the project rate, kept as
// raw float so that a later open of the same file converts nothing and plays it straight from
// the disk (mapped, a window at a time). Shared by every project and run; found by what names
// the file's content, never by a project's ids. Only a cache: a missing or damaged file is a
// miss and the audio is decoded again.
//
// File layout (little-endian): the magic "MLRQ" on disk, the layout's version (1), the key's
// length K (32-bit) and the key; the frame count N (64-bit), the channel count C (32-bit, 1
// or 2), the rate (32-bit), the sample bound (32-bit float), whether a fingerprint follows
// (32-bit) and the fingerprint (64-bit), the overview's point count P (64-bit), the byte
// offsets of the two channels (64-bit each, multiples of 4096; the second is 0 for one
// channel), the P points (min and max as 32-bit floats); then each channel's N floats at its
// offset, zeros between.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/media/WavDecodeResult.h"

namespace quorl::media {

inline constexpr std::uint32_t kMediaCacheMagic = 0x51524C4Du;  // "QRLM"
inline constexpr std::string_view kMediaCacheExtension = ".quorlmedia";
inline constexpr std::uint64_t kMediaCacheBudgetBytes = 17179869184u;

// [any-thread] What names a file's content here: a hash of every byte of it, its size, and
// the rate and overview resolution it is converted at. Reads the whole file once; empty when
// it cannot be read.
std::string mediaContentKey(const std::filesystem::path& file);

// The cache file of a key in `folder`: the key's CityHash64 and length in hexadecimal, joined
// by "-", then ".quorlmedia".
std::filesystem::path mediaCachePath(const std::filesystem::path& folder, std::string_view key);

// [any-thread] The audio stored under the key, streamed from its file (`streamed` set, the
// sample lists empty), with its overview, fingerprint and bound; or nothing. A hit refreshes
// the file's time, which is its recency.
std::optional<media::DecodedWav> loadCachedMedia(const std::filesystem::path& folder, std::string_view key);

// [any-thread] Stores held audio under the key (written under a ".partial" name, then
// renamed), then deletes the least recently used media files of the folder until they fit
// the budget, never the one just stored. False when nothing was stored.
bool storeCachedMedia(const std::filesystem::path& folder, std::string_view key, const media::DecodedWav& wav,
                      std::uint64_t budgetBytes = kMediaCacheBudgetBytes);

} // namespace quorl::media
