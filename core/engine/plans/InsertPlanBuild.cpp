/*
 * Flattens the project's routing into the plan the renderer follows: inserts, nodes in render
 * order, sends, instrument outputs and sidechains, each with the delay that lines up paths of
 * different latency. buildInsertPlan works in phases that share one TrackFacts per track. It first
 * sums chain latencies, then carries arrival times from feeders to destinations, and only then
 * derives delays, since a delay needs the final arrival at its destination. trimFor, pluginFor and
 * sendNumberFor turn project entries into live processors and lasting numbers held by the engine.
 */
#include "core/engine/plans/InsertPlanBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/domain/Routing.h"
#include "core/engine/OutputEngine.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {

using Role = instrument::PluginProcessor::Role;
using engine::InsertPlan;

// The ceiling for each delay and latency figure written into the plan; the sums before that are
// kept in 64 bits.
constexpr std::uint64_t kMaxDelay = engine::OutputEngine::kMaxLatency;

bool onFrozenTrack(const ProjectEngine& engine, const domain::ProcessorInstance& processor) {
    const auto& frozen = engine.publicationCaches.frozenTracks;
    return std::find(frozen.begin(), frozen.end(), processor.trackId) != frozen.end();
}

// The limit is applied in 64 bits before narrowing, so a large sum ends at kMaxDelay instead of
// wrapping to a small delay.
std::uint32_t clampDelay(std::uint64_t frames) { return static_cast<std::uint32_t>(std::min(frames, kMaxDelay)); }

// b − a, or 0 when a path already arrives later than its destination's input (its own
// destination was not raised for it): such a path is never held back.
std::uint64_t lateBy(std::uint64_t destination, std::uint64_t own) { return destination > own ? destination - own : 0; }

// Sums tails: -1 (without end) absorbs everything.
std::int32_t addTail(std::int32_t tail, std::uint32_t rest) {
    // One endless effect makes the whole chain endless: −1 plus 100 stays −1. Finite sums stop at
    // the largest 32-bit value, because an overflow to a negative number would read as endless.
    if (tail < 0 || rest == instrument::PluginProcessor::kUnboundedRest) return -1;
    const std::int64_t sum = static_cast<std::int64_t>(tail) + rest;
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// What the phases of buildInsertPlan learn about one track, in frames. A track without a target
// takes part in the latency pass but gets no node, inserts or sends.
struct TrackFacts {
    std::optional<std::uint32_t> target;
    std::uint64_t instrumentLatency = 0;
    std::uint64_t chainLatency = 0;
    // Sum of the effects' rest times; −1 means without end.
    std::int32_t tail = 0;
    // When the latest of the track's inputs is there. It starts at the instrument latency and is
    // only ever raised, so it never falls below it.
    std::uint64_t arrival = 0;
    // Arrival plus chain latency, filled in when the latency pass reaches the track.
    std::uint64_t output = 0;
};

} // namespace

// Null means that this chain entry is no active trim, which lets callers try it first and go on to
// the plug-in roles.
instrument::TrimProcessor* trimFor(ProjectEngine& engine, const domain::ProcessorInstance& processor) {
    if (processor.kind != domain::kProcessorKindTrim || processor.bypassed || processor.parameters.empty() ||
        onFrozenTrack(engine, processor))
        return nullptr;
    // The trim is kept in the engine by processor id, so successive plans refer to the same object
    // and not to a fresh one for each edit.
    std::unique_ptr<instrument::TrimProcessor>& trim = engine.trimProcessors[processor.id.value()];
    if (trim == nullptr) trim = std::make_unique<instrument::TrimProcessor>();
    // The new gain is set while the plan is being built, so it reaches an already playing trim
    // without waiting for the plan to be published.
    trim->setTargetGain(instrument::TrimProcessor::gainForDb(processor.parameters.front().value));
    return trim.get();
}

// Null covers a processor of another kind, a bypassed one, one on a frozen track, one that is not
// live and one with a different role. Latency and tail of such a processor are therefore left out
// as well.
instrument::PluginProcessor* pluginFor(const ProjectEngine& engine, const domain::ProcessorInstance& processor,
                                       Role role) {
    if (processor.kind != domain::kProcessorKindPlugin || processor.bypassed || onFrozenTrack(engine, processor))
        return nullptr;
    const auto found = engine.livePlugins.find(processor.id.value());
    if (found == engine.livePlugins.end() || found->second == nullptr) return nullptr;
    return found->second->role() == role ? found->second.get() : nullptr;
}

