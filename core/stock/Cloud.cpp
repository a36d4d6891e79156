#include "core/stock/Cloud.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

namespace cloud {

using Scale = Parameter::Scale;

enum Index : std::uint32_t {
    kPosition, kSpray, kSize, kDensity, kPitch, kPitchSpread, kIntervals, kReverse, kShape, kSpread, kFeedback,
    kFreeze, kTone, kMix, kOutput
};

constexpr double kRate = 48000.0;
constexpr std::uint32_t kN = Cloud::kMemoryFrames;
constexpr double kMemory = kN;
// How near the write head a grain may come: behind it (the four-point read looks up to two
// frames ahead of the position) and, from the far side, where the recording overwrites.
constexpr double kBehind = 4.0;
constexpr double kFarSide = 16.0;

std::vector<Parameter> parameters() {
    return {
        parameterRow("position", "Position", "ms", "Grains", 0, 2000, 120),
        parameterRow("spray", "Spray", "ms", "Grains", 0, 1000, 150),
        parameterRow("size", "Size", "ms", "Grains", 10, 500, 120, Scale::Logarithmic),
        parameterRow("density", "Density", "/s", "Grains", 1, 80, 18, Scale::Logarithmic),
        parameterRow("pitch", "Pitch", "st", "Pitch", -24, 24, 0),
        parameterRow("pitchspread", "Pitch Spread", "%", "Pitch", 0, 100, 0),
        parameterRow("intervals", "Intervals", "", "Pitch", 0, 2, 0, Scale::Steps, {"Any", "Octaves", "Fifths"}),
        parameterRow("reverse", "Reverse", "%", "Grains", 0, 100, 0),
        parameterRow("shape", "Shape", "%", "Grains", 0, 100, 30),
        parameterRow("spread", "Stereo", "%", "Output", 0, 100, 70),
        parameterRow("feedback", "Feedback", "%", "Memory", 0, 95, 0),
        parameterRow("freeze", "Freeze", "", "Memory", 0, 1, 0, Scale::Steps, {"Off", "On"}),
        parameterRow("tone", "Tone", "Hz", "Output", 1000, 20000, 14000, Scale::Logarithmic),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 50),
        parameterRow("output", "Output", "dB", "Output", -24, 12, 0),
    };
}

// Brings an unwrapped memory index into 0..kN. Positions stay within a few lengths of the
// memory, so two comparisons a side are all it takes, never a division.
double wrapped(double index) noexcept {
    while (index < 0.0) index += kMemory;
    while (index >= kMemory) index -= kMemory;
    return index;
}

// The four-point Catmull-Rom value between `y0` and `y1`, forward in time: the delay line's
// curve with `before` as its newer neighbour. Written as plain products and sums, since a fused
// multiply-add without the processor's instruction is a library call per operation.
inline float catmullRom(float before, float y0, float y1, float y2, float t) noexcept {
    const float c1 = 0.5f * (y1 - before);
    const float c2 = before - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - before);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// The raised-cosine fade (1 - cos(pi q)) / 2 for q in [0, 1], as sin^2(pi q / 2) from an odd
// polynomial: within 5e-7 of the cosine, exactly 0 at q = 0, and a fraction of a library
// call's cost, which the densest clouds would make thousands of times a block.
inline float fade(float q) noexcept {
    const float u = 1.5707963267948966f * q;
    const float u2 = u * u;
    const float u4 = u2 * u2;
    // Estrin's grouping keeps the chain of dependent operations short.
    const float low = 1.0f - u2 * (1.0f / 6.0f);
    const float mid = 1.0f / 120.0f - u2 * (1.0f / 5040.0f);
    const float high = 1.0f / 362880.0f - u2 * (1.0f / 39916800.0f);
    const float sine = u * (low + u4 * (mid + u4 * high));
    return sine * sine;
}

} // namespace cloud

} // namespace

Cloud::Cloud() : Device(cloud::parameters()) {
    memory_ = std::make_unique<float[]>(2 * std::size_t{kMemoryFrames});  // zeroed
}

Cloud::~Cloud() = default;

float Cloud::uniformOf(std::uint32_t state) noexcept {
    const float s = static_cast<float>(state) * 4.656612873077393e-10f;  // 2^-31
    const float bipolar = s - 1.0f;
    return (bipolar + 1.0f) / 2.0f;
}

void Cloud::reset() {
    std::fill_n(memory_.get(), 2 * std::size_t{kMemoryFrames}, 0.0f);
    for (Grain& grain : grains_) grain.active = 0;
    active_ = kNoGrains;
    previousWet_ = {};
    for (auto& filter : tone_) filter.clear();
}

