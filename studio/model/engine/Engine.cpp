#include "studio/model/engine/Engine.h"

#include <unistd.h>

namespace quorl::studio {

namespace {

// The studio's main thread is the process's first thread.
bool onMainThread() noexcept {
    return gettid() == getpid();
}

} // namespace

Engine::Engine(ProjectPointer handle, MainThreadScheduler& scheduler) noexcept
    : handle_(std::move(handle)), scheduler_(&scheduler) {}

Engine::Engine(Engine&& other) noexcept
    : handle_(std::move(other.handle_)), lastRead_(std::move(other.lastRead_)), generations_(std::move(other.generations_)),
      entityReads_(other.entityReads_), notesMade_(other.notesMade_), scheduler_(std::exchange(other.scheduler_, nullptr)) {}

Engine& Engine::operator=(Engine&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::move(other.handle_);
        lastRead_ = std::move(other.lastRead_);
        generations_ = std::move(other.generations_);
        entityReads_ = other.entityReads_;
        notesMade_ = other.notesMade_;
        scheduler_ = std::exchange(other.scheduler_, nullptr);
    }
    return *this;
}

Engine::~Engine() {
    release();
}

// Destroying the handle stops the document's audio and recording, which the engine expects
// from its control thread: off the main thread, the destruction is posted there.
void Engine::release() noexcept {
    lastRead_.reset();
    generations_.clear();
    if (!handle_)
        return;
    if (scheduler_ != nullptr && !onMainThread()) {
        quorl_project* project = handle_.release();
        try {
            scheduler_->post([project] { quorl_project_destroy(project); });
        } catch (...) {
            // No way to reach the main thread: destroying here beats leaking the project.
            quorl_project_destroy(project);
        }
        return;
    }
    handle_.reset();
}

namespace {

constexpr quorl_create_options createOptions{sizeof(quorl_create_options), QUORL_ABI_VERSION};

EngineError failedOpening(quorl_status status, const quorl_result& result) {
    return Engine::error(status, result);
}

} // namespace

EngineResult<Engine> Engine::init(MainThreadScheduler& scheduler) {
    quorl_project* project = nullptr;
    quorl_result result{};
    const quorl_status status = quorl_project_create(&createOptions, &project, &result);
    ProjectPointer owned(project);
    if (status != QUORL_STATUS_OK || !owned)
        return failedOpening(status, result);
    return Engine(std::move(owned), scheduler);
}

Engine::Loaded Engine::loadInBackground(const std::string& path) {
    Loaded loaded;
    quorl_project* project = nullptr;
    quorl_result result{};
    const quorl_status status = quorl_project_load(&createOptions, path.c_str(), &project, &result);
    ProjectPointer owned(project);
    if (status != QUORL_STATUS_OK || !owned) {
        loaded.error = failedOpening(status, result);
        return loaded;
    }
    loaded.handle = std::move(owned);
    loaded.message = resultMessage(result);
    return loaded;
}

EngineResult<Engine::Opened> Engine::load(const std::filesystem::path& package, MainThreadScheduler& scheduler) {
    return adopt(loadInBackground(package.string()), scheduler);
}

EngineResult<Engine::Opened> Engine::adopt(Loaded loaded, MainThreadScheduler& scheduler) {
    if (loaded.error)
        return *loaded.error;
    if (!loaded.handle)
        return EngineError{EngineError::Kind::unavailable, "Couldn't load"};
    return Opened{Engine(std::move(loaded.handle), scheduler), std::move(loaded.message)};
}

} // namespace quorl::studio
