#include "core/interface/Republish.h"

#include <algorithm>
#include <string>

#include "core/domain/ProjectState.h"
#include "core/platform/DecodeMedia.h"

namespace quorl::interface {

// The handle has no output engine and no realtime plans to rebuild: with the engine
// stopped there is nothing to hand over, so publication always succeeds.
bool republish(quorl_project&, bool) {
    return true;
}

bool prepareRuntime(quorl_project& project, const domain::ProjectState& state, std::uint64_t& undecodable) {
    for (const domain::Track& track : state.tracks) {
        if (project.bridge->targetFor(track.id)) continue;
        if (!project.bridge->registerTarget(track.id, project.nextRuntimeTarget++)) return false;
    }
    for (const domain::AudioAsset& asset : state.assets) {
        const bool known = std::any_of(project.importedRuntimes.begin(), project.importedRuntimes.end(),
                                       [&](const quorl_project::ImportedRuntime& imported) {
                                           return imported.sourceId == asset.id;
                                       });
        if (known) continue;
        std::string error;
        if (!platform::decodeMedia(asset.path, error)) {
            ++undecodable;
            continue;
        }
        project.importedRuntimes.push_back({asset.id, project.nextAssetNumber++});
    }
    return true;
}

} // namespace quorl::interface
