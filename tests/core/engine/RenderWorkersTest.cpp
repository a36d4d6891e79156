#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/RenderThreadChoice.h"
#include "core/engine/RenderWorkers.h"
#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"

#include <limits>

using quorl::engine::RenderWorkers;

namespace {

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

// Runnable threads beyond this render take processors off the count, down to none; a load
// that is no number is none.
TEST(AutomaticHelpers, CountTheMachinesLoad) {
    struct Case {
        long processors;
        double load;
        std::uint32_t helpers;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{15, 0.0, 8}, Case{15, 0.4, 8}, Case{15, 6.6, 7}, Case{15, 12.0, 2}, Case{15, 13.5, 0},
                         Case{15, 22.2, 0}, Case{4, 1.0, 2}, Case{4, -3.0, 3}, Case{4, nan, 3}, Case{4, inf, 3},
                         Case{0, 0.0, 0}})
        EXPECT_EQ(RenderWorkers::helpersForLoad(c.processors, c.load), c.helpers)
            << c.processors << " processors, load " << c.load;
}

// Processors this process may not use are not free for it, whatever the load; the load
// average counts the whole machine, so it is taken off the machine's count first.
TEST(AutomaticHelpers, CountOnlyTheProcessorsThisProcessMayUse) {
    struct Case {
        long processors;
        long usable;
        double load;
        std::uint32_t helpers;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{15, 4, 0.0, 3}, Case{15, 4, 9.0, 3}, Case{15, 4, 11.6, 2}, Case{15, 4, 16.0, 0},
                         Case{15, 1, 0.0, 0}, Case{15, 0, 0.0, 8}, Case{15, 15, 6.6, 7}, Case{15, 13, nan, 8},
                         Case{4, 9, 1.0, 2}})
        EXPECT_EQ(RenderWorkers::helpersForLoad(c.processors, c.usable, c.load), c.helpers)
            << c.processors << " processors, " << c.usable << " usable, load " << c.load;
}

