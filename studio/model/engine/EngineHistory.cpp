#include <chrono>
#include <memory>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

std::chrono::sys_seconds secondsSince1970(std::int64_t time) {
    return std::chrono::sys_seconds(std::chrono::seconds(time));
}

} // namespace

Engine::SaveJob& Engine::SaveJob::operator=(SaveJob&& other) noexcept {
    if (this != &other) {
        SaveJob dropped(std::exchange(job, std::exchange(other.job, nullptr)));
    }
    return *this;
}

Engine::SaveJob::~SaveJob() {
    // An unfinished job would keep its thread and memory for good: finish it here, waiting
    // for the writer if it is still running.
    if (job != nullptr) {
        quorl_result result{};
        quorl_save_job_finish(job, &result);
    }
}

std::vector<HistoryCheckpoint> Engine::checkpoints() const {
    std::vector<HistoryCheckpoint> found;
    const std::uint64_t count = quorl_project_checkpoint_count(handle());
    for (std::uint64_t index = 0; index < count; ++index) {
        quorl_checkpoint_view view{};
        if (quorl_project_checkpoint_at(handle(), index, &view) != QUORL_STATUS_OK)
            continue;
        found.push_back({decode(view.commit_id), decode(view.name), secondsSince1970(view.time)});
    }
    return found;
}

std::optional<HistoryEntry> Engine::historyEntry(std::uint64_t index,
                                                 const std::map<std::string, std::string>& named) const {
    quorl_history_entry record{};
    if (quorl_project_history_at(handle(), index, &record) != QUORL_STATUS_OK)
        return std::nullopt;
    HistoryEntry entry;
    entry.id = decode(record.id);
    entry.parentID = decode(record.parent_id);
    entry.label = decode(record.label);
    entry.origin = decode(record.origin);
    entry.date = secondsSince1970(record.time);
    entry.depth = static_cast<int>(record.depth);
    entry.childCount = static_cast<int>(record.child_count);
    entry.isHead = record.is_head == 1;
    if (auto name = named.find(entry.id); name != named.end())
        entry.checkpoint = name->second;
    return entry;
}

std::vector<HistoryEntry> Engine::history() const {
    std::map<std::string, std::string> named;
    for (auto& checkpoint : checkpoints())
        named.emplace(std::move(checkpoint.commitID), std::move(checkpoint.name)); // the first keeps its name
    std::vector<HistoryEntry> entries;
    const std::uint64_t count = quorl_project_history_count(handle());
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        if (auto entry = historyEntry(index, named))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

EngineResult<std::uint64_t> Engine::checkout(std::string_view commitID) const {
    quorl_result result{};
    const quorl_status status = quorl_project_history_checkout(handle(), std::string(commitID).c_str(), &result);
    if (status == QUORL_STATUS_OK)
        return result.revision;
    return error(status, result);
}

EngineResult<std::uint64_t> Engine::setCheckpoint(std::string_view commitID,
                                                  std::optional<std::string_view> name) const {
    const std::optional<std::string> copy = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
    quorl_result result{};
    const quorl_status status = quorl_project_set_checkpoint(handle(), std::string(commitID).c_str(),
                                                             copy ? copy->c_str() : nullptr, &result);
    if (status == QUORL_STATUS_OK)
        return result.revision;
    return error(status, result);
}

EngineResult<void> Engine::save(const std::filesystem::path& package) const {
    quorl_result result{};
    const quorl_status status = quorl_project_save(handle(), package.c_str(), &result);
    if (status == QUORL_STATUS_OK)
        return {};
    return error(status, result);
}

EngineResult<Engine::SaveJob> Engine::beginSave(const std::filesystem::path& package) const {
    quorl_result result{};
    quorl_save_job* job = nullptr;
    const quorl_status status = quorl_project_save_begin(handle(), package.c_str(), &job, &result);
    SaveJob owned(job);
    if (status != QUORL_STATUS_OK || owned.job == nullptr)
        return error(status, result);
    return owned;
}

namespace {

constexpr std::chrono::milliseconds savePollInterval{10};

// One poll of a background save: finishes it when its thread is done, else asks again
// after the interval. The job travels through the scheduler's copyable functions in a
// shared owner, so a scheduler dropped with the poll pending still finishes the job.
void pollSave(MainThreadScheduler* scheduler, std::shared_ptr<Engine::SaveJob> job,
              std::shared_ptr<std::function<void(EngineResult<void>)>> done) {
    if (quorl_save_job_done(job->job) == 0 && scheduler != nullptr) {
        scheduler->after(savePollInterval, [scheduler, job, done] { pollSave(scheduler, job, done); });
        return;
    }
    quorl_result result{};
    const quorl_status status = quorl_save_job_finish(job->release(), &result);
    EngineResult<void> outcome;
    if (status != QUORL_STATUS_OK)
        outcome = Engine::error(status, result);
    if (*done)
        (*done)(std::move(outcome));
}

} // namespace

void Engine::finishSave(SaveJob job, std::function<void(EngineResult<void>)> done) const {
    pollSave(scheduler_, std::make_shared<SaveJob>(std::move(job)),
             std::make_shared<std::function<void(EngineResult<void>)>>(std::move(done)));
}

} // namespace quorl::studio
