/*
 * Derives a gain change in dB from the level of the input or an external sidechain, smooths it
 * with attack and release times and applies it in place to a stereo block. process() reads the
 * parameters once per block, then runs detector, curve, timing, gain, makeup, mix and output for
 * each frame. The smoothed gain change also feeds two slow averages that stretch later release
 * times, and one character detects from its own previous output, so frames must run in order.
 * Metering gathers in fixed windows across blocks and is published at the end of each block.
 */
#include "core/stock/Compressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;

namespace compressor {

// The enumerators follow the row order of compressorParameters(), since value() is called with
// them; a row inserted or moved there needs the same change here.
enum Index : std::uint32_t {
    kCharacter, kThreshold, kRatio, kKnee, kAttack, kRelease, kAutoRelease, kMakeup, kAutoMakeup, kMix,
    kDetector, kSource, kSidechainHighPass, kLookAhead, kOutput
};
// The numbers are the step positions of the "character" row's labels, so both lists must keep the
// same order.
enum Character { kClean = 0, kOpto = 1, kGlue = 2, kPunch = 3 };

// Every time constant below is counted in frames at this rate, including those written as plain
// frame counts: 480 frames are 10 ms.
constexpr double kRate = 48000.0;

} // namespace compressor

constexpr double kDbPerNeper = 8.6858896380650366;  // 20 / ln 10

std::vector<Parameter> compressorParameters() {
    const std::vector<std::string> offOn{"Off", "On"};
    return {
        parameterRow("character", "Character", "", "Character", 0, 3, 0, Scale::Steps, {"Clean", "Opto", "Glue", "Punch"}),
        parameterRow("threshold", "Threshold", "dB", "Compression", -60, 0, -18),
        parameterRow("ratio", "Ratio", ":1", "Compression", 1, 20, 4, Scale::Logarithmic),
        parameterRow("knee", "Knee", "dB", "Compression", 0, 24, 6),
        parameterRow("attack", "Attack", "ms", "Timing", 0.05, 200, 10, Scale::Logarithmic),
        parameterRow("release", "Release", "ms", "Timing", 5, 2000, 120, Scale::Logarithmic),
        parameterRow("autorelease", "Auto Release", "", "Timing", 0, 1, 0, Scale::Steps, offOn),
        parameterRow("makeup", "Makeup", "dB", "Output", -12, 24, 0),
        parameterRow("automakeup", "Auto Makeup", "", "Output", 0, 1, 0, Scale::Steps, offOn),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 100),
        parameterRow("detector", "Detector", "", "Sidechain", 0, 1, 0, Scale::Steps, {"Peak", "RMS"}),
        parameterRow("source", "Sidechain", "", "Sidechain", 0, 1, 0, Scale::Steps, {"Input", "External"}),
        parameterRow("schpf", "Sidechain High Pass", "Hz", "Sidechain", 20, 500, 20, Scale::Logarithmic),
        parameterRow("lookahead", "Look-ahead", "", "Timing", 0, 1, 0, Scale::Steps, {"Off", "3 ms"}),
        parameterRow("output", "Output", "dB", "Output", -24, 12, 0),
    };
}

// The static gain change of the curve for an input level x (dB).
double staticCurve(double x, double threshold, double ratio, double knee) {
    // The result is the output level in dB, and callers subtract x to get the gain change. With
    // threshold -18, ratio 4 and knee 6, x = -10 lies 8 dB over and gives -18 + 8 / 4 = -16, a
    // change of -6 dB.
    const double over = x - threshold;
    // The parabola spans half the knee on each side of the threshold and meets both straight lines
    // at its ends, so the curve has no jump. At x = threshold = -18 with ratio 4 and knee 6 it
    // gives -18 - 0.75 * 9 / 12 = -18.5625. Testing for a knee above 0 keeps a zero width out of
    // the division.
    if (knee > 0.0 && 2.0 * std::fabs(over) <= knee) {
        const double inside = over + knee / 2.0;
        return x + (1.0 / ratio - 1.0) * inside * inside / (2.0 * knee);
    }
    return over <= 0.0 ? x : threshold + over / ratio;
}

// The inner floor keeps log10 away from zero; silence would come out as -240 dB and is then raised
// to -120.
double toDb(double peak) { return std::max(-120.0, 20.0 * std::log10(std::max(peak, 1e-12))); }

} // namespace

Compressor::Compressor() : Device(compressorParameters()) {}

std::uint32_t Compressor::latencyFrames() const noexcept {
    // This switches at once with the parameter, while process() fades the delayed signal in or out
    // over 480 frames.
    return value(compressor::kLookAhead) >= 0.5 ? kLookAheadFrames : 0;
}

