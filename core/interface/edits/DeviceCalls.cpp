// The edit calls that add, replace, set, bypass, move and remove devices, and the sampler
// and trim previews.

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/application/Capability.h"
#include "core/instrument/PatchText.h"
#include "core/interface/CommitPath.h"
#include "core/engine/plans/MidiPlan.h"
#include "core/interface/ProjectHandle.h"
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

// Keeps the verdict and drops the parsed result, because the project stores the patch as text.
// Callers run this before building a record, so malformed text never gets into a command.
bool patchParses(const char* patch) {
    return quorl::instrument::parsePatch(patch).valid;
}

using quorl::interface::frame::commitAll;

// Wraps a single command in the list that commitAll expects, so that one-step edits and the
// two-step replace go through the same commit path.
quorl_status commitOne(quorl_project& project, std::uint64_t base, const char* key, domain::Command command,
                       quorl_result* result) {
    std::vector<domain::Command> commands;
    commands.push_back(std::move(command));
    return commitAll(project, base, key, std::move(commands), result);
}

// Fills in what the device kinds here have in common. Fields not set here keep their defaults
// until the caller adds to them, as with the trim's parameter, the plug-in's identity or the
// sampler's patch. The pointers become strings at once, so they must have been checked for null
// before.
domain::ProcessorInstance record(const char* track_id, const char* processor_id, std::uint8_t kind,
                                 std::string name) {
    domain::ProcessorInstance processor;
    processor.id = EntityId(processor_id);
    processor.trackId = EntityId(track_id);
    processor.kind = kind;
    processor.name = std::move(name);
    return processor;
}

// The identity goes in as given and no state is set, so a new plug-in's record starts with the
// default state.
domain::ProcessorInstance pluginRecord(const char* track_id, const char* processor_id, const char* identity,
                                       const char* name) {
    domain::ProcessorInstance processor = record(track_id, processor_id, domain::kProcessorKindPlugin, name);
    processor.plugin = identity;
    return processor;
}

// A sampler is told apart by its kind, while its plugin field holds a fixed word instead of an
// identity. Its patch text lives in the state field, so it must have passed patchParses already.
domain::ProcessorInstance samplerRecord(const char* track_id, const char* processor_id, const char* name,
                                        const char* patch) {
    domain::ProcessorInstance processor = record(track_id, processor_id, domain::kProcessorKindSampler, name);
    processor.plugin = "sampler";
    processor.state = patch;
    return processor;
}

// Removing first keeps the project from ever holding both (a track has one sampler); the
// project appends the new record, so it comes last in its track's chain.
quorl_status replace(quorl_project& project, std::uint64_t base, const char* replaced, domain::ProcessorInstance add,
                     const char* key, quorl_result* result) {
    // Both commands go into one commitAll, so the exchange is a single commit. The new record's
    // track is the one the caller passed: it is not taken from the replaced device, which is not
    // looked up here.
    std::vector<domain::Command> commands;
    commands.push_back(domain::RemoveProcessor{EntityId(replaced)});
    commands.push_back(domain::AddProcessor{std::move(add)});
    return commitAll(project, base, key, std::move(commands), result);
}

} // namespace

extern "C" {

// Adds a gain stage with one parameter whose ID the caller chooses. That ID matters later, since
// both the committed parameter change and the trim preview address the gain by it.
quorl_status quorl_project_add_builtin_trim(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* processor_id, const char* parameter_id, const char* key,
                                            quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(processor_id) || !given(parameter_id) || !given(key))
            return required(result, "Track, processor, parameter, and key are required");
        domain::ProcessorInstance trim = record(track_id, processor_id, domain::kProcessorKindTrim, "Trim");
        // It starts at 0 dB, a factor of 1, so a newly added trim leaves the level as it is. The
        // preview call compares with the first parameter in this list, so the gain has to stay in
        // front.
        trim.parameters.push_back(domain::ProcessorParameter{EntityId(parameter_id), "gain_db", 0.0});
        return commitOne(*project, base_revision, key, domain::AddProcessor{std::move(trim)}, result);
    });
}

