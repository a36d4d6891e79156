#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/Buffer.h"

namespace quorl::edit {

// The data size in bytes of a 32-bit float WAV of `frames` frames of `channels`
// channels, or nothing when the file's 32-bit sizes could not hold it (the RIFF size,
// 36 plus the data size, must fit in 32 bits).
std::optional<std::uint32_t> wavDataBytes(std::uint64_t frames, std::uint32_t channels) noexcept;

// How the samples of a RIFF/WAVE file are coded: the format tag of its "fmt " chunk.
enum class WavSampleCoding : std::uint16_t { integer = 1, floatingPoint = 3 };

// Room that a header keeps for sizes past what its 32-bit fields hold: a "JUNK" chunk of the
// size of a "ds64" chunk right after "WAVE". While the RIFF size (everything after the first 8
// bytes) stays within `riffLimitBytes` the file is plain RIFF and readers skip the chunk; past
// it the same bytes become "RF64" with the 64-bit sizes in "ds64" and 0xFFFFFFFF in the 32-bit
// fields. The header keeps its length either way, so the samples never move. The limit is
// lowered only by tests, so that the RF64 form is reached without writing 4 GiB.
struct Rf64Room {
    static constexpr std::uint64_t kRiffLimitBytes = 0xFFFFFFFFu;
    std::uint64_t riffLimitBytes = kRiffLimitBytes;
};

// The header of a RIFF/WAVE file whose "data" chunk of `dataBytes` bytes follows it
// directly: "RIFF" with its size, "WAVE", the reserved chunk of `room` when one is given, a
// plain 16-byte "fmt " chunk, a "fact" chunk holding `factFrames` when one is given, and the
// "data" chunk's own header. Without `room` the caller keeps 8 + (header size - 8) +
// `dataBytes` within 32 bits (see `riffSizeFits`); the samples are little-endian,
// interleaved, `bitsPerSample` / 8 bytes each.
std::vector<std::uint8_t> riffWaveHeader(WavSampleCoding coding, std::uint16_t channels, std::uint32_t rate,
                                         std::uint16_t bitsPerSample, std::uint64_t dataBytes,
                                         std::optional<std::uint32_t> factFrames,
                                         std::optional<Rf64Room> room = std::nullopt);

// True when a header of `headerBytes` followed by `dataBytes` of samples still has a RIFF
// size (everything after the first 8 bytes) that fits in the file's 32-bit field.
bool riffSizeFits(std::uint64_t headerBytes, std::uint64_t dataBytes) noexcept;

// Writes the buffer as a 32-bit float WAV file (one channel when `right` is empty,
// else two) at `rate` frames per second, truncated to a whole number. The samples
// are written exactly as held. Missing parent folders are made first. The file is
// written under the name with ".partial" appended, flushed to the disk and renamed,
// so the real name never holds half a file. On failure (a buffer too long for the
// format, a rate that is not a whole positive number that fits, channels of different
// lengths, a file that cannot be written) `message` becomes "Couldn't write " and the
// path as given, nothing is left under either name, and the result is false.
//
// [any-thread] Blocks on the disk: never call it on the audio thread.
bool writeWav(const std::filesystem::path& path, const Buffer& buffer, double rate, std::string& message);

} // namespace quorl::edit
