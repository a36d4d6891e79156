#pragma once

// The reference project on a running engine (the null device drains the rings on its own
// clock): every track with a runtime target and every asset in the store, so an edit goes the
// whole way: prepare and queue the batch, record the history entry, rebuild and hand over every
// plan.

#include <functional>
#include <memory>
#include <vector>

#include "bench/ReferenceProject.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/NullAudioDevice.h"

namespace quorl::bench {

// What a benchmark adds to the set-up commit (commands, and live plug-ins on the handle).
using ReferenceExtras =
    std::function<void(quorl_project&, const domain::ProjectState&, std::vector<domain::Command>&)>;

// The reference project committed in one step and the engine started; null when either was
// refused.
inline std::unique_ptr<quorl_project> runningReference(const ReferenceExtras& extras = {}) {
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    quorl_result result{};
    const domain::ProjectState reference = referenceProject();
    std::vector<domain::Command> commands;
    for (const domain::Track& track : reference.tracks) {
        project->engine.bridge->registerTarget(track.id, project->engine.nextRuntimeTarget++);
        commands.push_back(domain::AddTrack{track.id, track.name, track.kind, track.audioInput, track.notesInput});
    }
    for (const domain::Track& track : reference.tracks)
        if (track.output) commands.push_back(domain::SetTrackOutput{track.id, track.output});
    for (const domain::AudioAsset& asset : reference.assets) {
        commands.push_back(domain::ImportAudioAsset{asset});
        timeline::AudioAsset samples;
        samples.number = project->engine.nextAssetNumber++;
        samples.sampleRate = 48000.0;
        samples.left.assign(480, 0.0f);  // the plans read numbers, not samples
        project->engine.importedRuntimes.push_back({asset.id, samples.number, {}});
        project->engine.assetStore.add(std::move(samples));
    }
    for (const domain::AudioRegion& region : reference.regions) commands.push_back(domain::AddAudioRegion{region});
    for (const domain::MidiSource& source : reference.midiSources) commands.push_back(domain::AddMidiSource{source});
    for (const domain::MidiClip& clip : reference.midiClips) commands.push_back(domain::AddMidiClip{clip});
    for (const domain::ProcessorInstance& processor : reference.processors)
        commands.push_back(domain::AddProcessor{processor});
    for (const domain::AutomationLane& lane : reference.automation) commands.push_back(domain::SetAutomationLane{lane});
    if (extras) extras(*project, reference, commands);
    interface::commit(*project,
                      interface::transaction(*project, 0, "setup", std::move(commands), interface::kDefaultOrigin),
                      &result);
    if (result.status != QUORL_STATUS_OK) return nullptr;
    quorl_project_engine_start(project.get(), &result);
    if (result.status != QUORL_STATUS_OK) return nullptr;
    return project;
}

} // namespace quorl::bench
