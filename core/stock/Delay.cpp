/*
 * Turns the settings of a stereo echo into reads and writes of delay lines. Once a block, process
 * takes the parameter values and the tempo, aims the smoothers, redesigns a cut filter whose
 * frequency moved and hands the rest to renderFrames. There every frame reads one tap per main
 * line, sends a copy through diffusion, cuts and saturation, and pushes it back together with the
 * input, while the output is mixed from the taps themselves. Lines, filters, phases, envelope and
 * smoothers carry over from block to block, so blocks must be rendered in order.
 */
#include "core/stock/Delay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/stock/StaticTables.h"
#include "core/stock/dsp/FmaClones.h"

namespace quorl::stock {
namespace delay_detail {

using Scale = Parameter::Scale;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Row = StaticRow;

// The order is the parameters' identity (automation, the adapter, the synthesiser).
constexpr Row kRows[] = {
    {"mix", "Mix", "%", "Output", 0, 100, 30, Scale::Linear},
    {"mode", "Mode", "", "Time", 0, 2, 0, Scale::Steps},
    {"sync", "Sync", "", "Time", 0, 1, 1, Scale::Steps},
    {"note", "Note", "", "Time", 0, 17, 11, Scale::Steps},
    {"time", "Time", "ms", "Time", 1, 4000, 375, Scale::Logarithmic},
    {"offset", "Right Offset", "%", "Time", -50, 50, 0, Scale::Linear},
    {"feedback", "Feedback", "%", "Feedback", 0, 110, 38, Scale::Linear},
    {"lowcut", "Low Cut", "Hz", "Feedback", 20, 2000, 120, Scale::Logarithmic},
    {"highcut", "High Cut", "Hz", "Feedback", 500, 20000, 9000, Scale::Logarithmic},
    {"drive", "Drive", "%", "Feedback", 0, 100, 0, Scale::Linear},
    {"wow", "Wow", "%", "Character", 0, 100, 0, Scale::Linear},
    {"flutter", "Flutter", "%", "Character", 0, 100, 0, Scale::Linear},
    {"diffusion", "Diffusion", "%", "Character", 0, 100, 0, Scale::Linear},
    {"ducking", "Ducking", "%", "Output", 0, 100, 0, Scale::Linear},
    {"width", "Width", "%", "Output", 0, 150, 100, Scale::Linear},
};
// Checks only the number of rows. Since value(kMix) and the like index by position, a row moved
// without moving its enumerator would compile and read the wrong parameter.
static_assert(std::size(kRows) == Delay::kParameterCount);

// Position is the link to Delay::quarters and to the stored value of "note": entry 10, "1/8D",
// pairs with 0.75 quarter notes. A new name needs its length at the same place and a wider range
// in the "note" row.
constexpr std::string_view kNoteNames[] = {"1/64", "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8",
                                           "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1 bar", "2 bars"};
static_assert(std::size(kNoteNames) == Delay::quarters.size());

using PresetRow = StaticPreset<8>;

// A preset lists only what differs from the defaults, because Device::loadPreset resets every
// parameter first. "Quarter Note" is therefore synced without saying so, and the presets that give
// "time" must also set "sync" to 0, or the time would not be used. A row holds up to eight pairs,
// and "Tape Echo" fills them all.
constexpr PresetRow kPresets[] = {
    {"Quarter Note", "Rhythmic", {{{"note", 11}, {"feedback", 35}, {"mix", 28}}}},
    {"Dotted Eighth", "Rhythmic", {{{"note", 10}, {"feedback", 42}, {"mix", 30}, {"highcut", 7000}}}},
    {"Ping-Pong Eighths", "Rhythmic", {{{"mode", 1}, {"note", 8}, {"feedback", 45}, {"mix", 30}}}},
    {"Triplet Bounce", "Rhythmic", {{{"mode", 1}, {"note", 6}, {"feedback", 40}, {"mix", 25}}}},
    {"Slapback", "Classic", {{{"sync", 0}, {"time", 110}, {"feedback", 8}, {"mix", 30}, {"highcut", 6000}}}},
    {"Tape Echo", "Classic",
     {{{"note", 10}, {"feedback", 55}, {"drive", 35}, {"wow", 30}, {"flutter", 35}, {"highcut", 4500},
       {"lowcut", 200}, {"mix", 32}}}},
    {"Analog Bucket", "Classic",
     {{{"note", 8}, {"feedback", 50}, {"drive", 20}, {"highcut", 3000}, {"flutter", 15}, {"mix", 30}}}},
    {"Vocal Throw", "Vocals",
     {{{"note", 11}, {"feedback", 30}, {"ducking", 70}, {"lowcut", 300}, {"highcut", 6000}, {"mix", 35}}}},
    {"Wide Doubler", "Vocals",
     {{{"sync", 0}, {"time", 18}, {"offset", 40}, {"feedback", 0}, {"width", 150}, {"mix", 35}}}},
    {"Precedence Widener", "Mixing",
     {{{"sync", 0}, {"time", 12}, {"offset", -50}, {"feedback", 0}, {"width", 150}, {"mix", 40}}}},
    {"Dub Spiral", "Creative",
     {{{"mode", 1}, {"note", 10}, {"feedback", 92}, {"drive", 45}, {"wow", 40}, {"highcut", 3500},
       {"lowcut", 250}, {"mix", 38}}}},
    {"Smeared Space", "Creative",
     {{{"note", 8}, {"feedback", 70}, {"diffusion", 85}, {"highcut", 6000}, {"mix", 30}}}},
    {"Runaway", "Creative", {{{"note", 9}, {"feedback", 108}, {"drive", 60}, {"highcut", 5000}, {"mix", 35}}}},
};

// The allpass stages' delays in frames: 3.1 ms and 7.3 ms, the right channel's 1.13 times
// longer so the two sides smear differently.
constexpr double kStageFrames[2] = {3.1 * kRate / 1000.0, 7.3 * kRate / 1000.0};
// With the stretch the right channel's stages are about 168.1 and 396.0 frames against 148.8 and
// 350.4 on the left, all well inside kDiffusionCapacity.
constexpr double kChannelStretch[2] = {1.0, 1.13};

constexpr double kTimeGlide = 0.9998264039584257;  // e^(-1/5760): 0.12 s
constexpr double kWowStep = kTwoPi * 0.55 / kRate;
constexpr double kFlutterStep = kTwoPi * 6.3 / kRate;
constexpr float kEnvelopeAttack = 0.995842f;   // about 5 ms
constexpr float kEnvelopeRelease = 0.99993056f;  // about 300 ms

std::vector<std::string> choiceTexts(std::initializer_list<std::string_view> texts) {
    std::vector<std::string> out;
    for (std::string_view t : texts) out.emplace_back(t);
    return out;
}

// The lists must have one text for each step of their row, 3 for 0..2, 2 for 0..1 and 18 for
// 0..17, because Device::display picks the text by the value's distance from the minimum.
std::vector<Parameter> delayParameters() {
    std::vector<Parameter> table = parameterTable(kRows);
    table[Delay::kMode].choices = choiceTexts({"Stereo", "Ping-Pong", "Mono"});
    table[Delay::kSync].choices = choiceTexts({"Free", "Synced"});
    table[Delay::kNote].choices = Delay::noteNames();
    return table;
}

} // namespace delay_detail

Delay::Delay()
    : Device(delay_detail::delayParameters()),
      main_{dsp::DelayLine(kMainCapacity), dsp::DelayLine(kMainCapacity)},
      diffusion_{{{dsp::DelayLine(kDiffusionCapacity), dsp::DelayLine(kDiffusionCapacity)},
                  {dsp::DelayLine(kDiffusionCapacity), dsp::DelayLine(kDiffusionCapacity)}}} {
    // The echo time gets a much slower glide than the levels: a moving read position bends the
    // pitch of the echoes, where a jump would click.
    for (dsp::Smoother& s : time_) s.coefficient = delay_detail::kTimeGlide;
    mix_.coefficient = feedback_.coefficient = width_.coefficient = dsp::kSmooth30ms;
}

Delay::~Delay() = default;

const std::vector<std::string>& Delay::noteNames() {
    using delay_detail::kNoteNames;
    // Built by the first call, which the constructor makes through delayParameters, so later calls
    // on any thread only return the finished list.
    static const std::vector<std::string> names(std::begin(kNoteNames), std::end(kNoteNames));
    return names;
}

double Delay::noteQuarters(int index) noexcept {
    return quarters[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(quarters.size()) - 1))];
}

