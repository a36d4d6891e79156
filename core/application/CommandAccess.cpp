/*
 * Derives what a command needs from its type, with one visit whose branches are chosen at compile
 * time. A command that carries its track supplies the scope itself; one that names a processor or
 * lane by id gets it from a linear search of the given state. Nothing is changed and no authorizer
 * is asked here.
 */
#include "core/application/CommandAccess.h"

#include <type_traits>

#include "core/interface/include/quorl/quorl_fields.h"

namespace quorl::application {

namespace {

using namespace quorl::domain;

template <class T, class... Ts>
inline constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

// The result points into `state`, so callers copy the track id out of it at once.
const ProcessorInstance* findProcessor(const ProjectState& state, const EntityId& id) {
    for (const ProcessorInstance& processor : state.processors)
        if (processor.id == id) return &processor;
    return nullptr;
}

const AutomationLane* findLane(const ProjectState& state, const EntityId& id) {
    for (const AutomationLane& lane : state.automation)
        if (lane.id == id) return &lane;
    return nullptr;
}

// The track edits that set one value and need only the track's parameters grant (their rows'
// `parameters`); the others change the project's structure.
template <class C>
inline constexpr bool isTrackParameterEdit = false;
// The grant word of a row is pasted onto QUORL_GRANT_: `parameters` specialises the flag to true
// for that command, `structure` expands to nothing and leaves it false, and another word does not
// compile.
#define QUORL_GRANT_parameters(command) \
    template <>                         \
    inline constexpr bool isTrackParameterEdit<command> = true;
#define QUORL_GRANT_structure(command)
#define QUORL_TRACK_EDIT_GRANT(call, ctype, cname, command, method, stype, sname, check, message, grant, ...) \
    QUORL_GRANT_##grant(command)
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_GRANT)
#undef QUORL_TRACK_EDIT_GRANT
#undef QUORL_GRANT_structure
#undef QUORL_GRANT_parameters

CommandAccess trackParameters(std::optional<EntityId> scope) {
    return {Capability::TrackParametersWrite, std::move(scope), std::nullopt, {}};
}

CommandAccess processorTrack(const ProjectState& state, const EntityId& processorId) {
    if (const ProcessorInstance* processor = findProcessor(state, processorId))
        return trackParameters(processor->trackId);
    // The refusal text sets this apart from an empty scope alone, which would read as a command on
    // no single track.
    return {Capability::TrackParametersWrite, std::nullopt, std::nullopt, "Processor does not exist"};
}

} // namespace

CommandAccess commandAccess(const Command& command, const ProjectState& current) {
    return std::visit(
        [&](const auto& c) -> CommandAccess {
            using C = std::decay_t<decltype(c)>;
            if constexpr (isTrackParameterEdit<C>) {
                return trackParameters(c.trackId);
            } else if constexpr (std::is_same_v<C, SetMasterGain>) {
                return trackParameters(std::nullopt);
            } else if constexpr (std::is_same_v<C, AddProcessor>) {
                // The new processor is not in the state yet, so its track comes from the command.
                return trackParameters(c.processor.trackId);
            } else if constexpr (isOneOf<C, RemoveProcessor, MoveProcessor, SetProcessorParameter,
                                         SetProcessorBypass, SetProcessorState, SetProcessorSidechain>) {
                return processorTrack(current, c.processorId);
            } else if constexpr (std::is_same_v<C, SetAutomationLane>) {
                CommandAccess access = trackParameters(c.lane.trackId);
                const AutomationLane* existing = findLane(current, c.lane.id);
                // If lane 7 is on track A and the command puts it on track B, the scope is B and
                // the replaced scope A; a new lane or an unchanged track leaves the second empty.
                if (existing != nullptr && !(existing->trackId == c.lane.trackId))
                    access.replacedTrackScope = existing->trackId;
                return access;
            } else if constexpr (std::is_same_v<C, RemoveAutomationLane>) {
                if (const AutomationLane* lane = findLane(current, c.laneId)) return trackParameters(lane->trackId);
                return {Capability::TrackParametersWrite, std::nullopt, std::nullopt, "Automation lane does not exist"};
            } else {
                // A command type without a branch above compiles and lands here, needing the
                // structure right.
                return {Capability::ProjectStructureWrite, std::nullopt, std::nullopt, {}};
            }
        },
        command);
}

} // namespace quorl::application
