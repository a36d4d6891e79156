#pragma once

#include <cmath>
#include <cstdint>

namespace quorl::stock::mavil {

// The per-frame factors of one envelope's times (in seconds) at 48000 frames per second. They
// hold the envelope's only exponentials, so a render computes them once per call rather than
// once per frame and voice.
struct EnvelopeRates {
    double attack = 0.0;   // 1 - k: the share of the way to 1.25 the attack covers per frame
    double decay = 0.0;    // k: the decay's factor on the distance to the sustain level
    double release = 0.0;  // k: the release's factor on the level

    static EnvelopeRates of(double attackSeconds, double decaySeconds, double releaseSeconds) noexcept {
        EnvelopeRates rates;
        // The attack aims at 1.25 so that it reaches 1 in finite time; decay and release fall
        // by a factor 100 (-40 dB) over their set time.
        rates.attack = 1.0 - std::exp(-1.0 / (std::fmax(attackSeconds, 0.0003) * 48000.0 * 0.6));
        rates.decay = std::exp(-4.6 / (std::fmax(decaySeconds, 0.001) * 48000.0));
        rates.release = std::exp(-4.6 / (std::fmax(releaseSeconds, 0.001) * 48000.0));
        return rates;
    }
};

// One of a classic voice's three envelopes: attack toward 1, decay to the sustain level, hold
// there (following a changing sustain at once), release toward 0.
struct Envelope {
    enum Stage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
    std::uint8_t stage = Idle;
    double level = 0.0;

    // [audio-thread] One frame with times in seconds and the sustain level 0 to 1; returns the
    // new level.
    double step(double attack, double decay, double sustain, double release) noexcept {
        return step(EnvelopeRates::of(attack, decay, release), sustain);
    }

    // [audio-thread] One frame with precomputed factors.
    double step(const EnvelopeRates& rates, double sustain) noexcept {
        switch (stage) {
        case Idle: level = 0.0; break;
        case Attack:
            level += (1.25 - level) * rates.attack;
            if (level >= 1.0) {
                level = 1.0;
                stage = Decay;
            }
            break;
        case Decay:
            level = sustain + (level - sustain) * rates.decay;
            if (std::fabs(level - sustain) < 1e-5) {
                level = sustain;
                stage = Sustain;
            }
            break;
        case Sustain: level = sustain; break;
        case Release:
            level *= rates.release;
            if (level < 1e-5) {
                level = 0.0;
                stage = Idle;
            }
            break;
        default: break;
        }
        return level;
    }
};

} // namespace quorl::stock::mavil
