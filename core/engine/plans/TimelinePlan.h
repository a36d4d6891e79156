#pragma once

#include <span>

#include "core/application/ProjectSnapshot.h"
#include "core/engine/ProjectEngine.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlaybackPlan.h"

namespace quorl::engine {

// [control-thread] Builds the clip playback plan of the snapshot (frozen renders, then
// clips in project order, then crossfades at butt joins) and hands it to the audio thread.
// Clips beyond the plan's 1024 entries are counted in the engine's dropped-clips counter.
// Returns what the plan exchange answered.
bool publishTimeline(ProjectEngine& engine, const application::ProjectSnapshot& snapshot);

// [control-thread] Overlaps neighbouring clips of one track that touch by 128 frames, each
// fading over at least 256 frames, where both sides have the source audio to spare. Pairs
// are taken in order of runtime target, then start frame; the entries keep their places.
void crossfadeJoins(std::span<timeline::PlaybackPlan::Clip> clips, const timeline::AssetStore& assets);

} // namespace quorl::engine
