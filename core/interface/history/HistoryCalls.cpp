// The interface calls that list the history, move through it and name its commits.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/ViewSupport.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::adapters::ProjectLedger;
using quorl::interface::fillResult;
using quorl::interface::protect;

namespace {

using quorl::interface::detail::view;

ProjectLedger& ledgerOf(quorl_project& project) {
    if (!project.ledger) throw std::logic_error("Project history is not ready");
    return *project.ledger;
}

// A batch with changes not yet in the ledger would lose them to a restored state while
// its end still reported them recorded.
bool batchHoldsChanges(const quorl_project& project) {
    return project.batch.depth > 0 && project.batch.pending;
}

quorl_status restoreStatus(std::uint32_t status) {
    switch (status) {
    case 0: return QUORL_STATUS_OK;
    case 1: return QUORL_STATUS_UNAVAILABLE;
    case 2: return QUORL_STATUS_UNAUTHORIZED;
    case 3: return QUORL_STATUS_REALTIME;
    default: return QUORL_STATUS_INTERNAL;
    }
}

// Lines a walk may replace and still be re-read record by record: at least this many,
// else a sixteenth of the body's lines. Re-reading a record costs some times what reading
// it in a whole decode does, so past that share the whole decode is as quick.
constexpr std::size_t kRereadLines = 64;
constexpr std::size_t kRereadShare = 16;

// A cached state nearer the target than the head is looked for among this many of the most
// recently used (the state just left, those visited a moment ago) and the states held along
// the history (as many again at most), each climbing at most this many commits towards the
// target: a few thousand array reads at worst, well below the walk and the re-read a near
// state saves.
constexpr std::size_t kNearCandidates = 16;
constexpr std::size_t kNearSteps = 256;
// A held state is a base only this many commits from the target at most: a walk from it
// re-reads about a record for every commit it crosses, while a target far from the head is
// rebuilt and only the records that differ are re-read, which is as quick beyond that.
constexpr std::size_t kHeldSteps = kRereadLines;

using Replaced = std::vector<std::pair<std::string_view, std::string_view>>;

// The lines a walk replaced, paired; nothing when some change is not one that can be
// re-read in place. The views are those of `changes`, used before the ledger changes again.
std::optional<Replaced> replacedLines(const ProjectLedger::LineChanges& changes) {
    for (const ProjectLedger::LineChanges::Run& run : changes.runs)
        if (run.before != run.after) return std::nullopt;
    Replaced replaced;
    replaced.reserve(changes.before.size());
    for (std::size_t i = 0; i < changes.before.size(); ++i) replaced.emplace_back(changes.before[i], changes.after[i]);
    return replaced;
}

// The state of the new head from `base`, the state of the commit the walk started from, by
// re-reading only the records the walk replaced; nothing when some change is not one that
// can be re-read in place.
std::optional<quorl::domain::ProjectState> rereadOver(quorl_project& project, quorl::domain::ProjectState base,
                                                      const Replaced& replaced) {
    project.historyStates.reads.records += replaced.size();
    if (!quorl::adapters::ProjectFile::rereadLines(base, replaced)) return std::nullopt;
    return base;
}

std::optional<quorl::domain::ProjectState> rereadFromCurrent(quorl_project& project, const Replaced& replaced) {
    std::optional<quorl::domain::ProjectState> state;
    if (!project.service.read(project.principal, [&](const quorl::domain::ProjectState& current, std::uint64_t) {
            state.emplace(current);
        }))
        return std::nullopt;
    if (!state) return std::nullopt;
    return rereadOver(project, std::move(*state), replaced);
}

// The cached commit the target is fewest commits from along the history tree, when that
// is fewer than from the head; empty otherwise (ties go to the head, which needs no walk
// of its own first).
std::string nearestCached(const quorl_project& project, const ProjectLedger& ledger, std::string_view id) {
    std::size_t best = kNearSteps + 1;
    const std::size_t target = ledger.positionOf(id);
    const std::optional<std::size_t> fromHead = ledger.stepsBetween(ledger.positionOf(ledger.head), target, kNearSteps);
    if (fromHead) best = *fromHead;
    std::string_view nearest;
    const auto consider = [&](const std::vector<std::string_view>& candidates, std::size_t most) {
        for (const std::string_view candidate : candidates) {
            if (best <= 1) return;
            if (const std::optional<std::size_t> steps =
                    ledger.stepsBetween(ledger.positionOf(candidate), target, std::min(best - 1, most))) {
                best = *steps;
                nearest = candidate;
            }
        }
    };
    consider(project.historyStates.recent(kNearCandidates), kNearSteps);
    consider(project.historyStates.heldIds(), kHeldSteps);
    return std::string(nearest);
}

// The state a walk from `base` starts over: the cached one, else the one held there.
const quorl::domain::ProjectState* baseState(const quorl_project& project, std::string_view base) {
    if (const quorl::domain::ProjectState* cached = project.historyStates.find(base)) return cached;
    return project.historyStates.held(base);
}

// Makes the commit's state current and the commit the head. Every failure before the
// restore leaves state, head and cache alone; a refused restore leaves state and head
// alone too.
//
// The state comes from the handle's cache of visited states, else from the nearest state
// at hand (a cached or held one a few commits from the target, else the current one) with the
// records the walk from it replaced read again; only a commit neither cached nor a few
// records from such a state has its whole project text decoded. The ledger walks its head
// body step by step (as many steps as lie between): to a cached state's commit first, then
// on to the target, so the lines it reports are those between that state and the target.
quorl_status checkoutCommit(quorl_project& project, const std::string& id, quorl_result* result) {
    ProjectLedger& ledger = ledgerOf(project);
    if (!ledger.find(id)) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "History entry does not exist");
    const std::string previous = ledger.head;
    std::optional<quorl::domain::ProjectState> state = project.historyStates.take(id);
    const bool cached = state.has_value();
    // Puts the head back where it was (the walk back retraces the steps just taken) and
    // the state taken from the cache back in it.
    const auto stayPut = [&]() {
        if (cached && state) project.historyStates.put(id, std::move(*state));
        if (ledger.head != previous && !ledger.moveHead(previous))
            throw std::logic_error("History head could not be restored");
    };
    // A base that cannot be reached leaves the head where it was, so the walk starts from
    // the current state instead.
    std::string base = cached ? std::string() : nearestCached(project, ledger, id);
    if (!base.empty() && !ledger.moveHead(base)) base.clear();
    std::optional<ProjectLedger::LineChanges> changes;
    const std::size_t rereadable = std::max(kRereadLines, ledger.headBody.size() / kRereadShare);
    if (!ledger.moveHead(id, changes, cached ? 0 : rereadable)) {
        stayPut();
        return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "History entry does not exist");
    }

    // Whether the state is the base's re-read, which then leaves the cache with the restore.
    bool overBase = false;
    if (!state && changes) {
        if (const std::optional<Replaced> replaced = replacedLines(*changes)) {
            if (base.empty()) {
                state = rereadFromCurrent(project, *replaced);
            } else if (const quorl::domain::ProjectState* from = baseState(project, base)) {
                state = rereadOver(project, *from, *replaced);
                overBase = state.has_value() && project.historyStates.contains(base);
            }
        }
    }
    if (!state) {
        ++project.historyStates.reads.decodes;
        quorl::adapters::ProjectLoadResult decoded =
            quorl::adapters::ProjectFile::decode(ProjectLedger::projectText(ledger.headBody));
        if (!decoded.ok) {
            stayPut();
            return fillResult(result, QUORL_STATUS_INTERNAL, 0, "History entry could not be rebuilt: " + decoded.message);
        }
        state = std::move(decoded.state);
    }

    // Files that cannot be decoded play silence; checkout does not report them.
    std::uint64_t undecodable = 0;
    if (!project.engine.prepareRuntime(*state, undecodable)) {
        stayPut();
        return fillResult(result, QUORL_STATUS_INTERNAL, 0, "Audio engine could not prepare that state");
    }

    quorl::application::RestoreResult restored = project.service.restore(project.principal, std::move(*state));
    state.reset();
    if (restored.status != 0) {
        stayPut();
        return fillResult(result, restoreStatus(restored.status), restored.revision, restored.message);
    }
    ledger.markVisited(ledger.head);
    // The base's state now lives on as the current one; it goes before the state just left
    // comes in, so it crowds out nothing.
    if (overBase) (void)project.historyStates.take(base);
    // The state just left is the previous head's: kept for the walk back.
    if (std::optional<quorl::domain::ProjectState> left = project.service.takeReplacedState())
        project.historyStates.put(previous, std::move(*left));
    // The restore stands whatever the audio engine makes of it: reporting a failed
    // publication as a failed checkout would send the caller's next edit in with a
    // stale revision. A state from the cache shares the lists its step left alone with the
    // one just left, so the plan keeps the parts built from them, as a commit's does.
    (void)quorl::interface::publishAfterCommit(project, restored.revision, "", nullptr);
    return fillResult(result, restoreStatus(restored.status), restored.revision, restored.message);
}

} // namespace

