#include "core/interface/CommitPath.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/interface/history/HistoryLabels.h"
#include "core/interface/Publish.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"

namespace quorl::interface {

namespace {

constexpr std::uint32_t kCommitted = 0;

// `afterApply`: the service's last apply made exactly this change, so the state it
// replaced is the parent's; else the change is an open batch's, and the state the batch
// started from is the parent's.
bool recordInLedger(quorl_project& project, std::string label, std::string origin, bool afterApply) {
    // Only a handle whose load has not finished lacks a history; nothing may commit then.
    if (!project.ledger) throw std::logic_error("Project history is not ready");
    const std::string parent = project.ledger->head;
    // Recording nothing for an unchanged body is the ledger's own rule: a change that
    // leaves the project text as it was adds no history entry.
    const bool recorded = project.recordCommit(std::move(label), std::move(origin), nowSeconds());
    std::optional<domain::ProjectState> replaced =
        afterApply ? project.service.takeReplacedState() : project.historyStates.takeBatchStart();
    if (!recorded || !replaced) return recorded;
    // A keyframe's state is also held along the history, for checkouts far from the head.
    const auto found = project.ledger->index.find(parent);
    if (found != project.ledger->index.end() && std::as_const(project.ledger->commits)[found->second].keyframe)
        project.historyStates.hold(parent, found->second, *replaced);
    project.historyStates.put(parent, std::move(*replaced));
    return recorded;
}

} // namespace

application::Transaction transaction(const quorl_project& project, std::uint64_t expectedRevision, std::string key,
                                     domain::Command command) {
    std::vector<domain::Command> commands;
    commands.push_back(std::move(command));
    return transaction(project, expectedRevision, std::move(key), std::move(commands), kDefaultOrigin);
}

application::Transaction transaction(const quorl_project& project, std::uint64_t expectedRevision, std::string key,
                                     std::vector<domain::Command> commands, std::string origin) {
    return application::Transaction{project.principal, std::move(origin), std::move(key), expectedRevision,
                                    std::move(commands)};
}

application::ApplyResult applyAndRecord(quorl_project& project, const application::Transaction& transaction) {
    quorl_project::BatchState& batch = project.batch;
    quorl_project::NextCommitInfo& next = project.nextCommit;
    const std::string& effectiveOrigin = next.origin.empty() ? transaction.origin : next.origin;
    const bool foreign = batch.depth >= 1 && !batch.owner.empty() && batch.owner != effectiveOrigin;

    // A commit from outside an owned batch must not be folded into the owner's step: what
    // the batch holds so far becomes its own entry first, and the batch stays open.
    if (foreign && batch.pending) {
        batch.pending = false;
        recordInLedger(project, batch.label.empty() ? "Edit" : batch.label,
                       batch.origin.empty() ? batch.owner : batch.origin, false);
    }

    application::ApplyResult applied = project.service.apply(transaction);
    if (applied.status != kCommitted || applied.replayed) return applied;

    std::string label = !next.label.empty() ? std::move(next.label) : std::string(describe(transaction.commands));
    std::string origin = !next.origin.empty() ? std::move(next.origin) : transaction.origin;
    next.label.clear();
    next.origin.clear();

    if (foreign || batch.depth < 1) {
        recordInLedger(project, std::move(label), std::move(origin), true);
    } else {
        // The state before the batch's first change is the head's: its step goes back there.
        std::optional<domain::ProjectState> replaced = project.service.takeReplacedState();
        if (!batch.pending && replaced) project.historyStates.keepBatchStart(std::move(*replaced));
        if (!batch.pending && batch.label.empty()) batch.label = std::move(label);
        if (batch.origin.empty()) batch.origin = std::move(origin);
        batch.pending = true;
    }
    return applied;
}

bool recordBatch(quorl_project& project, std::string label, std::string origin) {
    return recordInLedger(project, std::move(label), std::move(origin), false);
}

quorl_status commit(quorl_project& project, const application::Transaction& transaction, quorl_result* result) {
    const application::ApplyResult applied = applyAndRecord(project, transaction);
    if (applied.status == kCommitted && !applied.replayed) {
        if (auto failed = publishAfterCommit(project, applied.revision,
                                             "Committed, but the audio engine could not be updated", result))
            return *failed;
    }
    return mapApply(applied, result);
}

std::optional<quorl_status> publishAfterCommit(quorl_project& project, std::uint64_t revision, const char* message,
                                               quorl_result* result) {
    bool published = false;
    // A commit's plan may keep the parts its change left alone.
    auto& reuse = project.engine.publicationCaches.reuseParts;
    reuse = true;
    try {
        published = republish(project, false);
    } catch (...) {
        published = false;
    }
    reuse = false;
    if (published) return std::nullopt;
    return fillResult(result, QUORL_STATUS_REALTIME, revision, message);
}

quorl_status mapApply(const application::ApplyResult& applied, quorl_result* result) noexcept {
    quorl_status status = QUORL_STATUS_INTERNAL;
    switch (applied.status) {
    case 0: status = QUORL_STATUS_OK; break;
    case 1: status = QUORL_STATUS_CONFLICT; break;
    case 2: status = QUORL_STATUS_INVALID_ARGUMENT; break;
    case 3: status = QUORL_STATUS_UNAUTHORIZED; break;
    case 4: status = QUORL_STATUS_REALTIME; break;
    default: break;
    }
    return fillResult(result, status, applied.revision, applied.message, applied.replayed);
}

} // namespace quorl::interface
