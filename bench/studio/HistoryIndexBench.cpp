// The history map's index on a long branching history, its search, and the client aliases that
// every history refresh reads. Each figure is printed beside a baseline doing the plainest form
// of the same work on the same data in the same run, as a ratio, rounds interleaved:
// - building the index of 10 000 and 100 000 steps, beside one pass that builds an id → position
//   hash map of the same entries (target ≤ 4);
// - `matches("vol")` once the texts are lower-cased, beside a plain substring scan of the labels
//   (target ≤ 3);
// - `ClientNames::all` with 1 000 stored aliases and unchanged bytes, beside comparing the bytes
//   with a copy (target ≤ 2).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/BenchFigures.h"
#include "bench/studio/SeededHistory.h"
#include "studio/model/history/HistoryIndex.h"
#include "studio/model/document/ClientNames.h"
#include "studio/model/seams/Preferences.h"

namespace {

using namespace quorl::studio;
using Clock = std::chrono::steady_clock;
using quorl::bench::seededHistory;

volatile std::size_t sink = 0;

template <class Work> double timeUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Pair {
    std::vector<double> ours, baseline;
    void print(const char* what, double target) const {
        const double a = quorl::bench::percentile(ours, 0.5), b = quorl::bench::percentile(baseline, 0.5);
        std::printf("%-44s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.0f)\n", what, a, b, a / b, target);
    }
};

void benchIndex(std::size_t count, std::uint32_t seed) {
    std::string head;
    const auto entries = seededHistory(count, seed, head);
    const HistoryIndex sample(entries, head, true);
    std::printf("%zu steps: %zu rows, %d lanes, %d branches\n", count, sample.rows().size(), sample.laneCount(),
                sample.branchCount());

    Pair build, search;
    const int rounds = count > 50'000 ? 15 : 40;
    for (int r = 0; r < rounds; ++r) {
        // The window hands the index its own copy of the mirror; the copy is made outside the timing.
        auto copy = entries;
        build.ours.push_back(timeUs([&] {
            const HistoryIndex index(std::move(copy), head, true);
            sink = sink + (index.rows().size());
        }));
        build.baseline.push_back(timeUs([&] {
            std::unordered_map<std::string_view, std::size_t> positions;
            positions.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) positions.try_emplace(entries[i].id, i);
            sink = sink + (positions.size());
        }));
    }
    sink = sink + (sample.matches("warm").size()); // the first search lower-cases the texts
    for (int r = 0; r < rounds; ++r) {
        search.ours.push_back(timeUs([&] { sink = sink + (sample.matches("vol").size()); }));
        search.baseline.push_back(timeUs([&] {
            std::size_t found = 0;
            for (const auto& entry : entries) found += entry.label.find("Vol") != std::string::npos;
            sink = sink + (found);
        }));
    }
    const std::string size = std::to_string(count);
    build.print(("index of " + size + " steps").c_str(), 4);
    search.print(("matches(\"vol\") over " + size + " steps").c_str(), 3);
}

void benchAliases(std::uint32_t seed) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("prefs.ini").toStdString());
    std::mt19937 random(seed);
    std::vector<ClientNames::Alias> aliases;
    for (int i = 0; i < 1000; ++i)
        aliases.push_back({"api:Client " + std::to_string(random() % 50), "Name " + std::to_string(i),
                           820'000'000.0 + i * 61.5});
    ClientNames::setAll(preferences, aliases);
    const std::string bytes = *preferences.text("historyClientNames");
    const std::string copy = std::string(bytes.data(), bytes.size());
    sink = sink + (ClientNames::all(preferences).size());
    Pair read;
    for (int r = 0; r < 200; ++r) {
        read.ours.push_back(timeUs([&] { sink = sink + (ClientNames::all(preferences).size()); }));
        read.baseline.push_back(timeUs([&] { sink = sink + (bytes == copy); }));
    }
    std::printf("(%zu bytes of aliases)\n", bytes.size());
    read.print("ClientNames::all, 1000 aliases, unchanged", 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::uint32_t seed = std::uint32_t(quorl::bench::countArgument(argc, argv, "QUORL_BENCH_SEED", std::random_device{}()));
    std::printf("seed %u\n", seed);
    benchIndex(10'000, seed);
    benchIndex(100'000, seed);
    benchAliases(seed);
    return 0;
}
