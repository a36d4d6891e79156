/*
 * Turns a stereo block into a blend of dry sound and reverberation, in place. process brings the
 * smoother targets, filter designs and per-block numbers up to date, then renderFrames walks the
 * block in steps of up to 32 frames. In each frame the mono sum passes the pre-delay, feeds the
 * early line and the allpass stages, and enters eight late lines, whose outputs are mixed,
 * attenuated, damped and written back. Delay contents, filter states, phases, the envelope and the
 * freeze amount carry over between blocks, so consecutive blocks must be rendered in order.
 */
#include "core/stock/Reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/stock/StaticTables.h"
#include "core/stock/dsp/FmaClones.h"

namespace quorl::stock {
namespace reverb_detail {

using Scale = Parameter::Scale;

// Delays, decay times and modulation rates become frames through this constant, so the results
// hold at 48000 frames a second: a 12 ms pre-delay is 576 frames.
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Row = StaticRow;

// The order is the parameters' identity (automation, the adapter, the synthesiser).
constexpr Row kRows[] = {
    {"mix", "Mix", "%", "Output", 0, 100, 25, Scale::Linear},
    {"predelay", "Pre-Delay", "ms", "Space", 0, 250, 12, Scale::Linear},
    {"size", "Size", "%", "Space", 0, 100, 60, Scale::Linear},
    {"decay", "Decay", "s", "Space", 0.2, 20, 2.2, Scale::Logarithmic},
    {"diffusion", "Diffusion", "%", "Space", 0, 100, 75, Scale::Linear},
    {"damping", "Damping", "Hz", "Tone", 1000, 20000, 6500, Scale::Logarithmic},
    {"bass", "Bass Decay", "x", "Tone", 0.5, 2, 1.1, Scale::Linear},
    {"crossover", "Bass Below", "Hz", "Tone", 100, 1000, 300, Scale::Logarithmic},
    {"early", "Early Level", "%", "Early", 0, 100, 40, Scale::Linear},
    {"earlysize", "Early Size", "%", "Early", 0, 100, 50, Scale::Linear},
    {"modrate", "Mod Rate", "Hz", "Movement", 0.05, 5, 0.6, Scale::Logarithmic},
    {"moddepth", "Mod Depth", "%", "Movement", 0, 100, 35, Scale::Linear},
    {"width", "Width", "%", "Output", 0, 150, 100, Scale::Linear},
    {"lowcut", "Low Cut", "Hz", "Output", 20, 1000, 40, Scale::Logarithmic},
    {"highcut", "High Cut", "Hz", "Output", 1000, 20000, 16000, Scale::Logarithmic},
    {"ducking", "Ducking", "%", "Output", 0, 100, 0, Scale::Linear},
    {"freeze", "Freeze", "", "Space", 0, 1, 0, Scale::Steps},
};
// This checks the number of rows, not their order. Values are read by Reverb::Index, so a row
// moved without its enumerator would exchange settings and still compile.
static_assert(std::size(kRows) == Reverb::kParameterCount);

using PresetRow = StaticPreset<9>;

// Values are written as pairs of key and number, so a preset does not depend on the row order
// above. The fullest rows, such as Cathedral, hold nine pairs, the number given to StaticPreset
// and presetList.
constexpr PresetRow kPresets[] = {
    {"Small Room", "Rooms",
     {{{"size", 22}, {"decay", 0.6}, {"predelay", 4}, {"damping", 7000}, {"early", 65}, {"earlysize", 30},
       {"mix", 20}}}},
    {"Drum Room", "Rooms",
     {{{"size", 35}, {"decay", 0.9}, {"predelay", 6}, {"damping", 9000}, {"early", 75}, {"earlysize", 45},
       {"bass", 0.8}, {"mix", 22}}}},
    {"Wood Studio", "Rooms",
     {{{"size", 30}, {"decay", 0.75}, {"predelay", 8}, {"damping", 5200}, {"early", 55}, {"diffusion", 85},
       {"mix", 18}}}},
    {"Chamber", "Halls",
     {{{"size", 50}, {"decay", 1.6}, {"predelay", 14}, {"damping", 7500}, {"diffusion", 85}, {"mix", 25}}}},
    {"Concert Hall", "Halls",
     {{{"size", 80}, {"decay", 2.8}, {"predelay", 24}, {"damping", 6200}, {"bass", 1.25}, {"early", 35},
       {"earlysize", 75}, {"mix", 28}}}},
    {"Dark Hall", "Halls",
     {{{"size", 85}, {"decay", 3.6}, {"predelay", 30}, {"damping", 2800}, {"bass", 1.4}, {"highcut", 7000},
       {"mix", 30}}}},
    {"Cathedral", "Halls",
     {{{"size", 100}, {"decay", 7.5}, {"predelay", 45}, {"damping", 4500}, {"bass", 1.3}, {"moddepth", 45},
       {"early", 25}, {"earlysize", 100}, {"mix", 32}}}},
    {"Vocal Plate", "Plates",
     {{{"size", 45}, {"decay", 1.9}, {"predelay", 28}, {"damping", 11000}, {"diffusion", 100}, {"early", 0},
       {"bass", 0.7}, {"lowcut", 180}, {"mix", 22}}}},
    {"Bright Plate", "Plates",
     {{{"size", 55}, {"decay", 2.4}, {"predelay", 10}, {"damping", 15000}, {"diffusion", 100}, {"early", 0},
       {"bass", 0.6}, {"lowcut", 220}, {"mix", 25}}}},
    {"Snare Plate", "Plates",
     {{{"size", 40}, {"decay", 1.3}, {"predelay", 0}, {"damping", 12000}, {"diffusion", 100}, {"early", 0},
       {"lowcut", 300}, {"mix", 25}}}},
    {"Ambience", "Spaces",
     {{{"size", 15}, {"decay", 0.35}, {"predelay", 0}, {"early", 80}, {"earlysize", 20}, {"width", 130},
       {"mix", 18}}}},
    {"Ducked Vocal Hall", "Spaces",
     {{{"size", 70}, {"decay", 2.6}, {"predelay", 40}, {"ducking", 60}, {"lowcut", 150}, {"mix", 30}}}},
    {"Endless Wash", "Creative",
     {{{"size", 100}, {"decay", 20}, {"predelay", 60}, {"damping", 5000}, {"moddepth", 70}, {"modrate", 0.25},
       {"width", 140}, {"mix", 45}}}},
    {"Frozen", "Creative", {{{"size", 90}, {"decay", 12}, {"freeze", 1}, {"moddepth", 50}, {"mix", 60}}}},
};

// The glide and envelope constants are the share of the remaining gap kept per frame, so a value
// nearer 1 is slower; kFreezeStep is the share closed per frame.
constexpr double kSizeGlide = 0.9999479180229799;      // e^(-1/19200): 0.4 s
constexpr double kPreDelayGlide = 0.9998611207557263;  // e^(-1/7200): 0.15 s
constexpr float kEnvelopeAttack = 0.995842f;           // about 5 ms
constexpr float kEnvelopeRelease = 0.999917f;          // about 250 ms
constexpr float kFreezeStep = 0.0005f;                 // a 2000-frame time constant
constexpr float kFrozenGain = 0.9999f;
constexpr float kUnitScale = 0.35355338f;              // 1 / sqrt(8): keeps the mix lossless
constexpr double kOneHzPole = 0.9998691088730915;

// The pole of a one-pole low-pass at `hz`, held at 20000 Hz and acting as 1 Hz below it.
float onePole(double hz) noexcept {
    // The negated test also catches a NaN, which would otherwise pass through std::min and
    // std::exp into the loop states. A setting of 6500 Hz gives e^(-0.851), about 0.427.
    if (!(hz >= 1.0)) return static_cast<float>(kOneHzPole);
    return static_cast<float>(std::exp(-kTwoPi * std::min(hz, 20000.0) / kRate));
}

// In place, in natural (Sylvester) order: three stages of eight sums and differences.
inline void hadamard8(std::array<float, 8>& x) noexcept {
    for (std::size_t h = 1; h < 8; h *= 2)
        for (std::size_t i = 0; i < 8; i += 2 * h)
            for (std::size_t j = i; j < i + h; ++j) {
                // Both inputs are copied first because the difference still needs the old x[j].
                // Each stage doubles the sum of squares, so after three it is eight times as
                // large, which kUnitScale undoes.
                const float a = x[j];
                const float b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
}

std::vector<Parameter> reverbParameters() {
    std::vector<Parameter> table = parameterTable(kRows);
    table[Reverb::kFreeze].choices = {"Off", "On"};
    return table;
}

} // namespace reverb_detail

Reverb::Reverb() : Device(reverb_detail::reverbParameters()) {
    // The longest late read is 79.3 ms at the largest size scale of 2, or 7612.8 frames, plus at
    // most 20 frames of modulation. A longer lateMs entry or a wider size range has to stay within
    // this capacity.
    for (dsp::DelayLine& l : late_) l.allocate(16384);
    // Start phases lie about an eighth of a turn apart, so the eight lines do not lengthen and
    // shorten together.
    for (std::size_t k = 0; k < kLateLines; ++k) phases_[k] = static_cast<double>(k) * 0.785;
    mix_.coefficient = width_.coefficient = earlyLevel_.coefficient = dsp::kSmooth30ms;
    size_.coefficient = reverb_detail::kSizeGlide;
    preDelayFrames_.coefficient = reverb_detail::kPreDelayGlide;
}

Reverb::~Reverb() = default;

const std::vector<Preset>& Reverb::presets() const {
    // Built on the first call and shared by all instances; the returned reference stays valid
    // until the program ends.
    static const std::vector<Preset> list = presetList<9>(reverb_detail::kPresets);
    return list;
}

const dsp::DelayLine& Reverb::line(std::size_t index) const noexcept {
    if (index == 0) return preDelay_;
    // Index 0 is the pre-delay, 1 to 4 the stages, 5 the early line and 6 to 13 the late lines.
    // Anything above 13 yields the last late line instead of reading outside the array.
    if (index <= kStages) return stages_[index - 1].line;
    if (index == kStages + 1) return early_;
    return late_[std::min(index - kStages - 2, kLateLines - 1)];
}

void Reverb::reset() {
    preDelay_.clear();
    for (Allpass& stage : stages_) stage.line.clear();
    early_.clear();
    for (dsp::DelayLine& l : late_) l.clear();
    for (OnePole& p : damping_) p.state = 0.0f;
    for (OnePole& p : crossover_) p.state = 0.0f;
    lowCutLeft_.clear();
    lowCutRight_.clear();
    highCutLeft_.clear();
    highCutRight_.clear();
}

void Reverb::updateParameters() noexcept {
    mix_.target = value(kMix) / 100.0;
    width_.target = value(kWidth) / 100.0;
    earlyLevel_.target = value(kEarly) / 100.0;
    // The scale runs from 0.35 at 0 % to 2.0 at 100 %, never to zero, so the loops keep a usable
    // length. The default of 60 % gives 1.34.
    size_.target = 0.35 + 1.65 * value(kSize) / 100.0;
    preDelayFrames_.target = value(kPreDelay) * reverb_detail::kRate / 1000.0;
    // On the first call the smoothers jump to their targets, so a new reverb starts at its
    // settings instead of gliding there; later changes glide.
    if (!primed_) {
        mix_.snap();
        width_.snap();
        earlyLevel_.snap();
        size_.snap();
        preDelayFrames_.snap();
        primed_ = true;
    }
    // The stored frequency starts at -1, outside the parameter's range, so the first call designs
    // the filter. After that the design is repeated only when the setting moves, and both channels
    // receive the same coefficients.
    if (const double f = value(kLowCut); f != designedLowCut_) {
        designedLowCut_ = f;
        lowCutLeft_.coefficients = lowCutRight_.coefficients = dsp::cutHighPass(f);
    }
    if (const double f = value(kHighCut); f != designedHighCut_) {
        designedHighCut_ = f;
        highCutLeft_.coefficients = highCutRight_.coefficients = dsp::cutLowPass(f);
    }
}

struct Reverb::BlockSettings {
    double decayFrames;
    double bassFrames;
    float diffusionGain;
    float freezeTarget;
    double depth;
    float ducking;
    std::array<double, kEarlyTaps> earlyDelay;
    std::array<double, kLateLines> phaseStep;
};

void Reverb::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                     std::uint32_t frames) noexcept {
    using namespace reverb_detail;
    updateParameters();

    BlockSettings block;
    block.decayFrames = value(kDecay) * kRate;
    // Bass Decay multiplies the decay time, not a gain: 2.2 s at 1.1 gives 2.42 s, or 116160
    // frames, for the low band.
    block.bassFrames = value(kDecay) * value(kBass) * kRate;
    // The stage gain runs from 0.45 to 0.75. It must stay below 1, since each stage feeds its own
    // output back by this factor.
    block.diffusionGain = static_cast<float>(0.45 + 0.3 * value(kDiffusion) / 100.0);
    block.freezeTarget = value(kFreeze) >= 0.5 ? 1.0f : 0.0f;
    const double rate = value(kModRate);
    block.depth = value(kModDepth) / 100.0 * 9.0;  // at most 9 frames
    block.ducking = static_cast<float>(value(kDucking) / 100.0);
    const double spread = 0.4 + 1.2 * value(kEarlySize) / 100.0;
    const float a = onePole(value(kDamping));
    const float c = onePole(value(kCrossover));
    for (OnePole& p : damping_) p.coefficient = a;
    for (OnePole& p : crossover_) p.coefficient = c;
    // Targets, filter designs and loop poles are already updated here, so a call without frames or
    // without a channel still takes in new settings but moves no audio state.
    if (frames == 0 || left == nullptr || right == nullptr) return;

    // The early taps' delays hold for the block: the spread changes only between blocks.
    for (std::size_t j = 0; j < kEarlyTaps; ++j)
        block.earlyDelay[j] = std::max(spread * earlyMs[j] * kRate / 1000.0, 1.0);
    // Each line's rate is 13.7 % of the base rate above the previous one's, so the sines drift
    // apart; the last runs at 1.959 times the setting.
    for (std::size_t k = 0; k < kLateLines; ++k)
        block.phaseStep[k] = kTwoPi * rate * (1.0 + 0.137 * static_cast<double>(k)) / kRate;
    renderFrames(block, left, right, frames);
}

QUORL_FMA_CLONES void Reverb::renderFrames(const BlockSettings& block, float* left, float* right,
                                           std::uint32_t frames) noexcept {
    using namespace reverb_detail;
    const float g = block.diffusionGain;
    const float freezeTarget = block.freezeTarget;
    const double depth = block.depth;
    const float ducking = block.ducking;
    const std::array<double, kEarlyTaps>& earlyDelay = block.earlyDelay;
    const std::array<double, kLateLines>& phaseStep = block.phaseStep;
    const double decayFrames = block.decayFrames;
    const double bassFrames = block.bassFrames;

    for (std::uint32_t start = 0; start < frames; start += kGrid) {
        const std::uint32_t n = std::min(kGrid, frames - start);
        // The size glides n steps at once; the lengths and gains follow it on this grid.
        size_.current = size_.target + (size_.current - size_.target) * std::pow(size_.coefficient, n);
        const double s = size_.current;
        // The stages stop growing at a scale of 1.4, reached at a size of about 64 %, while the
        // late lines go on to 2.0.
        const double diffusionScale = std::min(s, 1.4);
        for (std::size_t k = 0; k < kLateLines; ++k) {
            lengths_[k] = lateMs[k] * s * kRate / 1000.0;
            // The gain per trip is chosen so that a line loses 60 dB in the decay time whatever
            // its length. At the defaults the first line is 1910.3 frames long and the decay
            // 105600, so the gain is 10^(-0.0543), about 0.88; longer lines get less.
            decayGains_[k] = static_cast<float>(std::pow(10.0, -3.0 * lengths_[k] / decayFrames));
            bassGains_[k] = static_cast<float>(std::pow(10.0, -3.0 * lengths_[k] / bassFrames));
        }
        for (std::size_t k = 0; k < kStages; ++k) stages_[k].delay = stageMs[k] * diffusionScale * kRate / 1000.0;

        for (std::uint32_t i = start; i < start + n; ++i) {
            const float inL = left[i];
            const float inR = right[i];

            freeze_ = freeze_ + (freezeTarget - freeze_) * kFreezeStep;
            const float f = freeze_;
            const float p = std::max(std::abs(inL), std::abs(inR));
            // Follows the louder channel's dry peak, rising fast and falling slowly. It is
            // measured before the output overwrites the frame and drives only the ducking.
            envelope_ = p + (envelope_ - p) * (p > envelope_ ? kEnvelopeAttack : kEnvelopeRelease);

            // Frozen, no new sound enters; what is in the pre-delay and the stages still does.
            preDelay_.push((1.0f - f) * (inL + inR) / 2.0f);
            // Read after the push, so a pre-delay of 0 passes this frame's sample.
            const float x = preDelay_.read(std::max(preDelayFrames_.step(), 1.0));
            early_.push(x);

            float v = x;
            for (Allpass& stage : stages_) {
                // The old sample is read before the new one is pushed. Feeding w back and
                // subtracting g * w from the output makes the stage an allpass: it spreads the
                // sound in time but keeps the level of each frequency.
                const float e = stage.line.read(stage.delay);
                const float w = v + g * e;
                stage.line.push(w);
                v = e - g * w;
            }

            float earlyL = 0.0f, earlyR = 0.0f;
            // Even taps go left and odd taps right, so the sides hear different reflection times.
            // Stepping by two needs kEarlyTaps to be even.
            for (std::size_t j = 0; j < kEarlyTaps; j += 2) {
                earlyL += earlyGain[j] * early_.read(earlyDelay[j]);
                earlyR += earlyGain[j + 1] * early_.read(earlyDelay[j + 1]);
            }

            // The modulation only lengthens a line, by 2 to 2 + 2N frames, so that every read
            // lies behind this frame's push.
            std::array<float, kLateLines> t;
            for (std::size_t k = 0; k < kLateLines; ++k) {
                phases_[k] += phaseStep[k];
                // One subtraction is enough, as a step is far below a full turn even at 5 Hz.
                if (phases_[k] > kTwoPi) phases_[k] -= kTwoPi;
                t[k] = late_[k].read(lengths_[k] + depth * (1.0 + std::sin(phases_[k])) + 2.0);
            }

            // The mix works on a copy because the output sums below still need the unmixed line
            // outputs. All eight lines have been read by now and none written, so every line
            // receives the same frame's mix.
            std::array<float, kLateLines> m = t;
            hadamard8(m);
            for (std::size_t k = 0; k < kLateLines; ++k) {
                const float mk = m[k] * kUnitScale;
                OnePole& low = crossover_[k];
                low.state = mk + low.coefficient * (low.state - mk);
                // The high band is what the low-pass leaves over, so the two bands add up to the
                // input exactly when their gains are equal.
                const float high = mk - low.state;
                // Freeze moves the gain towards 1: at 0.88 and half frozen it is 0.94. The cap
                // keeps a fully frozen loop just below 1, so the tail cannot grow.
                const float gH = std::min(decayGains_[k] + (1.0f - decayGains_[k]) * f, kFrozenGain);
                const float gB = std::min(bassGains_[k] + (1.0f - bassGains_[k]) * f, kFrozenGain);
                const float y = gB * low.state + gH * high;
                OnePole& damp = damping_[k];
                damp.state = y + damp.coefficient * (damp.state - y);
                // Frozen, the damping fades out so the held tail keeps its highs.
                const float z = damp.state + f * (y - damp.state);
                // Alternating signs and a weaker feed into the last four lines keep the diffused
                // input from entering all lines alike.
                const float sign = (k % 2 == 0 ? 1.0f : -1.0f) * (k < 4 ? 1.0f : 0.7f);
                late_[k].push(z + sign * v);
            }

            const float lateL = 0.42f * (t[0] - 0.6f * t[1] + t[2] - 0.6f * t[3] + t[4] - 0.6f * t[5] + t[6] - 0.6f * t[7]);
            const float lateR = 0.42f * (t[0] + t[1] - 0.6f * t[2] - 0.6f * t[3] + t[4] + t[5] - 0.6f * t[6] - 0.6f * t[7]);

            const auto e = static_cast<float>(earlyLevel_.step());
            const float wetL = lateL + 0.35f * e * earlyL;
            const float wetR = lateR + 0.35f * e * earlyR;
            const auto w = static_cast<float>(width_.step());
            const float mid = (wetL + wetR) / 2.0f;
            // Only the side signal is scaled: 0 gives a mono wet sound, 1 leaves it as it was and
            // 1.5 widens it. The dry sound is not affected.
            const float side = (wetL - wetR) / 2.0f * w;

            const auto outL = static_cast<float>(highCutLeft_.process(static_cast<float>(lowCutLeft_.process(mid + side))));
            const auto outR = static_cast<float>(highCutRight_.process(static_cast<float>(lowCutRight_.process(mid - side))));

            // Sine and cosine of one angle keep the summed power of the two gains at 1. A mix of
            // 25 % gives about 0.38 wet and 0.92 dry.
            const auto theta = static_cast<float>(mix_.step() * (std::numbers::pi / 2.0));
            // Ducking reaches its full amount at an envelope of one third. With 60 % ducking and
            // an envelope of 0.2, the wet gain is multiplied by 1 - 0.6 * 0.6 = 0.64.
            const float wet = std::sin(theta) * (1.0f - ducking * std::min(3.0f * envelope_, 1.0f));
            left[i] = inL * std::cos(theta) + wet * outL;
            right[i] = inR * std::cos(theta) + wet * outR;
        }
    }
}

} // namespace quorl::stock
