#pragma once

namespace quorl::stock::dsp {

// A one-pole glide towards a target, in double precision: each step moves the current value
// by the coefficient's share of the remaining distance. The coefficient is e^(-1/(tau * 48000))
// for a time constant of tau seconds.
struct Smoother {
    double current = 0.0;
    double target = 0.0;
    double coefficient = 0.0;

    // [audio-thread] One step; returns the new current value.
    double step() noexcept {
        current = target + (current - target) * coefficient;
        return current;
    }
    // [audio-thread] Starts at the target, without a glide.
    void snap() noexcept { current = target; }
};

// The 30 ms time constant most levels glide with: e^(-1/1440).
inline constexpr double kSmooth30ms = 0.9993057966262922;

} // namespace quorl::stock::dsp
