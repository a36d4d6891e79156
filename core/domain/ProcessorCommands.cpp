/*
 * Applies the commands that add, remove, reorder and change the devices of a project's tracks and
 * master. Each handler returns an empty string on success or the message that refuses the command,
 * and makes its checks before its first write, so a refused command leaves the state as it was.
 * Adding a device and setting a parameter share validateProcessor, which holds the rules on what
 * may sit where; the other handlers check only what they touch. All devices sit in one list, where
 * the relative order of those with the same trackId is the order of that track's chain.
 */
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/domain/CommandHandlers.h"
#include "core/domain/PluginIdentity.h"

namespace quorl::domain::detail {

namespace {

constexpr std::string_view kTrimKey = "gain_db";
// A tab counts as a break too, so text holding one is refused like text with a line end.
constexpr std::string_view kLineBreaks = "\t\n\r";

bool isOneLine(std::string_view text) { return text.find_first_of(kLineBreaks) == std::string_view::npos; }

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
    // The master is handled before the track lookup because its reserved id need not name an entry
    // in the track list. Trims and samplers are refused here along with plug-ins that play notes.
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
        // The size is tested first, so parameters[0] exists whenever it is read. Tracks and buses
        // both take a trim.
        if (processor.parameters.size() != 1 || processor.parameters[0].key != kTrimKey)
            return "Trim processor requires one gain_db parameter";
        const double gain = processor.parameters[0].value;
        // The finite test is needed for NaN, since fabs(NaN) > 24.0 is false and would let it
        // through. Exactly -24 and +24 pass.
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
    if (state.processors.indexOf(processor.id) != state.processors.npos) return "Processor ID already exists";
    // Parameter ids are unique across the whole project, not just within a device. Repeats inside
    // the command need no test here, as validateProcessor accepts one parameter for a trim and
    // none for the other kinds.
    for (const ProcessorParameter& parameter : processor.parameters)
        for (const ProcessorInstance& existing : std::as_const(state.processors))
            for (const ProcessorParameter& taken : existing.parameters)
                if (taken.id == parameter.id) return "Parameter ID already exists";
    if (std::string message = validateProcessor(state, processor); !message.empty()) return message;
    state.processors.push_back(processor);
    const bool takesNotes = processor.kind == kProcessorKindSampler ||
                            (processor.kind == kProcessorKindPlugin && playsNotes(processor.plugin));
    // A device that plays notes switches its track's note input on; RemoveProcessor does not
    // switch it off again.
    if (takesNotes)
        if (Track* track = findTrack(state, processor.trackId)) track->notesInput = true;
    return {};
}

std::string handle(ProjectState& state, const RemoveProcessor& command) {
    const std::size_t at = state.processors.indexOf(command.processorId);
    if (at == state.processors.npos) return "Processor does not exist";
    state.processors.erase(state.processors.cbegin() + static_cast<std::ptrdiff_t>(at));
    // Lanes that automate the removed device go with it, so none is left pointing at a missing id.
    // Lanes without a processorId, such as track gain, stay.
    foundation::erase_if(state.automation, [&](const AutomationLane& lane) {
        return lane.processorId && *lane.processorId == command.processorId;
    });
    return {};
}

std::string handle(ProjectState& state, const MoveProcessor& command) {
    const auto& processors = std::as_const(state.processors);
    const std::size_t moving = state.processors.indexOf(command.processorId);
    if (moving == processors.npos) return "Processor does not exist";
    const EntityId& trackId = processors[moving].trackId;
    // Where the device goes, as a place in the list without it.
    std::size_t to = processors.size() - 1;
    if (command.beforeId) {
        if (*command.beforeId == command.processorId) return "A device can't go before itself";
        const std::size_t before = state.processors.indexOf(*command.beforeId);
        if (before == processors.npos) return "Processor does not exist";
        if (processors[before].trackId != trackId) return "Devices move only within their track";
        // Taking the device out shifts later entries down by one. In A B C D, moving B (1) before
        // D (3) gives 3 - 1 = 2, hence A C B D; moving C (2) before A (0) keeps 0.
        to = before < moving ? before : before - 1;
    } else {
        // Directly after the last other device of the same chain, else the list's end.
        for (std::size_t i = 0; i < processors.size(); ++i)
            if (i != moving && processors[i].trackId == trackId) to = i < moving ? i + 1 : i;
    }
    state.processors.move(moving, to);
    return {};
}

std::string handle(ProjectState& state, const SetProcessorParameter& command) {
    const std::size_t at = state.processors.indexOf(command.processorId);
    if (at == state.processors.npos) return "Processor does not exist";
    // The edit is made on a copy and written back only once the whole device passes. A trim set to
    // 30 dB is refused and the stored gain stays.
    ProcessorInstance changed = std::as_const(state.processors)[at];
    auto parameter = std::find_if(changed.parameters.begin(), changed.parameters.end(),
                                  [&](const ProcessorParameter& p) { return p.id == command.parameterId; });
    if (parameter == changed.parameters.end()) return "Processor parameter does not exist";
    parameter->value = command.value;
    if (std::string message = validateProcessor(state, changed); !message.empty()) return message;
    state.processors[at] = std::move(changed);
    return {};
}

std::string handle(ProjectState& state, const SetProcessorBypass& command) {
    const std::size_t at = state.processors.indexOf(command.processorId);
    if (at == state.processors.npos) return "Processor does not exist";
    state.processors[at].bypassed = command.bypassed;
    return {};
}

std::string handle(ProjectState& state, const SetProcessorState& command) {
    const std::size_t at = state.processors.indexOf(command.processorId);
    if (at == state.processors.npos) return "Processor does not exist";
    const ProcessorInstance& stored = std::as_const(state.processors)[at];
    // A trim is turned away because its one setting is a parameter, changed through
    // SetProcessorParameter.
    if (stored.kind != kProcessorKindPlugin && stored.kind != kProcessorKindSampler)
        return "Only plug-ins and samplers have saved state";
    // Only the text needs checking, since kind, track and parameters stay as they were. Empty text
    // passes.
    if (!isOneLine(command.state)) return "Plug-in state must be encoded text";
    state.processors[at].state = command.state;
    return {};
}

} // namespace quorl::domain::detail
