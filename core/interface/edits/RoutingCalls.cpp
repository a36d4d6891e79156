// The edit calls that set where a track's output goes and what it records from, the sends
// between tracks, and the live preview of a send's level.

#include <cmath>
#include <optional>
#include <string>

#include "core/interface/edits/CallFrame.h"
#include "core/engine/plans/InsertPlanBuild.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::frame::given;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Turns routing requests from the C interface into project commands, and plays a trial send level
// without a commit. The calls that edit the project check their arguments, build one command and
// pass it through commitOne, with the caller's base revision, key and an origin label. The preview
// call takes another path: it stores a level in the engine's routing publication and republishes
// the inserts. The two paths meet in that stored level, which setting the same send clears.
constexpr const char* kRoutingOrigin = "native-ui.routing";
constexpr const char* kInputOrigin = "native-ui.track-input";

// Wraps a single command in the list that commitAll takes. The command is moved in with push_back,
// since a braced initializer list would copy it.
quorl_status commitOne(quorl_project& project, std::uint64_t base, const char* key, domain::Command command,
                       const char* origin, quorl_result* result) {
    std::vector<domain::Command> commands;
    commands.push_back(std::move(command));
    return quorl::interface::frame::commitAll(project, base, key, std::move(commands), origin, result);
}

} // namespace

extern "C" {

quorl_status quorl_project_set_track_output(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* output_id, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // A null output is the master; an empty one names nothing.
        if (project == nullptr || !given(track_id) || !given(key) || (output_id != nullptr && output_id[0] == '\0'))
            return required(result, "Track and key are required");
        std::optional<EntityId> output;
        // An unset optional carries the master through to the command, so a null output_id must
        // not be turned into an EntityId.
        if (output_id != nullptr) output = EntityId(output_id);
        return commitOne(*project, base_revision, key, domain::SetTrackOutput{EntityId(track_id), std::move(output)},
                         kRoutingOrigin, result);
    });
}

quorl_status quorl_project_set_track_input(quorl_project* project, uint64_t base_revision, const char* track_id,
                                           uint32_t audio_input, uint32_t notes, const char* key,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The range is checked before the cast to eight bits below: 256 would otherwise narrow to
        // 0 and pass for a known input. notes must be exactly 0 or 1.
        if (project == nullptr || !given(track_id) || !given(key) || audio_input > 2 || notes > 1)
            return required(result, "Track, a known input, and key are required");
        return commitOne(*project, base_revision, key,
                         domain::SetTrackInput{EntityId(track_id), static_cast<std::uint8_t>(audio_input), notes == 1},
                         kInputOrigin, result);
    });
}

quorl_status quorl_project_set_send(quorl_project* project, uint64_t base_revision, const char* send_id,
                                    const char* track_id, const char* destination_id, double gain_db,
                                    uint8_t pre_fader, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The level need only be finite here; the -144 to +24 dB range is tested in the preview
        // call and not in this one.
        if (project == nullptr || !given(send_id) || !given(track_id) || !given(destination_id) || !given(key) ||
            !std::isfinite(gain_db))
            return required(result, "Send, track, bus, level, and key are required");
        // The committed level takes over from the trial one, whatever the project says of it.
        auto& preview = project->engine.routingPublication.sendLevelPreview;
        // A preview of some other send stays in place. The reset comes before the commit, so the
        // trial level is gone even when the commit is refused.
        if (preview && preview->sendId == send_id) preview.reset();
        domain::Send send{EntityId(send_id), EntityId(track_id), EntityId(destination_id), gain_db, pre_fader != 0};
        return commitOne(*project, base_revision, key, domain::SetSend{std::move(send)}, kRoutingOrigin, result);
    });
}

// Whether the send exists is not looked up here, so an unknown ID goes into the command as given.
quorl_status quorl_project_remove_send(quorl_project* project, uint64_t base_revision, const char* send_id,
                                       const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(send_id) || !given(key)) return required(result, "Send and key are required");
        return commitOne(*project, base_revision, key, domain::RemoveSend{EntityId(send_id)}, kRoutingOrigin, result);
    });
}

quorl_status quorl_project_preview_send(quorl_project* project, const char* send_id, double gain_db,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // Both limits are themselves accepted: -144 and +24 pass, 24.1 is refused. The finite test
        // also stops NaN, which would slip through the two comparisons.
        if (project == nullptr || !given(send_id) || !std::isfinite(gain_db) || gain_db < -144.0 || gain_db > 24.0)
            return required(result, "Send and a level between -144 and +24 dB are required");
        const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (!access.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        const EntityId id(send_id);
        bool found = false;
        for (const domain::Send& send : access.snapshot.state.sends)
            if (send.id == id) found = true;
        // Nothing has been stored yet at this point, so an unknown send leaves an earlier preview
        // as it was.
        if (!found) return fillResult(result, QUORL_STATUS_NOT_FOUND, access.snapshot.revision, "Send does not exist");
        // There is one slot, so previewing a second send replaces the first. The level is stored
        // even while the engine is stopped; the publication below is then skipped.
        project->engine.routingPublication.sendLevelPreview = {{send_id, gain_db}};
        // Only the insert plan changes: no commit and no full publication for each move.
        if (project->engine.outputEngine->running()) quorl::engine::publishInserts(project->engine, access.snapshot);
        return fillResult(result, QUORL_STATUS_OK, access.snapshot.revision, "Previewing send level");
    });
}

} // extern "C"
