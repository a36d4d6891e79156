#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/application/IRealtimeCommitPort.h"
#include "core/application/ProjectService.h"
#include "core/application/Transaction.h"
#include "core/domain/Commands.h"

namespace quorl::application::testing {

// A realtime port that answers `prepare` from a script (prepared with ids 100, 101 … once
// the script is empty) and records every call, so tests can check the handshake.
class ScriptedPort final : public IRealtimeCommitPort {
public:
    struct Prepared {
        std::size_t currentTracks;
        std::size_t nextTracks;
        double currentMasterGainDB;
        double nextMasterGainDB;
        std::uint64_t revision;
    };

    std::deque<PrepareResult> script;
    std::vector<Prepared> prepared;
    std::vector<std::string> calls;  // "prepare 3", "commit 100", "cancel 7"

    PrepareResult prepare(const domain::ProjectState& current, const domain::ProjectState& next,
                          std::uint64_t revision) override {
        prepared.push_back({current.tracks.size(), next.tracks.size(), current.masterGainDB, next.masterGainDB, revision});
        calls.push_back("prepare " + std::to_string(revision));
        if (script.empty()) return {0, nextId++, "Realtime batch reserved"};
        PrepareResult answer = script.front();
        script.pop_front();
        return answer;
    }
    void commit(std::uint64_t id) override { calls.push_back("commit " + std::to_string(id)); }
    void cancel(std::uint64_t id) override { calls.push_back("cancel " + std::to_string(id)); }

private:
    std::uint64_t nextId = 100;
};

inline foundation::EntityId id(const char* text) { return foundation::EntityId(text); }

inline domain::Track track(const char* trackId, std::uint8_t kind = domain::kTrackKindTrack) {
    domain::Track t;
    t.id = id(trackId);
    t.name = trackId;
    t.kind = kind;
    return t;
}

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

// A service over an in-memory authorizer and a scripted port. "owner" holds every
// capability unscoped; others get what each test grants.
struct ServiceFixture {
    std::shared_ptr<adapters::InMemoryCapabilityAuthorizer> authorizer =
        std::make_shared<adapters::InMemoryCapabilityAuthorizer>();
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    ProjectService service{authorizer, port};
    PrincipalId owner{"owner"};

    ServiceFixture() {
        for (Capability c : {Capability::ProjectRead, Capability::StateSubscribe, Capability::ProjectStructureWrite,
                             Capability::TrackParametersWrite, Capability::HistoryWrite})
            authorizer->grant(owner, c, std::nullopt);
    }

    Transaction transaction(std::string key, std::vector<domain::Command> commands, const PrincipalId* who = nullptr) {
        return Transaction{who ? *who : owner, "tests", std::move(key), service.revision(), std::move(commands)};
    }

    ApplyResult apply(std::string key, std::vector<domain::Command> commands) {
        return service.apply(transaction(std::move(key), std::move(commands)));
    }

    domain::ProjectState state() { return service.snapshot(owner).snapshot.state; }

    // Replaces the state without the commands (restore does not validate) and clears the
    // port's record of it.
    void load(domain::ProjectState state) {
        service.restore(owner, std::move(state));
        port->calls.clear();
        port->prepared.clear();
    }
};

} // namespace quorl::application::testing