// The name is required along with the identity, because both are written to the record and neither
// is derived from the other here.
quorl_status quorl_project_add_audio_unit(quorl_project* project, uint64_t base_revision, const char* track_id,
                                          const char* processor_id, const char* plugin_identity, const char* name,
                                          const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(processor_id) || !given(plugin_identity) || !given(name) ||
            !given(key))
            return required(result, "Track, processor, plug-in, name, and key are required");
        return commitOne(*project, base_revision, key,
                         domain::AddProcessor{pluginRecord(track_id, processor_id, plugin_identity, name)}, result);
    });
}

// The patch gets two checks: null is refused with the missing arguments, and other text must parse
// before a command is built. The text is then stored as it was passed in.
quorl_status quorl_project_add_sampler(quorl_project* project, uint64_t base_revision, const char* track_id,
                                       const char* processor_id, const char* name, const char* patch,
                                       const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(processor_id) || !given(name) || patch == nullptr ||
            !given(key))
            return required(result, "Track, processor, name, patch, and key are required");
        if (!patchParses(patch)) return required(result, "Sampler patch is malformed");
        return commitOne(*project, base_revision, key,
                         domain::AddProcessor{samplerRecord(track_id, processor_id, name, patch)}, result);
    });
}

// Differs from adding a plug-in in that the old device leaves in the same commit. The replaced ID
// and the new processor ID are separate arguments, and both must be given.
quorl_status quorl_project_replace_with_audio_unit(quorl_project* project, uint64_t base_revision,
                                                   const char* replaced_processor_id, const char* track_id,
                                                   const char* processor_id, const char* plugin_identity,
                                                   const char* name, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(replaced_processor_id) || !given(track_id) || !given(processor_id) ||
            !given(plugin_identity) || !given(name) || !given(key))
            return required(result, "Replaced processor, track, processor, plug-in, name, and key are required");
        return replace(*project, base_revision, replaced_processor_id,
                       pluginRecord(track_id, processor_id, plugin_identity, name), key, result);
    });
}

// The patch is parsed before replace is called, so a malformed one costs nothing: the old device
// stays where it is.
quorl_status quorl_project_replace_with_sampler(quorl_project* project, uint64_t base_revision,
                                                const char* replaced_processor_id, const char* track_id,
                                                const char* processor_id, const char* name, const char* patch,
                                                const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(replaced_processor_id) || !given(track_id) || !given(processor_id) ||
            !given(name) || patch == nullptr || !given(key))
            return required(result, "Replaced processor, track, processor, name, patch, and key are required");
        if (!patchParses(patch)) return required(result, "Sampler patch is malformed");
        return replace(*project, base_revision, replaced_processor_id,
                       samplerRecord(track_id, processor_id, name, patch), key, result);
    });
}

// Hands the text over without interpreting it. Null is refused, yet an empty text passes, as the
// check here is for null alone and not the given test used for the IDs.
quorl_status quorl_project_set_processor_state(quorl_project* project, uint64_t base_revision,
                                               const char* processor_id, const char* state, const char* key,
                                               quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || state == nullptr || !given(key))
            return required(result, "Processor, state, and key are required");
        return commitOne(*project, base_revision, key, domain::SetProcessorState{EntityId(processor_id), state},
                         result);
    });
}

// Commits a parameter value. NaN and the infinities are refused here, but no range is applied,
// unlike in the trim preview, which also limits the value to 24 dB either way.
quorl_status quorl_project_set_processor_parameter(quorl_project* project, uint64_t base_revision,
                                                   const char* processor_id, const char* parameter_id, double value,
                                                   const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(parameter_id) || !std::isfinite(value) || !given(key))
            return required(result, "Processor, parameter, value, and key are required");
        return commitOne(*project, base_revision, key,
                         domain::SetProcessorParameter{EntityId(processor_id), EntityId(parameter_id), value}, result);
    });
}

quorl_status quorl_project_set_processor_bypass(quorl_project* project, uint64_t base_revision,
                                                const char* processor_id, uint32_t bypassed, const char* key,
                                                quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The flag arrives as a 32-bit number, and anything but 0 or 1 is refused instead of being
        // read as true.
        if (project == nullptr || !given(processor_id) || bypassed > 1 || !given(key))
            return required(result, "Processor, bypass value, and key are required");
        return commitOne(*project, base_revision, key, domain::SetProcessorBypass{EntityId(processor_id), bypassed == 1},
                         result);
    });
}

