#include "core/instrument/QuorlKeys.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quorl::instrument {

std::vector<float> synthesizeQuorlKeys() {
    // Two-operator FM at ratio 1 with an index falling from 1.82 towards 0.22, a bell partial two
    // octaves up and a sub an octave down, each with its own decay, over a 2 ms linear onset.
    constexpr double kRate = 48000.0;
    constexpr double kOmega = 1643.8419059905577;  // 2 pi x 261.625565 Hz
    std::vector<float> sample(kQuorlKeysFrames);
    double peak = 0.0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double wt = kOmega * t;
        const double body = std::sin(wt + std::sin(wt) * (1.6 * std::exp(-5.5 * t) + 0.22));
        const double bell = std::sin(4.0 * wt);
        const double sub = std::sin(wt / 2.0);
        const double tone = std::exp(-1.35 * t) * body + 0.1 * std::exp(-11.0 * t) * bell +
                            0.18 * std::exp(-2.2 * t) * std::exp(-1.35 * t) * sub;
        const float value = static_cast<float>(std::min(t / 0.002, 1.0) * tone);
        sample[i] = value;
        peak = std::max(peak, static_cast<double>(std::abs(value)));
    }
    if (peak > 0.0) {
        const double scale = 0.55 / peak;
        for (float& v : sample) v = static_cast<float>(static_cast<double>(v) * scale);
    }
    return sample;
}

const std::vector<float>& quorlKeysTone() {
    // Leaked on purpose: a bank's patch points into it until the bank's audio stops, which can be
    // later than the end of static destruction.
    static const std::vector<float>* const tone = new std::vector<float>(synthesizeQuorlKeys());
    return *tone;
}

PatchDescription quorlKeysPatch() {
    PatchDescription d;
    d.valid = true;
    d.outcome = PatchTextOutcome::Valid;
    d.gainDb = -4.0;
    d.velocityAmount = 1.0;
    d.ampEnvelope = Envelope{0.001, 0.0, 1.0, 0.22};
    ZoneDescription zone;
    zone.source = std::string(kQuorlKeysSource);
    zone.root = 60;
    d.zones.push_back(std::move(zone));
    return d;
}

} // namespace quorl::instrument
