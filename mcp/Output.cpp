#include "mcp/Output.h"

#include <unistd.h>

#include <cerrno>

namespace quorl::mcp {

void Output::writeLine(const std::string& text) {
    std::string line = text;
    line.push_back('\n');
    const std::lock_guard hold(lock_);
    // A line longer than the pipe's buffer comes back short; the rest follows under the same
    // lock so no other reply can land inside it.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(0);
        done += static_cast<size_t>(n);
    }
}

} // namespace quorl::mcp
