/*
 * Builds small domain objects from plain text ids and wraps a ProjectService that tests can drive
 * in one call. The builders feed a ProjectState, which load puts into the service through restore;
 * apply instead goes through a Transaction stamped with the current revision. Both act as the
 * owner, whose grants are made in the constructor, and state reads the outcome back through a
 * snapshot.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/application/ProjectService.h"
#include "core/application/Transaction.h"
#include "core/domain/Commands.h"

namespace quorl::application::testing {

inline foundation::EntityId id(const char* text) { return foundation::EntityId(text); }

inline domain::Track track(const char* trackId, std::uint8_t kind = domain::kTrackKindTrack) {
    domain::Track t;
    t.id = id(trackId);
    t.name = trackId;
    t.kind = kind;
    return t;
}

// Nothing here checks that trackId names a track in the state; the caller keeps the two in step,
// as twoTrackState does.
inline domain::ProcessorInstance processor(const char* processorId, const char* trackId) {
    domain::ProcessorInstance p;
    p.id = id(processorId);
    p.trackId = id(trackId);
    p.kind = domain::kProcessorKindTrim;
    p.name = "Trim";
    return p;
}

inline domain::AutomationLane lane(const char* laneId, const char* trackId) {
    domain::AutomationLane l;
    l.id = id(laneId);
    l.trackId = id(trackId);
    l.kind = domain::kLaneTrackGain;
    l.points = {{0, 0.5, 0.0}};
    return l;
}

// A state with tracks "a" and "b", a trim on each and a gain lane on "b".
inline domain::ProjectState twoTrackState() {
    domain::ProjectState state;
    state.tracks = {track("a"), track("b")};
    state.processors = {processor("trim-a", "a"), processor("trim-b", "b")};
    state.automation = {lane("lane-b", "b")};
    return state;
}

// A service over an in-memory authorizer. "owner" holds every
// capability unscoped; others get what each test grants.
struct ServiceFixture {
    // Declared before service because members are initialised in declaration order and service is
    // built from this pointer. Tests can grant more through it later.
    std::shared_ptr<adapters::InMemoryCapabilityAuthorizer> authorizer =
        std::make_shared<adapters::InMemoryCapabilityAuthorizer>();
    ProjectService service{authorizer};
    PrincipalId owner{"owner"};

    ServiceFixture() {
        for (Capability c : {Capability::ProjectRead, Capability::StateSubscribe, Capability::ProjectStructureWrite,
                             Capability::TrackParametersWrite, Capability::HistoryWrite})
            authorizer->grant(owner, c, std::nullopt);
    }

    Transaction transaction(std::string key, std::vector<domain::Command> commands, const PrincipalId* who = nullptr) {
        // The revision is read when the transaction is built, so one kept while another commits
        // carries an outdated expected revision.
        return Transaction{who ? *who : owner, "tests", std::move(key), service.revision(), std::move(commands)};
    }

    ApplyResult apply(std::string key, std::vector<domain::Command> commands) {
        return service.apply(transaction(std::move(key), std::move(commands)));
    }

    domain::ProjectState state() { return service.snapshot(owner).snapshot.state; }

    // Replaces the state without the commands (restore does not validate).
    void load(domain::ProjectState state) { service.restore(owner, std::move(state)); }
};

} // namespace quorl::application::testing
