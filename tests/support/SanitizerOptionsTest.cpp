// Every test runs with the suppressions of the system libraries' leaks, and so does every
// sanitized program it starts: this program starts itself again as a child that leaks through
// the D-Bus library, the way the studio's platform plugin does, and reads how the child ends.

#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* const dbusLibrary = "libdbus-1.so.3";
const char* const childVariable = "QUORL_LEAKING_CHILD";

struct ChildRun {
    int status = -1; // the exit status, -1 when it did not exit
    std::string errors;
};

// This program run with only the child's case, in exactly these variables (and the one that
// makes the child's case run); what it wrote to standard error and how it ended.
ChildRun runChild(std::vector<std::string> variables) {
    variables.push_back(std::string(childVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LeakSuppressions.LeakingChild";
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

// This process's environment without the named variable, nor gtest's (whose sharding would
// filter out the child's one case).
std::vector<std::string> inheritedWithout(const std::string& name) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) != 0 && entry.rfind(name + "=", 0) != 0) variables.push_back(entry);
    }
    return variables;
}

// Runs only as the child of the test below: a D-Bus message made and dropped in a thread that
// then ends, so that no stack the leak checker scans still points at it.
TEST(LeakSuppressions, LeakingChild) {
    if (std::getenv(childVariable) == nullptr) GTEST_SKIP() << "runs as a child process only";
    void* library = ::dlopen(dbusLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using NewMessage = void* (*)(int);
    const auto newMessage = reinterpret_cast<NewMessage>(::dlsym(library, "dbus_message_new"));
    ASSERT_NE(newMessage, nullptr);
    bool made = false;
    std::thread([&] { made = newMessage(1) != nullptr; }).join();
    EXPECT_TRUE(made);
}

TEST(LeakSuppressions, ReachEveryChildOfATest) {
    // The test code itself is not instrumented; the program links the checker's run time.
    if (::dlsym(RTLD_DEFAULT, "__lsan_do_recoverable_leak_check") == nullptr)
        GTEST_SKIP() << "this build has no leak checker";
    void* library = ::dlopen(dbusLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    ::dlclose(library);
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_NE(options, nullptr) << "run through CTest, which sets the leak suppressions";
    EXPECT_NE(std::strstr(options, "suppressions=" QUORL_SOURCE_DIR "/tests/lsan.supp"), nullptr) << options;

    // The child shows the leak checker at work: without the suppressions it fails on the leak.
    const ChildRun unsuppressed = runChild(inheritedWithout("LSAN_OPTIONS"));
    EXPECT_NE(unsuppressed.status, 0) << unsuppressed.errors;
    EXPECT_NE(unsuppressed.errors.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << unsuppressed.errors;
    EXPECT_NE(unsuppressed.errors.find("libdbus-1.so"), std::string::npos) << unsuppressed.errors;

    // A child that inherits this test's environment, and one started with an environment of
    // the test's own making that carries the sanitizers' options, both end cleanly.
    std::vector<std::string> scrubbed;
    for (const auto& [name, value] : quorl::test::sanitizerOptions()) scrubbed.push_back(name + "=" + value);
    for (const auto& [how, variables] : {std::pair{"inherited", inheritedWithout("")}, std::pair{"scrubbed", scrubbed}}) {
        const ChildRun run = runChild(variables);
        EXPECT_EQ(run.status, 0) << how << "\n" << run.errors;
        EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << how << "\n" << run.errors;
    }
}

} // namespace
