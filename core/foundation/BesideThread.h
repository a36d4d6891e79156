#pragma once

// Work started on a thread of its own, to run beside the thread that starts it.
//
// A thread just made waits in the run queue of its maker's core until the maker blocks or
// the scheduler next balances its cores, which for a maker busy with work of its own is
// milliseconds later: as long as the work the thread was made for, when that work is meant
// to run beside the maker's (an open reading its history while it decodes its state). So
// the thread is made to start on another of the process's cores, where one is idle it runs
// at once, and it takes the process's whole set of cores back before the work, so that it
// is scheduled as any thread from then on.
//
// As a future of std::async: get() waits for the work and hands on its result or what it
// threw, and the destructor waits for the work. A thread that cannot be made throws
// std::system_error from the constructor.

#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sched.h>

namespace quorl::foundation {

template <typename Result>
class BesideThread {
public:
    BesideThread() = default;

    template <typename Work>
    explicit BesideThread(Work work)
        : state_(std::make_unique<State>(std::packaged_task<Result()>(std::move(work)))) {
        result_ = state_->task.get_future();
        pthread_attr_t attributes;
        if (const int error = pthread_attr_init(&attributes); error != 0)
            throw std::system_error(error, std::generic_category(), "No thread attributes");
#ifdef __linux__
        if (sched_getaffinity(0, sizeof state_->cores, &state_->cores) == 0) {
            cpu_set_t others = state_->cores;
            const int here = sched_getcpu();
            if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &others);
            state_->restore = CPU_COUNT(&others) > 0 &&
                              pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
        }
#endif
        const int error = pthread_create(&thread_, &attributes, &BesideThread::run, state_.get());
        pthread_attr_destroy(&attributes);
        if (error != 0) throw std::system_error(error, std::generic_category(), "No thread");
        running_ = true;
    }

    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;
    BesideThread(BesideThread&& other) noexcept
        : state_(std::move(other.state_)), result_(std::move(other.result_)), thread_(other.thread_),
          running_(std::exchange(other.running_, false)) {}
    BesideThread& operator=(BesideThread&& other) noexcept {
        if (this != &other) {
            join();
            state_ = std::move(other.state_);
            result_ = std::move(other.result_);
            thread_ = other.thread_;
            running_ = std::exchange(other.running_, false);
        }
        return *this;
    }
    ~BesideThread() { join(); }

    // Whether work was started and its result not yet taken.
    bool valid() const noexcept { return result_.valid(); }
    // Waits for the work; its result, or rethrows what it threw.
    Result get() {
        join();
        return result_.get();
    }

private:
    struct State {
        explicit State(std::packaged_task<Result()> work) : task(std::move(work)) {}
        std::packaged_task<Result()> task;
#ifdef __linux__
        cpu_set_t cores{};
#endif
        bool restore = false;
    };

    static void* run(void* raw) {
        State& state = *static_cast<State*>(raw);
#ifdef __linux__
        if (state.restore) sched_setaffinity(0, sizeof state.cores, &state.cores);
#endif
        state.task(); // keeps what the work threw for get()
        return nullptr;
    }

    void join() noexcept {
        if (running_) pthread_join(thread_, nullptr);
        running_ = false;
    }

    std::unique_ptr<State> state_;
    std::future<Result> result_;
    pthread_t thread_{};
    bool running_ = false;
};

} // namespace quorl::foundation