const std::vector<Preset>& Delay::presets() const {
    static const std::vector<Preset> list = presetList<8>(delay_detail::kPresets);
    return list;
}

const dsp::DelayLine& Delay::line(std::size_t index) const noexcept {
    if (index < 2) return main_[index];
    // Indices 2 and 3 are the first stage's left and right lines, 4 and 5 the second's: 4 becomes
    // 2, which is stage 1, channel 0. Anything past 5 gives the last line.
    index = std::min<std::size_t>(index - 2, 3);
    return diffusion_[index / 2][index % 2];
}

void Delay::reset() {
    for (dsp::DelayLine& l : main_) l.clear();
    for (auto& stage : diffusion_)
        for (dsp::DelayLine& l : stage) l.clear();
    for (dsp::Biquad& b : lowCut_) b.clear();
    for (dsp::Biquad& b : highCut_) b.clear();
}

double Delay::echoFrames(double tempo) const noexcept {
    if (value(kSync) >= 0.5) {
        // Covers a missing transport too, for which process passes 0. At 120 a quarter note is 1.0
        // * 60 / 120 * 48000 = 24000 frames.
        const double bpm = std::isfinite(tempo) && tempo > 0.0 ? tempo : 120.0;
        const double note = value(kNote);
        const int index = std::isfinite(note) ? static_cast<int>(std::clamp(note, 0.0, 17.0)) : 0;
        return quarters[static_cast<std::size_t>(index)] * 60.0 / bpm * delay_detail::kRate;
    }
    return value(kTime) * delay_detail::kRate / 1000.0;
}

