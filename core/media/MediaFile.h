#pragma once

#include <cstdint>
#include <filesystem>

namespace quorl::media {

// [any-thread] A media file open for reading, and only ever a regular file. The open itself
// never waits: a named pipe with no writer, a device, a socket or a folder named where a
// recording should be is refused at once instead of blocking the load, the import or the
// preview that asked for it (or feeding it bytes for ever). The descriptor is not inherited
// by programs the process starts.
class MediaFile {
public:
    MediaFile() = default;
    ~MediaFile();
    MediaFile(MediaFile&& other) noexcept;
    MediaFile& operator=(MediaFile&& other) noexcept;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // Opens `path` (links followed) when it names a regular file that can be read; an
    // invalid path, a missing or unreadable file, a link loop and anything that is not a
    // regular file give a closed MediaFile. Never throws.
    static MediaFile open(const std::filesystem::path& path) noexcept;

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int descriptor() const noexcept { return fd_; }
    // The file's size when it was opened.
    std::uint64_t bytes() const noexcept { return bytes_; }

    // Reads exactly `count` bytes at `offset`; false on an error or an end of file first.
    bool readAt(void* into, std::size_t count, std::uint64_t offset) const noexcept;

private:
    int fd_ = -1;
    std::uint64_t bytes_ = 0;
};

} // namespace quorl::media
