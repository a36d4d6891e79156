#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorl::stock::dsp {

// One channel of 2x oversampling around a non-linear stage: a 47-tap linear-phase half-band
// low-pass (Kaiser window, beta 8, unity gain at 0 Hz) interpolates the zero-stuffed stream and
// the same filter removes the images again before every second value is kept. Each ring keeps
// its last 47 values twice (at i and i + 47), so a filter always reads one contiguous window.
//
// Every tap takes part in each sum, also the half-band's near-zero ones (about 1e-17 rather
// than 0 in double precision): dropping them would change the output.
class Oversampler2 {
public:
    static constexpr std::size_t kTaps = 47;

    // Builds the taps; the rings start at zero.
    Oversampler2() noexcept;

    const std::array<double, kTaps>& taps() const noexcept { return taps_; }

    // [audio-thread] Writes one value of the doubled-rate stream into the interpolation ring and
    // returns the ring's filtered window. A caller writes each input sample (times 2, which
    // makes up for the zeros) and then a zero.
    double interpolate(float value) noexcept { return write(up_, upPosition_, value); }

    // [audio-thread] Writes the two shaped values of one input frame into the decimation ring
    // and returns the filtered window: the frame's output.
    double decimate(float first, float second) noexcept {
        write(down_, downPosition_, first);
        return write(down_, downPosition_, second);
    }

    // [audio-thread] Zeroes both rings and their positions; the taps stay.
    void clear() noexcept;

private:
    double write(std::array<float, 2 * kTaps>& ring, std::uint64_t& position, float value) noexcept;

    std::array<double, kTaps> taps_{};
    std::array<float, 2 * kTaps> up_{};
    std::array<float, 2 * kTaps> down_{};
    std::uint64_t upPosition_ = 0;
    std::uint64_t downPosition_ = 0;
};

} // namespace quorl::stock::dsp
