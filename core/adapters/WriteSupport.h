#pragma once

// Internal to the adapters: writing to an open file descriptor.

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace quorl::adapters::detail {

// Writes all `size` bytes, again after an interrupted call; false when a write fails or
// writes nothing.
inline bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace quorl::adapters::detail
