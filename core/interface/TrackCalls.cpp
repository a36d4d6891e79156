// The edit calls that change tracks and the mixer, and the mixer previews.

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/application/AuthorizationRequest.h"
#include "core/application/Capability.h"
#include "core/interface/Publish.h"
#include "core/interface/CommitPath.h"
#include "core/interface/Preview.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;

namespace {

using quorl::interface::frame::given;

using quorl::interface::frame::required;

// Builds a transaction around one command and commits it, which is how the calls here that send a
// single command finish. The add call does not use it, because it must see the outcome of the
// apply before deciding what happens to the runtime target it registered. The command is taken by
// value and moved on, so callers can pass a temporary.
quorl_status commitOne(quorl_project& project, std::uint64_t base, const char* key, domain::Command command,
                       quorl_result* result) {
    return quorl::interface::commit(project,
                                    quorl::interface::transaction(project, base, key, std::move(command)), result);
}

constexpr double kMinGainDb = -144.0;
constexpr double kMaxGainDb = 24.0;

bool previewGain(double db) {
    return std::isfinite(db) && db >= kMinGainDb && db <= kMaxGainDb;
}

// The checks a track edit's value passes before anything is looked up, and the value its
// command takes.
namespace finite {
// NaN and both infinities are refused here; no range is applied to a finite number.
bool allows(double number) { return std::isfinite(number); }
double value(double number) { return number; }
} // namespace finite
namespace flag {
// Only 0 and 1 count as flags. A raw 2 is refused instead of being read as true, so value() below
// sees nothing but 0 or 1.
bool allows(uint32_t raw) { return raw <= 1; }
bool value(uint32_t raw) { return raw == 1; }
} // namespace flag
namespace text {
bool allows(const char* chars) { return given(chars); }
// Building a std::string from a null pointer is undefined, so this may run only after allows() has
// accepted the same pointer.
std::string value(const char* chars) { return chars; }
} // namespace text

// Looks for the track in a fresh snapshot, not in anything read before the edit, so that a change
// applied just before an exception is seen. It is meant for the failure path of the add call; a
// snapshot is too costly for calls that repeat quickly.
bool trackExists(quorl_project& project, const EntityId& id) {
    const quorl::application::SnapshotAccessResult access = project.service.snapshot(project.principal);
    for (const domain::Track& track : access.snapshot.state.tracks)
        if (track.id == id) return true;
    return false;
}

} // namespace

extern "C" {

// Registers a runtime target for the track first, then applies the command, and takes the target
// back if the track did not come into being. Only a target registered by this very call is ever
// taken back.
quorl_status quorl_project_add_track_of_kind(quorl_project* project, uint64_t base_revision, const char* track_id,
                                             const char* name, uint32_t kind, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(name) || kind < 1 || kind > 3 || !given(key))
            return required(result, "Project, ID, name, kind, and idempotency key are required");
        const EntityId id(track_id);
        auto& bridge = *project->engine.bridge;
        // Stays false when the ID already has a target. Without this, adding an ID that is already
        // in use would be refused and the cleanup would then strip the existing track of its
        // target.
        bool registered = false;
        if (!bridge.targetFor(id)) {
            // The counter moves on every attempt, so a refused number is never offered again.
            const std::uint32_t target = project->engine.nextRuntimeTarget++;
            if (!bridge.registerTarget(id, target))
                return fillResult(result, QUORL_STATUS_INTERNAL, base_revision, "Runtime target registration failed");
            registered = true;
        }
        // Kinds 1 and 2 are both ordinary tracks that differ in their input, while kind 3 replaces
        // the domain kind with a bus. So kind 2 gives kTrackKindTrack, audioInput 0 and notesInput
        // true.
        domain::AddTrack add{id, name, domain::kTrackKindTrack, 0, false};
        if (kind == 1) add.audioInput = 1;
        if (kind == 2) add.notesInput = true;
        if (kind == 3) add.kind = domain::kTrackKindBus;

        quorl::application::ApplyResult applied;
        try {
            applied = quorl::interface::applyAndRecord(
                *project, quorl::interface::transaction(*project, base_revision, key, std::move(add)));
        } catch (...) {
            // The throw may come after the service applied the change (while recording it):
            // a target stays with a track that exists and goes with one that does not.
            if (registered && !trackExists(*project, id)) bridge.unregisterTarget(id);
            // Cleanup is done, so the same exception goes on to the surrounding protect.
            throw;
        }
        // A nonzero status means the add was refused, so a target made for it has no track to
        // serve. This has to come before the publication step, which is for applied changes only.
        if (applied.status != 0) {
            if (registered) bridge.unregisterTarget(id);
            return quorl::interface::mapApply(applied, result);
        }
        if (!applied.replayed) {
            // The commit stands even if publication fails. A caller that gets this error must not
            // assume the track is absent. A replayed key skips the step and goes straight to the
            // mapped result.
            if (auto failed = quorl::interface::publishAfterCommit(
                    *project, applied.revision, "Project committed but audio graph publication failed", result))
                return *failed;
        }
        return quorl::interface::mapApply(applied, result);
    });
}

