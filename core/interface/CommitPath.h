#pragma once

// The one path every edit call of the interface takes: build a transaction under the
// handle's principal, apply it in the project service, record it in the history ledger
// (or in the open batch), bring the audio engine up to date and fill the caller's result.

#include <cstdint>
#include <string>
#include <vector>

#include "core/application/ApplyResult.h"
#include "core/application/Transaction.h"
#include "core/domain/Commands.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// The origin of edit calls that name no other.
inline constexpr const char* kDefaultOrigin = "native-ui.c-api";

// [control-thread] A transaction of one command with the origin "native-ui.c-api".
application::Transaction transaction(const quorl_project& project, std::uint64_t expectedRevision,
                                     std::string key, domain::Command command);
// [control-thread] A transaction of the commands in order, under the handle's principal.
application::Transaction transaction(const quorl_project& project, std::uint64_t expectedRevision,
                                     std::string key, std::vector<domain::Command> commands, std::string origin);

// [control-thread] Applies the transaction in the project service and records a committed,
// not replayed change: as one ledger commit (labelled by the pending next-commit label or
// by its commands) when no batch is open or it is foreign to the open batch's owner, else
// into the batch. A change recorded as its own entry hands the state it replaced to the
// handle's history states under the parent's id, so undoing it decodes nothing; so does a
// batch's step, with the state the batch started from. A foreign commit first records the
// batch's pending changes as their own entry. A refused or replayed transaction records nothing and keeps the next-commit
// information. Does not touch the audio engine. Throws what the service or encoder throws.
application::ApplyResult applyAndRecord(quorl_project& project, const application::Transaction& transaction);

// [control-thread] Records the open batch's changes as one ledger commit, as
// quorl_project::recordCommit does, and hands the state the batch started from to the
// history states under the parent's id. False when the body is unchanged (no entry).
bool recordBatch(quorl_project& project, std::string label, std::string origin);

// [control-thread] applyAndRecord, then republishes a new commit to the audio engine and
// fills the result: the mapped status (0 committed or replayed, 3 stale, 1 rejected,
// 4 denied, 5 realtime, 8 any other) with the service's revision, replayed flag and
// message; 5 "Committed, but the audio engine could not be updated" when the commit
// stands but republishing failed.
quorl_status commit(quorl_project& project, const application::Transaction& transaction, quorl_result* result);

// [any-thread] The status mapping and result record alone, for callers that publish on
// their own.
quorl_status mapApply(const application::ApplyResult& applied, quorl_result* result) noexcept;

} // namespace quorl::interface
