#pragma once

// A case of this test program run again in a child process of its own, for what shows only
// when a process ends (the leak checker's report) or in a process started afresh.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace quorl::test {

struct ChildRun {
    int status = -1;     // the exit status, -1 when it did not exit
    std::string errors;  // what it wrote to standard error
};

// This process's environment without gtest's variables (whose sharding would filter away the
// child's one case) and without the variable `dropped`, when one is named.
inline std::vector<std::string> inheritedEnvironment(const std::string& dropped = {}) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) == 0 || (!dropped.empty() && entry.rfind(dropped + "=", 0) == 0)) continue;
        variables.push_back(entry);
    }
    return variables;
}

// Runs the case `name` (Suite.Case) of this program with exactly `variables` ("NAME=value"),
// standard output discarded; waits for it to end.
inline ChildRun runCaseAsChild(const std::string& name, std::vector<std::string> variables) {
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + name;
    char* argv[] = {program.data(), filter.data(), nullptr};

    ChildRun run;
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;)
            run.errors.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    ::close(errors[0]);
    return run;
}

} // namespace quorl::test
