#pragma once

// The Vardel voice's body materials and its two filters: a state-variable filter (trapezoidal,
// two pairs for the 24 dB low pass) and a four-stage ladder with tanh input saturation.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/stock/mavil/VardelEngine.h"

namespace quorl::stock::mavil {

struct Material {
    std::array<double, 8> ratio, gain, divisor;
};

// Five body materials of eight modes each. The fourth keeps its low octave mode (ratio 0.5) last
// and gives it the longest decay, so that it sounds under the others as a bell's hum does.
inline constexpr std::array<Material, 5> materials{{
    {{1, 3.99, 10.65, 20, 31.9, 46, 62.5, 81.5},
     {1, 0.32, 0.1, 0.03, 0.015, 0.01, 0.005, 0.003},
     {1, 1.7, 2.4, 3.1, 3.8, 4.5, 5.2, 5.9}},
    {{1, 4, 10, 18, 28, 40, 54, 70},
     {1, 0.3, 0.1, 0.04, 0.02, 0.01, 0.005, 0.003},
     {1, 1.7, 2.4, 3.1, 3.8, 4.5, 5.2, 5.9}},
    {{1, 2.756, 5.404, 8.933, 13.34, 18.64, 24.81, 31.87},
     {0.9, 0.4, 0.22, 0.11, 0.05, 0.03, 0.02, 0.01},
     {1, 1.7, 2.4, 3.1, 3.8, 4.5, 5.2, 5.9}},
    {{1, 1.183, 1.506, 2, 2.514, 2.662, 3.011, 0.5},
     {0.5, 0.35, 0.22, 0.3, 0.18, 0.12, 0.08, 0.25},
     {1.7, 2.4, 3.1, 3.8, 4.5, 5.2, 5.9, 1}},
    {{1, 2.32, 4.25, 6.63, 9.38, 12.5, 15.8, 19.6},
     {0.85, 0.42, 0.25, 0.17, 0.1, 0.07, 0.04, 0.03},
     {1, 1.7, 2.4, 3.1, 3.8, 4.5, 5.2, 5.9}},
}};

using Filter = Mavil::VardelEngine::Filter;
using FilterValues = Mavil::VardelEngine::FilterValues;

// A filter's coefficients for one sub-block at the rate R: the cutoff (modulation applied),
// resonance and drive before clamping. The cutoff is kept within 20 Hz and min(0.45 R, 20 kHz).
inline FilterValues filterValues(int type, double cutoff, double resonance, double drive, double R) noexcept {
    if (type == 0) return FilterValues{};
    FilterValues v;
    v.type = type;
    const double pi = std::numbers::pi;
    v.g = cutoff < 20.0 ? std::tan(20.0 * pi / R) : std::tan(pi * std::min(cutoff, std::min(0.45 * R, 20000.0)) / R);
    const double q = std::clamp(resonance, 0.0, 1.0);
    v.k = 2.0 - 1.97 * q;
    v.G = v.g / (v.g + 1.0);
    v.K = 4.2 * q;
    v.drive = std::clamp(drive, 0.0, 1.0);
    v.a = 1.0 / (1.0 + v.g * (v.g + v.k));
    v.aFirst = 1.0 / (1.0 + v.g * (v.g + 1.4142));
    v.ga = v.g * v.a;
    v.gaFirst = v.g * v.aFirst;
    return v;
}

// [audio-thread] One sample of one channel (0 left, 1 right) through one filter.
inline double runFilter(Filter& state, unsigned long channel, double x, const FilterValues& values) noexcept {
    if (values.type <= 0 || values.type > 6) return x;
    if (values.drive > 0.0) {
        const double b = 1.0 + 6.0 * values.drive;
        x = std::tanh(b * x) / std::sqrt(b);
    }
    double* s = state.s.data();
    const double g = values.g;
    auto svf = [g](double* pair, double input, double a, double& v1, double& v2) {
        v1 = a * pair[0] + g * a * (input - pair[1]);
        v2 = pair[1] + g * v1;
        pair[0] = 2.0 * v1 - pair[0];
        pair[1] = 2.0 * v2 - pair[1];
    };
    double* first = s + 4 * channel;
    double v1 = 0.0, v2 = 0.0;
    switch (values.type) {
    case 1: {
        svf(first, x, values.aFirst, v1, v2);
        double w1 = 0.0, w2 = 0.0;
        svf(first + 2, v2, values.a, w1, w2);
        return w2;
    }
    case 2: svf(first, x, values.a, v1, v2); return v2;
    case 3: svf(first, x, values.a, v1, v2); return x - values.k * v1 - v2;
    case 4: svf(first, x, values.a, v1, v2); return values.k * v1;
    case 5: svf(first, x, values.a, v1, v2); return x - values.k * v1;
    default: {
        double* stages = s + 8 + 4 * channel;
        double& feedback = s[16 + channel];
        double in = std::tanh(x - values.K * feedback);
        double y = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double v = values.G * (in - stages[i]);
            y = v + stages[i];
            stages[i] = y + v;
            in = y;
        }
        feedback = y;
        return y * (1.0 + 0.35 * values.K);
    }
    }
}

