#pragma once

#include <cstdint>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// Converts between ticks (960 to a quarter note) and sample frames for one clock at one
// rate. Built on demand, then only read: every query is const and a binary search.
// A ramped tempo change glides from the previous tempo in steps of at most 60 ticks
// (at most 4096 steps), each step playing the tempo at its middle.
class TempoMap {
public:
    struct Segment {
        std::uint64_t tick = 0;      // where the segment starts
        double sample = 0.0;         // frame position of that tick
        double samplesPerTick = 0.0; // rate * 60 / (BPM * 960)
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // [any-thread] Allocates; the map is then immutable and may be shared for reading.
    // `clock` is taken as checked by the commands (tempo changes strictly increasing,
    // tempos 20 to 400 BPM); `rate` is in frames per second.
    TempoMap(const MusicalClock& clock, double rate);

    // [any-thread] The frame of `tick`, rounded half away from zero (saturating).
    std::uint64_t sampleAt(std::uint64_t tick) const noexcept;
    // [any-thread] The tick at `frame`, rounded half away from zero (saturating).
    std::uint64_t tickAt(std::uint64_t frame) const noexcept;
    // [any-thread] Unrounded ticks at `frames`; negative frames extrapolate the first segment.
    double ticksAt(double frames) const noexcept;
    // [any-thread] Unrounded frames at `ticks`; negative ticks extrapolate the first segment.
    double samplesAtTicks(double ticks) const noexcept;

    // Never empty; the first segment starts at tick 0, frame 0; ticks strictly increase.
    const std::vector<Segment>& segments() const noexcept { return segments_; }

private:
    void add(std::uint64_t tick, double samplesPerTick);

    std::vector<Segment> segments_;
};

} // namespace quorl::domain
