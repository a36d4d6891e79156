#include "core/platform/RenderWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/platform/DenormalFlush.h"
#include "core/platform/RealtimeThread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorl::platform {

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
    if (sem_init(&wake_, 0, 0) != 0) return;
    semaphoreMade_ = true;
    const std::uint32_t n = std::min(threads, kMaxThreads);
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
    for (std::size_t i = 0; i < threads_.size(); ++i) sem_post(&wake_);
    for (auto& t : threads_) t.join();
    if (semaphoreMade_) sem_destroy(&wake_);
}

void RenderWorkers::threadMain(std::uint32_t threadIndex, int priority) noexcept {
    requestRealtimePriority(priority);
    DenormalFlush flush;
    std::uint64_t seen = runs_.load(std::memory_order_acquire);
    for (;;) {
        // Spin first, unless the run whose jobs were taken last (`seen`) asked for sleep: a run
        // that starts meanwhile is joined without a wake-up.
        bool fresh = false;
        const std::int64_t watch = spinNanoseconds_.load(std::memory_order_relaxed);
        if (sleepAfter_.load(std::memory_order_relaxed) != seen && watch > 0) {
            const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::nanoseconds(watch);
            for (std::uint32_t i = 0;; ++i) {
                if (stop_.load(std::memory_order_acquire)) return;
                if (runs_.load(std::memory_order_acquire) != seen) {
                    fresh = true;
                    break;
                }
                if ((i & 63u) == 63u && std::chrono::steady_clock::now() >= spinUntil) break;
                cpuRelax();
            }
        } else if (runs_.load(std::memory_order_acquire) != seen) {
            fresh = true;  // the next run has already begun
        }
        if (!fresh) {
            sleeping_.fetch_add(1, std::memory_order_acq_rel);
            while (sem_wait(&wake_) != 0) {
            }  // EINTR: wait again
            sleeping_.fetch_sub(1, std::memory_order_acq_rel);
            if (stop_.load(std::memory_order_acquire)) return;
            // Pass the wake-up on while the run wants more threads.
            std::uint32_t pending = pendingWakes_.load(std::memory_order_relaxed);
            while (pending > 0 &&
                   !pendingWakes_.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
            }
            if (pending > 0) sem_post(&wake_);
        }
        seen = runs_.load(std::memory_order_acquire);
        takeJobs(threadIndex);
    }
}

void RenderWorkers::takeJobs(std::uint32_t threadIndex) noexcept {
    constexpr std::uint64_t kMask = (1ull << kIndexBits) - 1;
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
    // The gap since the last run sets how long the threads watch after this one.
    const std::uint64_t began = monotonicNanoseconds();
    if (lastRunEnd_ != 0) {
        spin_.gap(static_cast<std::int64_t>(began - std::min(began, lastRunEnd_)));
        spinNanoseconds_.store(spin_.nanoseconds(), std::memory_order_relaxed);
    }
    job_.store(job, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    completed_.store(0, std::memory_order_relaxed);
    jobWord_.store(jobs << kIndexBits, std::memory_order_release);
    // Only this thread starts runs, so the next run's number is known before it is published;
    // a thread that acquires that number sees this store too.
    if (after == AfterRun::Sleep)
        sleepAfter_.store(runs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    runs_.fetch_add(1, std::memory_order_acq_rel);  // spinning threads start at once
    const std::uint32_t wanted = std::min<std::uint32_t>(threadCount(), count - 1);
    const std::uint32_t wakes = std::min(wanted, sleeping_.load(std::memory_order_acquire));
    if (wakes > 0) {
        pendingWakes_.store(wakes - 1, std::memory_order_relaxed);
        sem_post(&wake_);
    }
    takeJobs(0);
    // acquire: pairs with each job's release, so all their writes are visible from here on.
    while (completed_.load(std::memory_order_acquire) < jobs) cpuRelax();
    lastRunEnd_ = monotonicNanoseconds();
}

std::uint32_t RenderWorkers::helpersForProcessors(long processors) noexcept {
    if (processors < 2) return 0;
    return processors > 8 ? 8u : static_cast<std::uint32_t>(processors - 1);
}

std::uint32_t RenderWorkers::helpersForLoad(long processors, double load) noexcept {
    if (!std::isfinite(load) || load < 0.0) load = 0.0;
    const double busy = std::min(std::floor(load + 0.5), double(processors > 0 ? processors : 0));
    return helpersForProcessors(processors - static_cast<long>(busy));
}

std::uint32_t RenderWorkers::automaticHelpers(std::uint32_t ownThreads) noexcept {
    double average[1] = {0.0};
    if (getloadavg(average, 1) != 1) average[0] = 0.0;
    return helpersForLoad(onlineProcessors(), average[0] - double(ownThreads));
}

} // namespace quorl::platform