extern "C" {

uint64_t quorl_project_history_count(quorl_project* project) {
    if (project == nullptr || !project->ledger) return 0;
    return project->ledger->commits.size();
}

quorl_status quorl_project_history_at(quorl_project* project, uint64_t index, quorl_history_entry* out) {
    if (project == nullptr || out == nullptr || !project->ledger || index >= project->ledger->commits.size())
        return QUORL_STATUS_NOT_FOUND;
    const ProjectLedger& ledger = *project->ledger;
    const quorl::adapters::LedgerCommit& commit = ledger.commits[index];
    *out = quorl_history_entry{};
    out->size = sizeof(quorl_history_entry);
    out->id = view(commit.id);
    out->parent_id = view(commit.parent);
    out->label = view(commit.label);
    out->origin = view(commit.origin);
    out->time = commit.time;
    out->depth = commit.depth;
    out->child_count = static_cast<std::uint32_t>(ledger.childCount(commit.id));
    out->is_head = commit.id == ledger.head ? 1 : 0;
    return QUORL_STATUS_OK;
}

quorl_string_view quorl_project_history_head(quorl_project* project) {
    if (project == nullptr || !project->ledger) return {nullptr, 0};
    return view(project->ledger->head);
}

quorl_string_view quorl_project_history_redo_target(quorl_project* project) {
    if (project == nullptr || !project->ledger) return {nullptr, 0};
    try {
        std::optional<std::string> child = project->ledger->preferredChildOfHead();
        // The view must point into the ledger, not at the returned copy.
        const quorl::adapters::LedgerCommit* commit = child ? project->ledger->find(*child) : nullptr;
        return commit == nullptr ? quorl_string_view{nullptr, 0} : view(commit->id);
    } catch (...) {
        return {nullptr, 0};
    }
}

quorl_status quorl_project_undo(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project is required");
        if (project->batch.depth > 0)
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Finish the batch before undoing");
        std::optional<std::string> parent = ledgerOf(*project).parentOfHead();
        if (!parent) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Nothing to undo");
        return checkoutCommit(*project, *parent, result);
    });
}