// Collects one command per ID and commits them as one transaction. If the second of three IDs is
// unusable, the call returns before the commit and the first track stays too.
quorl_status quorl_project_remove_tracks(quorl_project* project, uint64_t base_revision,
                                         const char* const* track_ids, uint64_t count, const char* key,
                                         quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || track_ids == nullptr || count == 0 || !given(key))
            return required(result, "Project, tracks, and idempotency key are required");
        std::vector<domain::Command> commands;
        commands.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!given(track_ids[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every track ID must be valid");
            commands.push_back(domain::RemoveTrack{EntityId(track_ids[i])});
        }
        return quorl::interface::commit(*project,
                                        quorl::interface::transaction(*project, base_revision, key,
                                                                      std::move(commands),
                                                                      quorl::interface::kDefaultOrigin),
                                        result);
    });
}

// Checks only that the gain is finite; the preview range above is not applied in this call.
quorl_status quorl_project_set_master_gain(quorl_project* project, uint64_t base_revision, double gain_db,
                                           const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !std::isfinite(gain_db) || !given(key))
            return required(result, "Valid project, gain, and idempotency key are required");
        return commitOne(*project, base_revision, key, domain::SetMasterGain{gain_db}, result);
    });
}

// One call per row of the track edits: the value's check, then one command.
#define QUORL_TRACK_EDIT_CALL(call, ctype, cname, command, method, stype, sname, check, message, ...)              \
    quorl_status call(quorl_project* project, uint64_t base_revision, const char* track_id, ctype cname,      \
                      const char* key, quorl_result* result) {                                                \
        return protect(result, [&]() -> quorl_status {                                                       \
            if (project == nullptr || !given(track_id) || !check::allows(cname) || !given(key))         \
                return required(result, message);                                                            \
            return commitOne(*project, base_revision, key,                                                   \
                             domain::command{EntityId(track_id), check::value(cname)}, result);         \
        });                                                                                                  \
    }
// Expands to one C function per row of the list. The check column names one of the namespaces
// above, so a new kind of value needs a namespace with both allows() and value(). In each function
// allows() runs before value(), an order the text check depends on.
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_CALL)
#undef QUORL_TRACK_EDIT_CALL

quorl_status quorl_project_move_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                      uint64_t index, const char* key, quorl_result* result) {
    // The index goes into the command as given, with no bounds test at this level.
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(key))
            return required(result, "Project, track, and key are required");
        return commitOne(*project, base_revision, key, domain::MoveTrack{EntityId(track_id), index}, result);
    });
}

// Takes no base revision and no key because it builds no transaction: the value is published as a
// preview and the project state is not edited.
quorl_status quorl_project_preview_track_gain(quorl_project* project, const char* track_id, double gain_db,
                                              quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !previewGain(gain_db))
            return required(result, "Valid project, track, and gain are required");
        return quorl::interface::publishPreview(*project, EntityId(track_id), quorl::realtime::RuntimeParameter::Gain,
                                                gain_db, result);
    });
}

quorl_status quorl_project_preview_track_pan(quorl_project* project, const char* track_id, double pan,
                                             quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The finite test is needed beside the range: NaN compares false with both -1.0 and 1.0,
        // so the two comparisons alone would let it through.
        if (project == nullptr || !given(track_id) || !std::isfinite(pan) || pan < -1.0 || pan > 1.0)
            return required(result, "Valid project, track, and pan are required");
        return quorl::interface::publishPreview(*project, EntityId(track_id), quorl::realtime::RuntimeParameter::Pan,
                                                pan, result);
    });
}

// Does its own permission checks, first for writing track parameters and then for reading the
// project, before it hands the value to the bridge.
quorl_status quorl_project_preview_master_gain(quorl_project* project, double gain_db, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !previewGain(gain_db)) return required(result, "Valid project and gain are required");
        const quorl::application::AuthorizationDecision decision = project->authorizer->authorize(
            {project->principal, quorl::application::Capability::TrackParametersWrite, std::nullopt});
        // No revision has been read at this point, so the result carries 0.
        if (!decision.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, decision.message);
        // Only the revision is wanted: a snapshot would copy the whole project on every drag step.
        std::uint64_t revision = 0;
        // A false return means the read was denied and the callback's revision cannot be used. The
        // authorizer is asked again only to get the message for the result.
        if (!project->service.read(project->principal,
                                   [&](const domain::ProjectState&, std::uint64_t current) { revision = current; }))
            return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0,
                              project->service
                                  .authorize(project->principal, quorl::application::Capability::ProjectRead, std::nullopt)
                                  .message);
        using Status = quorl::engine::PreviewSlotsAndTargets::PreviewStatus;
        // OK means the preview was queued, not that it has been heard. A full queue gets its own
        // status, so a caller can tell it from a bad value; every other status ends as an invalid
        // argument.
        switch (project->engine.bridge->tryPublishMasterPreview(gain_db, revision)) {
        case Status::Queued: return fillResult(result, QUORL_STATUS_OK, revision, "Preview published");
        case Status::QueueFull:
            return fillResult(result, QUORL_STATUS_REALTIME, revision, "Realtime preview queue is full");
        default: return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, revision, "Preview value is invalid");
        }
    });
}

} // extern "C"
