#pragma once

#include <memory>

#include "core/audio/ClickGrid.h"
#include "core/domain/ProjectState.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

// [control-thread] The beats of the clock's tempo map at 48000 frames per second: one
// segment per tempo-map segment, a beat being one unit of the meter's denominator.
std::unique_ptr<audio::ClickGrid> clickGridFor(const domain::MusicalClock& clock);

// [control-thread] Hands the metronome a new click grid when the clock differs from the
// last one handed over (exact comparison of every field); an equal clock publishes nothing.
void updateMetronome(ProjectEngine& engine, const domain::MusicalClock& clock);

} // namespace quorl::engine
