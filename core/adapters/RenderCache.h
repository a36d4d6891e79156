#pragma once

// The disk cache of finished warp and pitch renders: one file per render, shared by
// every project and every run, bounded by a byte budget and trimmed least recently
// used first. It is only a cache: a missing, stale or damaged file is a miss and the
// render is simply made again; no error of the cache reaches a caller.
//
// A file is found by its disk key: the render key followed by the fingerprint of the
// decoded source audio. Render keys name assets by their project ids, which restart in
// every project, so the key alone would let one project play another's audio.
//
// File layout (little-endian): the magic "RLRQ" on disk, the key's length K (32-bit),
// the key, the frame count N (64-bit), the channel count C (32-bit, 1 or 2), then each
// channel's N 32-bit floats, the first channel first. There is no sample rate: a loaded
// render takes the rate of its loader.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/timeline/AudioAsset.h"

namespace quorl::adapters {

// The magic word: the code "QRLR" with its first character in the most significant
// byte, so the bytes on disk read "RLRQ".
inline constexpr std::uint32_t kRenderCacheMagic = 0x51524C52u;
inline constexpr std::uint64_t kRenderCacheBudgetBytes = 4294967296u;
inline constexpr std::string_view kRenderCacheExtension = ".quorlrender";
// The most frames per channel a cache file may claim.
inline constexpr std::uint64_t kRenderCacheMaxFrames = 8589934592u;

// [any-thread] A 64-bit fingerprint of decoded audio: its samples, frame count and
// channel count (not its number or rate). Reads every sample: make it once per decode
// and keep it with the decoded audio.
std::uint64_t sourceFingerprint(const timeline::AudioAsset& source) noexcept;
// The same for the channels alone: `right` empty for one channel.
std::uint64_t sourceFingerprint(const std::vector<float>& left, const std::vector<float>& right) noexcept;

// `sourceFingerprint` taken while the frames arrive: each whole run of `kChunkFrames` of a
// channel is hashed as soon as it is there, so a decoder hashes what it has just written while
// that is still in the cache instead of reading the channels from memory once more
// afterwards. Fed in any slices, it gives what one pass over the finished channels gives.
class FingerprintStream {
public:
    static constexpr std::size_t kChunkFrames = std::size_t{1} << 16;

    // `left` and `right` (empty for one channel) are the channels so far, their frames
    // unchanged since the last call. Hashes every whole run not yet taken, and with `last`
    // the short run at the end too.
    void advance(std::span<const float> left, std::span<const float> right, bool last) noexcept;
    // Frames of the first channel hashed so far: whole runs until the call with `last`.
    std::size_t hashedFrames() const noexcept { return leftAt_; }
    // After the call with `last`: the `sourceFingerprint` of the channels given.
    std::uint64_t value() const noexcept;

private:
    std::uint64_t left_ = 0;
    std::uint64_t right_ = 0;
    std::size_t leftAt_ = 0;
    std::size_t rightAt_ = 0;
    std::size_t frames_ = 0;
    bool stereo_ = false;
};

// The key a render is stored under: the render key, "|#" and the source's fingerprint
// in 16 lowercase hexadecimal digits.
std::string renderDiskKey(std::string_view renderKey, std::uint64_t sourceFingerprint);

// The file of a disk key in `folder`: its CityHash64 and its length in bytes, both in
// lowercase hexadecimal without leading zeros, joined by "-", then ".quorlrender".
std::filesystem::path cachePath(const std::filesystem::path& folder, std::string_view diskKey);

// [any-thread] Blocks on the disk; takes no lock. The render stored for the render key
// and source, at `sampleRate`, or nothing. A hit refreshes the file's modification
// time, which is its recency. An empty folder is always a miss.
std::optional<timeline::AudioAsset> loadCached(const std::filesystem::path& folder, std::string_view renderKey,
                                               std::uint64_t sourceFingerprint, double sampleRate);

// [any-thread] Blocks on the disk; takes no lock. Stores `render` for the render key and
// source: written under the final name with ".partial" appended, then renamed, so a
// load never sees a file being written. Then deletes the least recently used render
// files until the folder's render files fit in `budgetBytes`, never the one just
// stored. Does nothing for an empty folder or a render without samples.
void storeCached(const std::filesystem::path& folder, std::string_view renderKey, std::uint64_t sourceFingerprint,
                 const timeline::AudioAsset& render, std::uint64_t budgetBytes);

// [any-thread] Deletes the least recently used files of `folder` whose names end in
// `extension` (by modification time, then path), until their total size is within the budget;
// `kept` is never deleted. Partial files and sub-folders do not count.
void trimCacheFolder(const std::filesystem::path& folder, std::string_view extension,
                     const std::filesystem::path& kept, std::uint64_t budgetBytes);

// The cache folder from the environment's texts (null when a variable is unset):
// QUORL_RENDER_CACHE when set and not empty; nothing (the disk cache is off) when it
// is set but empty; else "Quorl" in XDG_CACHE_HOME when that is an absolute path, else
// ".cache/Quorl" in HOME when HOME is set and not empty; else nothing. An empty path
// means no disk cache.
std::filesystem::path renderCacheDirectory(const char* quorlRenderCache, const char* xdgCacheHome, const char* home);

// [control-thread] renderCacheDirectory of this process's environment.
std::filesystem::path renderCacheDirectoryFromEnvironment();

} // namespace quorl::adapters
