#include "core/media/MediaFile.h"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::media {

MediaFile::~MediaFile() {
    if (fd_ >= 0) ::close(fd_);
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), bytes_(std::exchange(other.bytes_, 0)) {}

MediaFile& MediaFile::operator=(MediaFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MediaFile MediaFile::open(const std::filesystem::path& path) noexcept {
    MediaFile file;
    const std::string& name = path.native();
    if (name.empty() || name.find('\0') != std::string::npos) return file;
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never come; the type
    // is known only once it is open, so the open must not be the thing that waits.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    file.bytes_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

bool MediaFile::readAt(void* into, std::size_t count, std::uint64_t offset) const noexcept {
    auto* at = static_cast<unsigned char*>(into);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace quorl::media
