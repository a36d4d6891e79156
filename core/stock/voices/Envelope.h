#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorl::stock::voices {

// The per-voice envelope of the additive and the folding instruments, stepped once per frame
// at 48000 frames per second: a straight attack to 1, then one-pole decay and release curves
// that cover 99 % of their distance (e^-4.6) in the set time.
struct Envelope {
    enum Stage : std::uint8_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    std::uint8_t stage = kIdle;
    double level = 0.0;

    // A start keeps the level, so a retriggered voice rises from where it is.
    void start() noexcept { stage = kAttack; }
    // Releases from any stage but idle.
    void release() noexcept {
        if (stage != kIdle) stage = kRelease;
    }
    void silence() noexcept {
        stage = kIdle;
        level = 0.0;
    }

    // The per-frame step of the attack and the poles of the decay and release curves for one
    // set of times, made once for a block rather than at every frame.
    struct Rates {
        double attack = 0.0, decay = 0.0, release = 0.0;
    };
    static Rates rates(double attack, double decay, double release) noexcept {
        constexpr double kRate = 48000.0;
        return {1.0 / std::max(attack * kRate, 1.0), std::exp(-1.0 / std::max(decay * kRate / 4.6, 1.0)),
                std::exp(-1.0 / std::max(release * kRate / 4.6, 1.0))};
    }

    // [audio-thread] Advances one frame and returns the new level. Times in seconds, sustain
    // as a level 0..1; a changed sustain takes effect at once.
    double step(double attack, double decay, double sustain, double release) noexcept {
        return step(rates(attack, decay, release), sustain);
    }

    // [audio-thread] The same with the times' rates made beforehand.
    double step(const Rates& rates, double sustain) noexcept {
        switch (stage) {
        case kIdle:
            level = 0.0;
            return 0.0;
        case kAttack:
            level += rates.attack;
            if (level >= 1.0) {
                level = 1.0;
                stage = kDecay;
            }
            return level;
        case kDecay:
            level = sustain + (level - sustain) * rates.decay;
            if (std::fabs(level - sustain) < 1e-4) {
                level = sustain;
                stage = kSustain;
            }
            return level;
        case kSustain:
            level = sustain;
            return level;
        case kRelease:
            level *= rates.release;
            if (level < 1e-4) {
                level = 0.0;
                stage = kIdle;
            }
            return level;
        default:
            return level;
        }
    }
};

} // namespace quorl::stock::voices
