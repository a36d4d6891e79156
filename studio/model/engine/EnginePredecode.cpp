#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// What the workers of one predecode share. The last worker to finish posts the ending to
// the main thread, which joins the workers (they have nothing left to do but return) and
// reports completion.
struct PredecodeRun {
    std::vector<std::string> paths;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> running{0};
    std::mutex mutex; // guards `workers` between the starter and the ending
    std::vector<std::thread> workers;
    MainThreadScheduler* scheduler = nullptr;
    std::function<void()> done;
};

void finish(const std::shared_ptr<PredecodeRun>& run) {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(run->mutex);
        workers.swap(run->workers);
    }
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
    if (run->done)
        run->done();
}

// [background] Takes the next file in list order until none is left.
void work(PredecodeRun& run) {
    for (;;) {
        const std::size_t index = run.next.fetch_add(1);
        if (index >= run.paths.size())
            break;
        // A file that does not decode leaves its failure in the engine's cache for the
        // import to report; the others go on.
        (void)quorl_audio_predecode(run.paths[index].c_str());
    }
}

// [any-thread] The last share to leave posts the ending.
void leave(const std::shared_ptr<PredecodeRun>& run) {
    if (run->running.fetch_sub(1) == 1)
        run->scheduler->post([run] { finish(run); });
}

std::size_t onlineCores() noexcept {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<std::size_t>(cores) : 1;
}

} // namespace

void Engine::predecode(std::vector<std::filesystem::path> files, MainThreadScheduler& scheduler,
                       std::function<void()> done) {
    if (files.empty()) {
        scheduler.post(std::move(done));
        return;
    }
    auto run = std::make_shared<PredecodeRun>();
    run->paths.reserve(files.size());
    for (const auto& file : files)
        run->paths.push_back(file.string());
    run->scheduler = &scheduler;
    run->done = std::move(done);
    const std::size_t count = std::min(run->paths.size(), onlineCores());
    // The starter holds a share of its own, so no worker can end the run while more are
    // still being started.
    run->running = 1;
    bool started = false;
    {
        std::lock_guard lock(run->mutex);
        run->workers.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            run->running.fetch_add(1);
            try {
                run->workers.emplace_back([run] {
                    work(*run);
                    leave(run);
                });
            } catch (...) {
                // No more threads to be had: the workers started take the files.
                run->running.fetch_sub(1);
                break;
            }
        }
        started = !run->workers.empty();
    }
    if (!started)
        work(*run);
    leave(run);
}

} // namespace quorl::studio
