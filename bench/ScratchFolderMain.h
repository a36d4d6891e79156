#pragma once

// The main of a benchmark program whose inputs are files: makes a private temporary folder,
// lets `prepare` write the inputs into it, runs the registered benchmarks, calls `after` (a
// summary printed beside the figures), and removes the folder. When `prepare` returns false
// (it says why) nothing is measured and the program still succeeds, so a missing peer tool
// does not stop the other benchmarks.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace quorl::bench {

inline int runInScratchFolder(int argc, char** argv, const std::function<bool(const std::filesystem::path&)>& prepare,
                              const std::function<void()>& after = {}) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "quorl-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "mkdtemp failed\n");
        return 1;
    }
    const fs::path folder = pattern;
    int status = 0;
    if (prepare(folder)) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            if (after) after();
        }
        benchmark::Shutdown();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}

} // namespace quorl::bench
