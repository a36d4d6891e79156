/*
 * Translates a project's automation lanes into envelopes whose points lie at sample positions and
 * whose destinations are already resolved. buildAutomationPlan makes two passes: the first binds
 * track, device, send and master lanes directly, the second expands a macro lane into one envelope
 * per target it can drive. Binding relies on state shared with the rest of the engine: the
 * bridge's runtime targets, the live plug-ins reached through pluginFor, and the send numbers that
 * the insert plan uses too. publishAutomation places the finished plan into the render plan.
 */
#include "core/engine/plans/AutomationPlanBuild.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/domain/SamplerAutomationKey.h"
#include "core/domain/TempoMap.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "core/engine/OutputEngine.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {

using audio::AutomationPlan;
using Role = instrument::PluginProcessor::Role;

// A plug-in parameter id: the key's leading decimal digits. A key that does not begin with a
// digit names no parameter; it is stored without a check, so it must not fail the whole build
// (every later commit would publish half).
std::optional<std::uint32_t> parameterNumber(std::string_view key) {
    // Text after the digits is ignored: "12:mix" gives 12. "mix" has no leading digit, and
    // "4294967296" exceeds 32 bits; both give no value.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc{} || end == key.data()) return std::nullopt;
    return value;
}

// The number stored in the plan is the key's position in samplerAutomationKeys, so the order of
// that table is part of the meaning. The whole key has to match.
std::optional<std::uint32_t> samplerParameter(std::string_view key) {
    for (std::size_t i = 0; i < domain::samplerAutomationKeys.size(); ++i)
        if (domain::samplerAutomationKeys[i].key == key) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

// The live plug-in a device lane or macro target drives: the processor exists, is not
// bypassed, is not on a frozen track and is live in any role.
instrument::PluginProcessor* livePlugin(const ProjectEngine& engine, const domain::ProcessorInstance& processor) {
    // pluginFor answers only when the role asked for is the one the plug-in reports, so asking for
    // the three in turn accepts a plug-in of any of them.
    for (Role role : {Role::AudioEffect, Role::Instrument, Role::NoteEffect})
        if (instrument::PluginProcessor* live = pluginFor(engine, processor, role)) return live;
    return nullptr;
}

// Sampler lanes do not pass through pluginFor, so for them this is the check that keeps out
// bypassed devices and frozen tracks.
bool playable(const ProjectEngine& engine, const domain::ProcessorInstance& processor) {
    if (processor.bypassed) return false;
    const auto& frozen = engine.publicationCaches.frozenTracks;
    return std::find(frozen.begin(), frozen.end(), processor.trackId) == frozen.end();
}

} // namespace

