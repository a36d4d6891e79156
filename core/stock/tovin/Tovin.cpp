#include "core/stock/tovin/Tovin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"
#include "core/stock/voices/NoteTaking.h"

namespace quorl::stock {
namespace tovin {
namespace {

using Scale = Parameter::Scale;

enum Index : std::uint32_t {
    kRatio, kModShape, kIndex, kAm, kOrder, kTimbre, kSymmetry, kGateMode, kResponse, kResonance, kBrightness,
    kPing, kAttack, kDecay, kSustain, kRelease, kEnvTimbre, kEnvIndex, kRandomRate, kRandomTimbre, kRandomPitch,
    kVoiceMode, kVoiceCount, kGlide, kVelocity, kVolume
};

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<Parameter> table() {
    const std::vector<std::string> modes{"Poly", "Mono", "Legato"};
    return {
        parameterRow("ratio", "Ratio", ":1", "Modulator", 0.25, 8, 2, Scale::Logarithmic),
        parameterRow("modshape", "Mod Shape", "%", "Modulator", 0, 100, 0),
        parameterRow("index", "Index", "%", "Modulator", 0, 100, 20),
        parameterRow("am", "AM", "%", "Modulator", 0, 100, 0),
        parameterRow("order", "Order", "%", "Principal", 0, 100, 0),
        parameterRow("timbre", "Timbre", "%", "Folder", 0, 100, 30),
        parameterRow("symmetry", "Symmetry", "%", "Folder", -100, 100, 0),
        parameterRow("lpgmode", "Gate", "", "Gate", 0, 2, 2, Scale::Steps, {"Low Pass", "Amplifier", "Combo"}),
        parameterRow("response", "Response", "%", "Gate", 0, 100, 40),
        parameterRow("resonance", "Resonance", "%", "Gate", 0, 100, 15),
        parameterRow("brightness", "Brightness", "%", "Gate", 0, 100, 70),
        parameterRow("ping", "Ping", "", "Gate", 0, 1, 1, Scale::Steps, {"Off", "On"}),
        parameterRow("attack", "Attack", "ms", "Envelope", 0.5, 5000, 3, Scale::Logarithmic),
        parameterRow("decay", "Decay", "ms", "Envelope", 5, 10000, 600, Scale::Logarithmic),
        parameterRow("sustain", "Sustain", "%", "Envelope", 0, 100, 0),
        parameterRow("release", "Release", "ms", "Envelope", 5, 10000, 400, Scale::Logarithmic),
        parameterRow("envtimbre", "Env → Timbre", "%", "Envelope", -100, 100, 40),
        parameterRow("envindex", "Env → Index", "%", "Envelope", 0, 100, 20),
        parameterRow("randomrate", "Random Rate", "Hz", "Random", 0.1, 20, 1.5, Scale::Logarithmic),
        parameterRow("randomtimbre", "Random → Timbre", "%", "Random", 0, 100, 0),
        parameterRow("randompitch", "Random → Pitch", "%", "Random", 0, 100, 0),
        parameterRow("voicemode", "Voice", "", "Voice", 0, 2, 0, Scale::Steps, modes),
        parameterRow("voices", "Voices", "", "Voice", 1, 12, 8, Scale::Steps),
        parameterRow("glide", "Glide", "ms", "Voice", 0, 1000, 0),
        parameterRow("velocity", "Velocity", "%", "Voice", 0, 100, 60),
        parameterRow("volume", "Volume", "dB", "Voice", -36, 12, -6),
    };
}

// The triangle in phase with sin(2 pi x) for x in [0, 1).
inline double triangle(double x) noexcept {
    if (x < 0.25) return 4.0 * x;
    if (x < 0.75) return 2.0 - 4.0 * x;
    return 4.0 * x - 4.0;
}

// The sine and cosine series of x within an eighth of a turn, to the 16th power, whose remainder
// lies below 1e-16; summed in powers of x^2 taken in pairs, so that each step waits on few
// others. For a double or a vector of them.
template <typename T>
inline void quarterSeries(const T& x, T& sine, T& cosine) noexcept {
    const T x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    const T s0 = 1.0 + x2 * (-1.0 / 6.0), s1 = 1.0 / 120.0 + x2 * (-1.0 / 5040.0);
    const T s2 = 1.0 / 362880.0 + x2 * (-1.0 / 39916800.0), s3 = 1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0);
    sine = x * ((s0 + x4 * s1) + x8 * (s2 + x4 * s3));
    const T c0 = 1.0 + x2 * -0.5, c1 = 1.0 / 24.0 + x2 * (-1.0 / 720.0);
    const T c2 = 1.0 / 40320.0 + x2 * (-1.0 / 3628800.0), c3 = 1.0 / 479001600.0 + x2 * (-1.0 / 87178291200.0);
    cosine = (c0 + x4 * c1) + x8 * ((c2 + x4 * c3) + x8 * (1.0 / 20922789888000.0));
}

// sin(2 pi t) for a t of a few turns: the nearest quarter turn taken off, the rest by the
// series. Within a few units of the last place of the library's sine, at a fraction of its cost.
inline double sineOfTurns(double t) noexcept {
    const double quarters = 4.0 * t;
    const auto q = static_cast<std::int64_t>(quarters + (quarters >= 0.0 ? 0.5 : -0.5));
    const double x = kTwoPi * (t - 0.25 * static_cast<double>(q));
    double sine, cosine;
    quarterSeries(x, sine, cosine);
    switch (q & 3) {
    case 0: return sine;
    case 1: return cosine;
    case 2: return -sine;
    default: return -cosine;
    }
}

// What the oscillator and folder pass reads of a block's settings.
struct FoldSettings {
    double shape, index, envIndex, order, am, timbre, envTimbre, randomTimbre, symmetry;
};

// The oscillator and folder pass for a sine-to-triangle modulator (shape below one half), four
// frames at a time in 256-bit vectors: every step that of sineOfTurns, triangle and the scalar
// pass, lane by lane in the same order, so it gives the same values. Frames [0, frames), a
// multiple of four.
typedef double Quad __attribute__((vector_size(32)));
typedef std::int64_t QuadMask __attribute__((vector_size(32)));
typedef std::int32_t QuadInt __attribute__((vector_size(16)));

__attribute__((target("avx2"))) void foldWide(const FoldSettings& s, const double* modulator, const double* principal,
                                              const double* envelope, const double* random, double* folded,
                                              double* cosine, std::uint32_t frames) noexcept {
    const Quad zero = {0.0, 0.0, 0.0, 0.0}, two = {2.0, 2.0, 2.0, 2.0};
    const Quad half = {0.5, 0.5, 0.5, 0.5}, minusHalf = {-0.5, -0.5, -0.5, -0.5};
    const auto at = [](const double* from, Quad& to) { __builtin_memcpy(&to, from, sizeof to); };
    // Lane by lane sineOfTurns.
    const auto sine = [&](const Quad& t, Quad& result) {
        const Quad quarters = 4.0 * t;
        const QuadMask positive = quarters >= 0.0;
        const Quad rounded = quarters + (positive ? half : minusHalf);
        const QuadInt q = __builtin_convertvector(rounded, QuadInt);
        const Quad x = kTwoPi * (t - 0.25 * __builtin_convertvector(q, Quad));
        Quad sines, cosines;
        quarterSeries(x, sines, cosines);
        const QuadMask wide = __builtin_convertvector(q, QuadMask);
        const Quad value = (wide & 1) != 0 ? cosines : sines;
        result = (wide & 2) != 0 ? -value : value;
    };
    const auto tri = [&](const Quad& x, Quad& result) {
        const Quad rise = 4.0 * x, fall = 2.0 - 4.0 * x, last = 4.0 * x - 4.0;
        result = x < 0.25 ? rise : (x < 0.75 ? fall : last);
    };
    for (std::uint32_t k = 0; k < frames; k += 4) {
        Quad x, phase, env, rnd;
        at(modulator + k, x);
        at(principal + k, phase);
        at(envelope + k, env);
        at(random + k, rnd);
        Quad sines;
        sine(x, sines);
        Quad triangle;
        tri(x, triangle);
        const Quad m = sines + (triangle - sines) * 2.0 * s.shape;
        const Quad turns = phase + s.index * (1.0 + 2.0 * s.envIndex * env) * m * (1.0 / kTwoPi);
        Quad p;
        sine(turns, p);
        if (s.order > 0.0) {
            const Quad whole = __builtin_convertvector(__builtin_convertvector(turns, QuadInt), Quad);
            const Quad floor = whole > turns ? whole - 1.0 : whole;
            Quad folding;
            tri(turns - floor, folding);
            p += (folding - p) * s.order;
        }
        const Quad amplitude = (1.0 - s.am) + s.am * (0.5 + 0.5 * m);
        const Quad swing = 1.0 + 2.0 * s.envTimbre * (env - 0.5) + s.randomTimbre * rnd;
        const Quad clamped = swing < 0.0 ? zero : (2.0 < swing ? two : swing);
        const Quad depth = 1.0 + 9.0 * s.timbre * clamped;
        const Quad argument = depth * amplitude * p + s.symmetry;
        const Quad u = (kPi / 2.0) * argument;
        Quad c;
        sine(0.25 * argument + 0.25, c);
        __builtin_memcpy(folded + k, &u, sizeof u);
        __builtin_memcpy(cosine + k, &c, sizeof c);
    }
}

constexpr std::array<double, Tovin::kVoices> kPans{-0.12, 0.12, -0.24, 0.24, -0.36, 0.36,
                                                    -0.12, 0.12, -0.24, 0.24, -0.36, 0.36};

} // namespace
} // namespace tovin


