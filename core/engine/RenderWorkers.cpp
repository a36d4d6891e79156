#include "core/engine/RenderWorkers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorl::engine {

namespace {
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

RenderWorkers::RenderWorkers(std::uint32_t threads, std::uint32_t periodFrames, double sampleRateHz, int priority)
    : periodFrames_(std::max<std::uint32_t>(periodFrames, 32)),
      sampleRateHz_(std::isfinite(sampleRateHz) && sampleRateHz > 0.0 ? sampleRateHz : 48000.0) {
    const std::uint32_t wanted = std::min(threads, kMaxThreads);
    sleepers_ = std::make_unique<Sleeper[]>(kMaxThreads);
    while (semaphoresMade_ < wanted && sem_init(&sleepers_[semaphoresMade_].wake, 0, 0) == 0) ++semaphoresMade_;
    const std::uint32_t n = semaphoresMade_;
    threads_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        try {
            threads_.emplace_back([this, i, priority] { threadMain(i + 1, priority); });
            // Named here rather than by the thread, so the name is there once construction returns.
            pthread_setname_np(threads_.back().native_handle(), "Quorl render");
        } catch (...) {
            break;  // fewer threads; the audio thread takes what they would have
        }
    }
}

RenderWorkers::~RenderWorkers() {
    stop_.store(true, std::memory_order_release);
    for (std::size_t i = 0; i < threads_.size(); ++i) sem_post(&sleepers_[i].wake);
    for (auto& t : threads_) t.join();
    for (std::uint32_t i = 0; i < semaphoresMade_; ++i) sem_destroy(&sleepers_[i].wake);
}

void RenderWorkers::threadMain(std::uint32_t threadIndex, int priority) noexcept {
    realtime::requestRealtimePriority(priority);
    realtime::DenormalFlush flush;
    // Not the runs started so far: a thread that starts late (the machine busy) joins the run
    // going on, where its part waits for it; seen as done, the part would wait for the
    // calling thread to finish its own first. A job or part is taken once whoever comes.
    std::uint64_t seen = 0;
    std::uint64_t shareNanoseconds = 0;  // how long this thread's share of the last run took
    const auto periodNanoseconds = static_cast<std::uint64_t>(periodFrames_ * 1e9 / sampleRateHz_);
    for (;;) {
        // Spin first, unless the run whose jobs were taken last (`seen`) asked for sleep: a run
        // that starts meanwhile is joined without a wake-up.
        // The watch counts from the end of the run, not from this thread's last job: while the
        // calling thread still works on the run (its own share, what it took over, the join)
        // its deadline is near and the next run follows it closely, so a thread that went to
        // sleep meanwhile would come late to it, and the calling thread would take over its
        // share again.
        // A run that does not end within a period more (its caller, or a thread holding one of
        // its parts, is off its core) is watched no longer: threads that spin on every core at
        // real-time priority would keep that thread off them for good. Without a deadline
        // (an export) nothing is near enough to wait a period for: the join's own spin, or as
        // long as this thread's own share took if that was longer (a long block's parts end
        // further apart); a run held up by more than that waits for a thread off its core.
        // Without a deadline the next run is watched for the longest watch at least: an
        // export's blocks follow each other closely but for the odd gap (a page of its output,
        // the meters), and a watch fitted to the usual gap let the threads sleep at such a gap
        // every hundred blocks or so, each time making the next block pay their wake-up,
        // several times what it costs with them awake.
        bool fresh = false;
        const std::int64_t fitted = spinNanoseconds_.load(std::memory_order_relaxed);
        const std::int64_t watch = deadline_.load(std::memory_order_relaxed)
                                       ? fitted
                                       : std::max<std::int64_t>(fitted, SpinWindow::kLongestNanoseconds);
        if (sleepAfter_.load(std::memory_order_relaxed) != seen) {
            const std::uint64_t watchFrom = realtime::monotonicNanoseconds();
            const std::uint64_t held = deadline_.load(std::memory_order_relaxed)
                                           ? periodNanoseconds
                                           : std::max<std::uint64_t>(kJoinSpinNanoseconds, shareNanoseconds);
            const std::uint64_t longest = static_cast<std::uint64_t>(watch) + held;
            for (std::uint32_t i = 0;; ++i) {
                if (stop_.load(std::memory_order_acquire)) return;
                if (runs_.load(std::memory_order_acquire) != seen) {
                    fresh = true;
                    break;
                }
                if ((i & 63u) == 63u) {
                    const std::uint64_t now = realtime::monotonicNanoseconds();
                    const std::uint64_t ended = runEnded_.load(std::memory_order_relaxed);
                    if (ended != 0 ? now >= ended + static_cast<std::uint64_t>(watch) : now >= watchFrom + longest)
                        break;
                }
                cpuRelax();
            }
        } else if (runs_.load(std::memory_order_acquire) != seen) {
            fresh = true;  // the next run has already begun
        }
        if (!fresh) {
            Sleeper& sleeper = sleepers_[threadIndex - 1];
            // seq_cst with the run's number: a run that starts meanwhile either finds the
            // flag and posts, or is seen here and joined without a wait.
            sleeper.asleep.store(true, std::memory_order_seq_cst);
            if (runs_.load(std::memory_order_seq_cst) == seen) {
                while (sem_wait(&sleeper.wake) != 0) {
                }  // EINTR: wait again
            }
            sleeper.asleep.store(false, std::memory_order_relaxed);
            if (stop_.load(std::memory_order_acquire)) return;
            wakeNext(threadIndex);  // the next thread the run wants
        }
        seen = runs_.load(std::memory_order_acquire);
        const std::uint64_t shareFrom = realtime::monotonicNanoseconds();
        takeJobs(threadIndex);
        takeParts(threadIndex);
        shareNanoseconds = realtime::monotonicNanoseconds() - shareFrom;
    }
}

