// The edit call that replaces an audio clip's pitch edits.

#include <optional>
#include <utility>

#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;

extern "C" {

// Replaces the whole pitch edit list of one audio clip in a single commit. The call copies the
// clip out of the project state, swaps the list on that copy and commits it as a full region
// update against base_revision, so the clip's other fields go back as they were read. An empty
// list clears the clip's edits.
quorl_status quorl_project_set_region_pitch_edits(quorl_project* project, uint64_t base_revision,
                                                  const char* clip_id, const quorl_pitch_edit* edits,
                                                  uint64_t count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        const auto given = [](const char* text) { return text != nullptr && text[0] != '\0'; };
        // A null edits pointer passes when count is 0; with count 2 it is refused here, before the
        // loop would read through it.
        if (project == nullptr || !given(clip_id) || !given(key) || (edits == nullptr && count > 0))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project, clip, edits and key are required");
        const domain::EntityId id(clip_id);
        std::optional<domain::AudioRegion> clip;
        // The callback copies the clip so that it outlives the read. If the callback does not run,
        // clip stays empty and the caller gets the same answer as for an unknown ID.
        project->service.read(project->principal, [&](const domain::ProjectState& state, std::uint64_t) {
            if (const domain::AudioRegion* found = state.regions.find(id)) clip = *found;
        });
        if (!clip) return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such clip");
        // The list goes in as given: the project model checks it when the update applies.
        clip->pitchEdits.clear();
        clip->pitchEdits.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            const quorl_pitch_edit& edit = edits[i];
            clip->pitchEdits.push_back(domain::PitchEdit{edit.start, edit.end, edit.centre, edit.shift,
                                                         edit.straighten, edit.vibrato, edit.transition});
        }
        return quorl::interface::commit(
            *project, quorl::interface::transaction(*project, base_revision, key, domain::UpdateAudioRegion{*clip}),
            result);
    });
}

} // extern "C"
