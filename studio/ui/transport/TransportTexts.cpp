#include "studio/ui/transport/TransportTexts.h"

#include <cmath>

#include "studio/model/values/MusicalClock.h"
#include "studio/model/text/NumberText.h"

namespace quorl::studio::TransportTexts {

std::string tempo(double bpm) {
    if (std::isfinite(bpm) && bpm == std::round(bpm)) return fixedText(bpm, 0);
    return fixedText(bpm, 2);
}

double shownTempo(const MusicalClock& clock, std::optional<double> tapped, std::int64_t position) {
    if (tapped) return *tapped;
    if (!clock.tempoChanges().empty()) return clock.tempoAtTick(clock.ticksForSamples(position));
    return clock.tempo();
}

std::int64_t countInBeats(double remaining, double tempo, int denominator) {
    const double beats = remaining * tempo / 60.0 * double(denominator) / 4.0;
    // A corrupt clock (no finite beat count) shows no number rather than a wild one.
    if (!std::isfinite(beats) || beats <= 0) return 0;
    // Stay clear of a product that rounds a hair above a whole number (2 s at 120 in 4/4).
    return std::int64_t(std::ceil(beats - 1e-9));
}

std::string bars(const MusicalClock& clock, std::int64_t position) {
    return clock.barsBeatsLabel(clock.ticksForSamples(position));
}

std::string time(std::int64_t position) { return MusicalClock::timeLabel(position); }

std::string spokenPosition(const MusicalClock& clock, std::int64_t position) {
    return "Bar " + bars(clock, position) + ", " + time(position);
}

} // namespace quorl::studio::TransportTexts