void RenderWorkers::relax() noexcept { cpuRelax(); }

bool RenderWorkers::runPart(std::uint32_t part, std::uint32_t threadIndex) noexcept {
    // acq_rel: acquires the job function and context stored before the word; a bit set in
    // the word of another run (a thread late from the run before) takes nothing there.
    const std::uint32_t bit = 1u << part;
    const std::uint32_t word = partWord_.fetch_or(bit, std::memory_order_acq_rel);
    if ((word & bit) != 0 || part >= (word >> 16)) return false;
    Job job = job_.load(std::memory_order_relaxed);
    void* context = context_.load(std::memory_order_relaxed);
    job(context, part, threadIndex);
    completed_.fetch_add(1, std::memory_order_release);
    return true;
}

void RenderWorkers::takeParts(std::uint32_t threadIndex) noexcept {
    if (threadIndex < kMaxParts) {
        const std::uint32_t word = partWord_.load(std::memory_order_relaxed);
        if (threadIndex < (word >> 16) && (word & (1u << threadIndex)) == 0) runPart(threadIndex, threadIndex);
    }
    if (threadIndex != 0) return;  // the others' parts are theirs, or the calling thread's
    for (;;) {
        const std::uint32_t word = partWord_.load(std::memory_order_relaxed);
        const std::uint32_t parts = word >> 16;
        const std::uint32_t all = parts >= 16 ? 0xffffu : (1u << parts) - 1u;
        const std::uint32_t left = ~word & all;
        if (left == 0) return;
        runPart(static_cast<std::uint32_t>(__builtin_ctz(left)), threadIndex);
    }
}

void RenderWorkers::takeJobs(std::uint32_t threadIndex) noexcept {
    constexpr std::uint64_t kMask = (1ull << kIndexBits) - 1;
    // A load first: in a run of parts there are no single jobs, and an add by every thread
    // would pass the word's line from core to core before any of them starts its part.
    const std::uint64_t seen = jobWord_.load(std::memory_order_relaxed);
    if ((seen & kMask) >= (seen >> kIndexBits)) return;
    for (;;) {
        // acq_rel: acquires the job function and context that run() stored before the word.
        const std::uint64_t word = jobWord_.fetch_add(1, std::memory_order_acq_rel);
        const std::uint64_t index = word & kMask;
        const std::uint64_t count = word >> kIndexBits;
        if (index >= count) return;
        Job job = job_.load(std::memory_order_relaxed);
        void* context = context_.load(std::memory_order_relaxed);
        job(context, static_cast<std::uint32_t>(index), threadIndex);
        // release: the job's writes are visible to the caller that sees the count complete.
        completed_.fetch_add(1, std::memory_order_release);
    }
}