// Cores that other programs took just now count at once: the load average would show them
// only a minute later, and helpers sharing those cores make every shared block slower.
TEST(AutomaticHelpers, CoresThatJustGotBusyLeaveNoHelper) {
    const long processors = quorl::realtime::onlineProcessors();
    ASSERT_GT(processors, 0);
    std::atomic<long> started{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (long i = 0; i < processors; ++i)
        busy.emplace_back([&] {
            started.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    while (started.load() < processors) std::this_thread::yield();
    const std::uint32_t helpers = RenderWorkers::automaticHelpers();
    stop.store(true);
    for (std::thread& t : busy) t.join();
    EXPECT_EQ(helpers, 0u);
}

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
    while (thread > seen && !tally->maxThread.compare_exchange_weak(seen, thread, std::memory_order_relaxed)) {
    }
}

TEST(RenderWorkers, EveryJobRunsExactlyOncePerRunOnTheAvailableThreads) {
    RenderWorkers workers(4, 128, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 4u);
    Tally tally;
    constexpr std::uint32_t kRounds = 2000;
    // Every third run sends the threads to sleep at once: the next run must still find them.
    for (std::uint32_t round = 0; round < kRounds; ++round)
        workers.run(64, &countJob, &tally, round % 3 == 0 ? RenderWorkers::AfterRun::Sleep : RenderWorkers::AfterRun::Spin);
    for (std::uint32_t j = 0; j < 64; ++j) EXPECT_EQ(tally.runs[j].load(), kRounds) << "job " << j;
    EXPECT_LE(tally.maxThread.load(), 4u);
}

TEST(RenderWorkers, OneJobOrNoThreadsRunOnTheCallingThreadInOrder) {
    RenderWorkers workers(3, 128, 48000.0, 0);
    Tally tally;
    workers.run(1, &countJob, &tally);
    EXPECT_EQ(tally.runs[0].load(), 1u);
    EXPECT_EQ(tally.thread[0].load(), 0u);
    workers.run(0, &countJob, &tally);
    workers.run(5, nullptr, &tally);
    EXPECT_EQ(tally.runs[1].load(), 0u);

    RenderWorkers none(0, 128, 48000.0, 0);
    Tally alone;
    none.run(10, &countJob, &alone);
    EXPECT_EQ(alone.maxThread.load(), 0u);
    EXPECT_EQ(alone.runs[9].load(), 1u);
}

struct PartTally {
    std::array<std::atomic<std::uint32_t>, RenderWorkers::kMaxParts> runs{};
    std::array<std::atomic<std::uint32_t>, RenderWorkers::kMaxParts> onOwnThread{};
    // Parts run neither on their own thread nor on the calling thread.
    std::atomic<std::uint32_t> onAnotherThread{0};
    std::atomic<std::uint32_t> idles{0};
    std::atomic<std::uint32_t> idlesElsewhere{0};
    std::thread::id caller = std::this_thread::get_id();
};

void countPart(void* context, std::uint32_t part, std::uint32_t thread) noexcept {
    auto* tally = static_cast<PartTally*>(context);
    tally->runs[part].fetch_add(1, std::memory_order_relaxed);
    if (part == thread) tally->onOwnThread[part].fetch_add(1, std::memory_order_relaxed);
    if (part != thread && thread != 0) tally->onAnotherThread.fetch_add(1, std::memory_order_relaxed);
}

void countIdle(void* context) noexcept {
    auto* tally = static_cast<PartTally*>(context);
    tally->idles.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != tally->caller) tally->idlesElsewhere.fetch_add(1, std::memory_order_relaxed);
}

// Parts go one to a thread: each exactly once per run, however late a thread comes (every
// third run sends them to sleep), never more parts than threads, each on its own thread or the
// calling thread (a part's tracks stay in one core's cache), and the waiting work only on the
// calling thread.
TEST(RenderWorkers, EveryPartRunsExactlyOncePerRunAndTheIdleWorkOnlyOnTheCaller) {
    RenderWorkers workers(3, 512, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 3u);
    PartTally tally;
    constexpr std::uint32_t kRounds = 2000;
    for (std::uint32_t round = 0; round < kRounds; ++round)
        workers.runParts(round % 2 == 0 ? 4 : RenderWorkers::kMaxParts, &countPart, &tally,
                         round % 3 == 0 ? RenderWorkers::AfterRun::Sleep : RenderWorkers::AfterRun::Spin, &countIdle);
    for (std::uint32_t p = 0; p < 4; ++p) EXPECT_EQ(tally.runs[p].load(), kRounds) << "part " << p;
    for (std::uint32_t p = 4; p < RenderWorkers::kMaxParts; ++p) EXPECT_EQ(tally.runs[p].load(), 0u) << "part " << p;
    EXPECT_GT(tally.onOwnThread[0].load(), 0u) << "the calling thread takes part 0 first";
    EXPECT_EQ(tally.onAnotherThread.load(), 0u);
    EXPECT_EQ(tally.idlesElsewhere.load(), 0u);

    // Jobs and parts in turns share the threads without taking each other's work.
    Tally jobs;
    PartTally parts;
    for (std::uint32_t round = 0; round < 500; ++round) {
        workers.run(64, &countJob, &jobs);
        workers.runParts(4, &countPart, &parts);
    }
    for (std::uint32_t j = 0; j < 64; ++j) EXPECT_EQ(jobs.runs[j].load(), 500u) << "job " << j;
    for (std::uint32_t p = 0; p < 4; ++p) EXPECT_EQ(parts.runs[p].load(), 500u) << "part " << p;

    RenderWorkers none(0, 512, 48000.0, 0);
    PartTally alone;
    none.runParts(4, &countPart, &alone, RenderWorkers::AfterRun::Spin, &countIdle);
    none.runParts(0, &countPart, &alone);
    EXPECT_EQ(alone.runs[0].load(), 1u);
    EXPECT_EQ(alone.onOwnThread[0].load(), 1u);
    EXPECT_EQ(alone.runs[1].load(), 0u);
}

struct WokenParts {
    std::atomic<std::uint32_t> done{0};
    std::array<std::atomic<std::uint32_t>, RenderWorkers::kMaxParts> thread{};
};
// The calling thread stays in part 0 until the other parts are done (or 5 s have passed), so
// only the threads woken for the run can do them.
void waitForTheOthers(void* context, std::uint32_t part, std::uint32_t thread) noexcept {
    auto* woken = static_cast<WokenParts*>(context);
    woken->thread[part].store(thread + 1);
    if (part != 0) {
        woken->done.fetch_add(1);
        return;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (woken->done.load() < 2 && std::chrono::steady_clock::now() < giveUp) RenderWorkers::relax();
}

// After a run that sends every thread to sleep, a run of three parts wakes the two threads it
// has parts for: out of eight asleep, a wake-up that reached others would leave those parts
// to the calling thread, held in its own.
TEST(RenderWorkers, ARunOfPartsWakesTheThreadsItHasPartsFor) {
    RenderWorkers workers(8, 512, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 8u);
    Tally jobs;
    for (int round = 0; round < 20; ++round) {
        workers.run(64, &countJob, &jobs, RenderWorkers::AfterRun::Sleep);
        WokenParts woken;
        workers.runParts(3, &waitForTheOthers, &woken);
        ASSERT_EQ(woken.thread[1].load(), 2u) << "round " << round;
        ASSERT_EQ(woken.thread[2].load(), 3u) << "round " << round;
    }
}

std::uint32_t namedRenderThreads() {
    std::uint32_t named = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "Quorl render") ++named;
        }
        closedir(dir);
    }
    return named;
}

// Threads still watching for the next run when the workers stop (the run before asked them
// to spin) end with them: none is left, and none takes a job once they are gone.
TEST(RenderWorkers, NoThreadRunsAfterTheWorkersStop) {
    const std::uint32_t before = namedRenderThreads();
    Tally tally;
    PartTally parts;
    {
        RenderWorkers workers(4, 128, 48000.0, 0);
        for (std::uint32_t round = 0; round < 200; ++round) {
            workers.run(64, &countJob, &tally, RenderWorkers::AfterRun::Spin);
            workers.runParts(5, &countPart, &parts, RenderWorkers::AfterRun::Spin);
        }
    }
    EXPECT_EQ(namedRenderThreads(), before);
    for (std::uint32_t j = 0; j < 64; ++j) EXPECT_EQ(tally.runs[j].load(), 200u) << "job " << j;
    for (std::uint32_t p = 0; p < 5; ++p) EXPECT_EQ(parts.runs[p].load(), 200u) << "part " << p;
}

// The scheduler's letter for each render thread of this process ('R' running, 'S' asleep).
std::string renderThreadStates() {
    std::string states;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(task + "/comm");
            std::string name;
            if (!std::getline(comm, name) || name != "Quorl render") continue;
            std::ifstream stat(task + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
        }
        closedir(dir);
    }
    return states;
}

struct HeldPart {
    std::atomic<bool> release{false};
};
// The calling thread (index 0) is held in whichever part it takes: a helper that gets to the
// run first may take any part, so holding part 0 could hold the helper instead.
void holdCallersPart(void* context, std::uint32_t, std::uint32_t threadIndex) noexcept {
    auto* held = static_cast<HeldPart*>(context);
    if (threadIndex == 0)
        while (!held->release.load(std::memory_order_acquire)) RenderWorkers::relax();
}

