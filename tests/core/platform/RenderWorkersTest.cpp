/*
 * Tests the pool that spreads render jobs over helper threads and the calling thread, and the
 * switch that makes a thread flush denormals. The jobs are plain functions that write into atomics
 * passed as their context, and the test reads these once run() has returned. The calling thread
 * takes jobs as well, under index 0, so a pool of four has indices 0 to 4.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <fstream>
#include <string>

#include "core/platform/DenormalFlush.h"
#include "core/platform/RenderWorkers.h"

using quorl::platform::RenderWorkers;

namespace {

// One processor is left for the calling thread and eight helpers is the limit: 4 gives 3, 9 gives
// 8, and 12 also gives 8. An unknown count of 0 gives none.
struct HelperCase {
    long processors;
    std::uint32_t helpers;
};

class AutomaticHelpers : public ::testing::TestWithParam<HelperCase> {};

TEST_P(AutomaticHelpers, FollowTheProcessorCount) {
    EXPECT_EQ(RenderWorkers::helpersForProcessors(GetParam().processors), GetParam().helpers);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomaticHelpers,
                         ::testing::Values(HelperCase{0, 0}, HelperCase{1, 0}, HelperCase{2, 1}, HelperCase{4, 3},
                                           HelperCase{8, 7}, HelperCase{9, 8}, HelperCase{12, 8}));

// What the jobs leave behind: how often each ran, the thread that ran it last and the highest
// thread index seen. The fields are atomic because several threads write at once.
struct Tally {
    std::array<std::atomic<std::uint32_t>, 64> runs{};
    std::array<std::atomic<std::uint32_t>, 64> thread{};
    std::atomic<std::uint32_t> maxThread{0};
};

void countJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept {
    auto* tally = static_cast<Tally*>(context);
    tally->runs[job].fetch_add(1, std::memory_order_relaxed);
    tally->thread[job].store(thread, std::memory_order_relaxed);
    std::uint32_t seen = tally->maxThread.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange loads the current value into seen:
    // thread 3 that read 1 but meets a 4 stored meanwhile sees 4 and ends the loop.
    while (thread > seen && !tally->maxThread.compare_exchange_weak(seen, thread, std::memory_order_relaxed)) {
    }
}

TEST(RenderWorkers, EveryJobRunsExactlyOncePerRunOnTheAvailableThreads) {
    RenderWorkers workers(4, 128, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 4u);
    Tally tally;
    constexpr std::uint32_t kRounds = 2000;
    for (std::uint32_t round = 0; round < kRounds; ++round) workers.run(64, &countJob, &tally);
    for (std::uint32_t j = 0; j < 64; ++j) EXPECT_EQ(tally.runs[j].load(), kRounds) << "job " << j;
    // An upper bound, since the scheduler decides which threads get a job.
    EXPECT_LE(tally.maxThread.load(), 4u);
}

TEST(RenderWorkers, OneJobOrNoThreadsRunOnTheCallingThreadInOrder) {
    RenderWorkers workers(3, 128, 48000.0, 0);
    Tally tally;
    workers.run(1, &countJob, &tally);
    EXPECT_EQ(tally.runs[0].load(), 1u);
    EXPECT_EQ(tally.thread[0].load(), 0u);
    // Neither zero jobs nor a null job function may run anything, so job 1 keeps its count of
    // zero.
    workers.run(0, &countJob, &tally);
    workers.run(5, nullptr, &tally);
    EXPECT_EQ(tally.runs[1].load(), 0u);

    RenderWorkers none(0, 128, 48000.0, 0);
    Tally alone;
    none.run(10, &countJob, &alone);
    EXPECT_EQ(alone.maxThread.load(), 0u);
    EXPECT_EQ(alone.runs[9].load(), 1u);
}

TEST(RenderWorkers, ThreadsAreNamedAndCappedAtEight) {
    // Values out of range are corrected: 20 threads become 8, 16 frames become 32, and a negative
    // rate becomes 48000.
    RenderWorkers workers(20, 16, -1.0, 0);
    EXPECT_EQ(workers.threadCount(), 8u);
    EXPECT_EQ(workers.periodFrames(), 32u) << "at least 32 frames";
    EXPECT_EQ(workers.sampleRateHz(), 48000.0);
    std::uint32_t named = 0;
    // On Linux this folder has an entry for each thread of the process, with the thread's name in
    // comm.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "Quorl render") ++named;
        }
        closedir(dir);
    }
    if (named == 0) GTEST_SKIP() << "thread names are not readable here";
    EXPECT_EQ(named, 8u);
}

} // namespace

namespace {

void flushJob(void* context, std::uint32_t job, std::uint32_t) noexcept {
    // 1 means flushing was on and 2 that it was off, so a 0 left in the array shows a job that
    // never ran.
    static_cast<std::atomic<std::uint32_t>*>(context)[job].store(quorl::platform::DenormalFlush::active() ? 1u : 2u);
}

TEST(RenderWorkers, RenderThreadsFlushDenormals) {
    if (!quorl::platform::DenormalFlush::active()) {
        // Switches flushing on for a moment to learn whether the processor can do it; the old mode
        // returns when the probe goes out of scope.
        quorl::platform::DenormalFlush probe;
        if (!quorl::platform::DenormalFlush::active()) GTEST_SKIP() << "no denormal control on this processor";
    }
    // Built before this thread turns flushing on below, so the helpers have to set the mode
    // themselves.
    RenderWorkers workers(4, 128, 48000.0, 0);
    std::array<std::atomic<std::uint32_t>, 64> seen{};
    quorl::platform::DenormalFlush flush;  // the calling thread, as the callback does
    for (int round = 0; round < 20; ++round) workers.run(64, &flushJob, seen.data());
    for (auto& s : seen) EXPECT_EQ(s.load(), 1u);
}

TEST(DenormalFlush, RestoresTheModeItFound) {
    const bool before = quorl::platform::DenormalFlush::active();
    {
        quorl::platform::DenormalFlush flush;
        // 1e-39 lies below the smallest normal float, about 1.18e-38, so half of it is zero only
        // when denormals are flushed. Volatile makes the multiplication happen at run time, in the
        // mode now set.
        volatile float tiny = 1e-39f;
        volatile float scaled = tiny * 0.5f;
        if (quorl::platform::DenormalFlush::active()) {
            EXPECT_EQ(scaled, 0.0f);
        }
    }
    EXPECT_EQ(quorl::platform::DenormalFlush::active(), before);
}

} // namespace
