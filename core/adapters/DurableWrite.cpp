#include "core/adapters/DurableWrite.h"

#include "core/adapters/SaveFaultHook.h"
#include "core/foundation/SystemErrorText.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl::adapters {

namespace {

// Distinct temporary names for every call in this process.
std::atomic<std::uint64_t> serial{0};

// In our own words where we have them: a save that fails says why in a sentence a person reads.
std::string systemText(int code) { return foundation::systemErrorText(code); }

} // namespace

bool writeDurably(const std::filesystem::path& target, std::string_view contents,
                  std::string& error) {
    const std::uint64_t number = serial.fetch_add(1, std::memory_order_relaxed);
    const std::string temporary = target.native() + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(number) + ".tmp";

    int fd = -1;
    auto failWith = [&](const char* message) {
        const int code = errno;
        error = std::string(message) + ": " + systemText(code);
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };

    // A replaced file keeps its permission bits. The temporary file starts owner-only
    // so that nobody else can open it before it has those bits.
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                replacing ? 0600 : 0644);
    if (fd < 0) return failWith("Unable to create the file");
    if (replacing) {
        // A file system without permission bits (a FAT stick) refuses; owner-only is
        // the safe outcome then, so the save goes on.
        (void)::fchmod(fd, existing.st_mode & 0777);
    }
    detail::reachSavePoint(detail::SavePoint::TempCreated);

    const char* next = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return failWith("Unable to write the file");
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    detail::reachSavePoint(detail::SavePoint::TempWritten);

    if (::fsync(fd) != 0) return failWith("Unable to flush the file");
    detail::reachSavePoint(detail::SavePoint::TempFlushed);

    const int closing = fd;
    fd = -1;
    // On Linux the descriptor is released even when close reports an interruption.
    if (::close(closing) != 0 && errno != EINTR) return failWith("Unable to finish the file");

    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return failWith("Unable to replace the file");
    }
    detail::reachSavePoint(detail::SavePoint::Renamed);

    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace quorl::adapters

namespace quorl::adapters {

namespace {

bool allDigits(std::string_view text) {
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether a process with this id runs (one we may not signal runs too).
bool processRuns(long pid) {
    if (pid <= 0) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Distinct partial copy names for every call in this process.
std::atomic<std::uint64_t> partialSerial{0};

// Whether "<pid>-<serial>" names a writer whose file may go: one that no longer runs, or
// this process when the caller vouches for it.
bool writerGone(std::string_view middle, bool ownProcess) {
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || !allDigits(middle.substr(0, dash)) || !allDigits(middle.substr(dash + 1)))
        return false;
    const long pid = std::stol(std::string(middle.substr(0, dash)));
    return pid == static_cast<long>(::getpid()) ? ownProcess : !processRuns(pid);
}

// Removes every plain file in `folder` whose name `writerOf` maps to the "<pid>-<serial>"
// of a writer that is gone.
template <typename WriterOf>
void removeLeftovers(const std::filesystem::path& folder, bool ownProcess, WriterOf writerOf) noexcept {
    try {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::optional<std::string_view> middle = writerOf(std::string_view(name));
            if (!middle || !writerGone(*middle, ownProcess)) continue;
            // Only a plain file of that name: never follow a link out of the folder.
            std::error_code kind;
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(it->path(), kind))) continue;
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    } catch (...) {
        // Cleaning up is a courtesy: a folder that cannot be listed keeps its files.
    }
}

} // namespace

void removeStaleTemporaries(const std::filesystem::path& target, bool ownProcess) noexcept {
    std::string prefix;
    std::filesystem::path folder;
    try {
        prefix = target.filename().string() + ".";
        folder = target.has_parent_path() ? target.parent_path() : ".";
    } catch (...) {
        return;
    }
    removeLeftovers(folder, ownProcess, [&](std::string_view name) -> std::optional<std::string_view> {
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
        return name.substr(prefix.size(), name.size() - prefix.size() - 4);
    });
}

std::string partialName(const std::filesystem::path& target) {
    const std::uint64_t number = partialSerial.fetch_add(1, std::memory_order_relaxed);
    return target.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(number) + ".partial";
}

void removeStalePartials(const std::filesystem::path& folder, bool ownProcess) noexcept {
    constexpr std::string_view suffix = ".partial";
    removeLeftovers(folder, ownProcess, [&](std::string_view name) -> std::optional<std::string_view> {
        if (!name.ends_with(suffix)) return std::nullopt;
        const std::string_view rest = name.substr(0, name.size() - suffix.size());
        const std::size_t dot = rest.rfind('.');
        // "<name>.<pid>-<serial>": the copy's own name is never empty.
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        return rest.substr(dot + 1);
    });
}

} // namespace quorl::adapters
