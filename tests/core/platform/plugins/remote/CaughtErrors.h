#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/plugins/remote/HostErrorLog.h"

namespace quorl::platform::test {

// Catches what host programs write to standard error in place of the system log, for as long
// as it lives.
class CaughtErrors {
public:
    CaughtErrors() {
        remote::HostErrorLog::setSink([this](const std::string& tag, std::optional<std::string_view> line) {
            std::lock_guard lock(mutex_);
            if (line) lines_.push_back(tag + ": " + std::string(*line));
            else ++ends_;
            changed_.notify_all();
        });
    }
    ~CaughtErrors() { remote::HostErrorLog::setSink(nullptr); }
    CaughtErrors(const CaughtErrors&) = delete;
    CaughtErrors& operator=(const CaughtErrors&) = delete;

    // The lines so far once `ends` pipes have ended; the limit only ends a test whose pipe
    // never closes.
    std::vector<std::string> after(int ends) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ends_ >= ends; });
        return lines_;
    }
    std::vector<std::string> now() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int ends_ = 0;
};

// Points this process's standard error at a temporary file while it lives, and gives back
// what was written there.
class StandardErrorFile {
public:
    StandardErrorFile() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorFile() {
        restore();
        std::fclose(file_);
    }
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) out.append(chunk, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

} // namespace quorl::platform::test
