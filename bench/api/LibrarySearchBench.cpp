// "library.search" through the real method table over 100,000 items the index reads from its
// cache, three words and a limit of 50, beside a plain substring loop over the same lower-cased
// texts in the same run (target: the call within 30 ms). The figure prints as a ratio to its
// baseline; the target is kept as a ratio too (the bound over the baseline on the reference
// machine).

#include "bench/StudioBenchFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchFigures.h"
#include "core/adapters/DurableWrite.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/library/LibraryIndex.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

// 30 ms over a plain three-word substring pass of about 6 ms on the reference machine.
constexpr double searchTargetRatio = 30.0 / 6.0;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Kind repeats every 12 items, mood every 72 and tempo every 288, so the mix is the same on every
// run. Item 72 is "Pack 0/Kit 0/Kick Hard 72 120bpm.wav": 72 % 12 picks Kick, 72 / 12 = 6 wraps
// round to Hard, and 72 / 72 = 1 picks the second tempo. The three words searched for meet again
// at every 288th item after it, which makes 347 file names in 100,000. A change to these lists or
// divisors changes the match counts main prints.
std::vector<LibraryItem> items(const std::string& folder) {
    const char* kinds[] = {"Kick", "Snare", "Clap", "Hat", "Ride", "Perc", "Bass", "Loop", "Vox", "FX", "Keys", "Pad"};
    const char* moods[] = {"Hard", "Soft", "Dusty", "Bright", "Deep", "Tight"};
    const char* tempos[] = {"", " 120bpm", " 95 BPM", " 128bpm"};
    std::vector<LibraryItem> all;
    all.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        LibraryItem item;
        item.folder = folder;
        item.path = folder + "/Pack " + std::to_string(i / 5000) + "/Kit " + std::to_string(i / 500) + "/" +
                    kinds[i % 12] + " " + moods[(i / 12) % 6] + " " + std::to_string(i) + tempos[(i / 72) % 4] + ".wav";
        item.size = 1000 + i;
        all.push_back(std::move(item));
    }
    // Items are made in number order, not path order: Kick 0, Snare 1 and Clap 2 come out in that
    // sequence, though Clap sorts first.
    LibraryIndex::sortByPath(all);
    return all;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorl::bench::StudioSession rig;
    // The environment variables are set before the cache path is asked for and before the server
    // is built, so code that reads them from there on sees the run's own folder.
    const std::string root = rig.folder.path().toStdString();
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("QUORL_API_SOCKET", (root + "/api.sock").c_str(), 1);
    // Nothing here creates this folder. Sounds found beside the library would add to the items and
    // fail the exact count check below.
    LibraryIndex::soundsFolderOverride = root + "/no sounds";
    const std::string folder = root + "/Library";
    // The folder exists but stays empty: the 100,000 paths live in the cache alone, with no audio
    // files behind them.
    std::filesystem::create_directories(folder);

    // The index finds its items in its cache, as after a launch.
    Preferences preferences(root + "/library.ini");
    // The same folder goes into the preferences and into the cache's folder list, so the two agree
    // when the index starts.
    preferences.setTextList("library.folders", {folder});
    const std::vector<LibraryItem> all = items(folder);
    std::filesystem::create_directories(LibraryIndex::cacheFile().parent_path());
    std::string error;
    if (!quorl::adapters::writeDurably(LibraryIndex::cacheFile(),
                                       LibraryIndex::encodeCache(LibraryIndex::Cache{{folder}, all, 0.0}), error)) {
        std::printf("the cache could not be written: %s\n", error.c_str());
        return 1;
    }
    FakeTimerService timers;
    ManualExecutor background;
    // The index gets pointers to locals of main, so they have to outlive its use of them. The call
    // comes after the cache is written and before the first use of shared() here. Nothing in this
    // bench runs the executor or the timers.
    LibraryIndex::useServices({&preferences, &timers, &background, &timers});
    // A short or rejected cache would make the search look fast, so the run stops unless every
    // item arrived.
    if (LibraryIndex::shared().items().size() != all.size()) {
        std::printf("the index read %zu items from its cache, not %zu\n", LibraryIndex::shared().items().size(),
                    all.size());
        return 1;
    }

    auto server = std::make_unique<APIServer>(*rig.session);
    auto client = std::make_shared<APIClient>(-1, *server);
    client->name = "bench";
    client->access = APIClient::Access::control;
    server->connect(client);
    APIMethods& methods = server->methods();

    // The plain loop's find is case-sensitive, so its words are lower-cased by hand; the call
    // sends the same three in mixed case.
    const std::vector<std::string> words{"kick", "hard", "120bpm"};
    const json call{{"query", "Kick hard 120BPM"}, {"limit", 50}};
    std::vector<std::string> texts;
    texts.reserve(all.size());
    // Built once outside the timing, so the baseline pays for searching the texts and not for
    // making them.
    for (const LibraryItem& item : all) texts.push_back(item.descriptiveText());

    std::vector<double> searches, plain;
    std::size_t total = 0, plainTotal = 0;
    for (int round = 0; round < 31; ++round) {
        auto start = std::chrono::steady_clock::now();
        const auto outcome = methods.call("library.search", call, *client);
        // Read while the outcome is still alive, so neither checking the result nor freeing it
        // counts towards the call.
        const double spent = msSince(start);
        if (!std::holds_alternative<json>(outcome)) {
            std::printf("library.search failed: %s\n", std::get<APIError>(outcome).message.c_str());
            return 1;
        }
        total = std::get<json>(outcome).at("total").get<std::size_t>();

        start = std::chrono::steady_clock::now();
        std::size_t matches = 0;
        for (const std::string& text : texts) {
            bool all_words = true;
            // Once a word is missing, the && skips the remaining finds, so a text without "kick"
            // costs one scan and not three.
            for (const std::string& word : words) all_words = all_words && text.find(word) != std::string::npos;
            matches += all_words ? 1 : 0;
        }
        const double base = msSince(start);
        // Printing this count beside the call's total shows whether both paths found the same
        // items, and it gives the timed loop a result that is used.
        plainTotal = matches;
        if (round == 0) continue; // warms the caches
        searches.push_back(spent);
        plain.push_back(base);
    }
    const double searchMs = quorl::bench::percentile(searches, 0.5);
    const double plainMs = quorl::bench::percentile(plain, 0.5);
    std::printf("library.search over %zu items, 3 words, limit 50: p50 %.3f ms (%zu matches); plain substring pass "
                "%.3f ms (%zu matches); ratio %.2f (target <= %.1f)\n",
                all.size(), searchMs, total, plainMs, plainTotal, searchMs / plainMs, searchTargetRatio);
    server.reset();
    // The preferences, timers and executor die with main while the shared index can live on, so
    // their pointers are withdrawn first.
    LibraryIndex::useServices({});
    return 0;
}