quorl_status quorl_project_redo(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr) return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project is required");
        if (batchHoldsChanges(*project))
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Finish the batch before redoing");
        std::optional<std::string> child = ledgerOf(*project).preferredChildOfHead();
        if (!child) return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Nothing to redo");
        return checkoutCommit(*project, *child, result);
    });
}

quorl_status quorl_project_history_checkout(quorl_project* project, const char* commit_id, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || commit_id == nullptr || *commit_id == '\0')
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and history entry are required");
        const std::string id(commit_id);
        if (id == ledgerOf(*project).head)
            return fillResult(result, QUORL_STATUS_OK, project->service.revision(), "Already at that point");
        if (batchHoldsChanges(*project))
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "Finish the batch before moving through history");
        return checkoutCommit(*project, id, result);
    });
}

uint64_t quorl_project_checkpoint_count(quorl_project* project) {
    if (project == nullptr || !project->ledger) return 0;
    return project->ledger->checkpoints.size();
}

quorl_status quorl_project_checkpoint_at(quorl_project* project, uint64_t index, quorl_checkpoint_view* out) {
    if (project == nullptr || out == nullptr || !project->ledger || index >= project->ledger->checkpoints.size())
        return QUORL_STATUS_NOT_FOUND;
    const quorl::adapters::LedgerCheckpoint& checkpoint = project->ledger->checkpoints[index];
    *out = quorl_checkpoint_view{};
    out->size = sizeof(quorl_checkpoint_view);
    out->commit_id = view(checkpoint.commit);
    out->name = view(checkpoint.name);
    out->time = checkpoint.time;
    return QUORL_STATUS_OK;
}

quorl_status quorl_project_set_checkpoint(quorl_project* project, const char* commit_id, const char* name,
                                          quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || commit_id == nullptr || *commit_id == '\0')
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "A point in history is required");
        ProjectLedger& ledger = ledgerOf(*project);
        const std::uint64_t revision = project->service.revision();
        if (name == nullptr) {
            if (ledger.removeCheckpoint(commit_id))
                return fillResult(result, QUORL_STATUS_OK, revision, "Checkpoint removed");
            return fillResult(result, QUORL_STATUS_NOT_FOUND, revision, "No checkpoint there");
        }
        std::string error;
        if (ledger.setCheckpoint(commit_id, name, quorl::interface::nowSeconds(), error))
            return fillResult(result, QUORL_STATUS_OK, revision, "Checkpoint named");
        const quorl_status status = ledger.find(commit_id) ? QUORL_STATUS_INVALID_ARGUMENT : QUORL_STATUS_NOT_FOUND;
        return fillResult(result, status, revision, error);
    });
}

} // extern "C"
