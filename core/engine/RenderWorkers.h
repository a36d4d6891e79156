#pragma once

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace quorl::engine {

// [audio-thread] How long the render threads watch for the next run after one, from the gaps
// seen between the end of a run and the start of the next. Watching pays only when the next
// run mostly comes before the watch ends (back-to-back export blocks, a block's runs one after
// another); when it mostly comes later (the device's next block, a long stretch of work on one
// thread) the threads sleep at once and leave the cores to the thread doing the work. The
// watch lasts four times the usual short gap, at least 2 µs and at most 50 µs. A few
// multiply-adds per run; nothing allocates, locks or waits.
class SpinWindow {
public:
    static constexpr std::int64_t kLongestNanoseconds = 50'000;
    static constexpr std::int64_t kShortestNanoseconds = 2'000;

    // The gap before the run starting now.
    void gap(std::int64_t nanoseconds) noexcept {
        const bool soon = nanoseconds >= 0 && nanoseconds < kLongestNanoseconds;
        soon_ += kSmoothing * ((soon ? 1.0 : 0.0) - soon_);
        if (soon) shortGap_ += kSmoothing * (static_cast<double>(nanoseconds) - shortGap_);
    }
    // How long to watch after the run; 0: sleep at once.
    std::int64_t nanoseconds() const noexcept {
        if (soon_ < 0.5) return 0;
        const double watch = std::clamp(4.0 * shortGap_, static_cast<double>(kShortestNanoseconds),
                                        static_cast<double>(kLongestNanoseconds));
        return static_cast<std::int64_t>(watch);
    }

private:
    static constexpr double kSmoothing = 0.125;
    double soon_ = 1.0;  // the share of runs that came within the longest watch
    double shortGap_ = static_cast<double>(kLongestNanoseconds) / 4.0;
};

// The render threads ("Quorl render") that share one block's track work with the audio
// thread. They take jobs with one atomic add each; the audio thread works alongside them and
// spins (with the yield hint) until the last job is done, so every job of a block ends before
// the callback goes on. After a block's jobs a thread spins until the run has ended and then
// for a while (see SpinWindow) watching for the next run, which then costs no wake-up at all
// (back-to-back offline blocks); then it sleeps on a semaphore of its own. The audio thread
// posts the first sleeping thread a run wants, and each thread woken passes the wake-up on
// to the next, so the audio thread makes one call at most.
// A run can ask its threads to sleep at once after it instead of spinning, when the caller
// expects the next block to need no help: their spinning would only take cores and memory
// traffic from the thread that works alone.
//
// A run of parts (runParts) hands each thread one share of the block at once instead of one
// job at a time: thread t takes part t and no other, so the same tracks stay on the same
// core, in its cache, from block to block (the next block's samples a part asks memory for
// are in that core's cache), and only the threads with a part are woken for it. The calling
// thread, done with part 0, takes every part nobody has taken, so a late thread (asleep, or
// sharing its core) holds the block up by no more than the part it has begun.
class RenderWorkers {
public:
    enum class AfterRun : std::uint8_t { Spin, Sleep };

    static constexpr std::uint32_t kMaxThreads = 8;
    static constexpr std::uint32_t kMaxParts = kMaxThreads + 1;
    static constexpr std::uint32_t kIndexBits = 20;
    static constexpr std::uint64_t kMaxJobs = (1ull << kIndexBits) - 1;

    // [audio-thread] One job: (context, job index, thread index). The audio thread is thread
    // index 0, render threads are 1..8. Must not throw.
    using Job = void (*)(void* context, std::uint32_t job, std::uint32_t thread) noexcept;

    // [control-thread] Starts min(threads, 8) render threads at `priority` (SCHED_FIFO when
    // permitted, else normal). A semaphore or thread that cannot be made leaves fewer threads
    // (none at worst), and run() then does the work on the calling thread.
    RenderWorkers(std::uint32_t threads, std::uint32_t periodFrames, double sampleRateHz, int priority);
    // [control-thread] Stops and joins every thread. No run() may be in progress.
    ~RenderWorkers();
    RenderWorkers(const RenderWorkers&) = delete;
    RenderWorkers& operator=(const RenderWorkers&) = delete;

    // [any-thread] Render threads running (0..8).
    std::uint32_t threadCount() const noexcept { return static_cast<std::uint32_t>(threads_.size()); }
    std::uint32_t periodFrames() const noexcept { return periodFrames_; }
    double sampleRateHz() const noexcept { return sampleRateHz_; }

    // [audio-thread] Runs jobs 0..count-1 on the calling thread and the render threads and
    // returns when all are done; `after` says what the render threads do once the jobs are
    // taken. One caller at a time. Does not lock or allocate.
    void run(std::uint32_t count, Job job, void* context, AfterRun after = AfterRun::Spin) noexcept;
    // [audio-thread] What the calling thread does while it waits for the last parts of a run,
    // over and over (with the yield hint between): work that needs parts already done, such
    // as asking memory for what they wrote. Must not throw, nor wait for a part.
    using Idle = void (*)(void* context) noexcept;

    // [audio-thread] Runs parts 0..parts-1 (at most threadCount() + 1; more are not run) as
    // above, with job(context, part, thread), part 0 always on the calling thread, and
    // returns when all are done; `idle`, when
    // given, runs on the calling thread while it waits. A part may not wait for another: a
    // thread that waited could hold up a block for as long as the one it waits for is off its
    // core. One caller at a time.
    // Does not lock or allocate.
    void runParts(std::uint32_t parts, Job job, void* context, AfterRun after = AfterRun::Spin,
                  Idle idle = nullptr) noexcept;

    // [audio-thread] The hint for a thread that spins while it waits for another.
    static void relax() noexcept;

    // [audio-thread] Whether the runs that follow have a device's deadline (the default). The
    // calling thread spins at the join only while a deadline is near: without one (an
    // export), once it has waited kJoinSpinNanoseconds it gives its core up between looks, as
    // a render thread the scheduler put behind it on that core would otherwise hold up the
    // block until it is moved. A render thread done with its share of such a run likewise
    // watches for its end only that long (or as long as its share took) before it sleeps: a
    // run that has not ended by then waits for a thread that is off its core, and threads
    // spinning on the others would keep the scheduler from moving it to one of them.
    void setDeadline(bool deadline) noexcept { deadline_.store(deadline, std::memory_order_relaxed); }
    static constexpr std::uint64_t kJoinSpinNanoseconds = 20'000;

    // [any-thread] Render threads for a processor count: c - 1 for 1..8 cores, 8 above, none
    // when the count is unknown (0) or below 2.
    static std::uint32_t helpersForProcessors(long processors) noexcept;
    // [any-thread] Render threads for the processors the machine's load leaves free: `load`
    // runnable threads (the one-minute load average) are taken off the count first, so a busy
    // machine gets fewer helpers, down to none. A block waits for its slowest helper, and a
    // helper that shares its core with other work makes every block slower than one thread.
    // A load that is not a finite number counts as none.
    static std::uint32_t helpersForLoad(long processors, double load) noexcept;
    // [any-thread] As helpersForLoad, when this process may run on only `usable` of the
    // machine's `processors` (an affinity mask, a container's share): the load average counts
    // the whole machine, so the processors left free are the fewer of the usable ones and
    // those the load leaves. More threads than usable processors only take turns on them.
    static std::uint32_t helpersForLoad(long processors, long usable, double load) noexcept;
    // [any-thread] helpersForLoad of this machine's online processors, those this process may
    // run on and its load: the load average less `ownThreads` that the caller is about to stop
    // (they are in the average too), or the threads running now besides the calling one where
    // they are more (cores that just got busy, which the average shows only a minute later).
    static std::uint32_t automaticHelpers(std::uint32_t ownThreads = 0) noexcept;

private:
    void threadMain(std::uint32_t threadIndex, int priority) noexcept;
    void takeJobs(std::uint32_t threadIndex) noexcept;
    void takeParts(std::uint32_t threadIndex) noexcept;
    bool runPart(std::uint32_t part, std::uint32_t threadIndex) noexcept;
    void start(std::uint32_t wanted, AfterRun after) noexcept;
    void finish(std::uint32_t count, Idle idle, void* context) noexcept;

    // The audio thread's side of the watch after each run.
    SpinWindow spin_;
    std::uint64_t lastRunEnd_ = 0;

    // What the audio thread writes once a run and the spinning threads look at over and over,
    // on a line of its own: a word the threads take jobs or parts from, or count them done
    // in, on that line would take it from every spinning thread at each job, part and end,
    // and each would fetch it again, while the run's own work waits on the same memory.
    alignas(64) std::atomic<std::uint64_t> runs_{0};  // runs started; spinning threads watch it
    std::atomic<Job> job_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<std::uint64_t> sleepAfter_{~0ull};  // the number of the last run that asked for sleep
    std::atomic<std::uint64_t> runEnded_{0};  // when the last run ended; 0 while one is going on
    std::atomic<std::int64_t> spinNanoseconds_{SpinWindow::kLongestNanoseconds};
    std::atomic<bool> deadline_{true};
    std::atomic<bool> stop_{false};
    // The run's threads are 1 .. wanted_ - 1: those a run of parts has a part for, or as many
    // as a run of jobs has jobs for beyond the calling thread's first.
    std::atomic<std::uint32_t> wanted_{0};

    alignas(64) std::atomic<std::uint64_t> jobWord_{0};  // job count << 20 | next job index
    alignas(64) std::atomic<std::uint32_t> partWord_{0};  // part count << 16 | a bit for each part taken
    alignas(64) std::atomic<std::uint32_t> completed_{0};
    // Each thread sleeps on a semaphore of its own, so that a run wakes the threads it has
    // parts for and no others, on a line of its own beside its flag.
    struct alignas(64) Sleeper {
        sem_t wake{};
        std::atomic<bool> asleep{false};  // in, or about to enter, the wait
    };
    std::unique_ptr<Sleeper[]> sleepers_;  // thread t's at t - 1
    std::uint32_t semaphoresMade_ = 0;
    // Posts the semaphore of the first thread asleep past `after` that the run wants.
    void wakeNext(std::uint32_t after) noexcept;
    std::uint32_t periodFrames_ = 32;
    double sampleRateHz_ = 48000.0;
    std::vector<std::thread> threads_;
};

} // namespace quorl::engine
