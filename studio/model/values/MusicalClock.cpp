/*
 * Builds a list of constant-rate segments from the tempo and its changes, then converts between
 * ticks and samples by finding the segment that holds a position and going on linearly from its
 * start. The constructors and the tempo setters end in rebuild, so the segments match the stored
 * tempo data. The meter stays out of them and only shapes beats, bars and labels. Tempo changes
 * must arrive in ascending tick order, since nothing here sorts them and both rebuild and the
 * searches rely on it.
 */
#include "studio/model/values/MusicalClock.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "studio/model/text/NumberText.h"

namespace quorl::studio {

namespace {

constexpr std::int64_t kTicksPerRampStep = 60;
// With 60 ticks to a step, the cap takes hold for ramps longer than 245760 ticks, or 64 bars of
// 4/4; their steps then grow longer instead of more numerous.
constexpr std::int64_t kMaxRampSteps = 4096;

// At 120 BPM this is 48000 × 60 / (120 × 960) = 25 samples per tick.
double samplesPerTickAt(double bpm) noexcept {
    return MusicalClock::sampleRate * 60.0 / (bpm * static_cast<double>(MusicalClock::ticksPerQuarter));
}

// Rounds half away from zero into the 64-bit range; NaN reads as 0 so a broken value cannot
// become an undefined cast.
std::int64_t roundToInt(double value) noexcept {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // As a double this limit is 2^63, one more than the largest integer, so equality must saturate
    // too.
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

} // namespace

MusicalClock::MusicalClock() { rebuild(); }

MusicalClock::MusicalClock(double tempo, int numerator, int denominator, std::vector<TempoChange> tempoChanges)
    : tempo_(tempo), numerator_(numerator), denominator_(denominator), tempoChanges_(std::move(tempoChanges)) {
    rebuild();
}

const MusicalClock& MusicalClock::standard() {
    // Built once, on the first call, and then shared by all callers.
    static const MusicalClock clock;
    return clock;
}

void MusicalClock::setTempo(double tempo) {
    tempo_ = tempo;
    rebuild();
}

void MusicalClock::setTempoChanges(std::vector<TempoChange> changes) {
    tempoChanges_ = std::move(changes);
    rebuild();
}

// No rebuild is needed: segments hold ticks, samples and rates, none of which depend on the meter.
void MusicalClock::setMeter(int numerator, int denominator) noexcept {
    numerator_ = numerator;
    denominator_ = denominator;
}

void MusicalClock::rebuild() {
    // Two walks by the same rules (changes at or before the start are skipped, a ramp needs room
    // after the change before it): the first counts at most the segments to come, so the second
    // places them into storage reserved once rather than regrown many times.
    const auto rampSteps = [](std::int64_t span) {
        // Rounds up, so a span of 61 ticks gets two steps.
        return std::min((span + kTicksPerRampStep - 1) / kTicksPerRampStep, kMaxRampSteps);
    };
    std::size_t count = 1;
    std::int64_t previousTick = 0;
    for (const TempoChange& change : tempoChanges_) {
        if (change.tick <= 0) continue;
        if (change.ramp && change.tick > previousTick)
            count += static_cast<std::size_t>(rampSteps(change.tick - previousTick));
        ++count;
        previousTick = change.tick;
    }
    segments_.clear();
    segments_.reserve(count);
    // The opening segment goes in first because `place` reads the last one, and the conversions
    // need at least one to fall back on.
    segments_.push_back({0, 0.0, samplesPerTickAt(tempo_)});
    const auto place = [this](std::int64_t tick, double rate) {
        Segment& last = segments_.back();
        // The first step of a ramp starts on the tick of the change before it, so it replaces that
        // segment's rate instead of leaving a segment of no length.
        if (last.tick == tick) {
            last.samplesPerTick = rate;
            return;
        }
        // fma as the engine's map does, so both sides place a segment on the same frame.
        const double sample = std::fma(static_cast<double>(tick - last.tick), last.samplesPerTick, last.sample);
        segments_.push_back({tick, sample, rate});
    };
    previousTick = 0;
    double previousTempo = tempo_;
    for (const TempoChange& change : tempoChanges_) {
        if (change.tick <= 0) continue;
        if (change.ramp && change.tick > previousTick) {
            const std::int64_t span = change.tick - previousTick;
            const std::int64_t steps = rampSteps(span);
            const double stepCount = static_cast<double>(steps);
            const double rise = change.tempo - previousTempo;
            // Step j starts at floor(j * span / steps), kept as a running quotient and
            // remainder: no division per step and no overflow of j * span.
            const std::int64_t whole = span / steps;
            const std::int64_t rest = span % steps;
            std::int64_t tick = previousTick;
            std::int64_t carried = 0;
            for (std::int64_t j = 0; j < steps; ++j) {
                // Multiplied before dividing, in the engine's order, so the rates agree to the bit.
                const double tempo = previousTempo + rise * (static_cast<double>(j) + 0.5) / stepCount;
                place(tick, samplesPerTickAt(tempo));
                tick += whole;
                carried += rest;
                if (carried >= steps) {
                    carried -= steps;
                    ++tick;
                }
            }
        }
        // Needed after a ramp as well: its last step is still short of the target tempo, which
        // holds from this tick on.
        place(change.tick, samplesPerTickAt(change.tempo));
        previousTick = change.tick;
        previousTempo = change.tempo;
    }
}

// The denominator is raised to at least 1 to avoid dividing by zero. In 6/8 a beat is 480 ticks
// and a bar 2880.
std::int64_t MusicalClock::beatTicks() const noexcept { return ticksPerWhole / std::max(denominator_, 1); }

std::int64_t MusicalClock::barTicks() const noexcept { return std::max(numerator_, 1) * beatTicks(); }

// Uses the opening tempo alone, whatever changes follow: 96000 samples in 4/4 at 120 BPM.
double MusicalClock::samplesPerBar() const noexcept {
    const double rate = segments_.empty() ? samplesPerTickAt(tempo_) : segments_.front().samplesPerTick;
    return static_cast<double>(barTicks()) * rate;
}

double MusicalClock::ticksAtSample(double frames) const noexcept {
    // Finds the first segment starting after `frames`; the one before it applies. Positions before
    // the start extend the first segment backwards, and those past the last start extend the last
    // one.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), frames,
                               [](double f, const Segment& s) { return f < s.sample; });
    const Segment& seg = it == segments_.begin() ? segments_.front() : *std::prev(it);
    return static_cast<double>(seg.tick) + (frames - seg.sample) / seg.samplesPerTick;
}

double MusicalClock::samplesAtTicks(double ticks) const noexcept {
    // The same search keyed on ticks, so a position exactly on a boundary belongs to the segment
    // starting there.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), ticks,
                               [](double t, const Segment& s) { return t < static_cast<double>(s.tick); });
    const Segment& seg = it == segments_.begin() ? segments_.front() : *std::prev(it);
    return seg.sample + (ticks - static_cast<double>(seg.tick)) * seg.samplesPerTick;
}