std::uint32_t sendNumberFor(ProjectEngine& engine, const foundation::EntityId& sendId) {
    auto& routing = engine.routingPublication;
    // A missing entry is created as 0, which marks it as not numbered yet. The counter must
    // therefore never hand out 0, or that send would get another number at its next look-up.
    // Entries are not removed here, so a send keeps its number from plan to plan.
    std::uint32_t& number = routing.sendNumbers[sendId.value()];
    if (number == 0) number = routing.nextSendNumber++;
    return number;
}

std::unique_ptr<InsertPlan> buildInsertPlan(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    auto plan = std::make_unique<InsertPlan>();
    plan->masterTail = -1;

    std::unordered_map<std::string_view, TrackFacts> facts;
    facts.reserve(state.tracks.size());
    // Creates an entry for each track up front, with or without a target, so the later look-ups by
    // track id find one instead of adding it.
    for (const domain::Track& track : state.tracks) facts[track.id.value()].target = engine.bridge->targetFor(track.id);
    auto factsOf = [&facts](const foundation::EntityId& id) -> TrackFacts* {
        const auto found = facts.find(id.value());
        return found == facts.end() ? nullptr : &found->second;
    };

    // Each track's processors, in project order.
    std::unordered_map<std::string_view, std::vector<const domain::ProcessorInstance*>> chains;
    // The order of state.processors is the processing order within a chain. The master's
    // processors are collected here too, under kMasterTrackId.
    for (const domain::ProcessorInstance& processor : state.processors)
        chains[processor.trackId.value()].push_back(&processor);
    auto chainOf = [&chains](std::string_view trackId) -> const std::vector<const domain::ProcessorInstance*>* {
        const auto found = chains.find(trackId);
        return found == chains.end() ? nullptr : &found->second;
    };

    // Track chains.
    for (const domain::Track& track : state.tracks) {
        TrackFacts& f = facts[track.id.value()];
        if (!f.target) continue;
        const auto* chain = chainOf(track.id.value());
        if (chain == nullptr) continue;
        bool instrumentSeen = false;
        for (const domain::ProcessorInstance* processor : *chain) {
            if (instrument::TrimProcessor* trim = trimFor(engine, *processor)) {
                plan->inserts.push_back({*f.target, trim});
                continue;
            }
            if (instrument::PluginProcessor* instrument = pluginFor(engine, *processor, Role::Instrument)) {
                // Only the first live instrument sets the track's latency; later ones in the chain
                // do not change it.
                if (!instrumentSeen) f.instrumentLatency = instrument->latencyFrames();
                instrumentSeen = true;
            }
            if (instrument::PluginProcessor* effect = pluginFor(engine, *processor, Role::AudioEffect)) {
                plan->inserts.push_back({*f.target, effect});
                // Effects run one after another, so their latencies add up: 64 and 256 frames
                // delay the track by 320. Trims add neither latency nor tail.
                f.chainLatency += effect->latencyFrames();
                f.tail = addTail(f.tail, effect->restFrames());
            }
        }
    }

    // The master chain.
    std::uint64_t masterChainLatency = 0;
    std::int32_t masterTail = 0;
    // The same sums as for a track, kept apart because the master's latency is added only after
    // the tracks' arrivals are known.
    if (const auto* chain = chainOf(domain::kMasterTrackId)) {
        for (const domain::ProcessorInstance* processor : *chain) {
            if (instrument::TrimProcessor* trim = trimFor(engine, *processor)) {
                plan->inserts.push_back({InsertPlan::kMasterTarget, trim});
            } else if (instrument::PluginProcessor* effect = pluginFor(engine, *processor, Role::AudioEffect)) {
                plan->inserts.push_back({InsertPlan::kMasterTarget, effect});
                masterChainLatency += effect->latencyFrames();
                masterTail = addTail(masterTail, effect->restFrames());
            }
        }
    }
    plan->masterTail = masterTail;

    // Arrivals start at each track's instrument latency.
    for (auto& [id, f] : facts) f.arrival = f.instrumentLatency;

    // Instrument extra outputs raise the receiving track to the instrument's latency.
    for (const domain::Track& track : state.tracks) {
        // A track with a source is fed by an output pair of an instrument that may sit on another
        // track.
        if (!track.source) continue;
        TrackFacts& receiver = facts[track.id.value()];
        if (!receiver.target) continue;
        for (const domain::ProcessorInstance& processor : state.processors) {
            if (processor.id != track.source->processorId) continue;
            instrument::PluginProcessor* instrument = pluginFor(engine, processor, Role::Instrument);
            // The pair may equal the number of auxiliary pairs: with three of them, pair 3 is
            // accepted and pair 4 leaves the track without this feed.
            if (instrument == nullptr || track.source->pair > instrument->auxiliaryOutputPairs()) break;
            const std::uint64_t latency = instrument->latencyFrames();
            // Both figures rise together. If an instrument 512 frames late raised the arrival
            // alone, inputDelay below would hold the track back by another 512.
            receiver.instrumentLatency = std::max(receiver.instrumentLatency, latency);
            receiver.arrival = std::max(receiver.arrival, latency);
            const TrackFacts* holder = factsOf(processor.trackId);
            // When the instrument's own track has no target the entry carries 0, a number
            // registerTarget never gives to a track.
            plan->instrumentOutputs.push_back({instrument, track.source->pair, *receiver.target,
                                               holder != nullptr && holder->target ? *holder->target : 0u});
            break;
        }
    }

    // Latency propagation, feeders first.
    const std::vector<foundation::EntityId> order = domain::renderOrder(state);
    std::unordered_map<std::string_view, std::vector<const domain::Send*>> sendsFrom;
    for (const domain::Send& send : state.sends) sendsFrom[send.trackId.value()].push_back(&send);
    std::uint64_t masterArrival = 0;
    for (const foundation::EntityId& id : order) {
        TrackFacts* f = factsOf(id);
        if (f == nullptr) continue;
        // Example: A arrives at 100 and has 64 frames of effects, so its output is 164. B's output
        // is 0. If both feed a bus, the bus arrives at 164.
        f->output = f->arrival + f->chainLatency;
        const domain::Track* track = state.tracks.find(id);
        // A track without an output, or with one that names no known track, counts as feeding the
        // master.
        TrackFacts* destination = track != nullptr && track->output ? factsOf(*track->output) : nullptr;
        if (destination != nullptr)
            destination->arrival = std::max(destination->arrival, f->output);
        else
            masterArrival = std::max(masterArrival, f->output);
        // A send raises its bus to the source's output time, after the chain, whether it is
        // pre-fader or not.
        if (const auto found = sendsFrom.find(id.value()); found != sendsFrom.end())
            for (const domain::Send* send : found->second)
                if (TrackFacts* bus = factsOf(send->busId)) bus->arrival = std::max(bus->arrival, f->output);
    }
    // The whole path to the end of the master chain. Limiting it here also bounds each
    // masterOffset below, which is measured against it.
    const std::uint64_t total = std::min(masterArrival + masterChainLatency, kMaxDelay);
    plan->totalLatency = static_cast<std::uint32_t>(total);

    // Nodes in render order.
    for (const foundation::EntityId& id : order) {
        const TrackFacts* f = factsOf(id);
        const domain::Track* track = state.tracks.find(id);
        if (f == nullptr || track == nullptr || !f->target) continue;
        const TrackFacts* destination = track->output ? factsOf(*track->output) : nullptr;
        // A destination without a runtime target cannot receive anything, so the track is sent to
        // the master instead and lined up with the master's arrival.
        const bool toTrack = destination != nullptr && destination->target.has_value();
        InsertPlan::Node node;
        node.target = *f->target;
        node.isBus = track->kind == domain::kTrackKindBus ? 1 : 0;
        node.outputTarget = toTrack ? static_cast<std::int32_t>(*destination->target) : -1;
        // In the example above, B waits 164 − 0 = 164 frames before it enters the bus, and A waits
        // 0.
        node.outputDelay = clampDelay(lateBy(toTrack ? destination->arrival : masterArrival, f->output));
        // Frames still between this track's output and the end of the master chain, including any
        // buses on the way.
        node.masterOffset = clampDelay(lateBy(total, f->output));
        node.instrumentLatency = node.isBus != 0 ? 0 : clampDelay(f->instrumentLatency);
        // Holds early input until the latest feed is there: with arrival 164 and instrument
        // latency 64 the wait is 100 frames.
        node.inputDelay = clampDelay(lateBy(f->arrival, f->instrumentLatency));
        node.tail = f->tail;
        plan->nodes.push_back(node);
    }

    // Sends whose two ends play.
    const auto& preview = engine.routingPublication.sendLevelPreview;
    for (const domain::Send& send : state.sends) {
        const TrackFacts* source = factsOf(send.trackId);
        const TrackFacts* destination = factsOf(send.busId);
        if (source == nullptr || destination == nullptr || !source->target || !destination->target) continue;
        // A level being previewed replaces the stored gain of that one send, so a plan built
        // during the preview does not jump back to the stored value.
        const double level = preview && preview->sendId == send.id.value() ? preview->levelDb : send.gainDB;
        // The renderer gets a linear factor: −20 dB becomes 0.1 and 0 dB becomes 1. The delay
        // lines the send up with the other feeds of its bus.
        plan->sends.push_back({sendNumberFor(engine, send.id), *source->target, *destination->target,
                               static_cast<float>(std::pow(10.0, level / 20.0)), static_cast<std::uint8_t>(send.preFader),
                               clampDelay(lateBy(destination->arrival, source->output))});
    }

    // Sidechain keys of live effects that take them.
    for (const domain::ProcessorInstance& processor : state.processors) {
        if (processor.sidechains.empty()) continue;
        instrument::PluginProcessor* effect = pluginFor(engine, processor, Role::AudioEffect);
        if (effect == nullptr || !effect->acceptsSidechain()) continue;
        const bool onMaster = processor.trackId.value() == domain::kMasterTrackId;
        const TrackFacts* own = onMaster ? nullptr : factsOf(processor.trackId);
        // The key signal must meet the audio at this effect's own input, not at the start of the
        // chain, so the latencies of the live effects before it are added below.
        std::uint64_t atInput = onMaster ? masterArrival : (own != nullptr ? own->arrival : 0);
        if (const auto* chain = chainOf(processor.trackId.value())) {
            for (const domain::ProcessorInstance* before : *chain) {
                // Compares addresses. This works because the chain holds pointers to the same
                // state.processors elements that the outer loop visits.
                if (before == &processor) break;
                if (instrument::PluginProcessor* earlier = pluginFor(engine, *before, Role::AudioEffect))
                    atInput += earlier->latencyFrames();
            }
        }
        for (const domain::SidechainSource& key : processor.sidechains) {
            const TrackFacts* source = factsOf(key.trackId);
            // Inputs count from 0: an effect with two sidechain inputs accepts 0 and 1.
            if (source == nullptr || !source->target || key.input >= effect->sidechainInputs()) continue;
            // With 300 frames at the effect's input and a source output of 164, the key waits 136.
            // A source that is later than the effect's input gets 0.
            plan->sidechains.push_back({*source->target, effect, clampDelay(lateBy(atInput, source->output)), key.input});
        }
    }

    auto& routing = engine.routingPublication;
    // Counts what lies above the renderer's limits without removing it from the plan. The
    // comparison comes first because an unsigned subtraction below zero would wrap to a huge
    // count.
    auto excess = [](std::size_t count, std::uint32_t capacity) {
        return static_cast<std::uint32_t>(count > capacity ? count - capacity : 0);
    };
    routing.excessInserts = excess(plan->inserts.size(), engine::OutputEngine::kMaxInserts);
    routing.excessSends = excess(plan->sends.size(), engine::OutputEngine::kMaxSends);
    routing.excessSidechains = excess(plan->sidechains.size(), engine::OutputEngine::kMaxSidechains);
    // Cleared first, so tracks that are no longer in the project leave no old latency behind.
    routing.arrivalLatencies.clear();
    for (const domain::Track& track : state.tracks)
        routing.arrivalLatencies[track.id.value()] = clampDelay(facts[track.id.value()].arrival);
    // Incremented before use, so each plan carries a higher generation than the one built before
    // it.
    plan->generation = ++routing.insertGeneration;
    return plan;
}

// Building and placing are separate steps: the plan is complete before placeRenderPart is called,
// and only the inserts part of the render plan is replaced.
void publishInserts(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    std::shared_ptr<const engine::InsertPlan> part = buildInsertPlan(engine, snapshot);
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.inserts = std::move(part); });
}

} // namespace quorl::engine
