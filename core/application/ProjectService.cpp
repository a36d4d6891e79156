#include "core/application/ProjectService.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/application/AuthorizationRequest.h"
#include "core/application/CommandAccess.h"
#include "core/application/StateDelta.h"
#include "core/domain/ApplyCommands.h"

namespace quorl::application {

namespace {

using domain::ProjectState;
using foundation::EntityId;


template <class Entity>
const Entity* findById(const std::vector<Entity>& list, const EntityId& id) {
    for (const Entity& entity : list)
        if (entity.id == id) return &entity;
    return nullptr;
}

// Updates and removals in the old order, then additions in the new order. A change of
// place alone is not an update.
template <class Entity>
const Entity* findById(const foundation::EntityList<Entity>& list, const EntityId& id) {
    return list.find(id);
}

template <class List, class Entity = typename List::value_type>
void diffEntities(const List& before, const List& after,
                  std::vector<EntityDelta<Entity>>& out) {
    for (const Entity& old : before) {
        const Entity* now = findById(after, old.id);
        if (now == nullptr)
            out.push_back({EntityChange::Removed, old.id, old, std::nullopt});
        else if (!(*now == old))
            out.push_back({EntityChange::Updated, old.id, old, *now});
    }
    for (const Entity& now : after)
        if (findById(before, now.id) == nullptr) out.push_back({EntityChange::Added, now.id, std::nullopt, now});
}

StateDelta makeDelta(StateEventKind kind, std::uint64_t fromRevision, std::uint64_t toRevision, std::string principal,
                     std::string origin, std::vector<std::string> grantIds, const ProjectState& before,
                     const ProjectState& after) {
    StateDelta delta;
    delta.kind = kind;
    delta.fromRevision = fromRevision;
    delta.toRevision = toRevision;
    delta.principal = std::move(principal);
    delta.origin = std::move(origin);
    delta.grantIds = std::move(grantIds);
    if (!(before.clock == after.clock)) delta.clock = MusicalClockDelta{before.clock, after.clock};
    if (before.masterGainDB != after.masterGainDB) delta.masterGain = MasterGainDelta{before.masterGainDB, after.masterGainDB};
    diffEntities(before.tracks, after.tracks, delta.tracks);
    diffEntities(before.regions, after.regions, delta.regions);
    diffEntities(before.midiSources, after.midiSources, delta.midiSources);
    diffEntities(before.midiClips, after.midiClips, delta.midiClips);
    diffEntities(before.processors, after.processors, delta.processors);
    return delta;
}

// The sealed versions of the state's lists, 0 for a list not sealed.
std::array<std::uint64_t, 7> listVersions(const ProjectState& state) {
    return {state.tracks.version(),      state.assets.version(),     state.regions.version(),
            state.midiSources.version(), state.midiClips.version(),  state.processors.version(),
            state.automation.version()};
}

// A field added to the state must be added to what tells checked states apart as well, else
// a restore could take a state differing there for one apply checked.
static_assert(sizeof(ProjectState) == 560, "ProjectService::CheckedState must name every field of the state");

ApplyResult refusal(std::uint32_t status, std::uint64_t revision, std::string message) {
    return {status, revision, std::move(message), false};
}

} // namespace

ProjectService::CheckedState ProjectService::checkedStateOf(const ProjectState& state) {
    return {listVersions(state), state.clock, state.masterGainDB, state.sends, state.macros, state.metadata};
}

bool ProjectService::checkedLately(const ProjectState& state) const {
    const std::array<std::uint64_t, 7> versions = listVersions(state);
    if (std::find(versions.begin(), versions.end(), std::uint64_t{0}) != versions.end()) return false;
    return std::any_of(checked_.begin(), checked_.end(), [&](const CheckedState& checked) {
        return checked.versions == versions && checked.clock == state.clock &&
               checked.masterGainDB == state.masterGainDB && checked.sends == state.sends &&
               checked.macros == state.macros && checked.metadata == state.metadata;
    });
}

ProjectService::ProjectService(std::shared_ptr<const IAuthorizer> authorizer)
    : ProjectService(ProjectSnapshot{}, std::move(authorizer)) {}

ProjectService::ProjectService(ProjectSnapshot snapshot, std::shared_ptr<const IAuthorizer> authorizer)
    : state_(std::move(snapshot.state)),
      revision_(snapshot.revision),
      undoHistoryLimit_(static_cast<std::size_t>(-1)),
      authorizer_(authorizer ? std::move(authorizer) : denyAllAuthorizer()) {
    state_.seal();
}

ProjectService::~ProjectService() = default;

SnapshotAccessResult ProjectService::snapshot(const PrincipalId& principal) const {
    std::lock_guard lock(mutex_);
    AuthorizationDecision decision = authorize(principal, Capability::ProjectRead, std::nullopt);
    if (!decision.allowed) return {false, ProjectSnapshot{}, std::move(decision.message)};
    return {true, ProjectSnapshot{revision_, state_}, "Authorized"};
}

AuthorizationDecision ProjectService::authorize(const PrincipalId& principal, Capability capability,
                                                std::optional<EntityId> trackScope) const {
    return authorizer_->authorize(AuthorizationRequest{principal, capability, std::move(trackScope)});
}

std::string ProjectService::trackLimitMessage() {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, kMaxTracks).ptr;
    return "Quorl plays up to " + std::string(digits, end) + " tracks and buses in a project";
}

