#pragma once

#include <cstdint>
#include <memory>

#include "core/realtime/RuntimeCommitBatch.h"

namespace quorl::timeline {
struct PlaybackPlan;
}
namespace quorl::instrument {
struct MidiPlaybackPlan;
struct SamplerPatchSet;
struct InstrumentPlugins;
} // namespace quorl::instrument
namespace quorl::engine {
struct InsertPlan;
struct SourceLayout;
} // namespace quorl::engine

namespace quorl::audio {
} // namespace quorl::audio

namespace quorl::audio {

struct AudioGraphSnapshot;
struct AutomationPlan;
struct ClickGrid;

// Everything a block renders from, built from one committed snapshot and handed to the
// audio thread whole: a block takes one plan at its start, so its graph, clips, notes,
// automation, instruments, inserts and click always belong to the same revision.
//
// The parts are shared and immutable: a part whose inputs did not change since the last
// plan is the same object in both, so the audio thread tells a new part from the one it
// plays by its address alone. Only the control side ever lets go of a part (the plan
// handoff returns retired plans to it), so no part is ever freed on the audio thread.
//
// A null part means "none" (no clips, no inserts, ...), except that a plan without a graph
// keeps the track list the audio thread has.
struct RenderPlan {
    std::uint64_t revision = 0;
    std::shared_ptr<const AudioGraphSnapshot> graph;  // the track list with its fader values
    std::shared_ptr<const engine::SourceLayout> layout;  // from the graph, in its order
    // The fader values that changed since the plan before this one (revision: this plan's).
    realtime::RuntimeCommitBatch mixer{};
    std::shared_ptr<const timeline::PlaybackPlan> timeline;  // indexed by time
    std::shared_ptr<const instrument::MidiPlaybackPlan> midi;
    std::shared_ptr<const instrument::SamplerPatchSet> samplers;
    std::shared_ptr<const instrument::InstrumentPlugins> instruments;
    std::shared_ptr<const AutomationPlan> automation;
    std::shared_ptr<const engine::InsertPlan> inserts;
    std::shared_ptr<const ClickGrid> clickGrid;
};

// [control-thread] Folds the fader changes of a plan the audio thread never took into the
// next one: a change the next plan makes itself wins. False when they do not fit one batch
// (the caller then sends the whole graph).
bool foldUnseenMixer(const RenderPlan& unseen, RenderPlan& next) noexcept;

} // namespace quorl::audio
