/*
 * Turns a clock's tempo changes into a list of segments with a constant number of samples per
 * tick, and answers position queries by finding the segment and going on from its start in a
 * straight line. The constructor walks the changes in tick order and passes each step to add,
 * which derives the new segment's frame from the one before it. The queries depend on that order,
 * as they search the list by tick or by frame.
 */
#include "core/domain/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace quorl::domain {

namespace {

constexpr double kTicksPerQuarter = 960.0;
// Sixteen steps to a quarter note. The cap below takes effect for ramps longer than 4096 * 60 =
// 245760 ticks, whose steps then grow longer.
constexpr std::uint64_t kTicksPerRampStep = 60;
constexpr std::uint64_t kMaxRampSteps = 4096;

// A rounded, non-negative position as an unsigned count. Positions past 2^64 saturate and
// NaN reads as 0, so a far-away or broken argument cannot turn into an undefined cast.
std::uint64_t toCount(double value) noexcept {
    constexpr double kLimit = 18446744073709551616.0; // 2^64
    // Written as a negated test so that NaN, for which every comparison is false, also ends here.
    if (!(value > 0.0)) return 0;
    if (value >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    // An unsigned sum that wrapped is smaller than either operand.
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

} // namespace

TempoMap::TempoMap(const MusicalClock& clock, double rate) {
    // At 48000 frames per second and 120 BPM this is 48000 * 60 / (120 * 960) = 25 samples per
    // tick.
    const auto samplesPerTick = [rate](double bpm) { return rate * 60.0 / (bpm * kTicksPerQuarter); };
    segments_.push_back({0, 0.0, samplesPerTick(clock.tempo)});
    std::uint64_t previousTick = 0;
    double previousTempo = clock.tempo;
    for (const TempoChange& change : clock.tempoChanges) {
        // A ramp without any distance to glide over is a plain jump. The test also keeps d, and so
        // n, at 1 or more for the divisions below.
        if (change.ramp && change.tick > previousTick) {
            const std::uint64_t d = change.tick - previousTick;
            const std::uint64_t n =
                std::min<std::uint64_t>(d / kTicksPerRampStep + (d % kTicksPerRampStep != 0 ? 1 : 0), kMaxRampSteps);
            // floor(i * d / n) without overflowing i * d: i*(d/n) + floor(i*(d%n)/n),
            // where i*(d%n) < 4096 * 4096.
            const std::uint64_t whole = d / n;
            const std::uint64_t rest = d % n;
            // A ramp from 100 to 130 BPM over 150 ticks has 3 steps, starting 0, 50 and 100 ticks
            // in, at 105, 115 and 125 BPM.
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t start = previousTick + i * whole + (i * rest) / n;
                const double tempo = previousTempo + (change.tempo - previousTempo) * (static_cast<double>(i) + 0.5) /
                                                         static_cast<double>(n);
                // The first step starts at previousTick, so it replaces the rate of the segment
                // already there.
                add(start, samplesPerTick(tempo));
            }
        }
        add(change.tick, samplesPerTick(change.tempo));
        previousTick = change.tick;
        previousTempo = change.tempo;
    }
}

// Ticks must not go backwards, or the unsigned difference would wrap. A repeated tick replaces the
// rate, which keeps the ticks strictly increasing.
void TempoMap::add(std::uint64_t tick, double samplesPerTick) {
    Segment& last = segments_.back();
    if (tick == last.tick) {
        last.samplesPerTick = samplesPerTick;
        return;
    }
    const double sample = std::fma(static_cast<double>(tick - last.tick), last.samplesPerTick, last.sample);
    segments_.push_back({tick, sample, samplesPerTick});
}

std::uint64_t TempoMap::sampleAt(std::uint64_t tick) const noexcept {
    // Finds the first segment after `tick`; the one before it exists because the first starts at
    // 0.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                               [](std::uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& seg = *std::prev(it);
    return toCount(std::round(seg.sample + static_cast<double>(tick - seg.tick) * seg.samplesPerTick));
}

std::uint64_t TempoMap::tickAt(std::uint64_t frame) const noexcept {
    const double position = static_cast<double>(frame);
    auto it = std::upper_bound(segments_.begin(), segments_.end(), position,
                               [](double f, const Segment& s) { return f < s.sample; });
    const Segment& seg = it == segments_.begin() ? segments_.front() : *std::prev(it);
    return saturatingAdd(seg.tick, toCount(std::round((position - seg.sample) / seg.samplesPerTick)));
}

double TempoMap::ticksAt(double frames) const noexcept {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), frames,
                               [](double f, const Segment& s) { return f < s.sample; });
    // Negative frames lie before the first segment, so no earlier one exists to step back to.
    const Segment& seg = it == segments_.begin() ? segments_.front() : *std::prev(it);
    return static_cast<double>(seg.tick) + (frames - seg.sample) / seg.samplesPerTick;
}

double TempoMap::samplesAtTicks(double ticks) const noexcept {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), ticks,
                               [](double t, const Segment& s) { return t < static_cast<double>(s.tick); });
    const Segment& seg = it == segments_.begin() ? segments_.front() : *std::prev(it);
    return seg.sample + (ticks - static_cast<double>(seg.tick)) * seg.samplesPerTick;
}

} // namespace quorl::domain