// The smoothed makeup, mix, output and look-ahead amounts, the filter design and the meter history
// survive a reset. The cached gain and release coefficient need no clearing, because each is
// recomputed when the value it was made from changes.
void Compressor::reset() {
    for (auto& ring : rings_) ring.fill(0.0f);
    s1_ = {};
    s2_ = {};
    meanSquare_ = 0.0;
    gainChange_ = 0.0;
    slowGain_ = 0.0;
    slowDepth_ = 0.0;
    previousOutput_ = {};
}

// The high-pass of the audio cookbook with Q = 1/sqrt(2), for the detector.
void Compressor::designHighPass(double frequency) noexcept {
    // The upper clamp stays just below half the sample rate, where the design would break down.
    const double omega = 2.0 * std::numbers::pi * std::clamp(frequency, 5.0, 23520.0) / compressor::kRate;
    const double alpha = std::sin(omega) / 1.4142;
    const double cosine = std::cos(omega);
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 + cosine) / 2.0 / a0;
    b1_ = -(1.0 + cosine) / a0;
    b2_ = b0_;
    a1_ = -2.0 * cosine / a0;
    a2_ = (1.0 - alpha) / a0;
    // The requested frequency is stored rather than the clamped one, so the comparison in
    // process() matches and the design is not repeated every block.
    designedHz_ = frequency;
}