// Runs two parts on another thread with the caller's held, and tells whether the workers' one
// thread went to sleep within 20 s (far more than any watch it keeps); then lets the run end.
bool helperSleepsWhileARunIsHeld(RenderWorkers& workers) {
    HeldPart held;
    std::thread caller([&] { workers.runParts(2, &holdCallersPart, &held, RenderWorkers::AfterRun::Spin); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool asleep = false;
    while (!asleep && std::chrono::steady_clock::now() < giveUp) {
        asleep = renderThreadStates() == "S";
        std::this_thread::yield();
    }
    held.release.store(true, std::memory_order_release);
    caller.join();
    return asleep;
}

// A run whose caller is held up (off its core, or in a long part) must not keep the threads
// that finished their parts spinning: at real-time priority on every core they would keep the
// held thread from ever running again.
TEST(RenderWorkers, ThreadsDoNotSpinOnARunThatDoesNotEnd) {
    RenderWorkers workers(1, 128, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 1u);
    if (renderThreadStates().empty()) GTEST_SKIP() << "thread states are not readable here";
    // One period (2.7 ms) and the spin window after its part, the helper sleeps.
    EXPECT_TRUE(helperSleepsWhileARunIsHeld(workers))
        << "the render thread still spins while the run it finished its part of goes on";
}

// Without a deadline (an export) the threads done with their parts do not wait a period for a
// run that is held up: they sleep after the join's own spin, so the scheduler can move the
// thread that holds the run onto their cores. The period here (30 s) is longer than the test
// waits, so only that shorter watch lets the helper sleep.
TEST(RenderWorkers, WithoutADeadlineThreadsSleepSoonOnARunThatIsHeldUp) {
    RenderWorkers workers(1, 30 * 48000, 48000.0, 0);
    ASSERT_EQ(workers.threadCount(), 1u);
    if (renderThreadStates().empty()) GTEST_SKIP() << "thread states are not readable here";
    workers.setDeadline(false);
    EXPECT_TRUE(helperSleepsWhileARunIsHeld(workers))
        << "the render thread waits a device period for an export's run held up";
    // The next run still finds every part done, the sleeping helper woken or not.
    std::array<std::atomic<std::uint32_t>, RenderWorkers::kMaxParts> runs{};
    workers.runParts(
        2, [](void* c, std::uint32_t part, std::uint32_t) noexcept {
            static_cast<std::array<std::atomic<std::uint32_t>, RenderWorkers::kMaxParts>*>(c)->at(part).fetch_add(1);
        },
        &runs);
    EXPECT_EQ(runs[0].load(), 1u);
    EXPECT_EQ(runs[1].load(), 1u);
}

TEST(RenderWorkers, ThreadsAreNamedAndCappedAtEight) {
    RenderWorkers workers(20, 16, -1.0, 0);
    EXPECT_EQ(workers.threadCount(), 8u);
    EXPECT_EQ(workers.periodFrames(), 32u) << "at least 32 frames";
    EXPECT_EQ(workers.sampleRateHz(), 48000.0);
    const std::uint32_t named = namedRenderThreads();
    if (named == 0) GTEST_SKIP() << "thread names are not readable here";
    EXPECT_EQ(named, 8u);
}

} // namespace

namespace {

void flushJob(void* context, std::uint32_t job, std::uint32_t) noexcept {
    static_cast<std::atomic<std::uint32_t>*>(context)[job].store(quorl::realtime::DenormalFlush::active() ? 1u : 2u);
}

TEST(RenderWorkers, RenderThreadsFlushDenormals) {
    if (!quorl::realtime::DenormalFlush::active()) {
        quorl::realtime::DenormalFlush probe;
        if (!quorl::realtime::DenormalFlush::active()) GTEST_SKIP() << "no denormal control on this processor";
    }
    RenderWorkers workers(4, 128, 48000.0, 0);
    std::array<std::atomic<std::uint32_t>, 64> seen{};
    quorl::realtime::DenormalFlush flush;  // the calling thread, as the callback does
    for (int round = 0; round < 20; ++round) workers.run(64, &flushJob, seen.data());
    for (auto& s : seen) EXPECT_EQ(s.load(), 1u);
}

TEST(DenormalFlush, RestoresTheModeItFound) {
    const bool before = quorl::realtime::DenormalFlush::active();
    {
        quorl::realtime::DenormalFlush flush;
        volatile float tiny = 1e-39f;
        volatile float scaled = tiny * 0.5f;
        if (quorl::realtime::DenormalFlush::active()) {
            EXPECT_EQ(scaled, 0.0f);
        }
    }
    EXPECT_EQ(quorl::realtime::DenormalFlush::active(), before);
}

} // namespace

namespace {

using quorl::engine::RenderThreadChoice;
using Way = RenderThreadChoice::Way;
using Pace = RenderThreadChoice::Pace;

// What one block of track work costs each way (per frame, any unit): `work` is the jobs'
// spans added up when shared.
struct Costs {
    double one = 1.0;
    double shared = 1.0;
    double work = 1.0;
};

struct Blocks {
    std::vector<std::uint32_t> shared;  // blocks that ran shared
    std::vector<std::uint32_t> trials;
    std::vector<Way> chosen;            // after each block
};

// Blocks `from`..`to`-1 of 128 frames and 64 tracks through the choice, with the costs of each.
template <typename CostsOf>
void runBlocks(RenderThreadChoice& choice, std::uint32_t from, std::uint32_t to, CostsOf costsOf, Blocks& run,
               std::uint32_t frames = 128, std::uint32_t tracks = 64, Pace pace = Pace::Device) {
    for (std::uint32_t b = from; b < to; ++b) {
        const Costs c = costsOf(b);
        const Way way = choice.choose(frames, tracks, pace);
        if (choice.trial()) run.trials.push_back(b);
        if (way == Way::Shared) run.shared.push_back(b);
        choice.record(way == Way::Shared ? c.shared : c.one, way == Way::Shared ? c.work : c.one);
        run.chosen.push_back(choice.chosen());
    }
}

bool ranShared(const Blocks& run, std::uint32_t b) {
    return std::binary_search(run.shared.begin(), run.shared.end(), b);
}

// The block each trial starts at: a trial is its way's blocks in a row, those not measured
// first.
std::vector<std::uint32_t> trialStarts(const Blocks& run) {
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < run.trials.size(); ++i) {
        const std::uint32_t b = run.trials[i];
        const bool goesOn = i > 0 && run.trials[i - 1] + 1 == b && ranShared(run, b - 1) == ranShared(run, b);
        if (!goesOn) starts.push_back(b);
    }
    return starts;
}

struct SteadyCase {
    const char* name;
    Costs costs;
    Way settles;
    std::size_t maxTrials;  // in 20000 blocks (53 s of 128-frame blocks)
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyWork : public ::testing::TestWithParam<SteadyCase> {};

// Trials of the losing way back off to one in 4096 blocks, so they stay below one block in a
// thousand and cannot be the 99.9th percentile of the block's cost.
TEST_P(SteadyWork, SettlesOnTheCheaperWayAndTriesTheOtherRarely) {
    const SteadyCase& c = GetParam();
    RenderThreadChoice choice;
    Blocks run;
    runBlocks(choice, 0, 20000, [&](std::uint32_t) { return c.costs; }, run);
    EXPECT_EQ(run.chosen.back(), c.settles);
    const std::vector<std::uint32_t> starts = trialStarts(run);
    constexpr std::uint32_t kTrialBlocks = RenderThreadChoice::kDeviceWarmBlocks + 1;
    EXPECT_LE(starts.size(), c.maxTrials);
    EXPECT_EQ(run.trials.size(), kTrialBlocks * starts.size());
    std::uint32_t late = 0;
    for (std::uint32_t t : starts) late += t >= 4000 ? 1 : 0;
    EXPECT_LE(late, (20000u - 4000u) / RenderThreadChoice::kLongestInterval + 1) << "trials after the back-off";
    // The first two trials measure either way; every trial after them is at least 64 blocks apart.
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], kTrialBlocks);
    for (std::size_t i = 2; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyWork,
    ::testing::Values(
        // Light work: waking the threads costs more than it saves.
        SteadyCase{"Light", {1.0, 1.3, 1.0}, Way::OneThread, 12},
        // About the same cost: the audio thread alone, leaving the other cores be.
        SteadyCase{"Close", {1.0, 0.9, 1.0}, Way::OneThread, 12},
        // Sharing clearly faster, but the jobs add up to less than twice the shared block
        // (the threads mostly wait for each other): one thread is still tried now and then.
        SteadyCase{"Heavy", {1.0, 0.8, 1.2}, Way::Shared, 12},
        // Sharing far faster: one thread is never tried after the first measurement, since a
        // block at the full one-thread cost could miss the device's deadline.
        SteadyCase{"VeryHeavy", {1.0, 0.2, 1.1}, Way::Shared, 2}),
    [](const ::testing::TestParamInfo<SteadyCase>& info) { return std::string(info.param.name); });

// Each way's first block is not measured: here it would decide the other way.
TEST(RenderThreadChoice, MeasuresSharingThenOneThreadBeforeChoosing) {
    RenderThreadChoice choice;
    for (const double cost : {0.1, 2.0}) {
        EXPECT_EQ(choice.choose(128, 64, Pace::Device), Way::Shared);
        EXPECT_TRUE(choice.trial());
        choice.record(cost, 1.0);
    }
    for (const double cost : {50.0, 1.0}) {
        EXPECT_EQ(choice.choose(128, 64, Pace::Device), Way::OneThread);
        EXPECT_TRUE(choice.trial());
        choice.record(cost, cost);
    }
    EXPECT_EQ(choice.choose(128, 64, Pace::Device), Way::OneThread);
    EXPECT_FALSE(choice.trial());
    EXPECT_EQ(choice.chosen(), Way::OneThread);
}

// An export's blocks follow each other at once, so the threads are still awake from the block
// before: sharing is judged on that, not on the first block that has to wake them. At the
// device's pace every shared block wakes them, and that is what it costs.
TEST(RenderThreadChoice, BackToBackJudgesSharingWithTheThreadsAwake) {
    for (const Pace pace : {Pace::Device, Pace::BackToBack}) {
        RenderThreadChoice choice;
        Blocks run;
        bool awake = false;
        for (std::uint32_t b = 0; b < 2000; ++b) {
            const Way way = choice.choose(4096, 64, pace);
            const bool shared = way == Way::Shared;
            const double cost = !shared ? 1.0 : (awake && pace == Pace::BackToBack ? 0.3 : 3.0);
            if (shared) run.shared.push_back(b);
            // The threads spin after a shared block unless it ended a trial.
            awake = shared && !choice.restAfter();
            choice.record(cost, shared ? 0.9 : 1.0);
        }
        EXPECT_EQ(choice.chosen(), pace == Pace::BackToBack ? Way::Shared : Way::OneThread);
        if (pace == Pace::BackToBack) {
            EXPECT_GT(run.shared.size(), 1900u);
        }
    }
}

// Back to back, the threads sleep through every trial, and the first two shared blocks after
// one cost their wake-up, eight and four times a shared block with the threads awake. Counted,
// they lift sharing's cost past where it calls for a trial of one thread, which then wins on
// that figure: an export that sharing renders at 0.6 of one thread's cost would keep going
// back to one thread.
TEST(RenderThreadChoice, BackToBackSharingIsNotJudgedByTheBlocksThatWakeItsThreads) {
    RenderThreadChoice choice;
    choice.startExport();
    std::uint32_t shared = 0;
    std::uint32_t waking = 0;  // shared blocks since the last trial block
    constexpr std::uint32_t kBlocks = 20000;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        const Way way = choice.choose(512, 64, Pace::BackToBack);
        const bool trial = choice.trial();
        double cost = 1.0;
        if (way == Way::Shared) {
            ++shared;
            cost = trial ? 0.6 : (waking == 0 ? 4.8 : (waking == 1 ? 2.4 : 0.6));
            ++waking;
        }
        if (trial) waking = 0;
        choice.record(cost, way == Way::Shared ? 1.8 : cost);
    }
    EXPECT_EQ(choice.chosen(), Way::Shared);
    EXPECT_GT(shared, kBlocks * 95 / 100);
}

