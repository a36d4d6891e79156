/*
 * Checks and applies the commands that set and remove automation lanes and macros. Both set
 * commands work by id: a stored entry with the same id is overwritten in place, otherwise the new
 * one goes to the end. For a lane, checkParameter confirms that what it moves exists under the
 * lane's owner and supplies the value range its points are then held to. A macro's value can have
 * a lane of its own, so the macro must be stored before that lane, and removing the macro takes
 * the lane along.
 */
#include "core/domain/CommandHandlers.h"
#include "core/domain/SamplerAutomationKey.h"

#include <cmath>
#include <string_view>
#include <utility>

namespace quorl::domain::detail {

namespace {

constexpr std::size_t kMaxAutomationPoints = 4096;
constexpr std::size_t kMaxMacroTargets = 64;
constexpr std::size_t kMaxMacroNameBytes = 64;

// Accepts digits alone, so 12 passes while an empty key, -1 and 1.5 do not.
bool isNumericKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

// Compares what two lanes move and leaves out their ids, so that SetAutomationLane can keep two
// lanes from driving one parameter.
bool movesSameParameter(const AutomationLane& a, const AutomationLane& b) {
    return a.trackId == b.trackId && a.kind == b.kind && a.processorId == b.processorId &&
           a.key == b.key && a.sendId == b.sendId && a.macroId == b.macroId;
}

// Inclusive at both ends. The default range admits zero alone, so checkParameter has to fill it in
// before a point is tested.
struct ValueRange {
    double minimum = 0.0;
    double maximum = 0.0;
    bool contains(double value) const { return std::isfinite(value) && value >= minimum && value <= maximum; }
};

// Checks what the lane is owned by and moves; on success `range` holds its value range.
std::string checkParameter(const ProjectState& state, const AutomationLane& lane, ValueRange& range) {
    // The master is not looked up among the tracks; the cases below decide which kinds of lane it
    // may own.
    const bool onMaster = isMaster(lane.trackId);
    if (!onMaster) {
        if (!state.tracks.contains(lane.trackId)) return "Automation track does not exist";
    }
    switch (lane.kind) {
    case kLaneTrackGain:
    case kLaneTrackPan:
        if (onMaster) return "The master has no track volume or pan; use master volume";
        range = lane.kind == kLaneTrackGain ? ValueRange{-144.0, 24.0} : ValueRange{-1.0, 1.0};
        return {};
    case kLaneDeviceParameter: {
        const ProcessorInstance* device = nullptr;
        if (lane.processorId)
            for (const ProcessorInstance& processor : state.processors)
                if (processor.id == *lane.processorId) {
                    device = &processor;
                    break;
                }
        // A lane without a device id leaves the pointer null and gets the same refusal as one
        // naming another track's device.
        if (!device || !(device->trackId == lane.trackId)) return "Device does not exist on that track";
        if (device->kind == kProcessorKindPlugin) {
            if (!isNumericKey(lane.key)) return "Plug-in parameters are named by their numeric ID";
            range = {0.0, 1.0};
            return {};
        }
        if (device->kind == kProcessorKindSampler) {
            // A sampler's range comes from the table row of its key, so a key without a row is
            // refused.
            for (const SamplerAutomationKey& row : samplerAutomationKeys)
                if (row.key == lane.key) {
                    range = {row.minimum, row.maximum};
                    return {};
                }
            return "That sampler parameter can't be automated";
        }
        return "That device has no automatable parameters";
    }
    case kLaneSendLevel: {
        bool found = false;
        if (lane.sendId)
            for (const Send& send : state.sends)
                if (send.id == *lane.sendId) {
                    // The first send with this id settles the search, and one on another track
                    // counts as not found.
                    found = send.trackId == lane.trackId;
                    break;
                }
        if (!found) return "Send does not exist on that track";
        range = {-144.0, 24.0};
        return {};
    }
    case kLaneMasterVolume:
        if (!onMaster) return "Master volume lanes belong to the master";
        range = {-144.0, 24.0};
        return {};
    case kLaneMacroValue: {
        if (!onMaster) return "Macro lanes belong to the master";
        bool found = false;
        if (lane.macroId)
            for (const Macro& macro : state.macros)
                if (macro.id == *lane.macroId) {
                    found = true;
                    break;
                }
        if (!found) return "Macro does not exist";
        range = {0.0, 1.0};
        return {};
    }
    default:
        return "Automation parameter is unsupported";
    }
}

} // namespace

std::string handle(ProjectState& state, const SetAutomationLane& command) {
    const AutomationLane& lane = command.lane;
    ValueRange range;
    if (std::string message = checkParameter(state, lane, range); !message.empty()) return message;
    if (lane.points.size() > kMaxAutomationPoints) return "Automation lanes hold at most 4096 points";
    for (std::size_t i = 0; i < lane.points.size(); ++i) {
        const AutomationPoint& point = lane.points[i];
        // Equal ticks are refused too: 0, 480, 480 fails at the third point. A lane without points
        // passes.
        if (i > 0 && point.tick <= lane.points[i - 1].tick)
            return "Automation points must be in strictly increasing time order";
        if (!range.contains(point.value)) return "Automation value is out of range";
        // Curves beyond -1..1 act as the nearest end, but a curve that is not a number
        // cannot be written to the project text or played.
        if (!std::isfinite(point.curve)) return "An automation point's curve must be a finite number";
    }
    const auto& lanes = std::as_const(state.automation);
    // The lane's own id is skipped, so storing it again with new points does not collide with its
    // stored version. A lane may also switch to another parameter under its old id, as long as no
    // other lane moves that one.
    for (const AutomationLane& other : lanes)
        if (!(other.id == lane.id) && movesSameParameter(other, lane))
            return "That parameter already has an automation lane";
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].id == lane.id) {
            // The searches above read through the const list, so a refused command never reaches
            // the non-const access that would copy a shared list.
            state.automation[i] = lane;
            return {};
        }
    state.automation.push_back(lane);
    return {};
}

