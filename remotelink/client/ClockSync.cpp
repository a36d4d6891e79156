/*
 * Estimates how far the studio's clock is from this machine's, using timed exchanges. Each
 * accepted exchange becomes a sample, the newest 32 are kept, and the readers work their figures
 * out from those on every call. There is no lock, so adding and reading must not overlap across
 * threads.
 */
#include "remotelink/client/ClockSync.h"

#include <algorithm>
#include <ctime>

namespace quorl::remotelink {

std::uint64_t hostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

void ClockSync::add(std::uint64_t sent, std::uint64_t studio, std::uint64_t received) {
    if (received < sent) return;
    // Halved before adding so the sum cannot overflow.
    const std::uint64_t midpoint = received / 2 + sent / 2;
    // Takes the studio's reading as made halfway through the trip: sent 100, studio 1070 and
    // received 140 give midpoint 120, round trip 40 and offset 950. A studio clock that is behind
    // wraps the subtraction, and the cast turns it negative.
    samples_.push_back({received - sent, std::int64_t(studio - midpoint), received});
    if (samples_.size() > maximumSamples)
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(samples_.size() - maximumSamples));
}

std::int64_t ClockSync::offset() const {
    // Until the first sample, studioTime therefore returns its input unchanged.
    if (samples_.empty()) return 0;
    // min_element keeps the first of equal round trips: the older sample.
    const auto best = std::min_element(samples_.begin(), samples_.end(),
                                       [](const Sample& a, const Sample& b) { return a.roundTrip < b.roundTrip; });
    return best->offset;
}

std::vector<std::uint64_t> ClockSync::sortedRoundTrips() const {
    std::vector<std::uint64_t> trips;
    trips.reserve(samples_.size());
    for (const Sample& sample : samples_) trips.push_back(sample.roundTrip);
    std::sort(trips.begin(), trips.end());
    return trips;
}

double ClockSync::bestRoundTripMs() const {
    if (samples_.empty()) return 0;
    return double(sortedRoundTrips().front()) / 1e6;
}

double ClockSync::medianRoundTripMs() const {
    if (samples_.empty()) return 0;
    const auto trips = sortedRoundTrips();
    // An even count takes the upper of the two middle values: index 2 of 4.
    return double(trips[trips.size() / 2]) / 1e6;
}

double ClockSync::jitterMs() const {
    if (samples_.size() < 4) return 0;
    const auto trips = sortedRoundTrips();
    // Rounds down, so the slowest trips are left out: 32 samples give index 29, 4 give index 2.
    const std::size_t index = std::size_t(double(trips.size() - 1) * 0.95);
    return double(trips[index] - trips.front()) / 1e6;
}

std::uint64_t ClockSync::studioTime(std::uint64_t companionTime) const {
    // Wrapping arithmetic: a negative offset subtracts.
    return companionTime + std::uint64_t(offset());
}

} // namespace quorl::remotelink