// Back to back, a trial is two blocks the way warms up in, then three measured blocks of which
// it counts the middle one: one block that another program slowed (either way) decides
// nothing, where at the device's pace it would; and neither way is judged by its warming up.
TEST(RenderThreadChoice, BackToBackTrialsCountTheMiddleOfThreeBlocksAfterTheWarmUp) {
    constexpr std::uint32_t kWarm = RenderThreadChoice::kBackToBackWarmBlocks;
    constexpr std::uint32_t kTrial = kWarm + RenderThreadChoice::kBackToBackTrialBlocks;
    // Sharing costs 0.5 and one thread 1.0, but for the blocks of the first trial of each way
    // that a case makes stray: counted wrongly, each would tip the choice to one thread.
    struct Case {
        const char* what;
        std::uint32_t strayFrom, strayTo;  // of each way's blocks, counted from 0
        double shared, one;                // their costs
    };
    for (const Case c : {Case{"sharing's first measured block slowed", kWarm, kWarm + 1, 8.0, 1.0},
                         Case{"one thread's first measured block far too cheap", kWarm, kWarm + 1, 0.5, 0.05},
                         // As each way was seen to on a machine whose lines pass slowly between cores.
                         Case{"each way warming up over its first three blocks", 0, 3, 10.0, 0.01}}) {
        SCOPED_TRACE(c.what);
        RenderThreadChoice choice;
        std::vector<Way> ways;
        std::uint32_t sharedBlocks = 0;
        std::uint32_t oneBlocks = 0;
        for (std::uint32_t b = 0; b < 40; ++b) {
            const Way way = choice.choose(512, 64, Pace::BackToBack);
            ways.push_back(way);
            const bool shared = way == Way::Shared;
            const std::uint32_t nth = shared ? sharedBlocks++ : oneBlocks++;
            const bool stray = nth >= c.strayFrom && nth < c.strayTo;
            const double cost = shared ? (stray ? c.shared : 0.5) : (stray ? c.one : 1.0);
            choice.record(cost, shared ? 1.8 : cost);
        }
        EXPECT_EQ(choice.chosen(), Way::Shared);
        // The first trial shares, the second keeps to one thread.
        ASSERT_GE(ways.size(), 2 * kTrial);
        for (std::uint32_t b = 0; b < kTrial; ++b) EXPECT_EQ(ways[b], Way::Shared) << "block " << b;
        for (std::uint32_t b = kTrial; b < 2 * kTrial; ++b) EXPECT_EQ(ways[b], Way::OneThread) << "block " << b;
    }
    // At the device's pace one measured block decides, after the one that is not.
    RenderThreadChoice device;
    EXPECT_EQ(device.choose(512, 64, Pace::Device), Way::Shared);
    EXPECT_FALSE(device.restAfter());
    device.record(0.1, 1.8);
    EXPECT_EQ(device.choose(512, 64, Pace::Device), Way::Shared);
    EXPECT_TRUE(device.restAfter());
    device.record(8.0, 1.8);
    for (std::uint32_t b = 0; b < 2; ++b) {
        EXPECT_EQ(device.choose(512, 64, Pace::Device), Way::OneThread);
        device.record(1.0, 1.0);
    }
    EXPECT_EQ(device.chosen(), Way::OneThread);
}

