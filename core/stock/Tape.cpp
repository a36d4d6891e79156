/*
 * Colours stereo audio like a tape machine, in place and frame by frame. At each block start it
 * reads the parameters, redesigns the filters if a value behind them changed, and sets gain
 * targets that glide during the frame loop. Each channel passes through drive, emphasis, a tanh
 * curve at twice the rate and the tone filters, gains hiss, and enters a delay line whose moving
 * read position makes the wow and flutter. Width, output gain and mix come last, against an
 * equally delayed dry copy. Filters, lines, noise and phases carry over between blocks, and both
 * channels share one modulation.
 */
#include "core/stock/Tape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

namespace tape {

using Scale = Parameter::Scale;

// Rows of the parameter table. Named apart from the class's filter sections, which member
// functions would find first.
namespace row {
// These are positions in the list parameters() returns, so both must keep the same order: a row
// inserted in only one of them shifts what process() reads.
enum : std::uint32_t { speed, drive, bias, bump, wow, flutter, hiss, age, width, mix, output };
} // namespace row

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The modulation line's centre read: with the oversampler's 23 frames it makes the latency.
constexpr double kCentreDelay = 266.0;
constexpr std::uint32_t kHoldFrames = 24000;  // 0.5 s of hiss after the last sound

std::vector<Parameter> parameters() {
    return {
        parameterRow("speed", "Speed", "", "Machine", 0, 2, 1, Scale::Steps, {"7.5 ips", "15 ips", "30 ips"}),
        parameterRow("drive", "Drive", "dB", "Machine", 0, 24, 6),
        parameterRow("bias", "Bias", "%", "Machine", -100, 100, 0),
        parameterRow("bump", "Head Bump", "%", "Tone", 0, 100, 50),
        parameterRow("wow", "Wow", "%", "Motion", 0, 100, 10),
        parameterRow("flutter", "Flutter", "%", "Motion", 0, 100, 10),
        parameterRow("hiss", "Hiss", "%", "Tone", 0, 100, 0),
        parameterRow("age", "Age", "%", "Tone", 0, 100, 0),
        parameterRow("width", "Width", "%", "Output", 0, 100, 100),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 100),
        parameterRow("output", "Output", "dB", "Output", -24, 12, 0),
    };
}

// The upper bound is 98% of half the sample rate, which keeps omega below pi and its sine, and so
// alpha, above zero.
double clampFrequency(double f) noexcept { return std::clamp(f, 5.0, 23520.0); }

// The high shelf of the record and playback emphasis, at 3000 Hz with quality 0.7.
dsp::Coefficients emphasisShelf(double gainDb) noexcept {
    // This is the square root of the linear shelf gain: 6 dB gives 1.413, whose square is 1.995.
    // Negating gainDb gives the exact inverse filter, so the two emphasis stages cancel except for
    // what the curve between them changes.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double omega = kTwoPi * clampFrequency(3000.0) / kRate;
    const double cosine = std::cos(omega);
    const double alpha = std::sin(omega) / (2.0 * 0.7);
    const double root = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * cosine + root;
    dsp::Coefficients c;
    c.b0 = a * ((a + 1.0) + (a - 1.0) * cosine + root) / a0;
    c.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosine) / a0;
    c.b2 = a * ((a + 1.0) + (a - 1.0) * cosine - root) / a0;
    c.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosine) / a0;
    c.a2 = ((a + 1.0) - (a - 1.0) * cosine - root) / a0;
    return c;
}

dsp::Coefficients peaking(double frequency, double quality, double gainDb) noexcept {
    // At 0 dB this is 1 and the numerator equals the denominator, so a bump of 0 leaves both the
    // bump and dip sections flat.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double omega = kTwoPi * clampFrequency(frequency) / kRate;
    const double alpha = std::sin(omega) / (2.0 * quality);
    const double a0 = 1.0 + alpha / a;
    dsp::Coefficients c;
    c.b0 = (1.0 + alpha * a) / a0;
    c.b1 = -2.0 * std::cos(omega) / a0;
    c.b2 = (1.0 - alpha * a) / a0;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) / a0;
    return c;
}

