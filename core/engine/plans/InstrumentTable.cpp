/*
 * Builds a per-slot table of the live plug-ins that play a track and hands it to the render plan
 * as one part. One pass over the processors picks instruments and marks missing ones, a second
 * collects note effects. Both rely on the slot numbers that publishMidi keeps in the engine, so a
 * track without a slot there gets no entry.
 */
#include "core/engine/plans/InstrumentTable.h"

#include <array>
#include <string_view>

#include "core/engine/plans/InsertPlanBuild.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {

using Role = instrument::PluginProcessor::Role;

// Looks at the identifier alone, so a record whose plug-in is not live is still recognised and its
// slot can be marked missing.
bool namesInstrument(std::string_view plugin) {
    constexpr std::array<std::string_view, 4> prefixes{"aumu:", "vst3:instrument:", "clap:instrument:",
                                                       "stock:instrument:"};
    for (std::string_view prefix : prefixes)
        if (plugin.starts_with(prefix)) return true;
    return false;
}

} // namespace

std::unique_ptr<instrument::InstrumentPlugins> buildInstrumentPlugins(const ProjectEngine& engine,
                                                                      const application::ProjectSnapshot& snapshot) {
    auto table = std::make_unique<instrument::InstrumentPlugins>();
    const auto& slots = engine.instrumentPublication.slotOfTrack;
    // Gives -1 for a track without a slot or with one past the table, which keeps the array
    // indexing below in range.
    auto slotOf = [&slots](const domain::ProcessorInstance& processor) -> int {
        const auto found = slots.find(processor.trackId.value());
        return found == slots.end() || found->second >= instrument::InstrumentPlugins::kSlots ? -1 : found->second;
    };
    for (const domain::ProcessorInstance& processor : snapshot.state.processors) {
        if (processor.kind != domain::kProcessorKindPlugin || !namesInstrument(processor.plugin)) continue;
        const int slot = slotOf(processor);
        // The first live instrument wins; a later record can neither replace it nor set the
        // missing mark again.
        if (slot < 0 || table->instruments[slot] != nullptr) continue;
        if (instrument::PluginProcessor* live = pluginFor(engine, processor, Role::Instrument)) {
            table->instruments[slot] = live;
            table->instrumentMissing[slot] = 0;
        } else {
            table->instrumentMissing[slot] = 1;
        }
    }
    for (const domain::ProcessorInstance& processor : snapshot.state.processors) {
        instrument::PluginProcessor* live = pluginFor(engine, processor, Role::NoteEffect);
        if (live == nullptr) continue;
        const int slot = slotOf(processor);
        if (slot < 0) continue;
        std::uint8_t& count = table->noteEffectCounts[slot];
        // Note effects beyond the slot's capacity are dropped, the earlier ones in project order
        // staying.
        if (count >= instrument::InstrumentPlugins::kNoteEffects) continue;
        table->noteEffects[slot][count++] = live;
    }
    return table;
}

void publishInstrumentPlugins(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    std::shared_ptr<const instrument::InstrumentPlugins> part = buildInstrumentPlugins(engine, snapshot);
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.instruments = std::move(part); });
}

} // namespace quorl::engine