// The engine is not const because binding a send lane may hand out a new send number.
std::unique_ptr<AutomationPlan> buildAutomationPlan(ProjectEngine& engine,
                                                    const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    // Both passes convert ticks with this one map, so a macro lane and a direct lane with points
    // at the same tick land on the same sample.
    const domain::TempoMap tempo(state.clock, 48000.0);
    auto plan = std::make_unique<AutomationPlan>();

    // Keys and pointers refer into the snapshot's state, so the map is good only as long as that
    // state stays unchanged. If an id occurred twice, emplace would keep the first.
    std::unordered_map<std::string_view, const domain::ProcessorInstance*> processors;
    processors.reserve(state.processors.size());
    for (const domain::ProcessorInstance& processor : state.processors) processors.emplace(processor.id.value(), &processor);
    auto processorOf = [&processors](const foundation::EntityId& id) -> const domain::ProcessorInstance* {
        const auto found = processors.find(id.value());
        return found == processors.end() ? nullptr : found->second;
    };
    auto suspended = [&engine](const domain::AutomationLane& lane) {
        return engine.suspendedLanes.contains(lane.id.value());
    };

    for (const domain::AutomationLane& lane : state.automation) {
        if (lane.points.empty() || suspended(lane)) continue;
        AutomationPlan::Envelope envelope;
        // A continue inside this switch moves on to the next lane and drops the half-filled
        // envelope; only a break reaches the code that adds the points.
        switch (lane.kind) {
        case domain::kLaneTrackGain:
        case domain::kLaneTrackPan: {
            const std::optional<std::uint32_t> target = engine.bridge->targetFor(lane.trackId);
            if (!target) continue;
            envelope.target = *target;
            envelope.kind = lane.kind == domain::kLaneTrackGain ? AutomationPlan::kTrackGain : AutomationPlan::kTrackPan;
            break;
        }
        case domain::kLaneDeviceParameter: {
            const domain::ProcessorInstance* processor = lane.processorId ? processorOf(*lane.processorId) : nullptr;
            if (processor == nullptr || !playable(engine, *processor)) continue;
            // A sampler is addressed by its track's runtime target and a key index, a plug-in by
            // its live processor and a parameter number.
            if (processor->kind == domain::kProcessorKindSampler) {
                const std::optional<std::uint32_t> target = engine.bridge->targetFor(processor->trackId);
                const std::optional<std::uint32_t> parameter = samplerParameter(lane.key);
                if (!target || !parameter) continue;
                envelope.kind = AutomationPlan::kSamplerParameter;
                envelope.target = *target;
                envelope.parameter = *parameter;
            } else {
                instrument::PluginProcessor* live = livePlugin(engine, *processor);
                const std::optional<std::uint32_t> parameter = parameterNumber(lane.key);
                if (live == nullptr || !parameter) continue;
                envelope.kind = AutomationPlan::kPluginParameter;
                // The plug-in stays owned by the engine's livePlugins; the plan only refers to it.
                envelope.processor = live;
                envelope.parameter = *parameter;
            }
            break;
        }
        case domain::kLaneSendLevel:
            if (!lane.sendId) continue;
            envelope.kind = AutomationPlan::kSendGain;
            // The number comes from the same table as in buildInsertPlan, so the envelope and the
            // send entry agree whichever plan is built first.
            envelope.target = sendNumberFor(engine, *lane.sendId);  // the send need not exist any more
            break;
        case domain::kLaneMasterVolume:
            envelope.kind = AutomationPlan::kMasterGain;
            break;
        default:
            continue;  // macros follow in their own pass; unknown kinds drive nothing
        }
        // Point values and curves are copied as they are, in lane order; only the position is
        // converted.
        envelope.points.reserve(lane.points.size());
        for (const domain::AutomationPoint& point : lane.points)
            envelope.points.push_back({tempo.sampleAt(point.tick), point.value, point.curve});
        plan->envelopes.push_back(std::move(envelope));
    }

    for (const domain::AutomationLane& lane : state.automation) {
        // Such a lane was passed over by the default case above. Here it needs a macro id, points
        // and no suspension before its macro is looked up.
        if (lane.kind != domain::kLaneMacroValue || !lane.macroId || lane.points.empty() || suspended(lane)) continue;
        const domain::Macro* macro = nullptr;
        for (const domain::Macro& candidate : state.macros)
            if (candidate.id == *lane.macroId) macro = &candidate;
        if (macro == nullptr) continue;
        for (const domain::MacroTarget& target : macro->targets) {
            // A device lane on the same parameter, even a suspended one, drives it instead.
            bool owned = false;
            // Suspension is left out of the test on purpose, but a device lane without points does
            // not count, so it leaves the parameter to the macro.
            for (const domain::AutomationLane& other : state.automation)
                if (other.kind == domain::kLaneDeviceParameter && !other.points.empty() && other.processorId &&
                    *other.processorId == target.processorId && other.key == target.key)
                    owned = true;
            if (owned) continue;
            const domain::ProcessorInstance* processor = processorOf(target.processorId);
            if (processor == nullptr || !playable(engine, *processor)) continue;
            // Macros reach plug-ins only: for a processor of another kind pluginFor returns null,
            // and the target is skipped while the macro's other targets still bind.
            instrument::PluginProcessor* live = livePlugin(engine, *processor);
            const std::optional<std::uint32_t> parameter = parameterNumber(target.key);
            if (live == nullptr || !parameter) continue;
            AutomationPlan::Envelope envelope;
            envelope.kind = AutomationPlan::kPluginParameter;
            envelope.processor = live;
            envelope.parameter = *parameter;
            envelope.points.reserve(lane.points.size());
            // The macro value is a position between the target's two ends. With minimum 20 and
            // maximum 120, 0.25 becomes 20 + 100 × 0.25 = 45. A minimum above the maximum reverses
            // the direction: from 1 to 0, 0.25 becomes 0.75.
            for (const domain::AutomationPoint& point : lane.points)
                envelope.points.push_back({tempo.sampleAt(point.tick),
                                           target.minimum + (target.maximum - target.minimum) * point.value, point.curve});
            plan->envelopes.push_back(std::move(envelope));
        }
    }
    return plan;
}

// Replaces just the automation part of the render plan. The lambda holds a reference to the local
// part and moves it out, so placeRenderPart has to run it before returning, and once: a second run
// would place an empty pointer.
void publishAutomation(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    std::shared_ptr<const audio::AutomationPlan> part = buildAutomationPlan(engine, snapshot);
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.automation = std::move(part); });
}

} // namespace quorl::engine