// Playback starting on a heavy project, or tracks getting heavier: sharing is tried within a
// few blocks rather than after the back-off; and when the work gets light again, one thread.
TEST(RenderThreadChoice, FollowsTheWorkWhenItChanges) {
    RenderThreadChoice choice;
    Blocks run;
    const Costs light{1.0, 2.0, 1.0};
    const Costs heavy{10.0, 3.0, 10.0};
    runBlocks(choice, 0, 5000, [&](std::uint32_t) { return light; }, run);
    ASSERT_EQ(run.chosen.back(), Way::OneThread);
    runBlocks(choice, 5000, 10000, [&](std::uint32_t) { return heavy; }, run);
    const auto firstShared = std::find(run.chosen.begin() + 5000, run.chosen.end(), Way::Shared);
    ASSERT_NE(firstShared, run.chosen.end());
    EXPECT_LE(firstShared - (run.chosen.begin() + 5000), 32);
    EXPECT_EQ(run.chosen.back(), Way::Shared);
    // The shared block's cost falls by more than half: one thread is tried again at once.
    const Costs lightAgain{1.0, 1.5, 1.0};
    runBlocks(choice, 10000, 15000, [&](std::uint32_t) { return lightAgain; }, run);
    const auto firstOne = std::find(run.chosen.begin() + 10000, run.chosen.end(), Way::OneThread);
    ASSERT_NE(firstOne, run.chosen.end());
    EXPECT_LE(firstOne - (run.chosen.begin() + 10000), 32);
    EXPECT_EQ(run.chosen.back(), Way::OneThread);
}

