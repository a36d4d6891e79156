#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/edit/Buffer.h"

namespace quorl::edit {

// The data size in bytes of a 32-bit float WAV of `frames` frames of `channels`
// channels, or nothing when the file's 32-bit sizes could not hold it (the RIFF size,
// 36 plus the data size, must fit in 32 bits).
std::optional<std::uint32_t> wavDataBytes(std::uint64_t frames, std::uint32_t channels) noexcept;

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
