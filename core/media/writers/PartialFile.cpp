/*
 * Puts an export on the disk through one descriptor on a sibling of the target file, and swaps
 * that sibling into place at the end. `create` opens it, the writing calls work on `fd_`, and
 * `commit` or `remove` ends it. A non-empty `partial_` means there is a file to delete, so the two
 * members are set and cleared with care for their order.
 */
#include "core/media/writers/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorl::media {

namespace fs = std::filesystem;

bool isUsableExportPath(const fs::path& path) {
    const std::string& bytes = path.native();
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return false;
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

int PartialFile::create(const fs::path& target) {
    remove();
    target_ = target;
    partial_ = target;
    partial_ += ".partial";
    const int fd = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // Forgotten, so a later `remove` does not unlink a file that this object failed to open.
        partial_.clear();
        return error;
    }
    fd_ = fd;
    return 0;
}

int PartialFile::append(const void* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write is no error: the loop goes on with the rest.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int PartialFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // `pwrite` leaves the descriptor's position alone, so the next `append` continues where
        // the last one ended.
        const ssize_t written = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        offset += static_cast<std::uint64_t>(written);
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int PartialFile::seek(std::uint64_t offset) {
    if (fd_ < 0) return EBADF;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

std::int64_t PartialFile::size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

int PartialFile::commit() {
    if (fd_ < 0) return EBADF;
    // The data is flushed before the rename, so the target's name never leads to bytes still
    // unwritten; the first error is the one reported.
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    // Given up whatever `close` reported, so `remove` cannot close the same number twice.
    fd_ = -1;
    if (error == 0 && ::rename(partial_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        remove();
        return error;
    }
    // The name has moved to the target, and the destructor must not unlink it.
    partial_.clear();
    // The new name reaches the disk too, so after a crash the target holds the old file
    // or the whole new one.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

void PartialFile::remove() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!partial_.empty()) {
        ::unlink(partial_.c_str());
        partial_.clear();
    }
}

} // namespace quorl::media
