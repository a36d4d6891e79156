#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/application/ApplyResult.h"
#include "core/application/AuthorizationDecision.h"
#include "core/application/Capability.h"
#include "core/application/IAuthorizer.h"
#include "core/application/PrincipalId.h"
#include "core/application/ProjectSnapshot.h"
#include "core/application/RestoreResult.h"
#include "core/application/SnapshotAccessResult.h"
#include "core/application/StatePublisher.h"
#include "core/application/SubscribeResult.h"
#include "core/application/Transaction.h"
#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"

namespace quorl::application {

// Owns the authoritative state of one open project and its revision, and is the only way
// to change them: a transaction is authorised, checked against its idempotency key and
// expected revision, applied to a copy and swapped in whole, or refused with nothing
// changed. Committed values reach the audio thread in the render plan the engine builds
// from the new state, so no realtime side takes part in the commit. Refusals are results,
// never exceptions; exceptions mean misuse or exhausted memory and leave the lock released.
//
// Threads: any thread may call any operation. One mutex serialises `snapshot`,
// `revision`, `apply`, `restore`, `setUndoHistoryLimit`, `subscribe` and `undoHistory`;
// each holds it throughout. While holding it the service calls the authorizer and the
// publisher, each of which may take its own lock and neither of which may call back into
// the service: the service's lock always comes first.
class ProjectService {
public:
    struct StoredTransaction {
        Transaction transaction;
        ApplyResult result;
    };

    struct HistoryEntry {
        domain::ProjectState before;
        domain::ProjectState after;
    };

    // The verdict on a whole transaction: the distinct grants that permitted its commands,
    // in the order each was first used, or the first refusal's message.
    struct AuthorizationBatchResult {
        bool allowed = false;
        std::vector<std::string> grantIds;
        std::string message;
    };

    // The projects grow no further than this many tracks and buses together.
    static constexpr std::size_t kMaxTracks = 64;
    // The sentence that refuses a track past kMaxTracks.
    static std::string trackLimitMessage();

    // A new, empty project at revision 0. A null authorizer becomes the deny-all
    // authorizer.
    explicit ProjectService(std::shared_ptr<const IAuthorizer> authorizer);
    // A loaded project at the snapshot's revision, its state moved in.
    ProjectService(ProjectSnapshot snapshot, std::shared_ptr<const IAuthorizer> authorizer);
    ~ProjectService();

    ProjectService(const ProjectService&) = delete;
    ProjectService& operator=(const ProjectService&) = delete;
    ProjectService(ProjectService&&) = delete;
    ProjectService& operator=(ProjectService&&) = delete;

    // [any-thread] A copy of the current revision and state for a principal holding
    // project.read; otherwise revision 0, a default state and the refusal.
    SnapshotAccessResult snapshot(const PrincipalId& principal) const;

    // [any-thread] Forwards one request to the authorizer and returns its decision
    // unchanged. Takes no lock; the service calls it with its lock held.
    AuthorizationDecision authorize(const PrincipalId& principal, Capability capability,
                                    std::optional<foundation::EntityId> trackScope) const;

    // [any-thread]
    std::uint64_t revision() const;

    // [any-thread] Applies the transaction whole or not at all (status 0 committed,
    // 1 stale revision, 2 rejected, 3 not authorized).
    ApplyResult apply(const Transaction& transaction);

    // [any-thread] Replaces the whole state for a principal holding history.write
    // (status 0 restored, 2 not authorized). The state
    // is not validated and the track limit does not apply; the undo list is emptied and
    // the idempotency store is kept.
    RestoreResult restore(const PrincipalId& principal, domain::ProjectState state);

    // [any-thread] The state the last successful apply or restore replaced, moved out, if
    // nothing took it since; every later apply or restore replaces it. Lets a caller that
    // keeps states of its own (the history walk) have the old one without a copy.
    std::optional<domain::ProjectState> takeReplacedState();

    // [any-thread] Calls `read` with the current state and revision under the service's
    // lock, without copying them, for a principal holding project.read; false (and
    // `read` not called) otherwise. `read` must not call back into the service.
    template <typename Read>
    bool read(const PrincipalId& principal, Read&& read) const {
        std::lock_guard lock(mutex_);
        if (!authorize(principal, Capability::ProjectRead, std::nullopt).allowed) return false;
        read(static_cast<const domain::ProjectState&>(state_), revision_);
        return true;
    }

    // [any-thread] Keeps at most `limit` undo entries, dropping the oldest; 0 empties the
    // list and stops recording.
    void setUndoHistoryLimit(std::size_t limit);

    // [any-thread] A copy of the undo list, oldest first, for inspection.
    std::vector<HistoryEntry> undoHistory() const;

    // [any-thread] Opens a subscription to the deltas of every change after the current
    // revision, for a principal holding state.subscribe. `capacity` (at least 1, else
    // std::invalid_argument) bounds its queue.
    SubscribeResult subscribe(const PrincipalId& principal, std::size_t capacity);

private:
    AuthorizationBatchResult authorizeTransaction(const Transaction& transaction) const;
    static std::string idempotencyIdentity(const Transaction& transaction);

    mutable std::mutex mutex_;
    domain::ProjectState state_;
    // Whether state_ came out of apply's whole-state checks, so the next apply needs to
    // check again only what its commands changed. A given or restored state is checked
    // in full the first time, unless the restore returns to a state apply checked lately.
    bool stateChecked_ = false;
    // What tells a state apply checked from every other: the versions of its sealed lists
    // (equal non-zero versions hold equal elements) and copies of its few plain fields.
    struct CheckedState {
        std::array<std::uint64_t, 7> versions{};
        domain::MusicalClock clock;
        double masterGainDB = 0.0;
        std::vector<domain::Send> sends;
        std::vector<domain::Macro> macros;
        domain::SongMetadata metadata;
    };
    static CheckedState checkedStateOf(const domain::ProjectState& state);
    bool checkedLately(const domain::ProjectState& state) const;
    // The states apply checked last, a ring; enough for an undo or a redo a few steps away.
    static constexpr std::size_t kCheckedKept = 8;
    std::array<CheckedState, kCheckedKept> checked_;
    std::size_t checkedNext_ = 0;
    std::optional<domain::ProjectState> replaced_;
    std::uint64_t revision_ = 0;
    std::unordered_map<std::string, StoredTransaction> store_;
    // A list so that an entry built before the commit point joins it without allocating.
    std::list<HistoryEntry> undo_;
    std::size_t undoHistoryLimit_;
    std::shared_ptr<const IAuthorizer> authorizer_;
    StatePublisher publisher_;
};

} // namespace quorl::application
