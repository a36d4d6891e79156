#pragma once

#include <cstdint>
#include <vector>

namespace quorl::edit {

// The mean magnitude spectrum of a stretch of noise: one value per bin 0 to N/2 of the
// N-point analysis blocks it was learned with, or no values when the stretch was too
// short to learn from.
struct NoiseProfile {
    std::uint32_t fftSize = 2048;
    std::vector<float> magnitudes;
    friend bool operator==(const NoiseProfile&, const NoiseProfile&) = default;
};

} // namespace quorl::edit
