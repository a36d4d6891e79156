#include "studio/model/seams/BackgroundExecutor.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace quorl::studio {

namespace {

// A task handed to Qt's pool. Qt hands it to a pool thread under its own lock, which the thread
// checker cannot see inside the uninstrumented library, so the hand-off is told to it here:
// what the task reads of what its caller made does not read as a race.
class Task final : public QRunnable {
public:
    explicit Task(std::function<void()> work) : work_(std::move(work)) { setAutoDelete(true); }

    void handOver() noexcept {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(this);
#endif
    }

    void run() override {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(this);
#endif
        work_();
    }

private:
    std::function<void()> work_;
};

} // namespace

struct ThreadPoolExecutor::Pool {
    QThreadPool pool;
};

ThreadPoolExecutor::ThreadPoolExecutor(int maxThreads) : pool_(std::make_unique<Pool>()) {
    const int cores = std::max(1, QThread::idealThreadCount());
    pool_->pool.setMaxThreadCount(maxThreads > 0 ? std::min(maxThreads, cores) : cores);
}

ThreadPoolExecutor::~ThreadPoolExecutor() { pool_->pool.waitForDone(); }

void ThreadPoolExecutor::run(std::function<void()> work) {
    auto* task = new Task(std::move(work));
    task->handOver();
    pool_->pool.start(task);  // the pool deletes the task once it has run
}

void ThreadPoolExecutor::waitForDone() { pool_->pool.waitForDone(); }

} // namespace quorl::studio