std::int64_t MusicalClock::ticksForSamples(std::int64_t frames) const noexcept {
    return roundToInt(ticksAtSample(static_cast<double>(frames)));
}

std::int64_t MusicalClock::samplesForTicks(std::int64_t ticks) const noexcept {
    return roundToInt(samplesAtTicks(static_cast<double>(ticks)));
}

double MusicalClock::tempoAtTick(std::int64_t tick) const noexcept {
    if (tempoChanges_.empty()) return tempo_;
    // A change exactly at `tick` already counts as reached; where several share a tick, the last
    // one wins.
    auto after = std::upper_bound(tempoChanges_.begin(), tempoChanges_.end(), tick,
                                  [](std::int64_t t, const TempoChange& c) { return t < c.tick; });
    double value = tempo_;
    std::int64_t start = 0;
    if (after != tempoChanges_.begin()) {
        value = std::prev(after)->tempo;
        start = std::prev(after)->tick;
    }
    if (after == tempoChanges_.end()) return value;
    const TempoChange& next = *after;
    // A plain change has no effect until its tick. The second test keeps the division below from a
    // zero span.
    if (!next.ramp || start >= next.tick) return value;
    // Ramping from 120 at tick 0 to 140 at tick 1920 gives 130 at tick 960.
    return value + (next.tempo - value) * static_cast<double>(tick - start) / static_cast<double>(next.tick - start);
}

// Bar, beat and division count from 1, the leftover tick from 0. In 4/4, tick 5000 leaves 1160
// after the first bar and 200 after the next beat: bar 2, beat 2, division 1, tick 200.
MusicalClock::Position MusicalClock::positionOfTicks(std::int64_t ticks) const noexcept {
    const std::int64_t t = std::max<std::int64_t>(ticks, 0);
    const std::int64_t bar = barTicks();
    const std::int64_t beat = beatTicks();
    Position p;
    p.bar = t / bar + 1;
    const std::int64_t r = t % bar;
    p.beat = r / beat + 1;
    const std::int64_t w = r - (p.beat - 1) * beat;
    p.division = w / ticksPerDivision + 1;
    p.tick = w % ticksPerDivision;
    return p;
}

std::string MusicalClock::barsBeatsLabel(std::int64_t ticks) const {
    const Position p = positionOfTicks(ticks);
    return decimalText(p.bar) + "." + decimalText(p.beat) + "." + decimalText(p.division);
}

std::string MusicalClock::lengthLabel(std::int64_t ticks) const {
    if (ticks <= 0) return "0 beats";
    const std::int64_t bar = barTicks();
    const std::int64_t bars = ticks / bar;
    // The remainder is counted in beats of the meter: in 4/4, 4800 ticks read "1 bar 1 beat".
    const double beats = static_cast<double>(ticks % bar) / static_cast<double>(beatTicks());
    std::string text;
    if (bars >= 1) text = decimalText(bars) + (bars == 1 ? " bar" : " bars");
    if (beats > 0.001) {
        if (!text.empty()) text += ' ';
        text += beats == std::floor(beats) ? decimalText(static_cast<std::int64_t>(beats)) : fixedText(beats, 2);
        text += beats == 1.0 ? " beat" : " beats";
    }
    // Still empty when the length is under a bar and its beats fall below the threshold.
    return text.empty() ? "0 beats" : text;
}

std::string MusicalClock::timeLabel(std::int64_t samples) {
    // Negative positions show as zero. For 3000000 samples, 62.5 seconds split into 1 minute and
    // 2.5 seconds.
    const double seconds = std::max(static_cast<double>(samples) / sampleRate, 0.0);
    const auto minutes = static_cast<std::int64_t>(seconds / 60.0);
    return decimalText(minutes) + ":" + fixedText(seconds - 60.0 * static_cast<double>(minutes), 3, 6);
}

} // namespace quorl::studio
