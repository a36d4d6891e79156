/*
 * Sends one track parameter value to the engine bridge and translates the outcome into a status, a
 * message and a revision. The write right is checked first and the read right second, through the
 * read that fetches the revision, so a refused caller never reaches the bridge.
 */
#include "core/interface/Preview.h"

#include "core/application/AuthorizationRequest.h"
#include "core/application/Capability.h"
#include "core/interface/ResultRecord.h"

namespace quorl::interface {

quorl_status publishPreview(quorl_project& project, const foundation::EntityId& trackId,
                            realtime::RuntimeParameter parameter, double value, quorl_result* result) {
    const application::AuthorizationDecision decision = project.authorizer->authorize(
        application::AuthorizationRequest{project.principal, application::Capability::TrackParametersWrite, trackId});
    if (!decision.allowed) return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, decision.message);
    // Only the revision is wanted: a snapshot would copy the whole project on every drag step.
    std::uint64_t revision = 0;
    if (!project.service.read(project.principal,
                              [&](const domain::ProjectState&, std::uint64_t current) { revision = current; })) {
        // The read reports only that it was refused, so the right is asked for again to get the
        // message.
        const application::AuthorizationDecision refusal =
            project.service.authorize(project.principal, application::Capability::ProjectRead, std::nullopt);
        return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, refusal.message);
    }

    using Status = engine::PreviewSlotsAndTargets::PreviewStatus;
    // The revision just read goes along with the value. There is no default case: a status not
    // listed here leaves the switch and is reported as an internal error.
    switch (project.engine.bridge->tryPublishPreview(trackId, parameter, value, revision)) {
    case Status::Queued: return fillResult(result, QUORL_STATUS_OK, revision, "Preview published");
    case Status::InvalidValue:
        return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, revision, "Preview value is invalid");
    case Status::QueueFull: return fillResult(result, QUORL_STATUS_REALTIME, revision, "Realtime preview queue is full");
    case Status::NoTarget: return fillResult(result, QUORL_STATUS_NOT_FOUND, revision, "Track has no runtime target");
    }
    return fillResult(result, QUORL_STATUS_INTERNAL, revision, "Unknown preview status");
}

} // namespace quorl::interface