std::uint64_t ProjectService::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

std::string ProjectService::idempotencyIdentity(const Transaction& transaction) {
    // The origin is deliberately left out: one principal's key names one transaction
    // whichever area of the program sends it.
    std::string identity = transaction.principal.value();
    identity += '\x1f';
    identity += transaction.idempotencyKey;
    return identity;
}

ProjectService::AuthorizationBatchResult ProjectService::authorizeTransaction(const Transaction& transaction) const {
    AuthorizationBatchResult result{true, {}, "Authorized"};
    auto ask = [&](Capability capability, const std::optional<EntityId>& scope) {
        AuthorizationDecision decision = authorize(transaction.principal, capability, scope);
        if (!decision.allowed) {
            result = {false, {}, std::move(decision.message)};
            return false;
        }
        bool known = false;
        for (const std::string& id : result.grantIds) known = known || id == decision.grantId;
        if (!known) result.grantIds.push_back(std::move(decision.grantId));
        return true;
    };
    for (const domain::Command& command : transaction.commands) {
        CommandAccess access = commandAccess(command, state_);
        if (!access.refusal.empty()) return {false, {}, std::move(access.refusal)};
        if (!ask(access.capability, access.trackScope)) return result;
        if (access.replacedTrackScope && !ask(access.capability, access.replacedTrackScope)) return result;
    }
    return result;
}

