#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/ClassicRows.h"
#include "core/stock/mavil/Tables.h"
#include "core/stock/mavil/VardelCurve.h"
#include "core/stock/mavil/VardelEngine.h"
#include "core/stock/mavil/VardelFilters.h"
#include "core/stock/mavil/VardelRows.h"

namespace quorl::stock {
namespace vardelVoice {

constexpr double kPi = std::numbers::pi;

std::uint32_t step(std::uint32_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
double valueOf(std::uint32_t x) noexcept { return static_cast<double>(x) / 2147483648.0 - 1.0; }


// q in 0 to 1: the truncation is the floor.
inline float readRow(const float* table, double q) noexcept {
    const double position = q * 2048.0;
    const auto whole = static_cast<std::size_t>(position);
    const auto j = whole & mavil::kTableMask;
    const float frac = static_cast<float>(position - static_cast<double>(whole));
    return table[j] + (table[j + 1] - table[j]) * frac;
}

// One wavetable read morphing between two tables of two levels each.
inline double readMorph(const float* a0, const float* a1, const float* b0, const float* b1, float crossfade,
                        double morph, double q) noexcept {
    const float ra = readRow(a0, q), rb = readRow(a1, q);
    const float sa = readRow(b0, q), sb = readRow(b1, q);
    const double a = ra + (rb - ra) * crossfade;
    const double b = sa + (sb - sa) * crossfade;
    return a + (b - a) * morph;
}

// The fractional part, also of a negative phase, without a library call.
inline double frac(double x) noexcept {
    const double t = x - static_cast<double>(static_cast<long long>(x));
    return t < 0.0 ? t + 1.0 : t;
}

} // namespace vardelVoice

namespace rows = mavil::vardel;
namespace classicRows = mavil::classic;
using vardelVoice::kPi;

void Mavil::VardelEngine::readSetup(int factor) noexcept {
    Setup& s = setup_;
    s.factor = factor;
    s.rate = 48000.0 * factor;
    for (int i = 0; i < kOperators; ++i) {
        OperatorSetup& o = s.ops[static_cast<std::size_t>(i)];
        o.on = at(rows::opRow(i, rows::op::kOn)) >= 0.5;
        if (!o.on) continue;
        auto get = [&](std::uint32_t row) { return at(rows::opRow(i, row)); };
        o.wave = std::clamp(static_cast<int>(get(rows::op::kWave)), 0, 3);
        o.shape = get(rows::op::kShape) / 100.0;
        o.balance = get(rows::op::kBalance) / 100.0;
        const auto ratioStep = std::min<std::size_t>(static_cast<std::size_t>(std::max(get(rows::op::kRatio), 0.0)), 24);
        o.ratio = mavil::ratioSteps[ratioStep] * (1.0 + get(rows::op::kRatioFine) / 100.0);
        o.detune = get(rows::op::kDetune) / 1200.0;
        o.fixed = get(rows::op::kFixed) >= 0.5;
        o.hz = get(rows::op::kHz);
        o.level = get(rows::op::kLevel) / 100.0;
        o.out = get(rows::op::kOut) / 100.0;
        o.pan = get(rows::op::kPan) / 100.0;
        o.ringSource = static_cast<int>(get(rows::op::kRing)) - 1;
        o.ringAmount = get(rows::op::kRingAmount) / 100.0;
        o.stages = std::clamp(static_cast<int>(get(rows::op::kStages)), 1, 6);
        o.sustain = static_cast<int>(get(rows::op::kSustain));
        o.loop = static_cast<int>(get(rows::op::kLoop));
        o.release = std::max(s.rate * get(rows::op::kRelease) / 1000.0, 1.0);
        for (int k = 0; k < 6; ++k) {
            const auto ks = static_cast<std::size_t>(k);
            const std::uint32_t base = rows::op::kStageFirst + 3u * static_cast<std::uint32_t>(k);
            o.time[ks] = std::max(s.rate * get(base) / 1000.0, 1.0);
            o.level6[ks] = get(base + 1) / 100.0;
            o.curve[ks] = get(base + 2) / 100.0;
        }
    }
    for (int t = 0; t < kOperators; ++t) {
        const auto ts = static_cast<std::size_t>(t);
        s.pmCount[ts] = 0;
        for (int src = 0; src < kOperators; ++src) {
            const double m = at(rows::kPmFirst + static_cast<std::uint32_t>(6 * t + src)) / 100.0;
            const double coefficient = (t == src ? 0.5 : 2.0) * m * m;
            if (coefficient == 0.0 || !s.ops[static_cast<std::size_t>(src)].on) continue;
            const auto at = static_cast<std::size_t>(s.pmCount[ts]++);
            s.pmSource[ts][at] = static_cast<std::uint8_t>(src);
            s.pmAmount[ts][at] = coefficient;
        }
    }
    s.slots = 0;
    for (std::uint32_t n = 0; n < 16; ++n) {
        const int source = static_cast<int>(at(rows::kSlotFirst + 3 * n));
        const int dest = static_cast<int>(at(rows::kSlotFirst + 3 * n + 1));
        const double amount = at(rows::kSlotFirst + 3 * n + 2) / 100.0;
        if (source <= 0 || source > 20 || amount == 0.0 || dest < 0 || dest > 26) continue;
        const auto k = static_cast<std::size_t>(s.slots++);
        s.slotSource[k] = static_cast<std::uint8_t>(source);
        s.slotDest[k] = static_cast<std::uint8_t>(dest);
        s.slotAmount[k] = amount;
    }
    for (std::uint32_t k = 0; k < 8; ++k) s.macros[k] = at(rows::kMacroFirst + k) / 100.0;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t base = k == 0 ? classicRows::kLfo1 : k == 1 ? classicRows::kLfo2 : rows::kLfo3;
        const auto ks = static_cast<std::size_t>(k);
        s.lfoShape[ks] = static_cast<int>(at(base));
        s.lfoRate[ks] = lfoRate(k);
        s.lfoDelay[ks] = at(base + 3) / 1000.0;
        s.lfoFree[ks] = at(base + 4) >= 0.5;
    }
    s.glide = at(classicRows::kGlide) / 1000.0;
    s.bendRange = at(classicRows::kBendRange);
    s.vibrato = at(classicRows::kVibrato);
    s.pmDepth = at(rows::kPmDepth) / 100.0;
    for (std::size_t e = 0; e < 2; ++e) {
        const std::uint32_t base = e == 0 ? rows::kModEnv1 : rows::kModEnv2;
        s.menvAttack[e] = std::max(at(base) / 1000.0, 0.0005);
        s.menvDecay[e] = std::max(at(base + 1) / 1000.0, 0.001);
        s.menvSustain[e] = at(base + 2) / 100.0;
        s.menvRelease[e] = std::max(at(base + 3) / 1000.0, 0.001);
    }
    s.mpe = at(rows::kMpe) >= 0.5;

