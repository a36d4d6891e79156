// The sound library at its limit of 250,000 files, in interleaved rounds beside peers doing
// the same work on the same data in the same run:
// - a scan of the whole tree (`LibraryIndex::scan`: walk, sizes and dates, natural sort)
//   beside `find -type f` on the same warm tree; target <= 1.5x;
// - the natural sort of the 250,000 items, shuffled, beside a plain byte-order sort; target
//   <= 300 ms;
// - reading the cache file (about 40 MB) beside Python's `json.load` of the same file,
//   timed inside Python; target <= 300 ms;
// - one search per keystroke of a typed query over the index, beside a bare substring pass
//   over the same lower-cased texts; target <= 10 ms each.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "studio/model/library/LibraryIndex.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/NaturalOrder.h"

using namespace quorl::studio;
namespace fs = std::filesystem;

namespace {

double milliseconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename Work>
double timed(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return milliseconds(std::chrono::steady_clock::now() - start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double commandMs(const std::string& command) {
    return timed([&] {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

// A number a command prints on its first line, or -1.
double printedMs(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::strtod(line, nullptr) : -1;
}

// 500 kits of 500 files named the way sample packs name them: a category word, a number,
// often a key and a tempo.
void makeTree(const fs::path& root) {
    const char* kinds[] = {"Kick", "Snare", "Clap", "Hat", "Ride", "Perc", "Bass", "Loop", "Vox", "FX", "Keys", "Pad", "Lead"};
    const char* keys[] = {"", " C#m", " Am", " F", " Bb Major", " E min"};
    const char* tempos[] = {"", " 120bpm", "_95_", " 128 BPM"};
    for (int kit = 0; kit < 500; ++kit) {
        const fs::path folder = root / ("Pack " + std::to_string(kit / 50)) / ("Kit " + std::to_string(kit));
        fs::create_directories(folder);
        for (int i = 0; i < 500; ++i) {
            const int n = kit * 500 + i;
            std::string name = std::string(kinds[n % 13]) + " " + std::to_string(i) + keys[n % 6] + tempos[n % 4];
            std::ofstream(folder / (name + (n % 50 == 0 ? ".quorlsampler" : ".wav")));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    char pattern[] = "/tmp/quorl-library-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path base = pattern;
    const fs::path root = base / "Library";
    std::printf("making 250,000 files...\n");
    makeTree(root);

    // Scan, beside find on the same warm tree.
    LibraryIndex::Scan scan = LibraryIndex::scan({root.string()});
    std::vector<double> ours, find, findStat;
    for (int round = 0; round < 5; ++round) {
        ours.push_back(timed([&] { scan = LibraryIndex::scan({root.string()}); }));
        find.push_back(commandMs("find " + quoted(root) + " -type f > /dev/null"));
        // The same walk asked for what the index keeps of each file: its size and date.
        findStat.push_back(commandMs("find " + quoted(root) + " -type f -printf '%s %T@ %p\\n' > /dev/null"));
    }
    if (scan.items.size() != LibraryIndex::itemLimit) std::fprintf(stderr, "scan found %zu items\n", scan.items.size());
    std::printf("scan of %zu files: %.0f ms, find -type f: %.0f ms, ratio %.2f (target <= 1.5)\n", scan.items.size(),
                median(ours), median(find), median(ours) / median(find));
    std::printf("  find -type f with sizes and dates: %.0f ms, ratio %.2f\n", median(findStat), median(ours) / median(findStat));

    // The sort alone, beside byte order.
    std::vector<double> natural, bytes;
    std::mt19937 random(130);
    for (int round = 0; round < 5; ++round) {
        std::vector<LibraryItem> items = scan.items;
        std::shuffle(items.begin(), items.end(), random);
        auto copy = items;
        natural.push_back(timed([&] { LibraryIndex::sortByPath(items); }));
        bytes.push_back(timed([&] {
            std::stable_sort(copy.begin(), copy.end(), [](const LibraryItem& a, const LibraryItem& b) { return a.path < b.path; });
        }));
        if (items != scan.items) std::fprintf(stderr, "the sort differs from the scan's order\n");
    }
    std::printf("natural sort of all items: %.0f ms (target <= 300), byte-order sort: %.0f ms, ratio %.2f\n",
                median(natural), median(bytes), median(natural) / median(bytes));
    // What is left of the sort inside a scan: each folder's entries sorted by key as it is
    // listed, and one check of the whole order at the end.
    std::map<std::string, std::vector<std::string>> siblings;
    for (const auto& item : scan.items) {
        const auto slash = item.path.rfind('/');
        siblings[item.path.substr(0, slash)].push_back(item.path.substr(slash + 1));
    }
    std::vector<double> inScan;
    for (int round = 0; round < 5; ++round) {
        for (auto& [folder, names] : siblings) std::shuffle(names.begin(), names.end(), random);
        inScan.push_back(timed([&] {
            for (auto& [folder, names] : siblings) {
                std::vector<std::pair<std::string, std::string>> keyed;
                keyed.reserve(names.size());
                for (auto& name : names) keyed.emplace_back(naturalSortKey(name), std::move(name));
                std::sort(keyed.begin(), keyed.end());
                for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
            }
            const bool sorted = std::is_sorted(scan.items.begin(), scan.items.end(), [](const auto& a, const auto& b) {
                return naturalCompare(a.path, b.path) < 0;
            });
            benchmark::DoNotOptimize(sorted);
        }));
    }
    std::printf("  the sort inside a scan (each folder's entries, then the check): %.0f ms (target <= 300)\n", median(inScan));

    // The cache, beside Python's reader of the same file.
    const fs::path cacheFolder = base / "cache" / "Quorl";
    fs::create_directories(cacheFolder);
    const fs::path cacheFile = cacheFolder / "library-index.json";
    {
        const std::string encoded = LibraryIndex::encodeCache({{root.string()}, scan.items, 1000.0});
        std::ofstream(cacheFile, std::ios::binary) << encoded;
    }
    const double megabytes = double(fs::file_size(cacheFile)) / 1e6;
    std::vector<double> load, python;
    const std::string peer = "python3 -c 'import json,sys,time; t=time.perf_counter(); json.load(open(sys.argv[1])); "
                             "print((time.perf_counter()-t)*1000)' " + quoted(cacheFile);
    for (int round = 0; round < 5; ++round) {
        std::size_t loaded = 0;
        load.push_back(timed([&] {
            const auto cache = LibraryIndex::readCache(cacheFile);
            loaded = cache ? cache->items.size() : 0;
        }));
        if (loaded != scan.items.size()) std::fprintf(stderr, "cache gave %zu items\n", loaded);
        python.push_back(printedMs(peer));
    }
    std::printf("cache of %.1f MB: read %.0f ms (target <= 300), python json.load %.0f ms, ratio %.2f\n", megabytes,
                median(load), median(python), median(load) / median(python));

    // A launch that trusts the cache, then a search per keystroke.
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    LibraryIndex::soundsFolderOverride = base / "no sounds here";
    Preferences preferences((base / "prefs.ini").string());
    preferences.setTextList("library.folders", {root.string()});
    FakeTimerService timers;
    ManualExecutor background;
    std::unique_ptr<LibraryIndex> index;
    const double launch = timed([&] { index = std::make_unique<LibraryIndex>(LibraryIndex::Services{&preferences, &timers, &background, &timers}); });
    std::printf("launch from the cache (read and search texts): %.0f ms for %zu items\n", launch, index->items().size());

    std::vector<std::string> texts;
    for (const auto& item : index->items()) texts.push_back(item.descriptiveText());
    const std::string typed = "kick 12 c#m";
    double worst = 0, worstBare = 0;
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        LibraryIndex::Query query;
        query.text = typed.substr(0, length);
        std::vector<double> search, bare;
        int total = 0;
        for (int round = 0; round < 5; ++round) {
            search.push_back(timed([&] { total = index->search(query, 1000).total; }));
            bare.push_back(timed([&] {
                int found = 0;
                const std::string word = query.text.substr(0, query.text.find(' '));
                for (const std::string& text : texts) found += text.find(word) != std::string::npos;
                benchmark::DoNotOptimize(found);
            }));
        }
        worst = std::max(worst, median(search));
        worstBare = std::max(worstBare, median(bare));
        std::printf("  \"%s\": %d matches, %.2f ms\n", query.text.c_str(), total, median(search));
    }
    std::printf("search per keystroke over %zu items: worst %.2f ms (target <= 10), bare substring pass %.2f ms, ratio %.2f\n",
                index->items().size(), worst, worstBare, worst / worstBare);

    index.reset();
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