Tovin::Tovin() : Device(tovin::table()), voices_(std::make_unique<Voice[]>(kVoices)) {
    for (int i = 0; i < kVoices; ++i) voices_[static_cast<std::size_t>(i)].pan = tovin::kPans[static_cast<std::size_t>(i)];
}

Tovin::~Tovin() = default;

void Tovin::reset() {
    for (int i = 0; i < kVoices; ++i) voices_[static_cast<std::size_t>(i)].active = 0;
    mono_.count = 0;
    blocker_ = {};
}

std::uint32_t Tovin::draw() noexcept {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

double Tovin::velocityGain(std::uint8_t velocity) const noexcept {
    return 1.0 - (value(tovin::kVelocity) / 100.0) * (1.0 - velocity / 127.0);
}

void Tovin::start(Voice& voice, std::uint8_t note, std::uint8_t velocity) noexcept {
    voice.active = 1;
    voice.held = 1;
    voice.stamp = ++stamps_;
    voice.note = note;
    voice.velocityGain = velocityGain(velocity);
    voice.targetPitch = note;
    if (!(value(tovin::kGlide) > 0.0 && voice.pitch > 0.0)) voice.pitch = note;
    voice.envelope.start();
    voice.strike = value(tovin::kPing) >= 0.5 ? kStrikeFrames : 0;
    voice.stealing = 0;
    voice.fade = 1.0f;
}

void Tovin::noteOn(std::uint8_t note, std::uint8_t velocity) noexcept {
    const int mode = static_cast<int>(value(tovin::kVoiceMode));
    const bool glides = value(tovin::kGlide) > 0.0;
    if (mode == 1 || mode == 2) {
        mono_.push(note);
        Voice& voice = voices_[0];
        if (!voice.active) {
            start(voice, note, velocity);
            return;
        }
        if (mode == 2 && voice.held) {
            voice.note = note;
            voice.targetPitch = note;
            if (!glides) voice.pitch = note;
            return;
        }
        if (voice.envelope.level <= 0.01 || voice.stealing || value(tovin::kPing) >= 0.5) {
            start(voice, note, velocity);
            return;
        }
        voice.note = note;
        voice.targetPitch = note;
        if (!glides) voice.pitch = note;
        voice.envelope.start();
        voice.held = 1;
        return;
    }

    const int count = std::clamp(static_cast<int>(value(tovin::kVoiceCount)), 1, kVoices);
    const auto sounding = [](const Voice& v) { return v.gate > 0.001 || v.envelope.level > 0.001; };
    voices::takeVoice(voices_.get(), count, stamps_, note, velocity, sounding,
                      [&](Voice& voice) { start(voice, note, velocity); });
}

void Tovin::apply(const instrument::MidiEvent& event) noexcept {
    const auto modes = [this] { return voices::NoteModes::of(value(tovin::kVoiceMode), value(tovin::kGlide)); };
    voices::applyNoteEvent(event, voices_.get(), kVoices, mono_,
                           [this](std::uint8_t note, std::uint8_t velocity) { noteOn(note, velocity); }, modes);
}

// What one block's settings give every voice.
struct Tovin::Settings {
    double ratio, shape, index, am, order, timbre, symmetry, damping;
    bool ping, filters, amplifies;
    voices::Envelope::Rates rates;
    double sustain, envTimbre, envIndex;
    double randomStep, randomTimbre, randomPitch, randomSmoothing;
    double glide, rise, fallTime, octavesOpen;
};

void Tovin::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                    std::uint32_t frames) noexcept {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);

    Settings s{};
    s.ratio = value(tovin::kRatio);
    s.shape = value(tovin::kModShape) / 100.0;
    s.index = (value(tovin::kIndex) / 100.0) * 6.0;
    s.am = value(tovin::kAm) / 100.0;
    s.order = value(tovin::kOrder) / 100.0;
    s.timbre = value(tovin::kTimbre) / 100.0;
    s.symmetry = value(tovin::kSymmetry) / 100.0;
    const int gateMode = static_cast<int>(value(tovin::kGateMode));
    const double response = value(tovin::kResponse) / 100.0;
    s.damping = 2.0 - 1.9 * value(tovin::kResonance) / 100.0;
    const double brightness = 1500.0 + 18000.0 * value(tovin::kBrightness) / 100.0;
    s.ping = value(tovin::kPing) >= 0.5;
    s.rates = voices::Envelope::rates(value(tovin::kAttack) / 1000.0, value(tovin::kDecay) / 1000.0,
                                      value(tovin::kRelease) / 1000.0);
    s.sustain = value(tovin::kSustain) / 100.0;
    s.envTimbre = value(tovin::kEnvTimbre) / 100.0;
    s.envIndex = value(tovin::kEnvIndex) / 100.0;
    const double randomRate = value(tovin::kRandomRate);
    s.randomStep = randomRate / tovin::kRate;
    s.randomTimbre = value(tovin::kRandomTimbre) / 100.0;
    s.randomPitch = value(tovin::kRandomPitch) / 100.0;
    const double glideMs = value(tovin::kGlide);
    s.glide = glideMs > 0.0 ? 1.0 - std::exp(-1.0 / ((glideMs / 1000.0) * tovin::kRate * 0.33)) : 1.0;
    s.randomSmoothing = 1.0 - std::exp(-tovin::kTwoPi * 1.5 * randomRate / tovin::kRate);
    s.rise = 1.0 - std::exp(-1.0 / ((0.002 + 0.01 * response) * tovin::kRate));
    s.fallTime = 0.04 + 0.4 * response;
    s.octavesOpen = std::log2(brightness / 30.0);
    s.filters = gateMode == 0 || gateMode == 2;
    s.amplifies = gateMode == 1 || gateMode == 2;
    gainTarget_ = std::pow(10.0, value(tovin::kVolume) / 20.0);
    if (s.octavesOpen != gateOpen_ || s.fallTime != gateFallTime_) {
        for (int vi = 0; vi < kVoices; ++vi) {
            voices_[static_cast<std::size_t>(vi)].gateKey = Voice::kNone;
            voices_[static_cast<std::size_t>(vi)].fallKey = Voice::kNone;
        }
        gateOpen_ = s.octavesOpen;
        gateFallTime_ = s.fallTime;
    }
    if (s.ratio != ratio_) {
        for (int vi = 0; vi < kVoices; ++vi) voices_[static_cast<std::size_t>(vi)].pitchKey = Voice::kNone;
        ratio_ = s.ratio;
    }

    // The block runs in segments between events, each voice over a whole segment at a time
    // (its state stays in registers), summed into the segment's mix in voice order, so each
    // frame adds the voices in the same order as one frame at a time would. A frame where a
    // voice touches what other voices share (a stolen voice ending and starting its queued
    // note, a draw from the shared random source) is a segment of its own, its voices in
    // order, so the draws and starts fall exactly as they would frame by frame.
    std::array<double, kSegment> mixLeft{}, mixRight{};
    std::size_t next = 0;
    std::uint32_t i = 0;
    while (i < frames) {
        while (next < events.size() && events[next].frame <= i) apply(events[next++]);
        std::uint32_t end = std::min(frames, i + static_cast<std::uint32_t>(kSegment));
        if (next < events.size()) end = std::min(end, events[next].frame);
        std::uint32_t shared = end;
        for (int vi = 0; vi < kVoices; ++vi) {
            const Voice& v = voices_[static_cast<std::size_t>(vi)];
            if (!v.active) continue;
            if (v.stealing) {
                float fade = v.fade;
                for (std::uint32_t k = i; k < shared; ++k) {
                    fade -= 1.0f / 96.0f;
                    if (fade <= 0.0f) {
                        shared = k;
                        break;
                    }
                }
            }
            double phase = v.randomPhase;
            for (std::uint32_t k = i; k < shared; ++k) {
                phase += s.randomStep;
                if (phase >= 1.0) {
                    shared = k;
                    break;
                }
            }
        }
        const std::uint32_t count = shared == i ? 1 : shared - i;
        std::fill(mixLeft.begin(), mixLeft.begin() + count, 0.0);
        std::fill(mixRight.begin(), mixRight.begin() + count, 0.0);
        for (int vi = 0; vi < kVoices; ++vi) {
            Voice& v = voices_[static_cast<std::size_t>(vi)];
            if (v.active) renderVoice(v, s, mixLeft.data(), mixRight.data(), count);
        }

        for (std::uint32_t k = 0; k < count; ++k) {
            const float inLeft = static_cast<float>(mixLeft[k]);
            const float inRight = static_cast<float>(mixRight[k]);
            const float outLeft = inLeft - blocker_[2] + 0.9995f * blocker_[0];
            const float outRight = inRight - blocker_[3] + 0.9995f * blocker_[1];
            blocker_ = {outLeft, outRight, inLeft, inRight};
            gain_ = gainTarget_ + (gain_ - gainTarget_) * kGainCoefficient;
            left[i + k] = static_cast<float>(outLeft * gain_);
            right[i + k] = static_cast<float>(outRight * gain_);
            scope_[scopePosition_] = (left[i + k] + right[i + k]) / 2.0f;
            scopePosition_ = (scopePosition_ + 1) % kScope;
        }
        i += count;
    }
    // Events no frame reached take effect at the block's end, so that none is lost (a
    // note-off at or past the last frame, or any event of an empty block).
    while (next < events.size()) apply(events[next++]);
    const std::span<const float> scope(scope_);
    publishVisual(scope.subspan(scopePosition_), scope.first(scopePosition_));
}

