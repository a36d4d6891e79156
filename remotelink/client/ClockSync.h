#pragma once

#include <cstdint>
#include <vector>

namespace quorl::remotelink {

// Nanoseconds of CLOCK_MONOTONIC, which stops while the machine is suspended: the clock every time
// on the performance channel is counted in.
std::uint64_t hostNanoseconds();

// The studio's clock as seen through ping and pong: the newest samples, and the offset of the one
// that took the least time on the wire (the least disturbed by queueing).
class ClockSync {
public:
    struct Sample {
        std::uint64_t roundTrip = 0;
        std::int64_t offset = 0;
        std::uint64_t at = 0;
        bool operator==(const Sample&) const = default;
    };

    static constexpr std::size_t maximumSamples = 32;

    // A pong that seems to arrive before its ping was sent is ignored.
    void add(std::uint64_t sent, std::uint64_t studio, std::uint64_t received);

    bool isSynced() const { return !samples_.empty(); }
    std::int64_t offset() const;
    double bestRoundTripMs() const;
    double medianRoundTripMs() const;
    double jitterMs() const;
    std::uint64_t studioTime(std::uint64_t companionTime) const;

    const std::vector<Sample>& samples() const { return samples_; }

private:
    std::vector<std::uint64_t> sortedRoundTrips() const;
    std::vector<Sample> samples_;
};

} // namespace quorl::remotelink