// Inlined into the render loop, so that its reads take the loop's fused multiply-adds.
[[gnu::always_inline]] inline float Delay::diffuse(float x, std::size_t channel, float g) noexcept {
    using namespace delay_detail;
    float v = x;
    for (std::size_t stage = 0; stage < 2; ++stage) {
        dsp::DelayLine& l = diffusion_[stage][channel];
        // The old sample is read before the new one is pushed, and w feeds both the line and the
        // output. Together that gives -g * v + (1 - g * g) * e, which smears the sound in time but
        // leaves the level of each frequency alone. The recirculation stays stable because g is at
        // most 0.7.
        const float e = l.read(kStageFrames[stage] * kChannelStretch[channel]);
        const float w = v + g * e;
        l.push(w);
        v = e - g * w;
    }
    return v;
}

void Delay::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                    std::uint32_t frames) noexcept {
    using namespace delay_detail;
    // The frames an echo takes; a value that is not a number is held like one out of range.
    const auto bounded = [](double f) {
        // std::clamp would pass a NaN through, hence the separate test. Two bars at 100 beats per
        // minute ask for 230400 frames and are held at 215936; with the wobble's 441.6 frames on
        // top, the read still fits in kMainCapacity.
        return std::isnan(f) ? kShortestFrames : std::clamp(f, kShortestFrames, kLongestFrames);
    };
    const double frameCount = echoFrames(transport != nullptr ? transport->tempo : 0.0);
    time_[0].target = bounded(frameCount);
    // The offset scales the time before it is bounded, so those two bars with an offset of -50 put
    // the right side at 115200 frames, half of what was asked for and not half of the limit.
    time_[1].target = bounded(frameCount * (1.0 + value(kOffset) / 100.0));
    mix_.target = value(kMix) / 100.0;
    feedback_.target = value(kFeedback) / 100.0;
    width_.target = value(kWidth) / 100.0;
    // The first block starts at its settings; without the snap it would glide there from the
    // smoothers' initial state.
    if (!primed_) {
        for (dsp::Smoother& s : time_) s.snap();
        mix_.snap();
        feedback_.snap();
        width_.snap();
        primed_ = true;
    }
    // The designed frequency starts at -1, outside the parameter's range, so the first block
    // designs both channels' filters. Later blocks do so only after a change, and the filter
    // states are kept.
    if (const double f = value(kLowCut); f != designedLowCut_) {
        designedLowCut_ = f;
        lowCut_[0].coefficients = lowCut_[1].coefficients = dsp::cutHighPass(f);
    }
    if (const double f = value(kHighCut); f != designedHighCut_) {
        designedHighCut_ = f;
        highCut_[0].coefficients = highCut_[1].coefficients = dsp::cutLowPass(f);
    }

    BlockSettings block;
    block.mode = static_cast<int>(value(kMode));
    block.drive = value(kDrive) / 100.0;
    block.driveGain = static_cast<float>(1.0 + 8.0 * block.drive);
    block.wowDepth = value(kWow) / 100.0 * 0.004 * kRate;         // at most 192 frames
    block.flutterDepth = value(kFlutter) / 100.0 * 0.0006 * kRate;  // at most 28.8 frames
    block.diffusionGain = static_cast<float>(value(kDiffusion) / 100.0 * 0.7);
    block.ducking = static_cast<float>(value(kDucking) / 100.0);
    // Tested last, so that an empty block still moves the targets, primes the smoothers and
    // designs the filters.
    if (frames == 0 || left == nullptr || right == nullptr) return;
    renderFrames(block, left, right, frames);
}