ApplyResult ProjectService::apply(const Transaction& transaction) {
    std::lock_guard lock(mutex_);
    if (transaction.origin.empty() || transaction.idempotencyKey.empty())
        return refusal(2, revision_, "Transactions require an origin and idempotency key");

    AuthorizationBatchResult authorization = authorizeTransaction(transaction);
    if (!authorization.allowed) return refusal(3, revision_, std::move(authorization.message));

    std::string identity = idempotencyIdentity(transaction);
    if (auto found = store_.find(identity); found != store_.end()) {
        const StoredTransaction& stored = found->second;
        if (stored.transaction == transaction)
            return {stored.result.status, stored.result.revision, "Previously committed transaction replayed", true};
        return refusal(2, revision_, "Idempotency key was already used with a different transaction");
    }

    if (transaction.expectedRevision != revision_)
        return refusal(1, revision_, "Expected project revision does not match the authoritative revision");

    // The copy shares every list with the sealed current state; the commands copy only
    // the lists they change. No reference the commands took outlives applyCommands, so
    // nothing writes into `next` after its seal, when the undo entry, the replaced state
    // and later snapshots come to share its lists.
    ProjectState next = state_;
    domain::CommandResult applied =
        domain::applyCommands(next, transaction.commands, stateChecked_ ? &state_ : nullptr);
    if (!applied.accepted) return refusal(2, revision_, std::move(applied.message));
    next.seal();

    if (next.tracks.size() > kMaxTracks && next.tracks.size() > state_.tracks.size())
        return refusal(2, revision_, trackLimitMessage());

    // Everything that may allocate is built before the commit point, so the commit below
    // cannot fail half way and leave a revision, an undo entry or a stored key that does
    // not match the current state.
    CheckedState checked = checkedStateOf(next);
    const std::uint64_t newRevision = revision_ + 1;
    ApplyResult result{0, newRevision, "Transaction committed", false};
    std::unordered_map<std::string, StoredTransaction> staging;
    // A replay answers with its own message, so the stored result keeps none: every
    // transaction ever committed stays in the store.
    staging.emplace(std::move(identity), StoredTransaction{transaction, ApplyResult{0, newRevision, {}, false}});
    auto storedNode = staging.extract(staging.begin());
    // Room for one more, so the insert below never rehashes. The room doubles when it runs
    // out: asking for exactly one more would pick the nearest fitting bucket count, smaller
    // than the one the table has grown to, and rehash the whole store every few hundred
    // commits.
    if (static_cast<double>(store_.size() + 1) >= static_cast<double>(store_.bucket_count()) * store_.max_load_factor())
        store_.reserve(2 * (store_.size() + 1));
    std::list<HistoryEntry> entry;
    if (undoHistoryLimit_ > 0) entry.push_back(HistoryEntry{state_, next});

    ProjectState old = std::move(state_);
    state_ = std::move(next);
    stateChecked_ = true;
    checked_[checkedNext_] = std::move(checked);
    checkedNext_ = (checkedNext_ + 1) % kCheckedKept;
    revision_ = newRevision;
    undo_.splice(undo_.end(), entry);
    while (undo_.size() > undoHistoryLimit_) undo_.pop_front();
    store_.insert(std::move(storedNode));

    // Comparing the states costs a look-up and copies per entity, so only when read.
    if (publisher_.hasSubscribers())
        publisher_.publish(makeDelta(StateEventKind::TransactionCommitted, newRevision - 1, newRevision,
                                     transaction.principal.value(), transaction.origin,
                                     std::move(authorization.grantIds), old, state_));
    replaced_ = std::move(old);
    return result;
}

RestoreResult ProjectService::restore(const PrincipalId& principal, ProjectState state) {
    std::lock_guard lock(mutex_);
    AuthorizationDecision decision = authorize(principal, Capability::HistoryWrite, std::nullopt);
    if (!decision.allowed) return {2, revision_, std::move(decision.message)};

    const std::uint64_t newRevision = revision_ + 1;
    state.seal();
    // A state apply checked, returned to by an undo or a redo, needs no whole check again.
    const bool checked = checkedLately(state);

    ProjectState old = std::move(state_);
    state_ = std::move(state);
    stateChecked_ = checked;
    revision_ = newRevision;
    undo_.clear();

    if (publisher_.hasSubscribers())
        publisher_.publish(makeDelta(StateEventKind::HistoryRestored, newRevision - 1, newRevision, principal.value(),
                                     "history.restore", {std::move(decision.grantId)}, old, state_));
    replaced_ = std::move(old);
    return {0, newRevision, "History restored"};
}

std::optional<ProjectState> ProjectService::takeReplacedState() {
    std::lock_guard lock(mutex_);
    std::optional<ProjectState> out = std::move(replaced_);
    replaced_.reset();
    return out;
}

void ProjectService::setUndoHistoryLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    undoHistoryLimit_ = limit;
    while (undo_.size() > undoHistoryLimit_) undo_.pop_front();
}

std::vector<ProjectService::HistoryEntry> ProjectService::undoHistory() const {
    std::lock_guard lock(mutex_);
    return {undo_.begin(), undo_.end()};
}

SubscribeResult ProjectService::subscribe(const PrincipalId& principal, std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("Subscription capacity must be at least 1");
    std::lock_guard lock(mutex_);
    AuthorizationDecision decision = authorize(principal, Capability::StateSubscribe, std::nullopt);
    if (!decision.allowed) return {false, std::nullopt, std::move(decision.message)};
    // Opened under the service's lock, so no commit can slip between reading the
    // revision and registering the subscription.
    return {true, publisher_.subscribe(capacity, revision_ + 1), "Authorized"};
}

} // namespace quorl::application
