#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/domain/CommandHandlers.h"
#include "core/domain/PluginIdentity.h"

namespace quorl::domain::detail {

namespace {

constexpr std::string_view kTrimKey = "gain_db";
constexpr std::string_view kLineBreaks = "\t\n\r";

bool isOneLine(std::string_view text) { return text.find_first_of(kLineBreaks) == std::string_view::npos; }

std::vector<ProcessorInstance>::iterator findProcessor(ProjectState& state, const EntityId& id) {
    return std::find_if(state.processors.begin(), state.processors.end(),
                        [&](const ProcessorInstance& p) { return p.id == id; });
}

// The last checks of a plug-in or a sampler: settings live in `state`, which must stay
// one line so the project text can hold it as one field.
std::string validateSettings(const ProcessorInstance& processor) {
    const bool sampler = processor.kind == kProcessorKindSampler;
    if (!processor.parameters.empty())
        return sampler ? "Sampler settings live in its patch" : "Plug-in parameters live in its saved state";
    if (!isOneLine(processor.state))
        return sampler ? "Sampler patch must be one line of text" : "Plug-in state must be encoded text";
    return {};
}

// Decides which processors a project may hold; the first rule broken is the result.
std::string validateProcessor(const ProjectState& state, const ProcessorInstance& processor) {
    if (processor.name.empty()) return "Processor name must not be empty";
    if (isMaster(processor.trackId)) {
        if (processor.kind != kProcessorKindPlugin || !validPluginIdentity(processor.plugin) ||
            playsNotes(processor.plugin))
            return "The master takes plug-in effects only";
        return validateSettings(processor);
    }
    const Track* track = findTrack(state, processor.trackId);
    if (track == nullptr) return "Processor track does not exist";
    switch (processor.kind) {
    case kProcessorKindTrim: {
        if (processor.parameters.size() != 1 || processor.parameters[0].key != kTrimKey)
            return "Trim processor requires one gain_db parameter";
        const double gain = processor.parameters[0].value;
        if (!std::isfinite(gain) || std::fabs(gain) > 24.0)
            return "Trim gain must be finite and between -24 and +24 dB";
        return {};
    }
    case kProcessorKindSampler:
        if (track->kind == kTrackKindBus) return "Buses take effects only";
        for (const ProcessorInstance& other : state.processors)
            if (other.id != processor.id && other.kind == kProcessorKindSampler && other.trackId == processor.trackId)
                return "A track has one sampler";
        return validateSettings(processor);
    case kProcessorKindPlugin:
        if (!validPluginIdentity(processor.plugin))
            return "Plug-in identifier must be type:subtype:manufacturer (Audio Unit), vst3:<role>:<class ID>, "
                   "clap:<role>:<ID> or stock:<role>:<name>";
        if (track->kind == kTrackKindBus && playsNotes(processor.plugin)) return "Buses take effects only";
        return validateSettings(processor);
    default:
        return "Processor kind is unsupported";
    }
}

} // namespace

std::string handle(ProjectState& state, const AddProcessor& command) {
    const ProcessorInstance& processor = command.processor;
    if (findProcessor(state, processor.id) != state.processors.end()) return "Processor ID already exists";
    for (const ProcessorParameter& parameter : processor.parameters)
        for (const ProcessorInstance& existing : state.processors)
            for (const ProcessorParameter& taken : existing.parameters)
                if (taken.id == parameter.id) return "Parameter ID already exists";
    if (std::string message = validateProcessor(state, processor); !message.empty()) return message;
    state.processors.push_back(processor);
    const bool takesNotes = processor.kind == kProcessorKindSampler ||
                            (processor.kind == kProcessorKindPlugin && playsNotes(processor.plugin));
    if (takesNotes)
        if (Track* track = findTrack(state, processor.trackId)) track->notesInput = true;
    return {};
}

std::string handle(ProjectState& state, const RemoveProcessor& command) {
    auto it = findProcessor(state, command.processorId);
    if (it == state.processors.end()) return "Processor does not exist";
    state.processors.erase(it);
    foundation::erase_if(state.automation, [&](const AutomationLane& lane) {
        return lane.processorId && *lane.processorId == command.processorId;
    });
    return {};
}

std::string handle(ProjectState& state, const MoveProcessor& command) {
    auto moving = findProcessor(state, command.processorId);
    if (moving == state.processors.end()) return "Processor does not exist";
    if (command.beforeId) {
        if (*command.beforeId == command.processorId) return "A device can't go before itself";
        auto before = findProcessor(state, *command.beforeId);
        if (before == state.processors.end()) return "Processor does not exist";
        if (before->trackId != moving->trackId) return "Devices move only within their track";
    }
    ProcessorInstance processor = std::move(*moving);
    state.processors.erase(moving);
    auto at = state.processors.end();
    if (command.beforeId) {
        at = findProcessor(state, *command.beforeId);
    } else {
        // Directly after the last remaining device of the same chain, else the list's end.
        for (auto it = state.processors.begin(); it != state.processors.end(); ++it)
            if (it->trackId == processor.trackId) at = it + 1;
    }
    state.processors.insert(at, std::move(processor));
    return {};
}

std::string handle(ProjectState& state, const SetProcessorParameter& command) {
    auto stored = findProcessor(state, command.processorId);
    if (stored == state.processors.end()) return "Processor does not exist";
    ProcessorInstance changed = *stored;
    auto parameter = std::find_if(changed.parameters.begin(), changed.parameters.end(),
                                  [&](const ProcessorParameter& p) { return p.id == command.parameterId; });
    if (parameter == changed.parameters.end()) return "Processor parameter does not exist";
    parameter->value = command.value;
    if (std::string message = validateProcessor(state, changed); !message.empty()) return message;
    *stored = std::move(changed);
    return {};
}

std::string handle(ProjectState& state, const SetProcessorBypass& command) {
    auto stored = findProcessor(state, command.processorId);
    if (stored == state.processors.end()) return "Processor does not exist";
    stored->bypassed = command.bypassed;
    return {};
}

std::string handle(ProjectState& state, const SetProcessorState& command) {
    auto stored = findProcessor(state, command.processorId);
    if (stored == state.processors.end()) return "Processor does not exist";
    if (stored->kind != kProcessorKindPlugin && stored->kind != kProcessorKindSampler)
        return "Only plug-ins and samplers have saved state";
    if (!isOneLine(command.state)) return "Plug-in state must be encoded text";
    stored->state = command.state;
    return {};
}

} // namespace quorl::domain::detail
