#pragma once

// The QuorlMCP program started as an assistant app starts it: a child process on two pipes,
// with the environment the test gives.

#include "tests/support/SanitizerOptions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl::mcptest {

class Bridge {
public:
    // The environment holds only the given variables (and the sanitizers' options).
    Bridge(const std::string& program, const std::map<std::string, std::string>& environment) {
        ::signal(SIGPIPE, SIG_IGN); // a write to a bridge that has ended fails instead
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> texts;
        for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
        for (const auto& [name, value] : quorl::test::sanitizerOptions())
            if (environment.count(name) == 0) texts.push_back(name + "=" + value);
        if (const char* path = std::getenv("PATH"); path != nullptr && environment.count("PATH") == 0)
            texts.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (std::string& t : texts) envp.push_back(t.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    ~Bridge() {
        closeInput();
        closeOutput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void write(const std::string& text) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void writeLine(const std::string& line) { write(line + "\n"); }

    // The next line of standard output, or none at its end.
    std::optional<std::string> readLine() {
        for (;;) {
            if (const size_t feed = pending_.find('\n'); feed != std::string::npos) {
                std::string line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return line;
            }
            char buffer[65536];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void closeOutput() {
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }

    // The exit status, or -1 when the process ended by a signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace quorl::mcptest
