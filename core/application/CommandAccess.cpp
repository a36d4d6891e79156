#include "core/application/CommandAccess.h"

#include <type_traits>

namespace quorl::application {

namespace {

using namespace quorl::domain;

template <class T, class... Ts>
inline constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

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

CommandAccess trackParameters(std::optional<EntityId> scope) {
    return {Capability::TrackParametersWrite, std::move(scope), std::nullopt, {}};
}

CommandAccess processorTrack(const ProjectState& state, const EntityId& processorId) {
    if (const ProcessorInstance* processor = findProcessor(state, processorId))
        return trackParameters(processor->trackId);
    return {Capability::TrackParametersWrite, std::nullopt, std::nullopt, "Processor does not exist"};
}

} // namespace

CommandAccess commandAccess(const Command& command, const ProjectState& current) {
    return std::visit(
        [&](const auto& c) -> CommandAccess {
            using C = std::decay_t<decltype(c)>;
            if constexpr (isOneOf<C, SetTrackGain, SetTrackMute, SetTrackPan, SetTrackSolo>) {
                return trackParameters(c.trackId);
            } else if constexpr (std::is_same_v<C, SetMasterGain>) {
                return trackParameters(std::nullopt);
            } else if constexpr (std::is_same_v<C, AddProcessor>) {
                return trackParameters(c.processor.trackId);
            } else if constexpr (isOneOf<C, RemoveProcessor, MoveProcessor, SetProcessorParameter,
                                         SetProcessorBypass, SetProcessorState, SetProcessorSidechain>) {
                return processorTrack(current, c.processorId);
            } else if constexpr (std::is_same_v<C, SetAutomationLane>) {
                CommandAccess access = trackParameters(c.lane.trackId);
                const AutomationLane* existing = findLane(current, c.lane.id);
                if (existing != nullptr && !(existing->trackId == c.lane.trackId))
                    access.replacedTrackScope = existing->trackId;
                return access;
            } else if constexpr (std::is_same_v<C, RemoveAutomationLane>) {
                if (const AutomationLane* lane = findLane(current, c.laneId)) return trackParameters(lane->trackId);
                return {Capability::TrackParametersWrite, std::nullopt, std::nullopt, "Automation lane does not exist"};
            } else {
                return {Capability::ProjectStructureWrite, std::nullopt, std::nullopt, {}};
            }
        },
        command);
}

} // namespace quorl::application
