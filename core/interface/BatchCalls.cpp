// The interface calls that group commits into one history entry and name the next one.

#include <stdexcept>
#include <string>
#include <utility>

#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

namespace {

std::string textOf(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

extern "C" {

void quorl_project_begin_batch(quorl_project* project, const char* label) {
    if (project == nullptr) return;
    quorl_project::BatchState& batch = project->batch;
    // Only the outermost begin shapes the entry; nested gestures add to the same step.
    if (batch.depth == 0) {
        try {
            batch.label = textOf(label);
        } catch (...) {
            return; // out of memory: no batch opens
        }
        batch.origin.clear();
        batch.owner.clear();
        batch.pending = false;
    }
    ++batch.depth;
}

void quorl_project_set_batch_owner(quorl_project* project, const char* owner) {
    if (project == nullptr || project->batch.depth == 0) return;
    try {
        project->batch.owner = textOf(owner);
    } catch (...) {
        // Out of memory: the owner stays as it was.
    }
}

quorl_status quorl_project_end_batch(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || project->batch.depth == 0)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "No batch is open");
        quorl_project::BatchState& batch = project->batch;
        const std::int32_t before = batch.depth--;
        if (before >= 2) return fillResult(result, QUORL_STATUS_OK, 0, "Inner batch ended");

        batch.owner.clear();
        const std::uint64_t revision = project->service.revision();
        if (!batch.pending) return fillResult(result, QUORL_STATUS_OK, revision, "Nothing changed");
        batch.pending = false;
        if (!project->ledger) throw std::logic_error("Project history is not ready");
        // An unchanged body adds no entry (the batch's edits cancelled out); the batch
        // still ended as asked.
        quorl::interface::recordBatch(*project, batch.label.empty() ? "Edit" : batch.label,
                                      batch.origin.empty() ? "native-ui.batch" : batch.origin);
        return fillResult(result, QUORL_STATUS_OK, revision, "Batch recorded");
    });
}

void quorl_project_set_next_commit_info(quorl_project* project, const char* label, const char* origin) {
    if (project == nullptr) return;
    try {
        quorl_project::NextCommitInfo next{textOf(label), textOf(origin)};
        project->nextCommit = std::move(next);
    } catch (...) {
        // Out of memory: the earlier information stays.
    }
}

void quorl_project_commit_with_info(quorl_project* project, const quorl_commit_info* info, quorl_edit_callback edit,
                                    void* context) {
    if (project == nullptr || edit == nullptr) return;
    quorl_project::NextCommitInfo earlier;
    try {
        quorl_project::NextCommitInfo next;
        if (info != nullptr) next = quorl_project::NextCommitInfo{textOf(info->label), textOf(info->origin)};
        earlier = std::exchange(project->nextCommit, std::move(next));
    } catch (...) {
        // Out of memory before the edit: it runs under the information already set.
        edit(project, context);
        return;
    }
    // Put back what was set before, on the way out of an edit that throws too.
    struct Restore {
        quorl_project& project;
        quorl_project::NextCommitInfo& earlier;
        ~Restore() { project.nextCommit = std::move(earlier); }
    } restore{*project, earlier};
    edit(project, context);
}

} // extern "C"