quorl_status quorl_project_move_processor(quorl_project* project, uint64_t base_revision, const char* processor_id,
                                          const char* before_processor_id, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(key))
            return required(result, "Processor and key are required");
        // A missing neighbour is not an error: a null or empty ID goes into the command as
        // nullopt, while a given one names the device to move before.
        std::optional<EntityId> before;
        if (given(before_processor_id)) before = EntityId(before_processor_id);
        return commitOne(*project, base_revision, key, domain::MoveProcessor{EntityId(processor_id), before}, result);
    });
}

// Takes the device out by its ID alone, with the same command that replace puts first in its pair.
quorl_status quorl_project_remove_processor(quorl_project* project, uint64_t base_revision, const char* processor_id,
                                            const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(key))
            return required(result, "Processor and key are required");
        return commitOne(*project, base_revision, key, domain::RemoveProcessor{EntityId(processor_id)}, result);
    });
}

// Lets a patch be heard without committing it: the text goes into the engine's publication data
// and the project's record is not touched. A null patch ends the preview, so the next publication
// no longer has it.
quorl_status quorl_project_preview_sampler(quorl_project* project, const char* processor_id, const char* patch,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id)) return required(result, "Processor is required");
        if (patch != nullptr && !patchParses(patch)) return required(result, "Sampler patch is malformed");
        // Processor and patch are set or cleared as a pair, so a patch is never left beside the
        // wrong device. There is one such pair, and a preview for another sampler replaces it.
        auto& publication = project->engine.instrumentPublication;
        publication.previewProcessor = patch != nullptr ? processor_id : "";
        publication.previewPatch = patch != nullptr ? patch : "";
        // A refused read or a stopped engine publishes nothing now: the stored preview
        // plays from the next publication on.
        const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        if (access.allowed && project->engine.outputEngine->running())
            quorl::engine::publishSamplers(project->engine, access.snapshot);
        // No revision is involved in a preview, so 0 is reported, also when nothing could be
        // published at once.
        return fillResult(result, QUORL_STATUS_OK, 0, "Previewing");
    });
}

// Moves the gain of a playing trim directly, without a commit or a new plan. It first makes sure
// that the project may be read and holds this device and parameter, then looks for the live trim.
// The value must lie within -24 to 24 dB, both ends included.
quorl_status quorl_project_preview_processor_parameter(quorl_project* project, const char* processor_id,
                                                       const char* parameter_id, double value_db,
                                                       quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(parameter_id) || !std::isfinite(value_db) ||
            value_db < -24.0 || value_db > 24.0)
            return required(result, "Valid processor trim preview is required");
        // Looked up in place: a snapshot would copy the whole project on every drag step.
        const EntityId id(processor_id);
        // The IDs are built once, outside the read, so the callback just compares and creates no
        // strings while it walks the devices.
        const EntityId parameter(parameter_id);
        bool found = false;
        std::uint64_t revision = 0;
        // The callback hands its findings out through found and revision. A false return means
        // that the read was refused, and authorize is then asked with the same principal to get a
        // message that explains it.
        if (!project->service.read(project->principal, [&](const domain::ProjectState& state, std::uint64_t current) {
                revision = current;
                for (const domain::ProcessorInstance& processor : state.processors)
                    if (processor.id == id && !processor.parameters.empty() && processor.parameters.front().id == parameter)
                        found = true;
            }))
            return fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0,
                              project->service
                                  .authorize(project->principal, quorl::application::Capability::ProjectRead, std::nullopt)
                                  .message);
        // Reports the revision seen during the read, so the caller can tell which state lacked the
        // device.
        if (!found) return fillResult(result, QUORL_STATUS_NOT_FOUND, revision, "Processor parameter not found");
        // A trim that is not playing yet has no gain to set: the preview changes nothing
        // audible, and the next insert plan sets the committed gain again.
        const auto live = project->engine.trimProcessors.find(processor_id);
        if (live != project->engine.trimProcessors.end()) {
            // Converts decibels to a linear factor: 0 dB gives 1, -6 dB about 0.5, 20 dB exactly
            // 10 and the upper limit of 24 dB about 15.8.
            live->second->setTargetGain(static_cast<float>(std::pow(10.0, value_db / 20.0)));
            ++project->engine.trimPreviews;  // the next commit's insert plan is built anew
        }
        return fillResult(result, QUORL_STATUS_OK, revision, "Trim previewed");
    });
}

} // extern "C"
