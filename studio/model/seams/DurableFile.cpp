/*
 * Writes a buffer to a hidden file beside the target and renames it into place once it is on the
 * disk, carrying the first error along so that the later steps are skipped.
 */
#include "studio/model/seams/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorl::studio {
namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

} // namespace

std::error_code writeDurably(const std::filesystem::path& target, const void* bytes, std::size_t size) {
    const std::filesystem::path temporary = target.parent_path() / ("." + target.filename().string() + ".partial");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return lastError();
    std::error_code failure;
    const auto* data = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size && !failure;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as an error, or the loop might never end.
        if (wrote <= 0)
            failure = wrote < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        else
            done += std::size_t(wrote);
    }
    if (!failure && ::fsync(fd) != 0) failure = lastError();
    // Runs after a failure too, so the descriptor isn't leaked, but keeps the earlier error.
    if (::close(fd) != 0 && !failure) failure = lastError();
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = lastError();
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // The new content is already in place here, so trouble flushing the folder isn't reported.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace quorl::studio