// Sharing that creeps up past what one thread cost (other programs taking the cores), by
// less than would call for a trial on its own, is checked against one thread at once.
TEST(RenderThreadChoice, SharingThatComesToCostMoreThanOneThreadIsTriedAgainstIt) {
    RenderThreadChoice choice;
    Blocks run;
    runBlocks(choice, 0, 1000, [](std::uint32_t) { return Costs{1.0, 0.8, 1.2}; }, run);
    ASSERT_EQ(run.chosen.back(), Way::Shared);
    runBlocks(choice, 1000, 2000, [](std::uint32_t) { return Costs{1.0, 1.15, 1.2}; }, run);
    const auto firstOne = std::find(run.chosen.begin() + 1000, run.chosen.end(), Way::OneThread);
    ASSERT_NE(firstOne, run.chosen.end());
    EXPECT_LE(firstOne - (run.chosen.begin() + 1000), 32);
    EXPECT_EQ(run.chosen.back(), Way::OneThread);
}

// Back to back on cores that other programs use too, a shared block is slowed whenever any of
// its threads is off its core: here one in three, so the middle of every three-block trial
// shows sharing at half the cost of one thread while its blocks take 1.67 times as long on
// the whole. The export keeps to one thread, and its total stays within a few percent of one
// thread's. Sharing that is slowed only now and then keeps sharing.
TEST(RenderThreadChoice, BackToBackSharingIsJudgedByAllItsBlocks) {
    struct Case {
        std::uint32_t slowEvery;
        Way settles;
        double atMost;  // the total, as a share of one thread's
    };
    for (const Case c : {Case{3, Way::OneThread, 1.03}, Case{200, Way::Shared, 0.55}}) {
        SCOPED_TRACE(c.slowEvery);
        RenderThreadChoice choice;
        Blocks run;
        double total = 0.0;
        runBlocks(
            choice, 0, 20000,
            [&](std::uint32_t b) {
                const double shared = b % c.slowEvery == 0 ? 4.0 : 0.5;
                return Costs{1.0, shared, 1.8};
            },
            run, 512, 64, Pace::BackToBack);
        for (std::uint32_t b = 0; b < 20000; ++b) {
            const bool shared = std::binary_search(run.shared.begin(), run.shared.end(), b);
            total += shared ? (b % c.slowEvery == 0 ? 4.0 : 0.5) : 1.0;
        }
        EXPECT_EQ(run.chosen.back(), c.settles);
        EXPECT_LE(total, c.atMost * 20000.0);
    }
}

// One block in which the whole process was held up (the disk, the machine's host), as long as
// hundreds of blocks: one thread would have waited it out too, so the export keeps sharing.
TEST(RenderThreadChoice, BackToBackOneBlockHeldUpByTheWholeProcessKeepsSharing) {
    RenderThreadChoice choice;
    Blocks run;
    runBlocks(
        choice, 0, 6000, [](std::uint32_t b) { return b == 5000 ? Costs{300.0, 300.0, 300.0} : Costs{1.0, 0.5, 1.8}; },
        run, 512, 64, Pace::BackToBack);
    ASSERT_EQ(run.chosen[4999], Way::Shared);
    for (std::uint32_t b = 5000; b < 6000; ++b) ASSERT_EQ(run.chosen[b], Way::Shared) << "block " << b;
}

// An export that shares through a long run of one-thread trials it wins, until a run of
// slowed blocks makes sharing lose on its mean once: sharing is tried again after its own
// short wait, not after the longest wait the one-thread trials had come to.
TEST(RenderThreadChoice, SharingThatLosesOnceAfterALongRunIsTriedAgainSoon) {
    RenderThreadChoice choice;
    Blocks run;
    const auto costs = [](std::uint32_t b) { return Costs{1.0, b >= 20000 && b < 20100 ? 4.0 : 0.5, 1.8}; };
    runBlocks(choice, 0, 20000, costs, run, 1024, 64, Pace::BackToBack);
    ASSERT_EQ(run.chosen.back(), Way::Shared);
    runBlocks(choice, 20000, 30000, costs, run, 1024, 64, Pace::BackToBack);
    const auto lost = std::find(run.chosen.begin() + 20000, run.chosen.end(), Way::OneThread);
    ASSERT_NE(lost, run.chosen.end()) << "the slowed blocks make sharing lose on its mean";
    const auto back = std::find(lost, run.chosen.end(), Way::Shared);
    ASSERT_NE(back, run.chosen.end());
    EXPECT_LE(back - lost, 2 * static_cast<std::ptrdiff_t>(RenderThreadChoice::kFirstInterval) + 8);
    EXPECT_EQ(run.chosen.back(), Way::Shared);
}