    s.bodyOn = at(rows::kBodyOn) >= 0.5;
    if (s.bodyOn) {
        const int excite = static_cast<int>(at(rows::kBodyExcite));
        s.bodyIn = excite == 1 ? 0.0 : 2400.0 / s.rate;
        s.strikeAmount = excite == 1 || excite == 2 ? at(rows::kBodyStrike) / 100.0 : 0.0;
        const double u = at(rows::kBodyMaterial) / 100.0 * 4.0;
        const int r = std::clamp(static_cast<int>(u), 0, 3);
        const double phi = u - r;
        const mavil::Material& a = mavil::materials[static_cast<std::size_t>(r)];
        const mavil::Material& b = mavil::materials[static_cast<std::size_t>(r + 1)];
        for (std::size_t m = 0; m < 8; ++m) {
            s.modeRatio[m] = a.ratio[m] + (b.ratio[m] - a.ratio[m]) * phi;
            s.modeGain[m] = a.gain[m] + (b.gain[m] - a.gain[m]) * phi;
            s.modeDivisor[m] = a.divisor[m] + (b.divisor[m] - a.divisor[m]) * phi;
        }
        s.bodyTune = at(rows::kBodyTune);
        const double d = at(rows::kBodyDecay) / 100.0;
        s.bodyT0 = 0.1 + 7.9 * d * d;
        s.bodyMix = at(rows::kBodyMix) / 100.0;
    }
    for (std::size_t j = 0; j < 2; ++j) {
        const std::uint32_t base = j == 0 ? rows::kFilter1 : rows::kFilter2;
        Setup::FilterSetup& f = s.filters[j];
        f.type = static_cast<int>(at(base));
        f.cutoff = at(base + 1);
        f.resonance = at(base + 2) / 100.0;
        f.drive = at(base + 3) / 100.0;
        f.keytrack = at(base + 4) / 100.0;
        f.env = at(base + 5) / 100.0;
        f.velocity = at(base + 6) / 100.0;
    }
    s.parallel = at(rows::kFilterRouting) >= 0.5;
}

void Mavil::VardelEngine::renderVoice(Voice& v, std::uint32_t frames, int factor) noexcept {
    if (frames == 0 || v.state != 1) return;
    const Setup& s = setup_;
    const mavil::Tables& tables = mavil::tables();
    const double R = s.rate;
    const double fadeStep = 1.0 / (96.0 * factor);
    const double dcPole = 1.0 - 16.0 * kPi / R;

    // Per-operator values held for one sub-block.
    struct Held {
        double inc = 0.0, amp = 0.0, gainL = 0.0, gainR = 0.0, eps = 0.0, epsR = 0.0;
        double warp = 0.0, warpPoint = 0.5, morph = 0.0, eta = 0.0;
        float crossfade = 0.0f;
        const float *a0 = nullptr, *a1 = nullptr, *b0 = nullptr, *b1 = nullptr;
    };
    Held held[kOperators];
    std::array<double, 8> modeGain{}, modeB1{}, modeB2{};
    FilterValues fv[2];

    for (std::uint32_t first = 0; first < frames; first += kSubBlock) {
        const std::uint32_t c = std::min(kSubBlock, frames - first);
        const double dt = c / 48000.0;

        v.pitch = s.glide > 0.0 ? v.target + (v.pitch - v.target) * std::exp(-dt / (0.33 * s.glide)) : v.target;
        for (std::size_t e = 0; e < 2; ++e) {
            ModEnvelope& m = v.modEnvelopes[e];
            switch (m.stage) {
            case 0: m.level = 0.0; break;
            case 1:
                m.level += dt / s.menvAttack[e];
                if (m.level >= 1.0) {
                    m.level = 1.0;
                    m.stage = 2;
                }
                break;
            case 2:
                m.level = s.menvSustain[e] + (m.level - s.menvSustain[e]) * std::exp(-4.6 * dt / s.menvDecay[e]);
                if (std::fabs(m.level - s.menvSustain[e]) < 0.0001) {
                    m.level = s.menvSustain[e];
                    m.stage = 3;
                }
                break;
            case 3: m.level = s.menvSustain[e]; break;
            default:
                m.level *= std::exp(-4.6 * dt / s.menvRelease[e]);
                if (m.level < 0.0001) {
                    m.level = 0.0;
                    m.stage = 0;
                }
                break;
            }
        }
        v.age += dt;

        double lfo[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const double phi = s.lfoFree[k] ? lfoPhases_[k] : v.lfoPhases[k];
            double value = 0.0;
            switch (s.lfoShape[k]) {
            case 0: value = std::sin(2.0 * kPi * phi); break;
            case 1: value = phi < 0.5 ? 4.0 * phi - 1.0 : 3.0 - 4.0 * phi; break;
            case 2: value = 2.0 * phi - 1.0; break;
            case 3: value = phi < 0.5 ? 1.0 : -1.0; break;
            case 4: value = v.heldRandoms[k]; break;
            case 5:
                value = v.previousRandoms[k] + (v.heldRandoms[k] - v.previousRandoms[k]) * phi * phi * (3.0 - 2.0 * phi);
                break;
            default: break;
            }
            if (s.lfoDelay[k] > 0.0) value *= std::min(v.age / s.lfoDelay[k], 1.0);
            lfo[k] = value;
        }

        double D[27] = {};
        for (std::int32_t slot = 0; slot < s.slots; ++slot) {
            const auto k = static_cast<std::size_t>(slot);
            double source = 0.0;
            switch (s.slotSource[k]) {
            case 1: case 2: case 3: source = lfo[s.slotSource[k] - 1]; break;
            case 4: case 5: source = v.modEnvelopes[s.slotSource[k] - 4u].level; break;
            case 6: source = v.velocity / 127.0; break;
            case 7: source = (v.pitch - 60.0) / 48.0; break;
            case 8: source = modWheel_; break;
            case 9: source = pressure_; break;
            case 10: source = std::max(v.pressure, pressure_); break;
            case 11: source = s.mpe ? v.slide : slide_; break;
            case 12: source = v.random; break;
            default: source = s.macros[s.slotSource[k] - 13u]; break;
            }
            D[s.slotDest[k]] += s.slotAmount[k] * source;
        }

        for (std::size_t k = 0; k < 3; ++k) {
            double& phase = v.lfoPhases[k];
            phase += s.lfoRate[k] * std::exp2(3.0 * D[23 + k]) * dt;
            if (phase >= 1.0) {
                phase -= std::floor(phase);
                v.previousRandoms[k] = v.heldRandoms[k];
                v.voiceRandom = vardelVoice::step(v.voiceRandom);
                v.heldRandoms[k] = vardelVoice::valueOf(v.voiceRandom);
            }
        }

        const double P = v.pitch + v.notePitch + v.channelBend + pitchBend_ * s.bendRange + v.humanPitch + 24.0 * D[0] +
                         (s.vibrato / 100.0) * lfo[0];
        const double F = 440.0 * std::exp2((P - 69.0) / 12.0);
        const double e = std::exp2(2.0 * D[26]);
        const double tau = e < 0.1 ? 10.0 : 1.0 / std::min(e, 10.0);
        const double mu = v.humanTone * s.pmDepth * std::clamp(1.0 + D[13], 0.0, 4.0);

        for (int i = 0; i < kOperators; ++i) {
            const auto o = static_cast<std::size_t>(i);
            const OperatorSetup& op = s.ops[o];
            if (!op.on) continue;
            Held& h = held[o];
            const double f = op.fixed ? op.hz * std::exp2(2.0 * D[7 + i]) : F * op.ratio * std::exp2(2.0 * D[7 + i] + op.detune);
            h.inc = std::min(f, 0.49 * R) / R;
            h.amp = op.level * v.velocityFactors[o] * v.keyLevels[o] * v.humanLevel * std::clamp(1.0 + D[1 + i], 0.0, 2.0);
            const double p = op.pan + D[21];
            const double theta = p < -1.0 ? 0.0 : (std::min(p, 1.0) + 1.0) * kPi / 4.0;
            h.gainL = std::cos(theta) * op.out;
            h.gainR = std::sin(theta) * op.out;
            h.eps = tau / v.timeFactors[o];
            h.epsR = h.eps / v.releaseFactor;
            if (op.wave == 1 || op.wave == 2) {
                // The level is chosen against the oversampled rate, which the decimators then keep.
                const mavil::TableLevel level = mavil::tableLevel(h.inc);
                h.crossfade = static_cast<float>(level.crossfade);
                if (op.wave == 1) {
                    h.warp = std::max(op.balance - 0.5, 0.0) * 2.0;
                    h.warpPoint = 0.5 - 0.46 * h.warp;
                    const auto shape = std::min<std::size_t>(static_cast<std::size_t>(32.0 * op.shape), 31);
                    h.morph = 32.0 * op.shape - static_cast<double>(shape);
                    h.a0 = tables.analogLevel(shape, level.index);
                    h.a1 = tables.analogLevel(shape, level.index + 1);
                    h.b0 = tables.analogLevel(shape + 1, level.index);
                    h.b1 = tables.analogLevel(shape + 1, level.index + 1);
                } else {
                    const auto row = std::min<std::size_t>(static_cast<std::size_t>(std::lround(15.0 * op.shape)), 15);
                    const auto frame = std::min<std::size_t>(static_cast<std::size_t>(4.0 * op.balance), 3);
                    h.morph = 4.0 * op.balance - static_cast<double>(frame);
                    h.a0 = tables.spectralLevel(row, frame, level.index);
                    h.a1 = tables.spectralLevel(row, frame, level.index + 1);
                    h.b0 = tables.spectralLevel(row, frame + 1, level.index);
                    h.b1 = tables.spectralLevel(row, frame + 1, level.index + 1);
                }
            } else if (op.wave == 3) {
                h.eta = 0.97 * op.shape + 0.02;
            }
        }

        double bodyMix = 0.0;
        if (s.bodyOn) {
            const double fb = std::exp2(s.bodyTune / 12.0) * F;
            const double pitchFactor = std::clamp(std::pow(261.6 / std::max(fb, 30.0), 0.4), 0.4, 2.5);
            const double limit = std::min(0.45 * R, 20000.0);
            for (std::size_t m = 0; m < 8; ++m) {
                const double fm = fb * s.modeRatio[m];
                if (fm < limit) {
                    const double T = s.bodyT0 * pitchFactor * std::exp2(2.0 * D[20]) / s.modeDivisor[m];
                    const double rho = std::pow(10.0, -3.0 / (R * T));
                    const double w = 2.0 * kPi * fm / R;
                    modeB1[m] = 2.0 * rho * std::cos(w);
                    modeB2[m] = -rho * rho;
                    modeGain[m] = std::sin(w) * s.modeGain[m];
                } else {
                    modeGain[m] = modeB1[m] = modeB2[m] = 0.0;
                }
            }
            bodyMix = std::clamp(s.bodyMix + D[19], 0.0, 1.0);
        }
        for (std::size_t j = 0; j < 2; ++j) {
            const Setup::FilterSetup& f = s.filters[j];
            const double octaves = 6.0 * D[14 + 2 * j] + 7.0 * f.env * v.modEnvelopes[0].level +
                                   3.0 * f.velocity * v.velocity / 127.0 + f.keytrack * (v.pitch - 60.0) / 12.0;
            fv[j] = mavil::filterValues(f.type, f.cutoff * std::exp2(octaves), f.resonance + D[15 + 2 * j],
                                        f.drive + D[18], R);
        }
        const bool filtered = fv[0].type != 0 || fv[1].type != 0;
        const double outGain = std::clamp(1.0 + D[22], 0.0, 2.0) * 0.25;
        // A pulse shorter than three samples would be no half-sine at all.
        const std::int32_t strikeN = v.strikeLength * factor < 3 ? 2 : v.strikeLength * factor;

        const std::uint32_t samples = c * static_cast<std::uint32_t>(factor);
        float* mixL = mixLeft_.data() + first * static_cast<std::uint32_t>(factor);
        float* mixR = mixRight_.data() + first * static_cast<std::uint32_t>(factor);
        for (std::uint32_t n = 0; n < samples; ++n) {
            if (v.fading != 0) {
                v.fade -= static_cast<float>(fadeStep);
                if (v.fade <= 0.0f) {
                    v.state = 0;
                    return;
                }
            }
            double L = 0.0, Rt = 0.0;
            double y[kOperators] = {};
            for (int i = 0; i < kOperators; ++i) {
                const auto o = static_cast<std::size_t>(i);
                const OperatorSetup& op = s.ops[o];
                if (!op.on) continue;
                OperatorEnvelope& env = v.envelopes[o];
                if (env.finished != 0) continue;
                const Held& h = held[o];
                // Envelope.
                if (env.releasing != 0) {
                    env.elapsed += h.epsR;
                    const double x = env.elapsed / op.release;
                    if (x >= 1.0) {
                        env.finished = 1;
                        env.releasing = 0;
                        env.level = 0.0;
                        v.outputs[o] = 0.0;
                        v.previousOutputs[o] = 0.0;
                        continue;
                    }
                    env.level = env.start * mavil::curvePow(1.0 - x, 4.5);
                } else if (env.holding != 0) {
                    if (v.gate == 0) {
                        env.releasing = 1;
                        env.holding = 0;
                        env.start = env.level;
                        env.elapsed = 0.0;
                    }
                } else {
                    const auto st = static_cast<std::size_t>(env.stage);
                    const double T = op.time[st];
                    const double target = op.level6[st];
                    const double curve = op.curve[st];
                    env.elapsed += h.eps;
                    const double x = std::min(env.elapsed / T, 1.0);
                    double shaped = x;
                    if (curve > 0.001) shaped = 1.0 - mavil::curvePow(1.0 - x, 1.0 + 5.0 * curve);
                    else if (curve < -0.001) shaped = mavil::curvePow(x, 1.0 - 5.0 * curve);
                    env.level = env.start + (target - env.start) * shaped;
                    if (env.elapsed >= T) {
                        env.level = target;
                        const int S = std::min(op.stages, op.sustain);
                        const int stage = env.stage;
                        auto moveTo = [&](int next) {
                            env.stage = next;
                            env.start = target;
                            env.elapsed = 0.0;
                        };
                        auto release = [&] {
                            env.releasing = 1;
                            env.start = target;
                            env.elapsed = 0.0;
                        };
                        if (S > 0 && stage + 1 == S && v.gate != 0) {
                            if (op.loop < 1 || op.loop > S) env.holding = 1;
                            else moveTo(op.loop - 1);
                        } else if (stage + 1 < op.stages) {
                            moveTo(stage + 1);
                        } else if (S > 0 && v.gate != 0) {
                            env.holding = 1;
                        } else {
                            release();
                        }
                    }
                }
                // Phase modulation from the previous sample's outputs; feedback takes the mean of
                // the last two, which keeps a fully fed-back sine from chattering.
                double in = 0.0;
                const auto terms = s.pmCount[o];
                for (std::int32_t t = 0; t < terms; ++t) {
                    const std::size_t src = s.pmSource[o][static_cast<std::size_t>(t)];
                    const double out = src == o ? 0.5 * (v.outputs[src] + v.previousOutputs[src]) : v.outputs[src];
                    in += s.pmAmount[o][static_cast<std::size_t>(t)] * out;
                }
                const double u = mu * in;
                const double phi = v.phases[o];
                double value = 0.0;
                switch (op.wave) {
                case 0: {
                    const double q = vardelVoice::frac(phi + u);
                    value = vardelVoice::readRow(tables.sine.data(), q);
                    break;
                }
                case 1: {
                    double pw = phi;
                    if (h.warp > 0.001)
                        pw = phi < h.warpPoint ? 0.5 * phi / h.warpPoint
                                               : 0.5 + 0.5 * (phi - h.warpPoint) / (1.0 - h.warpPoint);
                    value = vardelVoice::readMorph(h.a0, h.a1, h.b0, h.b1, h.crossfade, h.morph, vardelVoice::frac(pw + u));
                    break;
                }
                case 2:
                    value = vardelVoice::readMorph(h.a0, h.a1, h.b0, h.b1, h.crossfade, h.morph, vardelVoice::frac(phi + u));
                    break;
                default:
                    v.voiceRandom = vardelVoice::step(v.voiceRandom);
                    v.noise[o] += (vardelVoice::valueOf(v.voiceRandom) - v.noise[o]) * h.eta;
                    value = 1.5 * v.noise[o];
                    break;
                }
                double next = phi + h.inc;
                v.phases[o] = next >= 1.0 ? next - 1.0 : next;
                double out = env.level * value * h.amp;
                if (op.ringSource >= 0 && op.ringAmount > 0.0)
                    out *= (1.0 - op.ringAmount) + op.ringAmount * v.outputs[static_cast<std::size_t>(op.ringSource)];
                y[i] = out;
                L += out * h.gainL;
                Rt += out * h.gainR;
            }
            for (std::size_t o = 0; o < kOperators; ++o) {
                v.previousOutputs[o] = v.outputs[o];
                v.outputs[o] = y[o];
            }

            if (s.bodyOn) {
                double e = s.bodyIn * (L + Rt) * 0.5;
                if (s.strikeAmount > 0.0 && v.strikeCount < strikeN) {
                    e += s.strikeAmount * std::sin((v.strikeCount + 0.5) * kPi / strikeN) * kPi / (2.0 * strikeN);
                    ++v.strikeCount;
                }
                double sum = 0.0;
                for (std::size_t m = 0; m < 8; ++m) {
                    if (modeGain[m] == 0.0) continue;
                    const double yb = modeGain[m] * e + modeB1[m] * v.body[m] + modeB2[m] * v.body[8 + m];
                    v.body[8 + m] = v.body[m];
                    v.body[m] = yb;
                    sum += yb;
                }
                const double o = 1.4 * sum;
                v.bodyLevel = std::max(std::fabs(o), 0.9999 * v.bodyLevel);
                L = L * (1.0 - bodyMix) + bodyMix * 0.7071 * o;
                Rt = Rt * (1.0 - bodyMix) + bodyMix * 0.7071 * o;
            }
            if (!s.parallel) {
                L = mavil::runFilter(v.filter2, 0, mavil::runFilter(v.filter1, 0, L, fv[0]), fv[1]);
                Rt = mavil::runFilter(v.filter2, 1, mavil::runFilter(v.filter1, 1, Rt, fv[0]), fv[1]);
            } else if (filtered) {
                const double l1 = fv[0].type != 0 ? mavil::runFilter(v.filter1, 0, L, fv[0]) : 0.0;
                const double l2 = fv[1].type != 0 ? mavil::runFilter(v.filter2, 0, L, fv[1]) : 0.0;
                const double r1 = fv[0].type != 0 ? mavil::runFilter(v.filter1, 1, Rt, fv[0]) : 0.0;
                const double r2 = fv[1].type != 0 ? mavil::runFilter(v.filter2, 1, Rt, fv[1]) : 0.0;
                L = l1 + l2;
                Rt = r1 + r2;
            }
            const double yl = L - v.dc[0] + dcPole * v.dc[2];
            const double yr = Rt - v.dc[1] + dcPole * v.dc[3];
            v.dc = {L, Rt, yl, yr};
            const double gain = outGain * v.fade;
            mixL[n] += static_cast<float>(yl * gain);
            mixR[n] += static_cast<float>(yr * gain);
        }

        bool finished = true;
        for (const OperatorEnvelope& env : v.envelopes) finished = finished && env.finished != 0;
        if (finished && (!s.bodyOn || v.bodyLevel < 0.0001)) {
            v.state = 0;
            return;
        }
    }
}

} // namespace quorl::stock
