/*
 * Drives a stereo signal into a 127-frame delay and turns it down before a peak comes out the
 * other end. process() works in chunks of up to 64 frames: it writes the driven input to the
 * delay, measures the chunk's true peaks, then derives a gain per channel through link, hold,
 * release and average and applies it to the delayed sound. Detector, hold and gain state carry
 * over between calls, so blocks have to arrive in order. Meter values gather over 1024-frame
 * windows, and the latest complete ones are published at the end of a call.
 */
#include "core/stock/Limiter.h"

#include <algorithm>
#include <cmath>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;

namespace limiter {

// The order has to match the rows of limiterParameters(), because value() takes these numbers as
// row positions.
enum Index : std::uint32_t { kInput, kCeiling, kRelease, kAutoRelease, kStyle, kLink, kOutput };

constexpr double kRate = 48000.0;

} // namespace limiter

std::vector<Parameter> limiterParameters() {
    return {
        parameterRow("input", "Input", "dB", "Drive", 0, 24, 0),
        parameterRow("ceiling", "Ceiling", "dBTP", "Drive", -12, 0, -1),
        parameterRow("release", "Release", "ms", "Release", 1, 1000, 80, Scale::Logarithmic),
        parameterRow("autorelease", "Auto Release", "", "Release", 0, 1, 1, Scale::Steps, {"Off", "On"}),
        parameterRow("style", "Style", "", "Character", 0, 1, 0, Scale::Steps, {"Transparent", "Warm"}),
        parameterRow("link", "Stereo Link", "%", "Character", 0, 100, 100),
        parameterRow("output", "Output", "dB", "Output", -24, 0, 0),
    };
}

// The floor keeps silence finite: 0 becomes 1e-12, which reads as -240 dB.
float toDbFloat(double linear) { return static_cast<float>(20.0 * std::log10(std::max(linear, 1e-12))); }

} // namespace

Limiter::Limiter() : Device(limiterParameters()) {
    // The ring has to agree with averageSum_, which starts at 96. Left at zero, 96 frames of unity
    // gain would add 96 and subtract nothing, and the applied gain would reach 2.
    for (auto& ring : average_) ring.fill(1.0f);
}

void Limiter::reset() {
    for (auto& ring : delay_) ring.fill(0.0f);
    for (auto& peak : truePeak_) peak.reset();
    for (auto& minimum : minimum_) minimum.reset();
    gain_ = {1.0, 1.0};
    for (auto& ring : average_) ring.fill(1.0f);
    // Ring and running sum are reset together, since the sum is only ever updated by differences.
    averageSum_ = {kWindow, kWindow};
    averagePosition_ = 0;
    delayPosition_ = 0;
    activity_ = 0.0;
}

