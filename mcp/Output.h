#pragma once

// Standard output shared by the main thread and the call queue: one lock around writing a whole
// line, so replies never interleave.

#include <mutex>
#include <string>

namespace quorl::mcp {

class Output {
public:
    explicit Output(int fd = 1) : fd_(fd) {}

    // [any-thread] Writes text and one line feed whole under the lock, continuing partial writes
    // and retrying interrupted ones. A failed write means the assistant app is gone: the process
    // ends at once with status 0, whatever else is running.
    void writeLine(const std::string& text);

private:
    std::mutex lock_;
    int fd_;
};

} // namespace quorl::mcp
