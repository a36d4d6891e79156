#pragma once

// The insert plan of a committed state: every track's chain in render order, the routing
// between tracks, sends, sidechain keys, instrument extra outputs, and the delays that line
// every path up at the master. Also the two lookups from a processor record to what plays it.

#include <memory>

#include "core/application/ProjectSnapshot.h"
#include "core/domain/ProjectState.h"
#include "core/engine/InsertPlan.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/TrimProcessor.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

// [control-thread] The live trim of a trim record that plays (not bypassed, with a parameter,
// not on a frozen track), made on first use and kept for the engine's life; its target gain is
// set from the record's first parameter (dB). Null otherwise.
instrument::TrimProcessor* trimFor(ProjectEngine& engine, const domain::ProcessorInstance& processor);

// [control-thread] The live plug-in of a plug-in record that plays (not bypassed, not on a
// frozen track, live in the plug-in map) when its role is `role`; null otherwise.
instrument::PluginProcessor* pluginFor(const ProjectEngine& engine, const domain::ProcessorInstance& processor,
                                       instrument::PluginProcessor::Role role);

// [control-thread] Builds the insert plan of the snapshot. Gives new sends their numbers,
// counts what exceeds the engine's capacities and keeps the arrival latencies in the engine;
// the plan's generation is the next of the engine's counter. Throws only on memory exhaustion.
std::unique_ptr<engine::InsertPlan> buildInsertPlan(ProjectEngine& engine,
                                                      const application::ProjectSnapshot& snapshot);

// [control-thread] Builds the insert plan and hands it to the output engine.
void publishInserts(ProjectEngine& engine, const application::ProjectSnapshot& snapshot);

// [control-thread] The number of a send for both plans: kept for the send id, or the next of
// the engine's counter (numbers are never reused).
std::uint32_t sendNumberFor(ProjectEngine& engine, const foundation::EntityId& sendId);

} // namespace quorl::engine
