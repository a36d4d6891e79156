#pragma once

// Bringing the audio engine up to date with a committed state: runtime resources for a
// whole state, and the realtime records rebuilt from one snapshot in a fixed order.

#include <cstdint>
#include <functional>

#include "core/adapters/WarpRenders.h"
#include "core/application/ProjectSnapshot.h"
#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"
#include "core/timeline/AudioAsset.h"

namespace quorl::engine {

// [control-thread] Builds one render plan from the snapshot and hands it to the engine
// whole: in this order the frozen-track set, the audio graph (only when the track list
// changed or `force`) with the fader values changed since the last plan, the clip playback
// plan, then the MIDI, sampler, automation, instrument, insert and click-grid steps. True
// when the graph and the timeline steps both succeeded; every step runs whatever the graph
// step gave, and a failed step leaves its part as the last plan had it.
bool publishRealtime(quorl_project& project, const application::ProjectSnapshot& snapshot, bool force);

// [control-thread] Puts one part into the render plan: into the plan that publishRealtime
// is building, or else into a copy of the last plan handed over, which is handed over at
// once (a part published on its own, such as a preview's). `place` sets the part.
void placeRenderPart(quorl_project& project, const std::function<void(audio::RenderPlan&)>& place);

// [control-thread] Registers a runtime target for every track and bus that has none and
// decodes every audio asset not yet in the asset store. An asset whose file cannot be
// decoded adds 1 to `undecodable` and is skipped. False at once when a registration or
// the store refuses (what was done before stays).
bool prepareRuntime(quorl_project& project, const domain::ProjectState& state, std::uint64_t& undecodable);

// [control-thread] The decoded audio of an asset id through the imported asset list, or
// null for an id the handle has not decoded.
const timeline::AudioAsset* assetSamples(const quorl_project& project, const foundation::EntityId& assetId);

// [control-thread] The lookup the warp renders read sources through: the decoded audio of
// an asset id with the content fingerprint kept at decoding. Captures the handle.
adapters::WarpSourceLookup warpSources(const quorl_project& project);

} // namespace quorl::engine

namespace quorl::interface {

// [control-thread] Snapshots the committed state, rebuilds the click grid and, while the
// output engine runs, publishes every realtime record (`force` rebuilds the graph even
// when the track list is unchanged). With the engine stopped nothing realtime is built and
// the answer is true: engine start republishes with force. False when the snapshot is
// refused or the publication failed; what was published before stays in force. Throws
// what building throws (allocation).
bool republish(quorl_project& project, bool force);

namespace detail {

// A hook called at the start of every publication after a snapshot was taken; tests
// install one that throws to stand for a failure while building. Nothing else installs one.
using PublishHook = void (*)();
// [control-thread] Installs `hook` (null removes it).
void setPublishHook(PublishHook hook) noexcept;

} // namespace detail

} // namespace quorl::interface
