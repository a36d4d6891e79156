// The plug-in catalog at start-up and when a menu is built:
// - `PluginScanner::cached()` over 300 cached, unchanged VST3 bundles (the walk, the cache read
//   and a date per bundle), beside a bare std::filesystem walk of the same tree that reads the
//   same dates, in interleaved rounds;
// - `PluginCatalog::offered` over 2000 components (500 plug-ins in several formats).
// Targets: cached() <= 30 ms and <= 2x the bare walk; offered <= 2 ms.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/catalog/PluginScanner.h"

using namespace quorl::studio;
namespace fs = std::filesystem;

namespace {

double milliseconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The walk a scanner cannot do with less: every entry's kind, and the two dates of each bundle.
std::size_t bareWalk(const fs::path& root) {
    std::size_t bundles = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() != ".vst3") continue;
        struct stat info {};
        ::stat(it->path().c_str(), &info);
        ::stat(PluginScanner::executable(PluginFormat::vst3, it->path()).c_str(), &info);
        it.disable_recursion_pending();
        ++bundles;
    }
    return bundles;
}

} // namespace

int main() {
    char pattern[] = "/tmp/quorl-catalog-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const fs::path base = made;
    PluginScanner::Places places{{base / "vst3"}, {}, base / "cache"};
    std::string elf(64, '\0');
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 2, elf[5] = 1, elf[18] = 62;
    for (int i = 0; i < 300; ++i) {
        const fs::path bundle = base / "vst3" / ("Vendor" + std::to_string(i % 12)) / ("Plugin" + std::to_string(i) + ".vst3");
        const fs::path code = PluginScanner::executable(PluginFormat::vst3, bundle);
        fs::create_directories(code.parent_path());
        fs::create_directories(bundle / "Contents/Resources");
        std::ofstream(code, std::ios::binary) << elf;
    }
    // Describe once by a scripted host, so every bundle is cached with its categories.
    const fs::path host = base / "host";
    std::ofstream(host) << "#!/bin/sh\necho '[{\"id\":\"x\",\"name\":\"N\",\"vendor\":\"V\",\"version\":\"1\",\"role\":\"effect\",\"categories\":\"Fx\"}]'\n";
    fs::permissions(host, fs::perms::owner_all);
    const auto first = PluginScanner::cached(places, host.string());
    PluginScanner::describe(first.pending, host.string(), places);

    std::vector<double> scanner, bare;
    for (int round = 0; round < 15; ++round) {
        auto start = std::chrono::steady_clock::now();
        const auto snapshot = PluginScanner::cached(places, host.string());
        scanner.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        const std::size_t walked = bareWalk(base / "vst3");
        bare.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        if (!snapshot.pending.empty() || snapshot.components.size() != 300 || walked != 300) {
            std::fprintf(stderr, "the cached tree was not reused whole\n");
            return 1;
        }
    }
    std::printf("cached() over 300 bundles: %.2f ms, bare walk %.2f ms, ratio %.2f (targets 30 ms, 2x)\n",
                median(scanner), median(bare), median(scanner) / median(bare));

    std::vector<PluginComponent> list;
    const PluginFormat formats[] = {PluginFormat::audioUnit, PluginFormat::vst3, PluginFormat::clap, PluginFormat::vst3};
    for (int i = 0; i < 2000; ++i) {
        const int plugin = i / 4;
        list.push_back(PluginComponent{"id" + std::to_string(i), "Plug-in " + std::to_string(plugin),
                                       "Maker " + std::to_string(plugin % 40), formats[i % 4],
                                       plugin % 3 == 0 ? PluginRole::instrument : PluginRole::effect, std::nullopt,
                                       std::nullopt, "Fx|Dynamics"});
    }
    std::vector<double> offered;
    std::size_t count = 0;
    for (int round = 0; round < 30; ++round) {
        const auto start = std::chrono::steady_clock::now();
        count += PluginCatalog::offered(list, PluginFormat::vst3).size();
        offered.push_back(milliseconds(std::chrono::steady_clock::now() - start));
    }
    std::printf("offered over 2000 components: %.3f ms (%zu offered; target 2 ms)\n", median(offered), count / 30);
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
