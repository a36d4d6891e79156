// Edits that add buses and wire them in one step: a bus for each extra output pair of an
// instrument, and a bus collecting chosen tracks. New buses are bound to runtime targets
// before the change is applied, released when it is refused, and published after it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/interface/CurrentState.h"
#include "core/interface/Publish.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/plugins/PluginTable.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// The highest extra output pair a bus can play.
constexpr std::uint32_t kLastPair = 15;
constexpr const char* kPublishFailed = "Project committed but audio graph publication failed";

bool trackExists(const quorl_project& project, const EntityId& id) {
    return quorl::interface::currentState(project).tracks.peek(id) != nullptr;
}

// Binds each id the bridge does not know yet to the next target number. False at the first
// refusal; the bindings made before it stay, and a later call for the same ids uses them.
bool bindTargets(quorl_project& project, const std::vector<EntityId>& ids, std::vector<EntityId>& bound) {
    auto& bridge = *project.engine.bridge;
    for (const EntityId& id : ids) {
        if (bridge.targetFor(id)) continue;
        // The counter moves on every attempt, so a refused number is never offered again.
        const std::uint32_t target = project.engine.nextRuntimeTarget++;
        if (!bridge.registerTarget(id, target)) return false;
        bound.push_back(id);
    }
    return true;
}

// Applies the buses' transaction with their targets in place: a refusal releases `release`,
// a commit that stands is published. The result is the apply's, or status 5 when the
// engine could not be brought up to date.
quorl_status applyWithTargets(quorl_project& project, std::uint64_t base, const char* key,
                              std::vector<domain::Command> commands, const std::vector<EntityId>& release,
                              quorl_result* result) {
    auto& bridge = *project.engine.bridge;
    quorl::application::ApplyResult applied;
    try {
        applied = quorl::interface::applyAndRecord(
            project, quorl::interface::transaction(project, base, key, std::move(commands), "native-ui.routing"));
    } catch (...) {
        // The throw may come after the service applied the change (while recording it): a
        // target stays with a bus that exists and goes with one that does not.
        for (const EntityId& id : release)
            if (!trackExists(project, id)) bridge.unregisterTarget(id);
        throw;
    }
    if (applied.status != 0) {
        for (const EntityId& id : release) bridge.unregisterTarget(id);
        return quorl::interface::mapApply(applied, result);
    }
    if (!applied.replayed) {
        if (auto failed = quorl::interface::publishAfterCommit(project, applied.revision, kPublishFailed, result))
            return *failed;
    }
    return quorl::interface::mapApply(applied, result);
}

} // namespace

extern "C" {

quorl_status quorl_project_create_output_channels(quorl_project* project, uint64_t base_revision,
                                                  const char* processor_id, const char* name, const char* key,
                                                  quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(name) || !given(key))
            return required(result, "Instrument, name, and key are required");
        const std::uint32_t pairs = quorl_plugin_output_pairs(project, processor_id);
        if (pairs == 0)
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "That instrument has no extra outputs");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const EntityId instrumentId(processor_id);
        const auto processor = std::find_if(state.processors.begin(), state.processors.end(),
                                            [&](const domain::ProcessorInstance& p) { return p.id == instrumentId; });
        if (processor == state.processors.end())
            return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Instrument does not exist");

        const std::uint64_t trackCount = state.tracks.size();
        const std::size_t owner = state.tracks.indexOf(processor->trackId);
        std::uint64_t insertAt = owner == state.tracks.npos ? trackCount : owner + 1;

        std::vector<domain::Command> commands;
        std::vector<EntityId> buses;
        for (std::uint32_t pair = 1; pair <= std::min(pairs, kLastPair); ++pair) {
            const bool played = std::any_of(state.tracks.begin(), state.tracks.end(), [&](const domain::Track& t) {
                return t.source && t.source->processorId == instrumentId && t.source->pair == pair;
            });
            if (played) continue;
            EntityId bus(instrumentId.value() + "-out-" + std::to_string(pair));
            if (state.tracks.find(bus) != nullptr) continue;
            std::string busName =
                std::string(name) + " " + std::to_string(2 * pair + 1) + "-" + std::to_string(2 * pair + 2);
            commands.push_back(domain::AddTrack{bus, std::move(busName), domain::kTrackKindBus, 0, false});
            commands.push_back(domain::SetBusSource{bus, domain::InstrumentOutput{instrumentId, pair}});
            commands.push_back(domain::MoveTrack{bus, std::min(insertAt, trackCount + buses.size())});
            ++insertAt;
            buses.push_back(std::move(bus));
        }
        if (buses.empty())
            return fillResult(result, QUORL_STATUS_OK, base_revision, "Every output already has a channel");

        std::vector<EntityId> bound;
        if (!bindTargets(*project, buses, bound))
            return refuse(result, QUORL_STATUS_INTERNAL, base_revision, "Runtime target registration failed");
        // Every new bus lets go of its target on a refusal, bound by this call or before.
        return applyWithTargets(*project, base_revision, key, std::move(commands), buses, result);
    });
}

quorl_status quorl_project_create_bus(quorl_project* project, uint64_t base_revision, const char* bus_id,
                                      const char* name, const char* const* track_ids, size_t track_count,
                                      const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(bus_id) || !given(name) || !given(key) ||
            (track_ids == nullptr && track_count != 0))
            return required(result, "Bus ID, name, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const EntityId bus(bus_id);
        std::vector<domain::Command> commands;
        commands.push_back(domain::AddTrack{bus, name, domain::kTrackKindBus, 0, false});
        std::uint64_t insertAt = track_count == 0 ? state.tracks.size() : 0;
        for (std::size_t i = 0; i < track_count; ++i) {
            if (!given(track_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every track ID must be valid");
            const EntityId track(track_ids[i]);
            const std::size_t position = state.tracks.indexOf(track);
            if (position == state.tracks.npos)
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Track does not exist");
            commands.push_back(domain::SetTrackOutput{track, bus});
            insertAt = std::max<std::uint64_t>(insertAt, position + 1);
        }
        commands.push_back(domain::MoveTrack{bus, insertAt});

        std::vector<EntityId> bound;
        if (!bindTargets(*project, {bus}, bound))
            return refuse(result, QUORL_STATUS_INTERNAL, base_revision, "Runtime target registration failed");
        // A bus id that was bound before (an existing track's) keeps its binding on refusal.
        return applyWithTargets(*project, base_revision, key, std::move(commands), bound, result);
    });
}

} // extern "C"
