/*
 * Runs the effect section in place on the first `n` frames of mixLeft_ and mixRight_, then turns
 * that mix into the caller's output. The ensemble, glow, trails and halo stages each read their
 * amount once per call and leave the buffers untouched when it is zero, so a stage that is off
 * costs one lookup. The output stage reads the mix without changing it, applies width, volume and
 * soft clip, and feeds the scope ring. Filter state, delay lines and phases carry over between
 * calls, so a block may be rendered in pieces.
 */
#include <cmath>
#include <numbers>

#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Rows.h"
#include "core/stock/mavil/Shaping.h"

namespace quorl::stock::mavil {
namespace {

// 0.63 Hz at 48000 frames per second.
constexpr double kEnsembleStep = 1.3125e-5;
// The right taps sit this many frames behind the left ones, for width.
constexpr double kEnsembleRightOffset = 37.0;

} // namespace
} // namespace quorl::stock::mavil

namespace quorl::stock {

// Mixes three taps of one delay line per side, swept by sines a third of a cycle apart. At t = 1
// the output is half the dry signal plus the mean of the taps.
void Mavil::runEnsemble(std::uint32_t n) noexcept {
    const double t = at(mavil::rows::kEnsemble) / 100.0;
    if (!(t > 0.0) || n == 0) return;
    dsp::DelayLine& lineLeft = ensembleLines_[0];
    dsp::DelayLine& lineRight = ensembleLines_[1];
    const double dry = 1.0 - 0.5 * t;
    for (std::uint32_t i = 0; i < n; ++i) {
        ensemblePhase_ += mavil::kEnsembleStep;
        ensemblePhase_ -= std::floor(ensemblePhase_);
        const float l = mixLeft_[i];
        const float r = mixRight_[i];
        lineLeft.push(l);
        lineRight.push(r);
        double tapsLeft = 0.0;
        double tapsRight = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double psi = ensemblePhase_ + k / 3.0;
            // The two sines keep the delay between 6.85 and 15.15 ms, so d lies between 328.8 and
            // 727.2 frames and the right taps reach up to 764.2. The lines must be long enough for
            // that.
            const double ms = 11.0 + 4.0 * std::sin(2.0 * std::numbers::pi * psi) + 0.15 * std::sin(2.0 * std::numbers::pi * 6.3 * psi);
            const double d = ms * 48.0;
            tapsLeft += lineLeft.read(d);
            tapsRight += lineRight.read(d + mavil::kEnsembleRightOffset);
        }
        mixLeft_[i] = static_cast<float>(l * dry + t * tapsLeft / 3.0);
        mixRight_[i] = static_cast<float>(r * dry + t * tapsRight / 3.0);
    }
}

void Mavil::runGlow(std::uint32_t n) noexcept {
    const double g = at(mavil::rows::kGlow) / 100.0 * 12.0;
    // glowDb_ starts at -1, so a first boost of 0 still sets the coefficients. Later calls
    // recompute them when the amount has changed, and the filters' memory is kept.
    if (g != glowDb_) {
        glowDb_ = g;
        const dsp::Coefficients shelf = mavil::glowShelf(g);
        glowShelf_[0].coefficients = shelf;
        glowShelf_[1].coefficients = shelf;
    }
    // Below a hundredth of a dB the shelf is not run; its state waits for the next boost.
    if (!(g > 0.01) || n == 0) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        mixLeft_[i] = static_cast<float>(glowShelf_[0].process(mixLeft_[i]));
        mixRight_[i] = static_cast<float>(glowShelf_[1].process(mixRight_[i]));
    }
}

void Mavil::runTrails(std::uint32_t n) noexcept {
    const double amount = at(mavil::rows::kTrails);
    if (!(amount > 0.0)) return;
    // The Delay reads its note-synced time from its own transport: it follows this device's.
    delay_.transport = transport;
    // An amount of 100 sets the mix to 60, so some dry signal remains at the top of the range. The
    // halo scales its own by 0.7.
    delay_.setPlain(mavil::delayRows::kMix, amount * 0.6);
    delay_.setPlain(mavil::delayRows::kNote, at(mavil::rows::kTrailsNote));
    delay_.setPlain(mavil::delayRows::kFeedback, at(mavil::rows::kTrailsFeedback));
    delay_.process({}, mixLeft_.data(), mixRight_.data(), n);
}

void Mavil::runHalo(std::uint32_t n) noexcept {
    const double amount = at(mavil::rows::kHalo);
    if (!(amount > 0.0)) return;
    reverb_.setPlain(mavil::reverbRows::kMix, amount * 0.7);
    reverb_.setPlain(mavil::reverbRows::kSize, at(mavil::rows::kHaloSize));
    reverb_.setPlain(mavil::reverbRows::kDecay, at(mavil::rows::kHaloDecay));
    reverb_.process({}, mixLeft_.data(), mixRight_.data(), n);
}

void Mavil::runOutput(float* left, float* right, std::uint32_t n) noexcept {
    if (n == 0) return;
    // Decibels to a factor: -6 gives about 0.501. A table too short to hold the row plays at unity
    // gain, and likewise at width 0, which is mono.
    gain_.target = valueCount() >= 120 ? std::pow(10.0, at(mavil::rows::kVolume) / 20.0) : 1.0;
    width_.target = valueCount() >= 119 ? at(mavil::rows::kSpan) / 100.0 : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double width = width_.step();
        const double gain = gain_.step();
        const double mid = (static_cast<double>(mixLeft_[i]) + mixRight_[i]) * 0.5;
        // With 0.8 left and 0.2 right, mid is 0.5 and side 0.3. Width 1 gives the inputs back,
        // width 0 puts 0.5 on both sides, and width 2 gives 1.1 and -0.1 before gain and clip.
        const double side = (static_cast<double>(mixLeft_[i]) - mixRight_[i]) * 0.5 * width;
        const auto l = static_cast<float>(mavil::softClip((mid + side) * gain));
        const auto r = static_cast<float>(mavil::softClip((mid - side) * gain));
        left[i] = l;
        right[i] = r;
        const float mono = (l + r) * 0.5f;
        scopeRing_[scopeAt_] = mono;
        scopeAt_ = (scopeAt_ + 1) % kScopeFrames;
        // One non-zero frame restarts the count. At kScopeFrames or more the whole ring holds
        // zeros.
        scopeZeros_ = mono == 0.0f ? scopeZeros_ + 1 : 0;
    }
}

} // namespace quorl::stock
