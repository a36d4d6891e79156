#include "studio/model/seams/BackgroundExecutor.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace quorl::studio {

struct ThreadPoolExecutor::Pool {
    QThreadPool pool;
};

ThreadPoolExecutor::ThreadPoolExecutor(int maxThreads) : pool_(std::make_unique<Pool>()) {
    const int cores = std::max(1, QThread::idealThreadCount());
    pool_->pool.setMaxThreadCount(maxThreads > 0 ? std::min(maxThreads, cores) : cores);
}

ThreadPoolExecutor::~ThreadPoolExecutor() { pool_->pool.waitForDone(); }

void ThreadPoolExecutor::run(std::function<void()> work) { pool_->pool.start(std::move(work)); }

void ThreadPoolExecutor::waitForDone() { pool_->pool.waitForDone(); }

} // namespace quorl::studio