void Cloud::spawn() noexcept {
    using namespace cloud;
    std::size_t free = kGrains;
    for (std::size_t word = 0; word < active_.size() && free == kGrains; ++word)
        if (~active_[word] != 0) free = 64 * word + static_cast<std::size_t>(std::countr_one(active_[word]));
    if (free >= kGrains) return;
    Grain* slot = &grains_[free];

    static constexpr double choices[5] = {-12.0, -5.0, 7.0, 12.0, 19.0};
    double length = std::floor(std::max(value(kSize) / 1000.0 * kRate, 64.0));
    double pitch = value(kPitch);
    const double spread = value(kPitchSpread) / 100.0;
    const double intervals = value(kIntervals);
    if (intervals >= 2.0) {
        if (spread > uniform()) {
            // A draw of exactly 1 would index past the table: it takes the last interval.
            const auto index = std::min(static_cast<int>(std::floor(5.0f * uniform())), 4);
            pitch += choices[index];
        }
    } else if (intervals >= 1.0) {
        if (spread > uniform()) pitch += uniform() < 0.5f ? -12.0 : 12.0;
    } else {
        pitch += (2.0 * uniform() - 1.0) * 12.0 * spread;
    }
    const double rate = std::exp2(pitch / 12.0);
    const bool reversed = 100.0 * uniform() < value(kReverse);

    // Where the grain must start so it neither overtakes the recording nor reads what the
    // recording has already overwritten. The write head moves a frame a frame (not at all while
    // frozen, when the seam between the newest and the oldest frame stands still instead): a
    // forward grain gains (rate - head) frames a frame on it, a reversed one loses
    // (rate + head). The start must lie between the two bounds below, which can only both hold
    // for a grain short enough; longer ones (high pitch, long size) are shortened to fit.
    const double head = value(kFreeze) >= 0.5 ? 0.0 : 1.0;
    const double reach = reversed ? rate + head : std::max(2.0 * rate - head, rate);
    length = std::min(length, std::floor((kMemory - kBehind - kFarSide) / reach));
    const double lower = reversed ? kBehind : std::max(rate - head, 0.0) * length + kBehind;
    const double upper = kMemory - (reversed ? rate + head : rate) * length - kFarSide;
    double offset = (value(kPosition) + uniform() * value(kSpray)) / 1000.0 * kRate;
    offset = std::min(std::max(offset, lower), upper);

    const double angle = (value(kSpread) / 100.0 * (2.0 * uniform() - 1.0) + 1.0) * std::numbers::pi / 4.0;
    slot->active = 1;
    active_[free / 64] |= std::uint64_t{1} << (free % 64);
    slot->position = static_cast<double>(write_) - offset;
    slot->step = reversed ? -rate : rate;
    slot->age = 0;
    slot->length = static_cast<std::uint32_t>(length);
    slot->leftGain = static_cast<float>(std::cos(angle));
    slot->rightGain = static_cast<float>(std::sin(angle));
    slot->shape = static_cast<float>(value(kShape) / 100.0);
    slot->fadeScale = 1.0f / (0.5f - 0.45f * slot->shape);
}

