// The edit calls that write or clear automation lanes and MIDI controller lanes, and the
// pause of one automation lane's playback.

#include <string>
#include <utility>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/engine/plans/AutomationPlanBuild.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;

namespace {

// Turns the C arguments of a lane edit into one domain command and commits it as a history step
// through commitOne. An automation lane is replaced as a whole, and an empty point list removes
// it, whereas a controller lane is sent on even when empty. Suspending a lane takes another path:
// it changes a set held by the engine and republishes the automation, with no command and no
// history step.
constexpr const char* kAutomationOrigin = "native-ui.automation";

using quorl::interface::frame::given;

// Wraps the command in a transaction of its own, so one call makes one undo step. The base
// revision and key pass through unchanged.
quorl_status commitOne(quorl_project& project, std::uint64_t base, const char* key, domain::Command command,
                       const char* origin, quorl_result* result) {
    std::vector<domain::Command> commands;
    commands.push_back(std::move(command));
    return quorl::interface::commit(
        project, quorl::interface::transaction(project, base, key, std::move(commands), origin), result);
}

} // namespace

extern "C" {

quorl_status quorl_project_set_automation_ex(quorl_project* project, uint64_t base_revision, const char* lane_id,
                                             const char* track_id, uint32_t parameter_kind, const char* target_id,
                                             const char* parameter_key, const quorl_automation_point* points,
                                             uint64_t point_count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The target may be null but not an empty string, and parameter kinds run from 1 to 6. A
        // null point array is accepted only with a count of zero, which asks for removal.
        if (project == nullptr || !given(lane_id) || !given(track_id) || !given(key) || parameter_kind < 1 ||
            parameter_kind > 6 || (points == nullptr && point_count != 0) ||
            (target_id != nullptr && target_id[0] == '\0'))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Lane, track, parameter, and key are required");
        const EntityId laneId(lane_id);
        if (point_count == 0) {
            bool found = false;
            // Looks at the current state, not at the one the caller's base revision names.
            const domain::ProjectState current = quorl::interface::currentState(*project);
            for (const domain::AutomationLane& lane : current.automation)
                if (lane.id == laneId) found = true;
            // Clearing a lane that does not exist succeeds without a commit, so no empty step
            // enters the history and the caller's base revision comes back.
            if (!found) return fillResult(result, QUORL_STATUS_OK, base_revision, "Nothing to clear");
            return commitOne(*project, base_revision, key, domain::RemoveAutomationLane{laneId}, kAutomationOrigin,
                             result);
        }
        domain::AutomationLane lane;
        lane.id = laneId;
        lane.trackId = EntityId(track_id);
        // The check above limits the kind to 1 to 6, so narrowing it to a byte loses nothing.
        lane.kind = static_cast<std::uint8_t>(parameter_kind);
        if (parameter_key != nullptr) lane.key = parameter_key;
        if (target_id != nullptr) {
            // The kind decides which single field receives the target id. For kinds other than
            // these three a given target is dropped without an error.
            if (parameter_kind == domain::kLaneDeviceParameter) lane.processorId = EntityId(target_id);
            if (parameter_kind == domain::kLaneSendLevel) lane.sendId = EntityId(target_id);
            if (parameter_kind == domain::kLaneMacroValue) lane.macroId = EntityId(target_id);
        }
        lane.points.reserve(point_count);
        // Points are copied in the caller's order, with no sorting or merging of equal ticks here.
        for (std::uint64_t i = 0; i < point_count; ++i)
            lane.points.push_back(domain::AutomationPoint{points[i].tick, points[i].value, points[i].curve});
        return commitOne(*project, base_revision, key, domain::SetAutomationLane{std::move(lane)}, kAutomationOrigin,
                         result);
    });
}

// The points given are the lane's full new content, not additions to it. Unlike the automation
// call, this one does not look up the source or treat zero points separately; both are left to the
// command.
quorl_status quorl_project_set_midi_controller(quorl_project* project, uint64_t base_revision, const char* source_id,
                                               int controller, const quorl_controller_point* points,
                                               uint64_t point_count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(source_id) || !given(key) || (points == nullptr && point_count != 0))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Source, points and key are required");
        domain::ControllerLane lane;
        lane.controller = static_cast<std::uint16_t>(controller);
        lane.points.reserve(point_count);
        for (std::uint64_t i = 0; i < point_count; ++i)
            lane.points.push_back(domain::ControllerPoint{points[i].tick, points[i].value, points[i].curve});
        // Commits under the default origin, where automation lanes use their own.
        return commitOne(*project, base_revision, key, domain::SetMidiController{EntityId(source_id), std::move(lane)},
                         quorl::interface::kDefaultOrigin, result);
    });
}

// Takes no base revision or key because the project itself does not change. Any nonzero value
// pauses the lane, and zero lets it play again.
quorl_status quorl_project_suspend_automation(quorl_project* project, const char* lane_id, int suspended,
                                              quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(lane_id))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Lane is required");
        // The set changes even when the read below is refused: it is the handle's own
        // wish, which every later automation publication honours.
        if (suspended != 0)
            project->engine.suspendedLanes.insert(lane_id);
        else
            project->engine.suspendedLanes.erase(lane_id);
        // The snapshot supplies both the lanes to publish and the revision to report.
        const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        // Heard from the next block on; a stopped engine gets the plan when it starts.
        if (project->engine.outputEngine->running()) quorl::engine::publishAutomation(project->engine, access.snapshot);
        // The revision is the one just read; pausing does not advance it.
        return fillResult(result, QUORL_STATUS_OK, access.snapshot.revision,
                          suspended != 0 ? "Lane paused" : "Lane playing");
    });
}

} // extern "C"
