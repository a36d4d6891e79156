#include "core/pitch/analysis/AnalysisCache.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using quorl::pitch::AnalysisCache;
using quorl::pitch::PitchAnalysis;

namespace {

std::array<int, 16> assets{};  // their addresses are the keys

PitchAnalysis analysisOf(double rate) {
    PitchAnalysis a;
    a.sampleRate = rate;
    return a;
}

} // namespace

TEST(AnalysisCache, ComputesOnceAndThenHits) {
    AnalysisCache cache;
    int computed = 0;
    const auto compute = [&] {
        ++computed;
        return analysisOf(48000.0);
    };
    const auto first = cache.get(&assets[0], compute);
    const auto second = cache.get(&assets[0], compute);
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.find(&assets[0]), first);
    EXPECT_EQ(cache.find(&assets[1]), nullptr);
    EXPECT_EQ(cache.capacity(), 12u);
}

// The thirteenth distinct source evicts the least recently used one; using an entry
// (by get or find) makes it the most recent.
TEST(AnalysisCache, EvictsTheLeastRecentlyUsed) {
    AnalysisCache cache(12);
    for (int i = 0; i < 12; ++i) cache.get(&assets[i], [i] { return analysisOf(i); });
    ASSERT_NE(cache.find(&assets[0]), nullptr);      // 0 is now the most recent
    cache.get(&assets[1], [] { return analysisOf(-1); });  // and then 1
    cache.get(&assets[12], [] { return analysisOf(12); });
    EXPECT_EQ(cache.find(&assets[2]), nullptr);
    cache.get(&assets[13], [] { return analysisOf(13); });
    EXPECT_EQ(cache.find(&assets[3]), nullptr);
    for (int i : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_NE(cache.find(&assets[i]), nullptr) << i;
    EXPECT_EQ(cache.find(&assets[1])->sampleRate, 1.0);  // the cached result, not recomputed
}

TEST(AnalysisCache, CapacityComesFromTheConstructor) {
    AnalysisCache cache(2);
    cache.get(&assets[0], [] { return analysisOf(0); });
    cache.get(&assets[1], [] { return analysisOf(1); });
    cache.get(&assets[2], [] { return analysisOf(2); });
    EXPECT_EQ(cache.find(&assets[0]), nullptr);
    EXPECT_NE(cache.find(&assets[1]), nullptr);
    EXPECT_NE(cache.find(&assets[2]), nullptr);
}

// Two threads miss the same key at once: both compute outside the lock, the first to
// store wins and both get that one analysis.
TEST(AnalysisCacheThreads, TheFirstStoredResultWins) {
    AnalysisCache cache;
    std::latch bothComputing(2);
    std::atomic<int> computed{0};
    std::shared_ptr<const PitchAnalysis> results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            results[t] = cache.get(&assets[5], [&, t] {
                ++computed;
                bothComputing.arrive_and_wait();  // neither holds the lock while computing
                return analysisOf(t);
            });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(computed.load(), 2);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(cache.find(&assets[5]), results[0]);
}
