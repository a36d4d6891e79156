// Every test runs with the suppressions of the system libraries' leaks, and so does every
// sanitized program it starts: this program starts itself again as a child that leaks through
// the D-Bus library, the way the studio's platform plugin does, and reads how the child ends.

#include "tests/support/ChildCase.h"
#include "tests/support/SanitizerOptions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char* const dbusLibrary = "libdbus-1.so.3";
const char* const childVariable = "QUORL_LEAKING_CHILD";

// The child's case, in exactly these variables and the one that makes it run.
quorl::test::ChildRun runChild(std::vector<std::string> variables) {
    variables.push_back(std::string(childVariable) + "=1");
    return quorl::test::runCaseAsChild("LeakSuppressions.LeakingChild", std::move(variables));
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
    if (!quorl::test::leakCheckerLinked()) GTEST_SKIP() << "this build has no leak checker";
    void* library = ::dlopen(dbusLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    ::dlclose(library);
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_NE(options, nullptr) << "run through CTest, which sets the leak suppressions";
    EXPECT_NE(std::strstr(options, "suppressions=" QUORL_SOURCE_DIR "/tests/lsan.supp"), nullptr) << options;

    // The child shows the leak checker at work: without the suppressions it fails on the leak.
    const quorl::test::ChildRun unsuppressed = runChild(quorl::test::inheritedEnvironment("LSAN_OPTIONS"));
    EXPECT_NE(unsuppressed.status, 0) << unsuppressed.errors;
    EXPECT_NE(unsuppressed.errors.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << unsuppressed.errors;
    EXPECT_NE(unsuppressed.errors.find("libdbus-1.so"), std::string::npos) << unsuppressed.errors;

    // A child that inherits this test's environment, and one started with an environment of
    // the test's own making that carries the sanitizers' options, both end cleanly.
    std::vector<std::string> scrubbed;
    for (const auto& [name, value] : quorl::test::sanitizerOptions()) scrubbed.push_back(name + "=" + value);
    for (const auto& [how, variables] :
         {std::pair{"inherited", quorl::test::inheritedEnvironment()}, std::pair{"scrubbed", scrubbed}}) {
        const quorl::test::ChildRun run = runChild(variables);
        EXPECT_EQ(run.status, 0) << how << "\n" << run.errors;
        EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << how << "\n" << run.errors;
    }
}

} // namespace