void RenderWorkers::run(std::uint32_t count, Job job, void* context, AfterRun after) noexcept {
    if (count == 0 || job == nullptr) return;
    if (count == 1 || threads_.empty()) {
        for (std::uint32_t i = 0; i < count; ++i) job(context, i, 0);
        return;
    }
    const std::uint64_t jobs = std::min<std::uint64_t>(count, kMaxJobs);
    job_.store(job, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    completed_.store(0, std::memory_order_relaxed);
    partWord_.store(0, std::memory_order_relaxed);  // no parts in this run
    jobWord_.store(jobs << kIndexBits, std::memory_order_release);
    start(std::min<std::uint32_t>(threadCount(), count - 1), after);
    takeJobs(0);
    finish(static_cast<std::uint32_t>(jobs), nullptr, nullptr);
}

void RenderWorkers::runParts(std::uint32_t parts, Job job, void* context, AfterRun after, Idle idle) noexcept {
    parts = std::min<std::uint32_t>(parts, threadCount() + 1);
    if (parts == 0 || job == nullptr) return;
    if (parts == 1) {
        job(context, 0, 0);
        return;
    }
    job_.store(job, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    completed_.store(0, std::memory_order_relaxed);
    jobWord_.store(0, std::memory_order_relaxed);  // no single jobs in this run
    // The first part is the calling thread's, taken before the run starts: it is never late
    // to its own run, and takes it without a turn at the word the render threads take theirs
    // from. Only the others count as completed.
    partWord_.store(parts << 16 | 1u, std::memory_order_release);
    start(parts - 1, after);
    job(context, 0, 0);
    takeParts(0);
    finish(parts - 1, idle, context);
}

void RenderWorkers::start(std::uint32_t wanted, AfterRun after) noexcept {
    // The gap since the last run sets how long the threads watch after this one.
    const std::uint64_t began = realtime::monotonicNanoseconds();
    if (lastRunEnd_ != 0) {
        spin_.gap(static_cast<std::int64_t>(began - std::min(began, lastRunEnd_)));
        spinNanoseconds_.store(spin_.nanoseconds(), std::memory_order_relaxed);
    }
    // Only this thread starts runs, so the next run's number is known before it is published;
    // a thread that acquires that number sees this store too.
    if (after == AfterRun::Sleep)
        sleepAfter_.store(runs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    runEnded_.store(0, std::memory_order_relaxed);  // published with the run's number
    wanted_.store(wanted + 1, std::memory_order_relaxed);
    runs_.fetch_add(1, std::memory_order_seq_cst);  // spinning threads start at once
    wakeNext(0);
}

void RenderWorkers::wakeNext(std::uint32_t after) noexcept {
    const std::uint32_t end = std::min(wanted_.load(std::memory_order_relaxed), threadCount() + 1);
    for (std::uint32_t t = after + 1; t < end; ++t) {
        Sleeper& sleeper = sleepers_[t - 1];
        // A flag that is set once it is cleared here is the thread's next sleep, which the
        // run's number it reads first keeps from waiting.
        bool asleep = true;
        if (sleeper.asleep.compare_exchange_strong(asleep, false, std::memory_order_seq_cst)) {
            sem_post(&sleeper.wake);
            return;
        }
    }
}

void RenderWorkers::finish(std::uint32_t count, Idle idle, void* context) noexcept {
    // acquire: pairs with each job's release, so all their writes are visible from here on.
    std::uint64_t yieldFrom = 0;
    for (std::uint32_t i = 1; completed_.load(std::memory_order_acquire) < count; ++i) {
        if (idle != nullptr) idle(context);
        cpuRelax();
        if (deadline_.load(std::memory_order_relaxed) || (i & 63u) != 0) continue;
        const std::uint64_t now = realtime::monotonicNanoseconds();
        if (yieldFrom == 0) {
            yieldFrom = now + kJoinSpinNanoseconds;
        } else if (now >= yieldFrom) {
            sched_yield();
        }
    }
    lastRunEnd_ = realtime::monotonicNanoseconds();
    runEnded_.store(lastRunEnd_, std::memory_order_relaxed);
}

std::uint32_t RenderWorkers::helpersForProcessors(long processors) noexcept {
    if (processors < 2) return 0;
    return processors > 8 ? 8u : static_cast<std::uint32_t>(processors - 1);
}

std::uint32_t RenderWorkers::helpersForLoad(long processors, double load) noexcept {
    return helpersForLoad(processors, 0, load);
}

std::uint32_t RenderWorkers::helpersForLoad(long processors, long usable, double load) noexcept {
    if (!std::isfinite(load) || load < 0.0) load = 0.0;
    const long online = processors > 0 ? processors : 0;
    const double busy = std::min(std::floor(load + 0.5), double(online));
    const long free = online - static_cast<long>(busy);
    return helpersForProcessors(usable > 0 ? std::min(free, usable) : free);
}

namespace {

// The machine's one-minute load average and the threads running or ready to run now (the
// calling thread among them), from the system's one file of both; -1 running where it cannot
// be read, and the average then from getloadavg.
struct MachineLoad {
    double average = 0.0;
    long running = -1;
};

MachineLoad machineLoad() noexcept {
    MachineLoad load;
    if (std::FILE* file = std::fopen("/proc/loadavg", "re")) {
        double averages[3] = {};
        long running = -1;
        long all = 0;
        if (std::fscanf(file, "%lf %lf %lf %ld/%ld", &averages[0], &averages[1], &averages[2], &running, &all) == 5)
            load = {averages[0], running};
        std::fclose(file);
    }
    if (load.running < 0) {
        double average[1] = {0.0};
        load.average = getloadavg(average, 1) == 1 ? average[0] : 0.0;
    }
    return load;
}

} // namespace

std::uint32_t RenderWorkers::automaticHelpers(std::uint32_t ownThreads) noexcept {
    const MachineLoad machine = machineLoad();
    long usable = 0;  // unknown: the online processors
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) usable = CPU_COUNT(&mask);
    // The average follows the machine a minute behind: cores that other programs took just
    // now show only in the threads running now, this one aside. The busier of the two counts,
    // as a helper that shares its core with other work makes every shared block wait for it.
    // Our own threads are not taken off that count: asleep, as they mostly are between runs,
    // they are not in it, and a few still spinning only make the new pool smaller.
    double load = machine.average - double(ownThreads);
    if (machine.running > 1) load = std::max(load, static_cast<double>(machine.running - 1));
    return helpersForLoad(realtime::onlineProcessors(), usable, load);
}

} // namespace quorl::engine