void Tovin::renderVoice(Voice& v, const Settings& settings, double* mixLeft, double* mixRight,
                        std::uint32_t count) noexcept {
    // The block's settings and the voice's moving state in locals for the run (the latter
    // written back at its end), so that no store into the voice or the mix makes them be read
    // again.
    const Settings s = settings;
    double pitch = v.pitch, modulatorPhase = v.modulatorPhase, principalPhase = v.principalPhase;
    double previousFold = v.previousFold, previousCosine = v.previousCosine;
    double gate = v.gate, s1 = v.s1, s2 = v.s2;
    double randomValue = v.randomValue, randomPhase = v.randomPhase;
    double pitchKey = v.pitchKey, frequency = v.frequency, modulatorStep = v.modulatorStep, principalStep = v.principalStep;
    // The filter's 1 / (1 + g (g + damping)) at the tangent it was made for, within the run
    // (the damping holds for the block).
    double filterKey = Voice::kNone, filterH = 0.0;
    double gateKey = v.gateKey, gateTangent = v.gateTangent, gateGain = v.gateGain;
    double fallKey = v.fallKey, gateFall = v.gateFall;
    std::int32_t strike = v.strike;
    constexpr std::uint32_t kGateHold = 8;
    std::uint32_t hold = v.gateHold;
    float fade = v.fade;
    const double velocityGain = v.velocityGain, pan = v.pan, targetPitch = v.targetPitch;
    const bool stealing = v.stealing != 0, held = v.held != 0;
    voices::Envelope envelopeState = v.envelope;
    const auto store = [&] {
        v.envelope = envelopeState;
        v.pitch = pitch;
        v.modulatorPhase = modulatorPhase;
        v.principalPhase = principalPhase;
        v.previousFold = previousFold;
        v.previousCosine = previousCosine;
        v.gate = gate;
        v.s1 = s1;
        v.s2 = s2;
        v.randomValue = randomValue;
        v.randomPhase = randomPhase;
        v.pitchKey = pitchKey;
        v.frequency = frequency;
        v.modulatorStep = modulatorStep;
        v.principalStep = principalStep;
        v.gateKey = gateKey;
        v.gateTangent = gateTangent;
        v.gateGain = gateGain;
        v.fallKey = fallKey;
        v.gateFall = gateFall;
        v.strike = strike;
        v.fade = fade;
        v.gateHold = static_cast<std::uint8_t>(hold);
    };

    // The run goes in three passes over its frames, each one's state kept per frame in these:
    // first everything that carries from frame to frame but the filter (steal fade, glide,
    // random source, envelope, phases, gate and its coefficients), which also finds where the
    // voice ends; then the oscillators and the folder, whose frames depend on no other frame's
    // result and so overlap; last the filter, the amplifier and the mix.
    std::array<double, kSegment> modulator, modulatorSteps, principal, envelope, random, tangent, damping, gain,
        folded, cosine;
    std::array<float, kSegment> fades;
    std::uint32_t frames = count;
    bool ends = false, fadedOut = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (stealing) {
            fade -= 1.0f / 96.0f;
            if (fade <= 0.0f) {
                frames = k;
                fadedOut = true;
                break;
            }
        }
        pitch += (targetPitch - pitch) * s.glide;
        randomPhase += s.randomStep;
        if (randomPhase >= 1.0) {
            randomPhase -= 1.0;
            v.randomTarget = static_cast<float>(static_cast<double>(draw()) / 2147483648.0 - 1.0);
        }
        randomValue += (v.randomTarget - randomValue) * s.randomSmoothing;
        const double env = envelopeState.step(s.rates, s.sustain);
        // The pitch's frequency and both phase steps, made anew only when the pitch moves.
        const double played = pitch + 0.5 * s.randomPitch * randomValue;
        if (played != pitchKey) {
            pitchKey = played;
            frequency = 440.0 * std::pow(2.0, (played - 69.0) / 12.0);
            modulatorStep = std::min(s.ratio * frequency / tovin::kRate, 0.45);
            principalStep = std::min(frequency / tovin::kRate, 0.45);
        }
        modulatorPhase += modulatorStep;
        if (modulatorPhase >= 1.0) modulatorPhase -= 1.0;
        principalPhase += principalStep;
        if (principalPhase >= 1.0) principalPhase -= 1.0;
        modulator[k] = modulatorPhase;
        modulatorSteps[k] = modulatorStep;
        principal[k] = principalPhase;
        envelope[k] = env;
        random[k] = randomValue;
        fades[k] = fade;

        double drive;
        if (s.ping) {
            drive = 0.0;
            if (strike > 0) {
                --strike;
                drive = 3.0 * velocityGain;
            }
        } else {
            drive = env * velocityGain;
        }
        // A rising gate (a strike, an attack) moves fast and remakes its coefficients every
        // frame; a falling one loses at most a two-hundredth of its level in eight frames, so
        // its fall coefficient, filter tangent and gain are remade every eight frames while the
        // gate itself still moves every frame.
        const bool rising = drive > gate;
        if (rising) {
            gate = std::min(gate + (drive - gate) * s.rise, 1.0);
            hold = 0;
        } else {
            if (fallKey != gate && (hold == 0 || std::isnan(fallKey))) {
                fallKey = gate;
                // 1 - exp(-a) for a of at most 1/1920: four terms of its series are exact to
                // the last bit or two, at a fraction of the exponential's cost.
                const double a = 1.0 / (s.fallTime * (1.0 + 1.5 * (1.0 - gate)) * tovin::kRate);
                gateFall = a * (1.0 - 0.5 * a * (1.0 - (a / 3.0) * (1.0 - 0.25 * a)));
            }
            gate += (drive - gate) * gateFall;
        }
        if (gateKey != gate && (hold == 0 || std::isnan(gateKey))) {
            gateKey = gate;
            gateTangent = -1.0;
            gateGain = -1.0;
            hold = kGateHold;
        }
        if (hold > 0) --hold;

        if (s.filters) {
            // A moving gate makes both coefficients anew each frame: in single precision,
            // a few times cheaper and far finer than anything the gate's sound holds.
            if (gateTangent < 0.0) {
                const float hz = std::min(30.0f * std::exp2(static_cast<float>(s.octavesOpen * gate)), 21600.0f);
                gateTangent = std::tan(static_cast<float>(tovin::kPi / tovin::kRate) * hz);
            }
            const double g = gateTangent;
            if (g != filterKey) {
                filterKey = g;
                filterH = 1.0 / (1.0 + g * (g + s.damping));
            }
            tangent[k] = g;
            damping[k] = filterH;
        }
        if (s.amplifies) {
            if (gateGain < 0.0) gateGain = std::pow(static_cast<float>(gate), 1.2f);
            gain[k] = gateGain;
        }

        if (strike == 0 && gate < 0.002 && !stealing &&
            (envelopeState.stage == voices::Envelope::kIdle || (s.ping && !held))) {
            frames = k + 1;
            ends = true;
            break;
        }
    }

    // The oscillators and the folder, frame by frame on their own.
    std::uint32_t k = 0;
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && s.shape < 0.5) {
        k = frames & ~3u;
        const tovin::FoldSettings fold{s.shape, s.index, s.envIndex, s.order, s.am, s.timbre, s.envTimbre,
                                       s.randomTimbre, s.symmetry};
        tovin::foldWide(fold, modulator.data(), principal.data(), envelope.data(), random.data(), folded.data(),
                        cosine.data(), k);
    }
    for (; k < frames; ++k) {
        const double dm = modulatorSteps[k];
        const double x = modulator[k];
        const double env = envelope[k];
        double m;
        if (s.shape < 0.5) {
            const double sine = tovin::sineOfTurns(x);
            m = sine + (tovin::triangle(x) - sine) * 2.0 * s.shape;
        } else {
            double blep = 0.0;
            if (x < dm) {
                const double t = x / dm;
                blep = 2.0 * t - t * t - 1.0;
            } else if (x > 1.0 - dm) {
                const double t = (x - 1.0) / dm;
                blep = t * t + 2.0 * t + 1.0;
            }
            const double saw = (2.0 * x - 1.0) - blep;
            const double tri = tovin::triangle(x);
            m = tri + (saw - tri) * 2.0 * (s.shape - 0.5);
        }
        // The principal's phase in turns, the modulation added in turns too.
        const double turns = principal[k] + s.index * (1.0 + 2.0 * s.envIndex * env) * m * (1.0 / tovin::kTwoPi);
        double p = tovin::sineOfTurns(turns);
        if (s.order > 0.0) p += (tovin::triangle(turns - std::floor(turns)) - p) * s.order;

        // The sine folder's argument, u a quarter turn a unit of it.
        const double amplitude = (1.0 - s.am) + s.am * (0.5 + 0.5 * m);
        const double depth = 1.0 + 9.0 * s.timbre *
                                       std::clamp(1.0 + 2.0 * s.envTimbre * (env - 0.5) + s.randomTimbre * random[k], 0.0, 2.0);
        const double argument = depth * amplitude * p + s.symmetry;
        folded[k] = (tovin::kPi / 2.0) * argument;
        cosine[k] = tovin::sineOfTurns(0.25 * argument + 0.25);
    }

    // The folder's first-order antiderivative anti-aliasing, the mean of sin over the step from
    // the previous argument, -(cos u - cos u') / (u - u'); then the gate and the mix.
    for (std::uint32_t k = 0; k < frames; ++k) {
        const double u = folded[k];
        const double step = u - previousFold;
        double y = std::fabs(step) > 1e-6 ? (previousCosine - cosine[k]) / step : std::sin((previousFold + u) / 2.0);
        previousFold = u;
        previousCosine = cosine[k];
        if (s.filters) {
            const double g = tangent[k];
            const double h = damping[k];
            // The low integrator moves on as s2 + 2 g band, the same as 2 low - s2, so that the
            // next frame waits on two steps fewer.
            const double band = h * s1 + g * h * (y - s2);
            const double low = s2 + g * band;
            s1 = 2.0 * band - s1;
            s2 = s2 + 2.0 * g * band;
            y = low;
        }
        if (s.amplifies) y *= gain[k];
        const double w = y * 0.3 * static_cast<double>(fades[k]);
        mixLeft[k] += w * (1.0 - pan);
        mixRight[k] += w * (1.0 + pan);
    }

    store();
    if (ends) v.active = 0;
    if (fadedOut) {
        v.active = 0;
        v.stealing = 0;
        v.envelope.silence();
        v.gate = 0.0;
        v.s1 = 0.0;
        v.s2 = 0.0;
        if (v.queuedNote != -1) {
            const auto queued = static_cast<std::uint8_t>(v.queuedNote);
            v.queuedNote = -1;
            noteOn(queued, v.queuedVelocity);
        }
    }
}

} // namespace quorl::stock
