// Binding Audio Unit instances the application made to the project's plug-in records.

#include <cstdint>
#include <memory>
#include <string>

#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/platform/audio/AudioUnitInserts.h"

using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::platform::AudioUnitProcessor;
namespace au = quorl::platform::au;

namespace {

using quorl::interface::frame::given;

// Connects Audio Unit instances made by the application to the engine's table of live plug-ins,
// which is keyed by processor id. Attaching configures a new processor completely before it enters
// the table and the project is republished, so a refused unit leaves the table unchanged.
// Rebinding keeps the table entry and exchanges the instance behind it, then makes sure a running
// engine learns of a changed latency. The failure query only reads the same table.
au::AudioUnitInstance* instanceOf(quorl_audio_unit_instance* instance) {
    return reinterpret_cast<au::AudioUnitInstance*>(instance);
}

// Returns null both for an id that is not live and for a live plug-in of another kind, which the
// dynamic_cast sorts out. The table keeps ownership, so the pointer is good only while the entry
// exists.
AudioUnitProcessor* audioUnitOf(quorl_project& project, const char* processor_id) {
    const auto found = project.engine.livePlugins.find(processor_id);
    if (found == project.engine.livePlugins.end()) return nullptr;
    return dynamic_cast<AudioUnitProcessor*>(found->second.get());
}

} // namespace

extern "C" {

quorl_status quorl_project_attach_audio_unit(quorl_project* project, const char* processor_id,
                                             quorl_audio_unit_instance* instance, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || instance == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Processor and Audio Unit are required");
        // Attaching twice succeeds but keeps the first processor, and the instance passed in is
        // not used. Exchanging it takes the rebind call.
        if (project->engine.livePlugins.contains(processor_id))
            return fillResult(result, QUORL_STATUS_OK, 0, "Already attached");
        au::AudioUnitInstance* unit = instanceOf(instance);
        au::ComponentDescription description{};
        quorl::instrument::PluginProcessor::Role role{};
        // The description must be read first, as its type decides the role. The role itself is not
        // used further; the lookup serves as the test for a kind that can be hosted.
        if (unit->componentDescription(description) != au::kNoError ||
            !AudioUnitProcessor::roleFor(description.type, role))
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0, "This kind of Audio Unit can't be hosted yet");
        auto processor = std::make_unique<AudioUnitProcessor>();
        const au::OSStatus status = processor->configure(unit);
        if (status != au::kNoError)
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                              "The plug-in rejected 48 kHz stereo processing (status " + std::to_string(status) +
                                  ")");
        // Set while the processor is still owned here, so it already has its transport when it
        // becomes visible in the table.
        processor->transport = project->engine.outputEngine->pluginTransport();
        project->engine.livePlugins.emplace(processor_id, std::move(processor));
        // Follows the insertion into the table so that the new entry is there to be found.
        quorl::interface::republish(*project, false);
        return fillResult(result, QUORL_STATUS_OK, 0, "Plug-in attached");
    });
}

quorl_status quorl_project_rebind_audio_unit(quorl_project* project, const char* processor_id,
                                             quorl_audio_unit_instance* instance, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || instance == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Processor and Audio Unit are required");
        AudioUnitProcessor* processor = audioUnitOf(*project, processor_id);
        if (processor == nullptr) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "No such Audio Unit");
        // Has to be read before the rebind, which replaces the value it is later compared with.
        const std::uint32_t latencyBefore = processor->latencyFrames();
        const au::OSStatus status = processor->rebind(instanceOf(instance));
        if (status != au::kNoError)
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                              "The new instance didn't match (status " + std::to_string(status) + ")");
        // A new instance may report another latency: every live plug-in reads its own
        // again, and a change rebuilds the insert plan while the engine runs. The rebind
        // has already taken the new instance's latency, so the refresh alone would not see
        // that change and the audio thread would keep compensating for the old one.
        const bool refreshed = quorl_project_refresh_plugin_latency(project) != 0;
        // Going from 512 to 1024 frames publishes here if the refresh reported no change, while
        // 512 to 512 does nothing. A refresh that returned nonzero makes a second publication
        // unnecessary.
        if (!refreshed && processor->latencyFrames() != latencyBefore && project->engine.outputEngine->running()) {
            const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
            // A denied snapshot skips the plan but not the success result, because the instance
            // has already been exchanged.
            if (access.allowed) quorl::engine::publishInserts(project->engine, access.snapshot);
        }
        return fillResult(result, QUORL_STATUS_OK, 0, "Audio Unit reloaded");
    });
}

bool quorl_plugin_failing(quorl_project* project, const char* processor_id) {
    if (project == nullptr || !given(processor_id)) return false;
    try {
        const AudioUnitProcessor* processor = audioUnitOf(*project, processor_id);
        // The eighth failure is the first to count: 7 gives false and 8 gives true. An id with no
        // live Audio Unit is not failing.
        return processor != nullptr && processor->failureCount() > 7;
    } catch (...) {
        return false;
    }
}

} // extern "C"
