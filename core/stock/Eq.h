#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Coefficients.h"

namespace quorl::stock {

// The built-in parametric equaliser: 24 bands in series, each a use state, one of eight shapes,
// frequency, gain, Q, a slope for the cuts and a placement (stereo, mid, side, left, right).
// Frequency, gain and Q glide; a change of shape, slope or placement fades the band out,
// switches while it is silent and fades it back in. The display feed carries 4096 mono samples
// from before the equaliser, then 4096 from after it, oldest first.
class Eq : public Device {
public:
    static constexpr std::size_t kBands = 24;
    static constexpr std::size_t kMaxSections = 9;
    static constexpr std::uint32_t kPiece = 32;
    static constexpr std::size_t kRing = 4096;

    using Sections = std::array<dsp::Coefficients, kMaxSections>;

    Eq();

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Clears every filter memory; fades, smoothed values and topologies stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [control-thread] The magnitude in dB at each frequency (Hz) of the whole equaliser
    // (`band` negative: the bands that are on, from the parameter values, plus the output
    // gain) or of one band alone (0..23, whatever its use; 0 dB for any other index). Writes
    // min(frequencies, magnitudes) entries. Touches no processing state.
    void response(std::span<const double> frequencies, std::span<double> magnitudes, int band) const;

    // Fills the sections of one band and returns how many it uses (0 for an unknown shape).
    static std::uint32_t design(int shape, int slope, double frequency, double gain, double q,
                                Sections& sections) noexcept;

private:
    struct Band {
        Sections sections{};
        // Two transposed-direct-form-II states per section for each signal path: path 0
        // serves left and mid, path 1 right and side.
        std::array<std::array<std::array<double, 2>, kMaxSections>, 2> states{};
        std::uint32_t count = 0;
        int shape = 0, slope = 0, place = 0;
        bool active = false;
        double fade = 0.0, fadeTarget = 0.0;
        double frequency = 0.0, frequencyTarget = 0.0;
        double gain = 0.0, gainTarget = 0.0;
        double q = 1.0, qTarget = 1.0;
        bool started = false;
        // The inputs of the sections' last design, so a settled band is not redesigned.
        std::array<double, 5> designed{-1.0, -1.0, -1.0, -1.0, -1.0};
    };

    // [audio-thread] Brings one band's targets, topology and fade target up to date.
    void updateBand(std::size_t index) noexcept;
    // Runs one signal path of a band through its sections over x[0..n) in place.
    static void filter(Band& band, int path, float* x, std::uint32_t n) noexcept;
    // Both paths at once, for the stereo placement.
    static void filterBoth(Band& band, float* x0, float* x1, std::uint32_t n) noexcept;
    template <int Place>
    static void runPiece(Band& band, float* left, float* right, std::uint32_t frames, double from, double to) noexcept;

    std::array<Band, kBands> bands_{};
    double output_ = 1.0, outputTarget_ = 1.0;
    // Each sample is written twice, at p and p + kRing, so the 4096 newest lie oldest first
    // from the ring position without wrapping.
    std::array<float, 2 * kRing> pre_{};
    std::array<float, 2 * kRing> post_{};
    std::uint32_t ringPosition_ = 0;
};

} // namespace quorl::stock