void Compressor::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                         std::uint32_t frames) noexcept {
    const int character = static_cast<int>(value(compressor::kCharacter));
    const double threshold = value(compressor::kThreshold);
    const double ratio = std::max(value(compressor::kRatio), 1.0);
    double knee = value(compressor::kKnee);
    double attackMs = value(compressor::kAttack);
    const double releaseMs = value(compressor::kRelease);
    bool autoRelease = value(compressor::kAutoRelease) >= 0.5;
    bool rms = value(compressor::kDetector) >= 0.5;
    // Glue overrides the detector and automatic release settings and widens a narrow knee; Opto
    // below only sets minimums for knee and attack.
    if (character == compressor::kGlue) {
        knee = std::max(knee, 6.0);
        rms = true;
        autoRelease = true;
    } else if (character == compressor::kOpto) {
        knee = std::max(knee, 10.0);
        attackMs = std::max(attackMs, 8.0);
    }
    const bool punch = character == compressor::kPunch;
    // One-pole coefficient: after the attack time about 37 % of the distance to the target
    // remains. 10 ms are 480 frames, giving exp(-1/480), about 0.9979.
    const double attack = std::exp(-1.0 / (attackMs / 1000.0 * compressor::kRate));

    double makeupDb = value(compressor::kMakeup);
    // Automatic makeup replaces the manual value with half the reduction the curve gives a 0 dB
    // input. Threshold -18, ratio 4 and knee 6 turn 0 dB into -13.5, hence 6.75 dB of makeup.
    if (value(compressor::kAutoMakeup) >= 0.5) makeupDb = std::clamp(-staticCurve(0.0, threshold, ratio, knee) / 2.0, 0.0, 24.0);
    makeupTarget_ = std::pow(10.0, makeupDb / 20.0);
    mixTarget_ = value(compressor::kMix) / 100.0;
    outputTarget_ = std::pow(10.0, value(compressor::kOutput) / 20.0);

    const float* sideLeft = sidechainBuffers[0][0];
    const float* sideRight = sidechainBuffers[0][1];
    // With no sidechain connected the detector falls back to the input; a sidechain with only a
    // left channel serves both sides.
    const bool external = value(compressor::kSource) >= 0.5 && sideLeft != nullptr;
    if (external && sideRight == nullptr) sideRight = sideLeft;

    const double highPassHz = value(compressor::kSidechainHighPass);
    if (highPassHz != designedHz_) designHighPass(highPassHz);
    // At the lowest setting, 20 Hz, the filter is bypassed altogether.
    const bool filtered = highPassHz > 21.0;
    const double lookAheadTarget = value(compressor::kLookAhead) >= 0.5 ? 1.0 : 0.0;
    // The averaging times in frames are 25 ms for Glue and 10 ms otherwise; the next three are 20
    // ms, 0.8 s and 2.5 s.
    const double rmsCoefficient = std::exp(character == compressor::kGlue ? -1.0 / 1200.0 : -1.0 / 480.0);
    const double smoothing = std::exp(-1.0 / 960.0);
    const double slowGainCoefficient = std::exp(-1.0 / 38400.0);
    const double slowDepthCoefficient = std::exp(-1.0 / 120000.0);

    float* channels[2] = {left, right};
    for (std::uint32_t i = 0; i < frames; ++i) {
        double level;
        if (punch) {
            // Punch is a feedback design: it measures the previous frame's compressed signal, so
            // the sidechain source, its high-pass and the RMS setting have no effect here.
            level = std::max(std::fabs(previousOutput_[0]), std::fabs(previousOutput_[1]));
        } else {
            double detect[2] = {external ? sideLeft[i] : left[i], external ? sideRight[i] : right[i]};
            if (filtered) {
                for (int c = 0; c < 2; ++c) {
                    const double x = detect[c];
                    const double y = b0_ * x + s1_[c];
                    // s1_ must be updated before s2_, because it needs the previous frame's s2_.
                    s1_[c] = s2_[c] + b1_ * x - a1_ * y;
                    s2_[c] = b2_ * x - a2_ * y;
                    detect[c] = y;
                }
            }
            if (rms) {
                const double meanSquare = (detect[0] * detect[0] + detect[1] * detect[1]) / 2.0;
                meanSquare_ = meanSquare + (meanSquare_ - meanSquare) * rmsCoefficient;
                // The factor 2 makes a steady sine of amplitude A on both channels read as A, in
                // line with the peak detector.
                level = std::sqrt(2.0 * meanSquare_);
            } else {
                level = std::max(std::fabs(detect[0]), std::fabs(detect[1]));
            }
        }
        const double x = kDbPerNeper * std::log(std::max(level, 1e-7));
        const double y = staticCurve(x, threshold, ratio, knee);
        // Feedback detection sees the already reduced level, so the change is multiplied by the
        // ratio to settle on the set curve. With no knee and ratio 4, an input 8 dB over settles
        // at 2 dB over: the curve asks for -1.5, times 4 is -6, and 8 - 6 = 2.
        double target = punch ? ratio * std::min(y - x, 0.0) : y - x;
        target = std::max(target, -60.0);

        double releaseTime = releaseMs;
        // The longer and deeper the recent reduction, the slower the release: 120 ms becomes 36 ms
        // with none and 240 ms once the average reaches 8 dB.
        if (autoRelease) releaseTime *= 0.3 + 1.7 * std::clamp(-slowGain_ / 8.0, 0.0, 1.0);
        // Sustained reduction of 12 dB or more stretches the release towards five times its
        // length.
        if (character == compressor::kOpto) releaseTime *= 1.0 + 4.0 * slowDepth_;
        // The release time moves only with the automatic release or the opto character; while
        // it stands still the last coefficient holds.
        if (releaseTime != releaseTime_) {
            releaseTime_ = releaseTime;
            releaseCoefficient_ = std::exp(-1.0 / (releaseTime / 1000.0 * compressor::kRate));
        }
        const double release = releaseCoefficient_;
        // A target below the present value means more reduction and takes the attack; anything
        // else takes the release.
        gainChange_ = target < gainChange_ ? target + (gainChange_ - target) * attack
                                           : target + (gainChange_ - target) * release;

        // The linear ramp lands exactly on its target, which the tests for a full or absent delay
        // below rely on.
        if (lookAhead_ < lookAheadTarget) lookAhead_ = std::min(lookAhead_ + 1.0 / 480.0, lookAheadTarget);
        else if (lookAhead_ > lookAheadTarget) lookAhead_ = std::max(lookAhead_ - 1.0 / 480.0, lookAheadTarget);

        if (gainChange_ != gainChangeOfGain_) {
            gainChangeOfGain_ = gainChange_;
            gainOfChange_ = std::exp(gainChange_ / kDbPerNeper);
        }
        const double gain = gainOfChange_;
        makeup_ = makeupTarget_ + (makeup_ - makeupTarget_) * smoothing;
        mix_ = mixTarget_ + (mix_ - mixTarget_) * smoothing;
        output_ = outputTarget_ + (output_ - outputTarget_) * smoothing;
        const double saturation = punch ? std::clamp(-gainChange_ / 20.0, 0.0, 0.5) : 0.0;
        const double depth = std::clamp(-gainChange_ / 12.0, 0.0, 1.0);

        // The mask wraps the index and ties the rings to 256 frames, so the look-ahead must stay
        // shorter than that.
        const std::uint32_t delayed = (ringPosition_ + 256 - kLookAheadFrames) & 255u;
        for (int c = 0; c < 2; ++c) {
            const float input = channels[c][i];
            // The ring is written even with look-ahead off, so switching it on fades to real past
            // audio.
            rings_[c][ringPosition_] = input;
            float dry = input;
            // Only the audio is delayed, not the detector, so reduction begins before a peak
            // arrives. The mix uses the same delayed signal as its dry side and stays aligned.
            if (lookAhead_ >= 1.0) dry = rings_[c][delayed];
            else if (lookAhead_ > 0.0) dry = static_cast<float>(input + (rings_[c][delayed] - input) * lookAhead_);
            const float stage = static_cast<float>(dry * gain);
            // Taken before makeup, saturation and mix, so none of them feeds back into the Punch
            // detector.
            previousOutput_[c] = stage;
            double wet = stage * makeup_;
            // Blends in up to half of a tanh curve, reached at 10 dB of reduction. Dividing by 1.4
            // keeps quiet signals at unity gain.
            if (saturation > 0.0) wet += saturation * (std::tanh(1.4 * wet) / 1.4 - wet);
            const float out = static_cast<float>((dry + (wet - dry) * mix_) * output_);
            channels[c][i] = out;
            inputPeak_ = std::max(inputPeak_, std::fabs(dry));
            outputPeak_ = std::max(outputPeak_, std::fabs(out));
        }

        windowMinimum_ = std::min(windowMinimum_, static_cast<float>(gainChange_));
        // Windows of 512 frames run on across block boundaries. Each stores its deepest reduction,
        // so 256 entries cover about 2.7 s and short dips are not lost.
        if (++windowCount_ == 512) {
            history_[historyPosition_] = windowMinimum_;
            historyPosition_ = (historyPosition_ + 1) & 255u;
            latchedGain_ = static_cast<float>(gainChange_);
            latchedInput_ = static_cast<float>(toDb(inputPeak_));
            latchedOutput_ = static_cast<float>(toDb(outputPeak_));
            windowMinimum_ = 0.0f;
            inputPeak_ = 0.0f;
            outputPeak_ = 0.0f;
            windowCount_ = 0;
        }
        ringPosition_ = (ringPosition_ + 1) & 255u;
        // Updated after use, so the release time of a frame depends only on earlier frames.
        slowGain_ = gainChange_ + (slowGain_ - gainChange_) * slowGainCoefficient;
        slowDepth_ = depth + (slowDepth_ - depth) * slowDepthCoefficient;
    }

    // historyPosition_ points at the entry to be overwritten next, the oldest, so the copy runs
    // from oldest to newest.
    for (std::size_t k = 0; k < 256; ++k) visual_[k] = history_[(historyPosition_ + k) & 255u];
    visual_[256] = latchedGain_;
    visual_[257] = latchedInput_;
    visual_[258] = latchedOutput_;
    publishVisual(visual_);
}