void Limiter::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                      std::uint32_t frames) noexcept {
    // Parameters are read once per block; input gain, ceiling and output gain then glide towards
    // these targets frame by frame.
    inputTarget_ = std::pow(10.0, value(limiter::kInput) / 20.0);
    ceilingTarget_ = std::pow(10.0, value(limiter::kCeiling) / 20.0);
    outputTarget_ = std::pow(10.0, value(limiter::kOutput) / 20.0);
    const double release = value(limiter::kRelease) / 1000.0;
    const bool autoRelease = value(limiter::kAutoRelease) >= 0.5;
    const bool warm = value(limiter::kStyle) >= 0.5;
    const double link = value(limiter::kLink) / 100.0;
    // A time constant of 960 frames, 20 ms at 48 kHz.
    const double smoothing = std::exp(-1.0 / 960.0);
    constexpr double kActivity = 0.999979166883679;

    // The detection of a frame depends on the input alone, so each chunk runs in three passes:
    // drive the input into the delay, find both channels' true peaks for the whole chunk, then
    // follow the gain frame by frame. The chunk is shorter than the latency, so the delay is
    // never read where this chunk has just written.
    constexpr std::uint32_t kChunk = 64;
    // Starting at slot 0, a full chunk writes slots 0 to 63 while the gain pass reads from slot
    // 129 on, so the two ranges stay apart.
    static_assert(kChunk < kLatencyFrames && kChunk <= 256 - kLatencyFrames);
    float* channels[2] = {left, right};
    for (std::uint32_t start = 0; start < frames; start += kChunk) {
        const std::uint32_t n = std::min(kChunk, frames - start);
        float driven[2][kChunk];
        float peaks[2][kChunk];
        double ceilings[kChunk], outputs[kChunk];
        // A local write position, because delayPosition_ must stay at the chunk's start for the
        // reads of the third pass, which advances it.
        std::uint32_t position = delayPosition_;
        for (std::uint32_t i = 0; i < n; ++i) {
            inputGain_ = inputTarget_ + (inputGain_ - inputTarget_) * smoothing;
            ceiling_ = ceilingTarget_ + (ceiling_ - ceilingTarget_) * smoothing;
            outputGain_ = outputTarget_ + (outputGain_ - outputTarget_) * smoothing;
            ceilings[i] = ceiling_;
            outputs[i] = outputGain_;
            for (int c = 0; c < 2; ++c) {
                double sample = inputGain_ * channels[c][start + i];
                // Nearly linear for small samples and bounded at 1.6 times the ceiling, so the
                // limiter still has up to about 4 dB to take off.
                if (warm) sample = 1.6 * ceiling_ * std::tanh(sample / (1.6 * ceiling_));
                driven[c][i] = static_cast<float>(sample);
                delay_[c][position] = driven[c][i];
            }
            position = (position + 1) & 255u;
        }
        for (int c = 0; c < 2; ++c) truePeak_[c].process(driven[c], peaks[c], n);

        for (std::uint32_t i = 0; i < n; ++i) {
            const double ceiling = ceilings[i];
            // Sustained limiting lengthens the release: a setting of 80 ms runs from 24 ms at
            // activity 0 to 160 ms at activity 1.
            const double releaseTime = autoRelease ? release * (0.3 + 1.7 * activity_) : release;
            // The release time only moves while the activity glides; reuse the last step
            // while it stands still.
            if (releaseTime != releaseTime_) {
                releaseTime_ = releaseTime;
                releaseStep_ = 1.0 - std::exp(-1.0 / (std::max(releaseTime, 0.001) * limiter::kRate));
            }
            const double releaseStep = releaseStep_;

            const double louder = std::max(peaks[0][i], peaks[1][i]);
            double applied[2];
            for (int c = 0; c < 2; ++c) {
                // At 60 % link with peaks of 1.0 and 0.5, the quieter channel is treated as 0.8
                // and the louder one stays at 1.0.
                const double linked = link * louder + (1.0 - link) * peaks[c][i];
                // Aims about 0.17 dB under the ceiling. The 1e-9 floor avoids dividing by zero in
                // silence, where the gain becomes 1.
                const double needed = std::min(0.9806 * ceiling / std::max(linked, 1e-9), 1.0);
                const double held = minimum_[c].push(static_cast<float>(needed));
                // The gain never exceeds the held minimum. A needed gain held for 96 frames
                // therefore fills the whole average, which smooths the instant attack into a ramp.
                if (gain_[c] > held) gain_[c] = held;
                else gain_[c] += (held - gain_[c]) * releaseStep;
                const float entry = static_cast<float>(gain_[c]);
                // The sum takes in the same rounded float that the ring stores, so exactly that
                // value is subtracted 96 frames later.
                averageSum_[c] += static_cast<double>(entry) - static_cast<double>(average_[c][averagePosition_]);
                average_[c][averagePosition_] = entry;
                applied[c] = averageSum_[c] / kWindow;
            }
            averagePosition_ = averagePosition_ + 1 == kWindow ? 0 : averagePosition_ + 1;
            const double lowest = std::min(applied[0], applied[1]);
            const double activityTarget = lowest < 0.995 ? 1.0 : 0.0;
            // Activity covers about 63 % of the way to its target in 48000 frames, so short peaks
            // barely change the release time.
            activity_ = activityTarget + (activity_ - activityTarget) * kActivity;

            const std::uint32_t read = (delayPosition_ + 256 - kLatencyFrames) & 255u;
            for (int c = 0; c < 2; ++c) {
                const float delayed = delay_[c][read];
                // Catches whatever the averaged gain still lets through. The output gain comes
                // afterwards, and its range ends at 0 dB.
                const float clipped = static_cast<float>(std::clamp(delayed * applied[c], -ceiling, ceiling));
                channels[c][start + i] = static_cast<float>(clipped * outputs[i]);
                // The input meter reads the delayed signal after drive and saturation, the output
                // meter the clipped one before the output gain.
                inputPeak_ = std::max(inputPeak_, std::fabs(delayed));
                outputPeak_ = std::max(outputPeak_, std::fabs(clipped));
            }
            delayPosition_ = (delayPosition_ + 1) & 255u;

            windowMinimum_ = std::min(windowMinimum_, static_cast<float>(lowest));
            // The count runs on across blocks, so a window is 1024 frames whatever the block size.
            if (++windowCount_ == 1024) {
                latchedMinimum_ = toDbFloat(windowMinimum_);
                history_[historyPosition_] = latchedMinimum_;
                historyPosition_ = (historyPosition_ + 1) & 255u;
                latchedInput_ = toDbFloat(inputPeak_);
                latchedOutput_ = toDbFloat(outputPeak_);
                windowMinimum_ = 1.0f;
                inputPeak_ = 0.0f;
                outputPeak_ = 0.0f;
                windowCount_ = 0;
            }
        }
    }

    // historyPosition_ is the next slot to be overwritten and so holds the oldest entry.
    for (std::size_t k = 0; k < 256; ++k) visual_[k] = history_[(historyPosition_ + k) & 255u];
    visual_[256] = latchedMinimum_;
    visual_[257] = latchedInput_;
    visual_[258] = latchedOutput_;
    publishVisual(visual_);
}

// The list is built on the first call. Its keys have to match those in limiterParameters().
const std::vector<Preset>& Limiter::presets() const {
    static const std::vector<Preset> list{
        {"Transparent Master", "Master", {{"ceiling", -1}, {"release", 80}, {"autorelease", 1}}, ""},
        {"Streaming Ready", "Master", {{"input", 4}, {"ceiling", -1}, {"release", 60}, {"autorelease", 1}}, ""},
        {"Loud and Warm", "Master", {{"input", 7}, {"ceiling", -1}, {"release", 45}, {"autorelease", 1}, {"style", 1}}, ""},
        {"Gentle Glue", "Master", {{"input", 2}, {"ceiling", -1}, {"release", 250}, {"autorelease", 1}}, ""},
        {"Bus Safety", "Bus", {{"ceiling", -0.3}, {"release", 150}, {"autorelease", 0}}, ""},
        {"Drum Bus Smash", "Bus",
         {{"input", 9}, {"ceiling", -3}, {"release", 20}, {"autorelease", 0}, {"style", 1}, {"link", 60}}, ""},
    };
    return list;
}

} // namespace quorl::stock