void Cloud::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                    std::uint32_t frames) noexcept {
    using namespace cloud;
    const double density = value(kDensity);
    const double size = value(kSize);
    normalisation_.target = 1.0 / std::sqrt(std::max(density * size / 1000.0, 1.0));
    mix_.target = value(kMix) / 100.0;
    output_.target = std::pow(10.0, value(kOutput) / 20.0);
    const double feedback = value(kFeedback) / 100.0;
    const bool frozen = value(kFreeze) >= 0.5;
    const double tone = value(kTone);
    if (tone != designedTone_) {
        designedTone_ = tone;
        const dsp::Coefficients c = dsp::cutLowPass(tone);
        for (auto& filter : tone_) filter.coefficients = c;
    }
    const double interval = kRate / std::max(density, 1e-3);

    float* memory = memory_.get();
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        if (!frozen) {
            // Without feedback the tanh term is exactly 0.
            float* frame = memory + 2 * std::size_t{write_};
            frame[0] = feedback > 0.0 ? inL + static_cast<float>(std::tanh(feedback * previousWet_[0])) : inL;
            frame[1] = feedback > 0.0 ? inR + static_cast<float>(std::tanh(feedback * previousWet_[1])) : inR;
            write_ = write_ + 1 == kN ? 0 : write_ + 1;
        }

        countdown_ -= 1.0;
        if (countdown_ <= 0.0) {
            spawn();
            countdown_ += interval * (0.5 + static_cast<double>(uniform()));
        }

        float wetL = 0.0f, wetR = 0.0f;
        // The active grains in slot order, from the bits of the pool.
        for (std::size_t word = 0; word < active_.size(); ++word) {
            for (std::uint64_t bits = active_[word]; bits != 0; bits &= bits - 1) {
                const std::size_t k = 64 * word + static_cast<std::size_t>(std::countr_zero(bits));
                Grain& grain = grains_[k];
                const float p = static_cast<float>(grain.age) / static_cast<float>(grain.length);
                const float t = 0.5f - 0.45f * grain.shape;
                float window = 1.0f;
                if (p < t) window = fade(p * grain.fadeScale);
                else if (p > 1.0f - t) window = fade((1.0f - p) * grain.fadeScale);

                const double w = wrapped(grain.position);
                const auto d = static_cast<std::uint32_t>(w);
                const auto fraction = static_cast<float>(w - static_cast<double>(d));
                const std::uint32_t before = d == 0 ? kN - 1 : d - 1;
                const std::uint32_t next = d + 1 >= kN ? d + 1 - kN : d + 1;
                const std::uint32_t after = d + 2 >= kN ? d + 2 - kN : d + 2;
                const float* b = memory + 2 * std::size_t{before};
                const float* y0 = memory + 2 * std::size_t{d};
                const float* y1 = memory + 2 * std::size_t{next};
                const float* y2 = memory + 2 * std::size_t{after};
                const float valueL = catmullRom(b[0], y0[0], y1[0], y2[0], fraction);
                const float valueR = catmullRom(b[1], y0[1], y1[1], y2[1], fraction);
                wetL += window * valueL * grain.leftGain;
                wetR += window * valueR * grain.rightGain;

                grain.position += grain.step;
                if (++grain.age >= grain.length) {
                    grain.active = 0;
                    active_[word] &= ~(std::uint64_t{1} << (k % 64));
                }
            }
        }

        const double level = 1.4 * normalisation_.step();
        const double toneL = tone_[0].process(wetL * level);
        const double toneR = tone_[1].process(wetR * level);
        previousWet_ = {static_cast<float>(toneL), static_cast<float>(toneR)};

        const double m = mix_.step();
        const double g = output_.step();
        left[i] = static_cast<float>((inL + (toneL - inL) * m) * g);
        right[i] = static_cast<float>((inR + (toneR - inR) * m) * g);
    }

    for (std::size_t k = 0; k < kGrains; ++k) {
        const Grain& grain = grains_[k];
        float* out = visual_.data() + 3 * k;
        if (grain.active != 1) {
            out[0] = -1.0f;
            out[1] = 0.0f;
            out[2] = 0.0f;
            continue;
        }
        const double back = wrapped(static_cast<double>(write_) - grain.position);
        out[0] = static_cast<float>(std::clamp(back / 120000.0, 0.0, 1.0));
        out[1] = static_cast<float>(grain.age) / static_cast<float>(grain.length);
        out[2] = grain.rightGain - grain.leftGain;
    }
    visual_[3 * kGrains] = frozen ? 1.0f : 0.0f;
    publishVisual(visual_);
}

const std::vector<Preset>& Cloud::presets() const {
    static const std::vector<Preset> list = {
        {"Soft Haze", "Ambient",
         {{"position", 150}, {"spray", 300}, {"size", 180}, {"density", 20}, {"shape", 20}, {"mix", 40}, {"tone", 9000}},
         ""},
        {"Octave Shimmer", "Ambient",
         {{"position", 200}, {"spray", 400}, {"size", 220}, {"density", 24}, {"pitchspread", 45}, {"intervals", 1},
          {"feedback", 35}, {"mix", 40}, {"tone", 12000}},
         ""},
        {"Fifths Halo", "Ambient",
         {{"position", 300}, {"spray", 500}, {"size", 260}, {"density", 22}, {"pitchspread", 50}, {"intervals", 2},
          {"feedback", 25}, {"mix", 45}},
         ""},
        {"Frozen Pad", "Ambient",
         {{"position", 400}, {"spray", 800}, {"size", 350}, {"density", 30}, {"freeze", 1}, {"mix", 70}, {"tone", 8000}},
         ""},
        {"Glitch Scatter", "Rhythmic",
         {{"position", 50}, {"spray", 600}, {"size", 35}, {"density", 30}, {"reverse", 40}, {"shape", 80},
          {"pitchspread", 30}, {"mix", 50}},
         ""},
        {"Reverse Swell", "Texture",
         {{"position", 500}, {"spray", 200}, {"size", 400}, {"density", 10}, {"reverse", 100}, {"mix", 45}}, ""},
        {"Down Below", "Texture",
         {{"pitch", -12}, {"position", 250}, {"spray", 300}, {"size", 250}, {"density", 16}, {"mix", 40}, {"tone", 5000}},
         ""},
        {"Crystal Dust", "Texture",
         {{"pitch", 12}, {"position", 100}, {"spray", 700}, {"size", 60}, {"density", 45}, {"pitchspread", 40},
          {"intervals", 1}, {"mix", 35}},
         ""},
    };
    return list;
}

} // namespace quorl::stock