const std::vector<Preset>& Compressor::presets() const {
    // Built on the first call and kept, so the returned reference stays valid. Keys must match
    // those in compressorParameters(), and stepped values are positions: character 2 is Glue.
    static const std::vector<Preset> list = [] {
        auto preset = [](const char* name, const char* category, std::vector<std::pair<std::string, double>> values) {
            return Preset{name, category, std::move(values), ""};
        };
        return std::vector<Preset>{
            preset("Gentle Leveler", "Clean",
                   {{"character", 0}, {"threshold", -20}, {"ratio", 2}, {"knee", 8}, {"attack", 15}, {"release", 150},
                    {"automakeup", 1}}),
            preset("Vocal Smooth", "Opto",
                   {{"character", 1}, {"threshold", -22}, {"ratio", 3}, {"attack", 10}, {"release", 250}, {"automakeup", 1}}),
            preset("Vocal Upfront", "Clean",
                   {{"character", 0}, {"threshold", -24}, {"ratio", 4}, {"knee", 4}, {"attack", 3}, {"release", 90},
                    {"autorelease", 1}, {"automakeup", 1}, {"schpf", 120}}),
            preset("Bass Even", "Opto",
                   {{"character", 1}, {"threshold", -20}, {"ratio", 4}, {"attack", 20}, {"release", 300}, {"automakeup", 1}}),
            preset("Mix Bus Glue", "Glue",
                   {{"character", 2}, {"threshold", -16}, {"ratio", 2}, {"attack", 30}, {"release", 200},
                    {"autorelease", 1}, {"schpf", 90}, {"automakeup", 1}}),
            preset("Drum Bus Glue", "Glue",
                   {{"character", 2}, {"threshold", -18}, {"ratio", 4}, {"attack", 10}, {"release", 100},
                    {"autorelease", 1}, {"schpf", 60}, {"automakeup", 1}}),
            preset("Parallel Crush", "Punch",
                   {{"character", 3}, {"threshold", -35}, {"ratio", 20}, {"attack", 0.3}, {"release", 60}, {"makeup", 14},
                    {"mix", 35}}),
            preset("Snappy Drums", "Punch",
                   {{"character", 3}, {"threshold", -20}, {"ratio", 6}, {"attack", 12}, {"release", 70}, {"automakeup", 1}}),
            preset("Transient Tamer", "Clean",
                   {{"character", 0}, {"threshold", -12}, {"ratio", 10}, {"knee", 2}, {"attack", 0.1}, {"release", 40},
                    {"lookahead", 1}}),
            preset("Sidechain Pump", "Clean",
                   {{"character", 0}, {"source", 1}, {"threshold", -30}, {"ratio", 8}, {"attack", 1}, {"release", 180},
                    {"schpf", 20}}),
        };
    }();
    return list;
}

} // namespace quorl::stock