// An export on cores that other programs keep busy: a shared block waits for whichever of its
// threads is off its core and costs many times one thread's, and one thread slows too as the
// cores get busier. The export keeps to one thread, and what its trials of sharing cost stays
// within 1% of one thread's total: measured first, its cold blocks included, is one thread; a
// shared block that far dearer ends its trial; and a trial that lost by much is tried again
// only rarely, even when one thread's blocks get dearer.
TEST(RenderThreadChoice, AnExportOnBusyCoresCostsAtMostOnePercentMoreThanOneThread) {
    struct Case {
        const char* what;
        double sharedTimes;         // a shared block, as a multiple of one thread's
        std::uint32_t busierFrom;   // from this block on, one thread costs 1.6 times as much
    };
    constexpr std::uint32_t kBlocks = 20000;
    for (const Case c : {Case{"shared blocks six times one thread's", 6.0, kBlocks},
                         Case{"shared blocks thirty times one thread's", 30.0, kBlocks},
                         Case{"one thread slowing as the cores get busier", 8.0, 3000}}) {
        SCOPED_TRACE(c.what);
        RenderThreadChoice choice;
        choice.startExport();
        Blocks run;
        const auto costs = [&](std::uint32_t b) {
            const double one = b >= c.busierFrom ? 1.6 : 1.0;
            return Costs{one, c.sharedTimes * one, 2.0 * one};
        };
        runBlocks(choice, 0, kBlocks, costs, run, 512, 64, Pace::BackToBack);
        double total = 0.0;
        double oneThread = 0.0;
        for (std::uint32_t b = 0; b < kBlocks; ++b) {
            const Costs k = costs(b);
            total += ranShared(run, b) ? k.shared : k.one;
            oneThread += k.one;
        }
        EXPECT_EQ(run.chosen.back(), Way::OneThread);
        ASSERT_FALSE(run.shared.empty()) << "sharing is measured";
        EXPECT_GE(run.shared.front(), RenderThreadChoice::kColdBlocks) << "the cold blocks run on one thread";
        EXPECT_LE(total, 1.01 * oneThread);
    }
}

// After a trial of sharing that lost by much, one thread's blocks getting dearer is most
// likely the cores getting busier: back to back sharing waits for its next trial all the same.
// At the device's pace a block has a deadline, and work that gets heavier tries sharing within
// a few blocks.
TEST(RenderThreadChoice, HeavierWorkAfterABigLossTriesSharingSoonOnlyAtTheDevicesPace) {
    for (const Pace pace : {Pace::Device, Pace::BackToBack}) {
        SCOPED_TRACE(pace == Pace::Device ? "device" : "back to back");
        RenderThreadChoice choice;
        Blocks run;
        runBlocks(choice, 0, 3000, [](std::uint32_t) { return Costs{1.0, 30.0, 1.0}; }, run, 512, 64, pace);
        ASSERT_EQ(run.chosen.back(), Way::OneThread);
        const std::size_t before = run.shared.size();
        runBlocks(choice, 3000, 3100, [](std::uint32_t) { return Costs{2.0, 1.0, 2.0}; }, run, 512, 64, pace);
        const bool triedSoon = run.shared.size() > before;
        EXPECT_EQ(triedSoon, pace == Pace::Device);
        EXPECT_EQ(run.chosen.back(), pace == Pace::Device ? Way::Shared : Way::OneThread);
    }
}

// An export measures both ways afresh, past its cold first blocks: what the device's light
// blocks had settled on (one thread, sharing's next trial 4096 blocks away) is not what the
// export's heavy blocks back to back cost, and its first blocks, slow either way, would have
// judged sharing by its warming up.
TEST(RenderThreadChoice, AnExportMeasuresBothWaysPastItsColdFirstBlocks) {
    RenderThreadChoice choice;
    Blocks run;
    // 512-frame device blocks: the export's 1024 are not twice as many, so not other work by
    // their length alone.
    runBlocks(choice, 0, 20000, [](std::uint32_t) { return Costs{1.0, 1.3, 1.0}; }, run, 512);
    ASSERT_EQ(run.chosen.back(), Way::OneThread);
    choice.startExport();
    const auto cold = [](std::uint32_t b) {
        const double slower = 1.0 + 7.0 * std::pow(0.6, static_cast<double>(b - 20000));
        return Costs{slower, 0.5 * slower, 1.8 * slower};
    };
    runBlocks(choice, 20000, 20400, cold, run, 1024, 64, Pace::BackToBack);
    // One thread runs only to be measured: its first measurement, and trials.
    for (std::uint32_t b = 20000; b < 20400; ++b) {
        const bool shared = std::binary_search(run.shared.begin(), run.shared.end(), b);
        const bool trial = std::binary_search(run.trials.begin(), run.trials.end(), b);
        EXPECT_TRUE(shared || trial) << "block " << b;
    }
    EXPECT_EQ(run.chosen.back(), Way::Shared);
}

// A block the system interrupted is one stray figure: it neither calls for a trial nor moves
// the choice.
TEST(RenderThreadChoice, OneStrayBlockCallsForNoTrial) {
    RenderThreadChoice choice;
    Blocks run;
    runBlocks(choice, 0, 3000, [&](std::uint32_t b) { return b == 2500 ? Costs{100.0, 2.0, 100.0} : Costs{1.0, 2.0, 1.0}; },
              run);
    for (std::uint32_t t : run.trials) EXPECT_TRUE(t < 2500 || t > 2600) << "trial at block " << t;
    EXPECT_EQ(run.chosen.back(), Way::OneThread);
}

// At the device's pace too, the first block of a way after the other finds the tracks' data
// in the other way's caches and costs three times what the next does. Judged by that block,
// a trial of the way not in use lost to the way measured first: here sharing, whose first
// block found nothing in another way's caches, kept for good at half as much again as one
// thread. Where sharing is the cheaper, it is still chosen.
TEST(RenderThreadChoice, AtTheDevicesPaceAWayIsJudgedPastItsFirstBlockAfterASwitch) {
    struct Case {
        const char* what;
        Costs steady;
        Way settles;
    };
    for (const Case c : {Case{"sharing dearer", {1.0, 1.5, 1.2}, Way::OneThread},
                         Case{"sharing cheaper", {1.0, 0.5, 1.2}, Way::Shared}}) {
        SCOPED_TRACE(c.what);
        RenderThreadChoice choice;
        double total = 0.0;
        bool lastShared = true;
        for (std::uint32_t b = 0; b < 20000; ++b) {
            const Way way = choice.choose(128, 64, Pace::Device);
            const bool shared = way == Way::Shared;
            const double steady = shared ? c.steady.shared : c.steady.one;
            const double cost = b > 0 && shared != lastShared ? 3.0 * steady : steady;
            total += cost;
            lastShared = shared;
            choice.record(cost, shared ? c.steady.work : cost);
        }
        EXPECT_EQ(choice.chosen(), c.settles);
        const double cheaper = std::min(c.steady.one, c.steady.shared);
        EXPECT_LE(total, 1.01 * cheaper * 20000.0);
    }
}