// The tape's high-frequency loss: a low-pass of quality 0.6.
dsp::Coefficients loss(double frequency) noexcept {
    const double omega = kTwoPi * clampFrequency(frequency) / kRate;
    const double cosine = std::cos(omega);
    // The divisor is twice the quality of 0.6. The b terms below sum to the same value as the
    // denominator at 0 Hz, so lows pass at gain 1.
    const double alpha = std::sin(omega) / 1.2;
    const double a0 = 1.0 + alpha;
    dsp::Coefficients c;
    c.b0 = (1.0 - cosine) / 2.0 / a0;
    c.b1 = (1.0 - cosine) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosine / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

// A random value from -1 up to 1.
double bipolar(dsp::XorShift32& noise) noexcept {
    return static_cast<double>(noise.next()) * (1.0 / 2147483648.0) - 1.0;
}

float decibels(float linear) noexcept {
    // The floor keeps the logarithm away from zero: silence reads as -240 dB.
    return static_cast<float>(20.0 * std::log10(std::max(static_cast<double>(linear), 1e-12)));
}

} // namespace tape

} // namespace

Tape::Tape() : Device(tape::parameters()) {}

Tape::~Tape() = default;

void Tape::reset() {
    for (auto& oversampler : oversampler_) oversampler.clear();
    for (auto& channel : filters_)
        for (auto& filter : channel) filter.clear();
    for (auto& line : modulation_) line.clear();
    for (auto& line : dry_) line.clear();
    fastNoise_ = {};
    slowNoise_ = {};
    hissGate_ = 1.0f;
    holdFrames_ = 0;
}

void Tape::design(int speed, double bias, double bump, double age) noexcept {
    // Kept as passed, before the clamp, because process() compares its own unclamped values with
    // these. Their starting values lie outside the parameter ranges, so the first block runs a
    // design.
    designedSpeed_ = speed;
    designedBias_ = bias;
    designedBump_ = bump;
    designedAge_ = age;
    const auto s = static_cast<std::size_t>(std::clamp(speed, 0, 2));
    // The boost is 9 dB at full negative bias, 6 dB at none and 3 dB at full positive bias.
    const double emphasis = 6.0 - 3.0 * bias;
    // At 7.5 ips with bias 0.3 and age 0.35 this is 0.976 * 0.79 * 11500, about 8867 Hz. The cap
    // matters at 30 ips, where full negative bias would give 22680 Hz.
    const double lossHz = std::min((1.0 - 0.08 * bias) * (1.0 - 0.6 * age) * kLossHz[s], 21500.0);
    // The entries must follow the Section order, as the loop below copies them by index. At 15 ips
    // a bump of 0.5 gives +2.5 dB at 70 Hz and -1 dB at 154 Hz.
    const dsp::Coefficients sections[kSections] = {
        tape::emphasisShelf(emphasis),
        tape::emphasisShelf(-emphasis),
        tape::peaking(kBumpHz[s], 1.0, 5.0 * bump),
        tape::peaking(2.2 * kBumpHz[s], 1.4, -2.0 * bump),
        tape::loss(lossHz),
    };
    // Only the coefficients are replaced; the filters' running state is left alone, so a change in
    // mid-signal does not restart them.
    for (auto& channel : filters_)
        for (std::size_t k = 0; k < kSections; ++k) channel[k].coefficients = sections[k];
}