// The left and right channel as one value in the compiler's vector extension.
typedef double Channels __attribute__((vector_size(16)));

// One filter's state-variable pairs for both channels as lanes, taken from the filter's record
// for a sub-block and put back after it (only when `used`). runFilter's steps for the types Off
// to Notch without drive, on both channels at once.
struct FilterPair {
    Channels s0{}, s1{}, s2{}, s3{};

    FilterPair() = default;
    FilterPair(const Filter& filter, bool used) noexcept {
        if (!used) return;
        const double* s = filter.s.data();
        s0 = Channels{s[0], s[4]};
        s1 = Channels{s[1], s[5]};
        s2 = Channels{s[2], s[6]};
        s3 = Channels{s[3], s[7]};
    }
    void store(Filter& filter, bool used) const noexcept {
        if (!used) return;
        double* s = filter.s.data();
        s[0] = s0[0], s[4] = s0[1], s[1] = s1[0], s[5] = s1[1];
        s[2] = s2[0], s[6] = s2[1], s[3] = s3[0], s[7] = s3[1];
    }

    // [audio-thread] One sample of both channels through the 24 dB low pass (type 1), as run
    // takes it.
    Channels lowPass24(Channels x, const FilterValues& values) noexcept {
        const double g = values.g;
        const Channels v1 = values.aFirst * s0 + values.gaFirst * (x - s1);
        const Channels v2 = s1 + g * v1;
        s0 = 2.0 * v1 - s0;
        s1 = 2.0 * v2 - s1;
        const Channels w1 = values.a * s2 + values.ga * (v2 - s3);
        const Channels w2 = s3 + g * w1;
        s2 = 2.0 * w1 - s2;
        s3 = 2.0 * w2 - s3;
        return w2;
    }

    // [audio-thread] One sample of both channels.
    Channels run(Channels x, const FilterValues& values) noexcept {
        if (values.type <= 0 || values.type > 5) return x;
        const double g = values.g;
        const auto svf = [g](Channels& first, Channels& second, Channels input, double a, double ga, Channels& v1,
                             Channels& v2) {
            v1 = a * first + ga * (input - second);
            v2 = second + g * v1;
            first = 2.0 * v1 - first;
            second = 2.0 * v2 - second;
        };
        Channels v1, v2;
        switch (values.type) {
        case 1: {
            svf(s0, s1, x, values.aFirst, values.gaFirst, v1, v2);
            Channels w1, w2;
            svf(s2, s3, v2, values.a, values.ga, w1, w2);
            return w2;
        }
        case 2: svf(s0, s1, x, values.a, values.ga, v1, v2); return v2;
        case 3: svf(s0, s1, x, values.a, values.ga, v1, v2); return x - values.k * v1 - v2;
        case 4: svf(s0, s1, x, values.a, values.ga, v1, v2); return values.k * v1;
        default: svf(s0, s1, x, values.a, values.ga, v1, v2); return x - values.k * v1;
        }
    }
};

} // namespace quorl::stock::mavil
