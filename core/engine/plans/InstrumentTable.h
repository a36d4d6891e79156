#pragma once

// The instrument plug-in table of a committed state: which live instrument and note effects
// play each instrument slot, read by the instrument bank.

#include <memory>

#include "core/application/ProjectSnapshot.h"
#include "core/instrument/bank/InstrumentPlugins.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

// [control-thread] For every slotted track: its first live instrument plug-in (a track whose
// first instrument device is not live is marked missing until a live one follows), and up to
// 8 live note effects in project order. Throws only on memory exhaustion.
std::unique_ptr<instrument::InstrumentPlugins> buildInstrumentPlugins(const ProjectEngine& engine,
                                                                      const application::ProjectSnapshot& snapshot);

// [control-thread] Builds the table and hands it to the instrument bank (the table the audio
// thread retired is freed first, then one it never took).
void publishInstrumentPlugins(ProjectEngine& engine, const application::ProjectSnapshot& snapshot);

} // namespace quorl::engine
