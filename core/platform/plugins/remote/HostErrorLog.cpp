/*
 * Carries a child process's error output through a pipe to a line sink, by default the system log.
 * open() makes the pipe, takes the sink in force at that moment and starts a detached thread that
 * runs forward() until the last write end is closed. The thread owns the read end and the caller
 * owns the write end. The sink setting is the only state shared between threads, and a mutex
 * guards it.
 */
#include "core/platform/plugins/remote/HostErrorLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorl::platform::remote {

namespace {

std::mutex sinkLock;
// Guarded by sinkLock; null means the system log.
std::shared_ptr<const HostErrorLog::Sink> sinkOverride;

void systemLog(const std::string& tag, std::optional<std::string_view> line) {
    // The end of the output has no text to log.
    if (!line) return;
    ::syslog(LOG_INFO, "%s: %.*s", tag.c_str(), static_cast<int>(line->size()), line->data());
}

// Shared ownership lets a running thread keep its sink after setSink has replaced it.
std::shared_ptr<const HostErrorLog::Sink> currentSink() {
    std::lock_guard lock(sinkLock);
    if (sinkOverride) return sinkOverride;
    return std::make_shared<const HostErrorLog::Sink>(systemLog);
}

// Reads until every writer has closed the pipe, so the program is never blocked on a full
// pipe however much it writes after the cut.
void forward(int fd, const std::string& tag, const HostErrorLog::Sink& sink) {
    std::string pending;
    std::size_t lines = 0;
    bool cut = false;
    const auto emit = [&](std::string_view line) {
        if (cut) return;
        if (lines == HostErrorLog::maxLines) {
            sink(tag, std::string_view("(further output not logged)"));
            cut = true;
            return;
        }
        ++lines;
        sink(tag, line.substr(0, HostErrorLog::maxLineBytes));
    };
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            emit(std::string_view(pending).substr(start, end - start));
        // Keeps only the unfinished tail: after "ab\ncd", "ab" has been emitted and "cd" waits for
        // more.
        pending.erase(0, start);
        // A line that never ends is logged in pieces rather than held without bound.
        if (pending.size() > HostErrorLog::maxLineBytes) {
            emit(pending);
            pending.clear();
        }
    }
    // The last line may lack a line feed.
    if (!pending.empty()) emit(pending);
    ::close(fd);
    sink(tag, std::nullopt);
}

} // namespace

bool HostErrorLog::passThrough() {
    const char* value = std::getenv("QUORL_DEBUG_PLUGINS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string HostErrorLog::tag(std::string_view program, std::string_view bundle) {
    const auto name = [](std::string_view path) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        const std::size_t slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    };
    return name(program) + " (" + name(bundle) + ")";
}

int HostErrorLog::open(std::string tag) {
    if (passThrough()) return -1;
    int ends[2] = {-1, -1};
    // Close-on-exec keeps other child processes from inheriting the write end, which would hold
    // the pipe open after the host ends.
    if (::pipe2(ends, O_CLOEXEC) != 0) return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    try {
        std::thread([fd = ends[0], tag = std::move(tag), sink = currentSink()] { forward(fd, tag, *sink); }).detach();
    } catch (const std::system_error&) {
        ::close(ends[0]);
        ::close(ends[1]);
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    // The caller must close its copy once the child has its own, or the thread never sees the end.
    return ends[1];
}

void HostErrorLog::setSink(Sink sink) {
    std::lock_guard lock(sinkLock);
    sinkOverride = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

} // namespace quorl::platform::remote
