#include "core/engine/plans/MetronomeGrid.h"

#include <algorithm>

#include "core/domain/TempoMap.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {
constexpr double kRateHz = 48000.0;
constexpr double kTicksPerWhole = 3840.0;
} // namespace

std::unique_ptr<audio::ClickGrid> clickGridFor(const domain::MusicalClock& clock) {
    const domain::TempoMap map(clock, kRateHz);
    // The commands keep the denominator a power of two from 1; a zero would divide by zero.
    const double ticksPerBeat = kTicksPerWhole / std::max<double>(clock.denominator, 1.0);
    auto grid = std::make_unique<audio::ClickGrid>();
    grid->segments.reserve(map.segments().size());
    for (const domain::TempoMap::Segment& segment : map.segments())
        grid->segments.push_back({segment.sample, static_cast<double>(segment.tick) / ticksPerBeat,
                                  ticksPerBeat * segment.samplesPerTick});
    grid->beatsPerBar = clock.numerator;
    grid->beatUnit = clock.denominator;
    return grid;
}

void updateMetronome(ProjectEngine& engine, const domain::MusicalClock& clock) {
    // Equality is field by field and exact, the ramp flags included.
    if (engine.metronomeGridCache && *engine.metronomeGridCache == clock) return;
    std::unique_ptr<audio::ClickGrid> grid = clickGridFor(clock);
    engine.metronomeGridCache = clock;
    std::shared_ptr<const audio::ClickGrid> part(std::move(grid));
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.clickGrid = std::move(part); });
}

} // namespace quorl::engine