void Tape::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                   std::uint32_t frames) noexcept {
    using namespace tape;
    const double speedValue = value(row::speed);
    // Converting a non-finite double to int is undefined, so such a value selects 0. Fractions are
    // cut off, not rounded.
    const int speed = std::isfinite(speedValue) ? static_cast<int>(speedValue) : 0;
    const double bias = value(row::bias) / 100.0;
    const double bump = value(row::bump) / 100.0;
    const double age = value(row::age) / 100.0;
    if (speed != designedSpeed_ || bias != designedBias_ || bump != designedBump_ || age != designedAge_)
        design(speed, bias, bump, age);

    // A drive of 6 dB gives a gain of 1.995, where the drive smoother starts, and with the output
    // at 0 dB a wet gain of -3.9 dB, or 0.638.
    const double driveDb = value(row::drive);
    drive_.target = std::pow(10.0, driveDb / 20.0);
    // Raising the drive lowers the output by most of it, so the level stays roughly put.
    output_.target = std::pow(10.0, (value(row::output) - 0.65 * driveDb) / 20.0);
    mix_.target = value(row::mix) / 100.0;
    width_.target = value(row::width) / 100.0;

    // Amplitudes in frames of delay that give 0.3% (wow) and 0.25% (flutter) of pitch deviation.
    const double wowAmplitude = value(row::wow) / 100.0 * 0.003 * kRate / (kTwoPi * 0.55);
    // The peak pitch deviation of a sine is its amplitude times its angular step per frame, hence
    // the division. At 100% this is 2.39 frames, and the wow amplitude is 41.7.
    const double flutterAmplitude = value(row::flutter) / 100.0 * 0.0025 * kRate / (kTwoPi * 8.0);
    const double hiss = value(row::hiss);
    const bool hissOn = hiss > 0.0;
    // Zero needs its own case because the formula would still give -82 dB there; 100% gives -44
    // dB.
    const double hissGain = hissOn ? std::pow(10.0, (0.38 * hiss - 82.0) / 20.0) : 0.0;

    // Only a negative bias offsets the curve; the shaped value is re-centred and re-scaled so the
    // curve passes through zero with unit slope.
    const double offset = std::max(-bias, 0.0) * 0.35;
    // The derivative of tanh is 1 - tanh², so this pair describes the curve at the offset. Full
    // negative bias gives an offset of 0.35, a centre of 0.336 and a slope of 0.887.
    const double centre = std::tanh(offset);
    const double slope = 1.0 - centre * centre;

    // The scan has to come before the frame loop, which overwrites both buffers.
    float loudest = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i)
        loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
    // The comparison guards the unsigned subtraction against wrapping. With 512-frame blocks the
    // hold reaches 0 in the 47th silent block.
    if (loudest > 1e-6f) holdFrames_ = kHoldFrames;
    else holdFrames_ = holdFrames_ > frames ? holdFrames_ - frames : 0;
    const bool playing = transport && (transport->playing & 1u);
    // Without a transport the gate stays open, since nothing then tells whether the host is
    // playing.
    const float gateTarget = !transport || holdFrames_ > 0 || playing ? 1.0f : 0.0f;
    const double wanderDepth = age * 0.17;

    float* channels[2] = {left, right};
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double g = drive_.step();
        const double o = output_.step();
        const double m = mix_.step();
        const double w = width_.step();

        // Phases count cycles, and subtracting 1 keeps the remainder so the rate does not drift.
        // Each wow cycle, about 1.8 s, draws a new random target.
        wowPhase_ += 0.55 / kRate;
        if (wowPhase_ >= 1.0) {
            wowPhase_ -= 1.0;
            wowTarget_ = bipolar(noise_);
        }
        flutterPhase1_ += 8.0 / kRate;
        if (flutterPhase1_ >= 1.0) flutterPhase1_ -= 1.0;
        flutterPhase2_ += 13.3 / kRate;
        if (flutterPhase2_ >= 1.0) flutterPhase2_ -= 1.0;

        // The gate closes gradually, falling from 1 to the 1e-5 cutoff in about 23000 frames, or
        // half a second.
        hissGate_ += (gateTarget - hissGate_) * 0.0005f;

        wander_ += (bipolar(noise_) - wander_) * 3e-5;
        const double level = 1.0 + wanderDepth * wander_;
        // The follower glides with a time constant of about one second, so a new target never
        // makes the delay jump, which would click.
        wowFollower_ += (wowTarget_ - wowFollower_) * 2e-5;

        // The swing is at most 1.2 * 41.7 + 1.35 * 2.39, about 53 frames, so the read stays
        // between roughly 212 and 320 frames, well inside the line.
        const double delay = kCentreDelay +
                             wowAmplitude * (0.8 * std::sin(kTwoPi * wowPhase_) + 0.4 * wowFollower_) +
                             flutterAmplitude * (std::sin(kTwoPi * flutterPhase1_) + 0.35 * std::sin(kTwoPi * flutterPhase2_));
        const bool hissNow = hissOn && hissGate_ > 1e-5f;

        double wet[2];
        for (int c = 0; c < 2; ++c) {
            const float x = channels[c][i];
            // One meter serves both channels, so it decays twice per frame and halves in about
            // 0.14 s.
            inputPeak_ = std::max(inputPeak_ * 0.99995f, std::fabs(x));
            dry_[c].push(x);
            auto& f = filters_[c];
            const double emphasised = f[kPreEmphasis].process(x * g);

            dsp::Oversampler2& os = oversampler_[c];
            // Doubling the rate inserts a zero after each sample, which halves the level; the
            // factor of 2 restores it. Both interpolated values must be shaped before the pair is
            // decimated.
            const double u1 = os.interpolate(static_cast<float>(emphasised * 2.0));
            const double u2 = os.interpolate(0.0f);
            // Silence comes out as exactly 0 for any offset. At an offset of 0.35 the limits are
            // about +0.75 and -1.51, and this asymmetry adds even harmonics.
            const auto y1 = static_cast<float>((std::tanh(u1 + offset) - centre) / slope);
            const auto y2 = static_cast<float>((std::tanh(u2 + offset) - centre) / slope);
            double v = os.decimate(y1, y2);

            v = f[kDeEmphasis].process(static_cast<float>(v));
            v = f[kBump].process(static_cast<float>(v));
            v = f[kDip].process(static_cast<float>(v));
            v = f[kLoss].process(static_cast<float>(v));

            // The difference of the two smoothed noises is a band from about 150 Hz to 3.3 kHz.
            // Each channel draws its own values, so the hiss is stereo, and adding it after the
            // filters keeps drive and loss from altering it.
            if (hissNow) {
                const auto r = static_cast<float>(bipolar(noise_));
                fastNoise_[c] += (r - fastNoise_[c]) * 0.35f;
                slowNoise_[c] += (fastNoise_[c] - slowNoise_[c]) * 0.02f;
                v += static_cast<double>(hissGate_) * hissGain * static_cast<double>(fastNoise_[c] - slowNoise_[c]) * 4.0;
            }

            modulation_[c].push(static_cast<float>(v * level));
            wet[c] = modulation_[c].read(delay);
        }

        // A width of 0 sends the mid to both sides as mono; 1 gives back the wet pair unchanged.
        const double mid = (wet[0] + wet[1]) / 2.0;
        const double side = (wet[0] - wet[1]) / 2.0 * w;
        // The dry sample pushed 288 frames before this one (at(1) is this frame's).
        const double dryL = dry_[0].at(kLatencyFrames + 1);
        const double dryR = dry_[1].at(kLatencyFrames + 1);
        // The output gain acts on the wet signal alone, so at a mix of 0 the delayed dry signal
        // passes at its own level.
        const auto outL = static_cast<float>(dryL + ((mid + side) * o - dryL) * m);
        const auto outR = static_cast<float>(dryR + ((mid - side) * o - dryR) * m);
        left[i] = outL;
        right[i] = outR;
        outputPeak_ = std::max(outputPeak_ * 0.99995f, std::fabs(outL));
        outputPeak_ = std::max(outputPeak_ * 0.99995f, std::fabs(outR));
    }

    visual_ = {tape::decibels(inputPeak_), tape::decibels(outputPeak_), static_cast<float>(speed),
               static_cast<float>(wowPhase_)};
    publishVisual(visual_);
}

