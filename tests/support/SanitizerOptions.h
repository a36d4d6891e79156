#pragma once

// The sanitizers' options of this process, for a child a test starts with an environment of its
// own making: without them a sanitized child would lose the options the test runs with, among
// them the suppressions of the system libraries' leaks (LSAN_OPTIONS), and fail on a leak that
// is none of ours.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quorl::test {

// Each option variable set here, as a name and its value.
inline std::vector<std::pair<std::string, std::string>> sanitizerOptions() {
    std::vector<std::pair<std::string, std::string>> options;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) options.emplace_back(name, value);
    return options;
}

// Whether this program runs with the leak checker. The test code itself is compiled without the
// sanitizers; the program links their run time, which is what checks for leaks at its end.
inline bool leakCheckerLinked() { return ::dlsym(RTLD_DEFAULT, "__lsan_do_recoverable_leak_check") != nullptr; }

} // namespace quorl::test