// Another track count, or an export's 4096-frame blocks after 128-frame device blocks, is other
// work: both ways are measured again. Small changes of the block size (a device that varies
// its callbacks) are not.
TEST(RenderThreadChoice, MeasuresAgainForOtherTracksOrBlockSizes) {
    RenderThreadChoice choice;
    Blocks run;
    const auto light = [](std::uint32_t) { return Costs{1.0, 2.0, 1.0}; };
    runBlocks(choice, 0, 1000, light, run);
    const std::size_t trials = run.trials.size();
    runBlocks(choice, 1000, 1100, light, run, 100);
    runBlocks(choice, 1100, 1200, light, run, 200);
    EXPECT_EQ(run.trials.size(), trials) << "block sizes within a factor of two";
    // Each way's two blocks, sharing first, then a block of the way chosen.
    runBlocks(choice, 1200, 1205, light, run, 4096);
    ASSERT_EQ(run.trials.size(), trials + 4);
    EXPECT_EQ(run.trials.back(), 1203u);
    EXPECT_EQ(run.shared.back(), 1201u);
    runBlocks(choice, 1205, 1210, light, run, 4096, 63);
    ASSERT_EQ(run.trials.size(), trials + 8);
    EXPECT_EQ(run.trials.back(), 1208u);
    EXPECT_EQ(run.shared.back(), 1206u);
}

} // namespace

namespace {

using quorl::engine::SpinWindow;

// The watch after a run follows the gaps before the runs: short gaps are watched for (a few
// times their length), long ones are slept through, and a mix watches while most gaps are short.
TEST(SpinWindow, WatchesOnlyWhileTheNextRunMostlyComesSoon) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> gaps;  // repeated
        bool watches;
        std::int64_t atMost;
    };
    const Case cases[] = {
        {"back to back", {5'000}, true, 25'000},
        {"device blocks", {10'000'000}, false, 0},
        {"long work between runs", {80'000}, false, 0},
        {"three runs a block", {3'000, 3'000, 10'000'000}, true, 50'000},
        {"one run a block after a short", {3'000, 10'000'000, 10'000'000}, false, 0},
        {"unreadable clock", {-1}, false, 0},
    };
    for (const Case& c : cases) {
        SpinWindow window;
        for (int i = 0; i < 200; ++i) window.gap(c.gaps[static_cast<std::size_t>(i) % c.gaps.size()]);
        EXPECT_EQ(window.nanoseconds() > 0, c.watches) << c.name;
        EXPECT_LE(window.nanoseconds(), c.atMost) << c.name;
        if (c.watches) {
            EXPECT_GE(window.nanoseconds(), SpinWindow::kShortestNanoseconds) << c.name;
        }
    }
    // Before any gap is known the threads watch as long as they ever do.
    EXPECT_GT(SpinWindow().nanoseconds(), 0);
}

} // namespace

// On virtual cores whose threads slept through a run on one thread, sharing warms up over
// several blocks: its first five cost 4, 3, 2.5, 2 and 1.5 times what it costs from then on,
// half of one thread's. A trial judged by any of them loses, and the export would keep to one
// thread from end to end; past them, it shares.
TEST(RenderThreadChoice, AnExportSharesPastAWarmingUpOfSeveralBlocks) {
    RenderThreadChoice choice;
    choice.startExport();
    Blocks run;
    static constexpr double kWarming[] = {4.0, 3.0, 2.5, 2.0, 1.5};
    const auto sharedRun = [&run](std::uint32_t b) {
        std::uint32_t blocks = 0;
        while (blocks < b && blocks < std::size(kWarming) && ranShared(run, b - 1 - blocks)) ++blocks;
        return blocks;
    };
    const auto costs = [&](std::uint32_t b) {
        const std::uint32_t awake = sharedRun(b);
        return Costs{1.0, 0.5 * (awake < std::size(kWarming) ? kWarming[awake] : 1.0), 1.8};
    };
    constexpr std::uint32_t kBlocks = 20000;
    runBlocks(choice, 0, kBlocks, costs, run, 512, 64, Pace::BackToBack);
    EXPECT_EQ(run.chosen.back(), Way::Shared);
    EXPECT_GT(run.shared.size(), kBlocks * 3 / 4);
}

// A light song exported on idle cores: the first shared block after blocks on one thread costs
// many times one thread's for waking the threads, and every later one half of it. The warming
// blocks must not decide the trial, or sharing never wins.
TEST(RenderThreadChoice, AnExportOfALightSongSharesPastTheThreadsWakingUp) {
    RenderThreadChoice choice;
    choice.startExport();
    Blocks run;
    const auto costs = [&run](std::uint32_t b) {
        const bool awake = b > 0 && ranShared(run, b - 1);
        return Costs{1.0, awake ? 0.5 : 40.0, 2.0};
    };
    constexpr std::uint32_t kBlocks = 4000;
    runBlocks(choice, 0, kBlocks, costs, run, 128, 64, Pace::BackToBack);
    EXPECT_EQ(run.chosen.back(), Way::Shared);
    EXPECT_GT(run.shared.size(), kBlocks * 3 / 4) << "one thread is tried again now and then, no more";
}