const std::vector<Preset>& Tape::presets() const {
    // Built on the first call and shared by all instances, so the returned reference stays valid.
    // Keys must match those in parameters(), and values use the same units: speed 2 means 30 ips.
    static const std::vector<Preset> list = {
        {"Studio 30 ips", "Mastering", {{"speed", 2}, {"drive", 3}, {"bump", 30}, {"wow", 3}, {"flutter", 3}}, ""},
        {"Warm 15 ips", "Studio", {{"speed", 1}, {"drive", 8}, {"bump", 55}, {"wow", 8}, {"flutter", 8}}, ""},
        {"Hot Drums", "Studio", {{"speed", 1}, {"drive", 15}, {"bias", -40}, {"bump", 60}, {"wow", 4}, {"flutter", 6}}, ""},
        {"Cassette", "Lo-Fi",
         {{"speed", 0}, {"drive", 9}, {"bias", 30}, {"bump", 40}, {"wow", 35}, {"flutter", 30}, {"hiss", 35}, {"age", 35},
          {"width", 80}},
         ""},
        {"Worn Videotape", "Lo-Fi",
         {{"speed", 0}, {"drive", 10}, {"bias", 50}, {"wow", 60}, {"flutter", 45}, {"hiss", 50}, {"age", 70}, {"width", 60}},
         ""},
        {"Dusty Memory", "Lo-Fi",
         {{"speed", 0}, {"drive", 6}, {"bias", 20}, {"bump", 70}, {"wow", 45}, {"flutter", 20}, {"hiss", 25}, {"age", 55}},
         ""},
        {"Gentle Glue", "Mix Bus", {{"speed", 2}, {"drive", 5}, {"bump", 35}, {"wow", 2}, {"flutter", 2}}, ""},
        {"Tape Saturation Only", "Mix Bus", {{"speed", 2}, {"drive", 10}, {"bump", 20}, {"wow", 0}, {"flutter", 0}}, ""},
    };
    return list;
}

} // namespace quorl::stock