std::string handle(ProjectState& state, const RemoveAutomationLane& command) {
    const auto& lanes = std::as_const(state.automation);
    for (auto it = lanes.begin(); it != lanes.end(); ++it)
        if (it->id == command.laneId) {
            state.automation.erase(it);
            return {};
        }
    return "Automation lane does not exist";
}

// Validation is complete before the macro list is touched, so a refusal leaves a stored macro with
// that id as it was.
std::string handle(ProjectState& state, const SetMacro& command) {
    const Macro& macro = command.macro;
    if (macro.id.empty()) return "A macro needs an ID";
    if (macro.name.empty() || macro.name.size() > kMaxMacroNameBytes ||
        macro.name.find_first_of("\t\n\r") != std::string::npos)
        return "A macro's name is 1 to 64 characters on one line";
    if (!std::isfinite(macro.value) || macro.value < 0.0 || macro.value > 1.0) return "A macro's value is 0 to 1";
    if (macro.targets.size() > kMaxMacroTargets) return "A macro moves at most 64 parameters";
    auto unitRange = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
    for (std::size_t i = 0; i < macro.targets.size(); ++i) {
        const MacroTarget& target = macro.targets[i];
        const ProcessorInstance* device = nullptr;
        for (const ProcessorInstance& processor : std::as_const(state.processors))
            if (processor.id == target.processorId) {
                device = &processor;
                break;
            }
        if (!device) return "A macro's device does not exist";
        if (device->kind != kProcessorKindPlugin)
            return "Macros move plug-ins' parameters (Quorl's devices and hosted plug-ins)";
        if (!isNumericKey(target.key)) return "Plug-in parameters are named by their numeric ID";
        if (!unitRange(target.minimum) || !unitRange(target.maximum)) return "A macro's range is 0 to 1";
        // Comparing with the earlier targets covers each pair once, at most 2016 comparisons for
        // 64 targets.
        for (std::size_t j = 0; j < i; ++j)
            if (macro.targets[j].processorId == target.processorId && macro.targets[j].key == target.key)
                return "A macro moves each parameter once";
    }
    for (Macro& stored : state.macros)
        if (stored.id == macro.id) {
            stored = macro;
            return {};
        }
    state.macros.push_back(macro);
    return {};
}

std::string handle(ProjectState& state, const RemoveMacro& command) {
    auto& macros = state.macros;
    auto it = macros.begin();
    while (it != macros.end() && !(it->id == command.macroId)) ++it;
    if (it == macros.end()) return "Macro does not exist";
    macros.erase(it);
    // checkWholeState drops lanes whose send is gone but does not look at macro ids, so the
    // macro's lanes have to go here. Otherwise a lane would remain whose macro checkParameter can
    // no longer find.
    foundation::erase_if(state.automation,
                  [&](const AutomationLane& lane) { return lane.macroId && *lane.macroId == command.macroId; });
    return {};
}

} // namespace quorl::domain::detail