QUORL_FMA_CLONES void Delay::renderFrames(const BlockSettings& block, float* left, float* right,
                                          std::uint32_t frames) noexcept {
    using namespace delay_detail;
    const int mode = block.mode;
    const double drive = block.drive;
    const float k = block.driveGain;
    const double wowDepth = block.wowDepth;
    const double flutterDepth = block.flutterDepth;
    const float g = block.diffusionGain;
    const float ducking = block.ducking;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float inL = left[i];
        const float inR = right[i];

        wowPhase_ += kWowStep;
        // One subtraction is enough because a step is far below a full turn, and keeping the phase
        // small preserves its precision over long runs.
        if (wowPhase_ > kTwoPi) wowPhase_ -= kTwoPi;
        flutterPhase_ += kFlutterStep;
        if (flutterPhase_ > kTwoPi) flutterPhase_ -= kTwoPi;
        // The wobble only lengthens the echo, so it never reads ahead of what was written.
        const double m = wowDepth * (std::sin(wowPhase_) + 1.0) + flutterDepth * (std::sin(flutterPhase_) + 1.0);

        const double timeL = time_[0].step();
        const double timeR = time_[1].step();
        const float yL = main_[0].read(timeL + m);
        float yR = main_[1].read(timeR + m);

        // The feedback copy parts from the tap here. Since the output uses yL and yR, the first
        // echo is heard without diffusion, cuts or drive, and each further repeat has been through
        // them once more.
        float fL = yL, fR = yR;
        if (g > 0.0f) {
            fL = diffuse(fL, 0, g);
            fR = diffuse(fR, 1, g);
        }
        fL = static_cast<float>(highCut_[0].process(static_cast<float>(lowCut_[0].process(fL))));
        fR = static_cast<float>(highCut_[1].process(static_cast<float>(lowCut_[1].process(fR))));

        const auto fb = static_cast<float>(feedback_.step());
        // Dividing by k keeps quiet repeats at their level while loud ones flatten at 1 / k: at
        // full drive k is 9 and the peak is held to about 0.11.
        if (drive > 0.0) {
            fL = std::tanh(k * fL) / k;
            fR = std::tanh(k * fR) / k;
        }
        // The soft limit that holds feedback settings past 100% near full scale.
        if (fb > 0.95f) {
            fL = std::tanh(fL);
            fR = std::tanh(fR);
        }

        const float a = std::max(std::abs(inL), std::abs(inR));
        // Rises fast and falls slowly towards the louder input channel, so ducking sets in with
        // the first notes and lets the echoes come up in the gaps.
        envelope_ = a + (envelope_ - a) * (a > envelope_ ? kEnvelopeAttack : kEnvelopeRelease);

        switch (mode) {
        case kMono: {
            // Both lines get the same signal and the right tap is replaced by the left, so the
            // offset has no effect and width has no side signal to scale. Feeding the right line
            // as well gives it current sound when the mode changes.
            const float in = fb * fL + (inL + inR) / 2.0f;
            main_[0].push(in);
            main_[1].push(in);
            yR = yL;
            break;
        }
        case kPingPong:
            // The input enters on the left alone and each side feeds the other, so the repeats
            // alternate. At 45% feedback a click returns at 1 on the left, 0.45 on the right, then
            // about 0.20 on the left, before cuts and drive.
            main_[0].push(fb * fR + (inL + inR) / 2.0f);
            main_[1].push(fb * fL);
            break;
        default:
            main_[0].push(inL + fb * fL);
            main_[1].push(inR + fb * fR);
            break;
        }

        const auto w = static_cast<float>(width_.step());
        // An equal-power blend: the squares of cosine and sine add up to 1. A mix of 30% gives
        // 0.89 dry and 0.45 wet.
        const auto theta = static_cast<float>(mix_.step() * (std::numbers::pi / 2.0));
        const float dry = std::cos(theta);
        // Ducking reaches its full depth at an envelope of one third. With ducking at 0.7 and an
        // envelope of 0.2, the wet part is scaled by 1 - 0.7 * 0.6 = 0.58.
        const float wet = std::sin(theta) * (1.0f - ducking * std::min(3.0f * envelope_, 1.0f));
        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) / 2.0f * w;
        left[i] = inL * dry + (mid + side) * wet;
        right[i] = inR * dry + (mid - side) * wet;
    }
}

} // namespace quorl::stock
