#include "core/stock/tovin/Tovin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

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
    Voice* candidate = nullptr;
    for (int i = 0; i < count && !candidate; ++i)
        if (!voices_[static_cast<std::size_t>(i)].active) candidate = &voices_[static_cast<std::size_t>(i)];
    if (candidate) {
        start(*candidate, note, velocity);
        return;
    }
    for (int i = 0; i < count; ++i) {
        Voice& v = voices_[static_cast<std::size_t>(i)];
        if (!v.held && (!candidate || v.stamp < candidate->stamp)) candidate = &v;
    }
    if (!candidate) {
        candidate = &voices_[0];
        for (int i = 1; i < count; ++i)
            if (voices_[static_cast<std::size_t>(i)].stamp < candidate->stamp) candidate = &voices_[static_cast<std::size_t>(i)];
    }
    if (candidate->gate > 0.001 || candidate->envelope.level > 0.001) {
        candidate->stealing = 1;
        candidate->queuedNote = note;
        candidate->queuedVelocity = velocity;
        candidate->held = 1;
        candidate->stamp = ++stamps_;
    } else {
        start(*candidate, note, velocity);
    }
}

void Tovin::noteOff(std::uint8_t note) noexcept {
    const int mode = static_cast<int>(value(tovin::kVoiceMode));
    voices::releaseNote(voices_.get(), kVoices, mono_, mode == 1 || mode == 2, value(tovin::kGlide) > 0.0, note);
}

void Tovin::apply(const instrument::MidiEvent& event) noexcept {
    using instrument::MidiEvent;
    if (event.kind == MidiEvent::kNoteOn && event.data2 > 0) {
        noteOn(event.data1, event.data2);
    } else if (event.kind == MidiEvent::kNoteOn || event.kind == MidiEvent::kNoteOff) {
        noteOff(event.data1);
    } else if (event.kind == MidiEvent::kAllNotesOff) {
        voices::releaseAll(voices_.get(), kVoices, mono_);
    }
}

// What one block's settings give every voice.
struct Tovin::Settings {
    double ratio, shape, index, am, order, timbre, symmetry, damping;
    bool ping, filters, amplifies;
    double attack, decay, sustain, release, envTimbre, envIndex;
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
    s.attack = value(tovin::kAttack) / 1000.0;
    s.decay = value(tovin::kDecay) / 1000.0;
    s.sustain = value(tovin::kSustain) / 100.0;
    s.release = value(tovin::kRelease) / 1000.0;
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

void Tovin::renderVoice(Voice& v, const Settings& s, double* mixLeft, double* mixRight, std::uint32_t count) noexcept {
    // The voice's moving state in locals for the run, written back at its end.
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
    const bool stealing = v.stealing != 0;
    const auto store = [&] {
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

    for (std::uint32_t k = 0; k < count; ++k) {
        if (stealing) {
            fade -= 1.0f / 96.0f;
            if (fade <= 0.0f) {
                store();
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
                return;
            }
        }
        pitch += (targetPitch - pitch) * s.glide;
        randomPhase += s.randomStep;
        if (randomPhase >= 1.0) {
            randomPhase -= 1.0;
            v.randomTarget = static_cast<float>(static_cast<double>(draw()) / 2147483648.0 - 1.0);
        }
        randomValue += (v.randomTarget - randomValue) * s.randomSmoothing;
        const double env = v.envelope.step(s.attack, s.decay, s.sustain, s.release);
        // The pitch's frequency and both phase steps, made anew only when the pitch moves.
        const double played = pitch + 0.5 * s.randomPitch * randomValue;
        if (played != pitchKey) {
            pitchKey = played;
            frequency = 440.0 * std::pow(2.0, (played - 69.0) / 12.0);
            modulatorStep = std::min(s.ratio * frequency / tovin::kRate, 0.45);
            principalStep = std::min(frequency / tovin::kRate, 0.45);
        }
        const double dm = modulatorStep;
        modulatorPhase += dm;
        if (modulatorPhase >= 1.0) modulatorPhase -= 1.0;
        const double x = modulatorPhase;
        double m;
        if (s.shape < 0.5) {
            const double sine = std::sin(tovin::kTwoPi * x);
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

        principalPhase += principalStep;
        if (principalPhase >= 1.0) principalPhase -= 1.0;
        const double theta = tovin::kTwoPi * principalPhase + s.index * (1.0 + 2.0 * s.envIndex * env) * m;
        double p = std::sin(theta);
        if (s.order > 0.0) {
            const double turns = theta / tovin::kTwoPi;
            p += (tovin::triangle(turns - std::floor(turns)) - p) * s.order;
        }

        // The sine folder with first-order antiderivative anti-aliasing: the mean of sin over
        // the step from the previous argument, -(cos u - cos u') / (u - u').
        const double amplitude = (1.0 - s.am) + s.am * (0.5 + 0.5 * m);
        const double depth =
            1.0 + 9.0 * s.timbre * std::clamp(1.0 + 2.0 * s.envTimbre * (env - 0.5) + s.randomTimbre * randomValue, 0.0, 2.0);
        const double u = (tovin::kPi / 2.0) * (depth * amplitude * p + s.symmetry);
        const double cosine = std::cos(u);
        const double step = u - previousFold;
        double y = std::fabs(step) > 1e-6 ? (previousCosine - cosine) / step : std::sin((previousFold + u) / 2.0);
        previousFold = u;
        previousCosine = cosine;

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
            const double h = filterH;
            const double band = h * s1 + g * h * (y - s2);
            const double low = s2 + g * band;
            s1 = 2.0 * band - s1;
            s2 = 2.0 * low - s2;
            y = low;
        }
        if (s.amplifies) {
            if (gateGain < 0.0) gateGain = std::pow(static_cast<float>(gate), 1.2f);
            y *= gateGain;
        }

        const double w = y * 0.3 * static_cast<double>(fade);
        mixLeft[k] += w * (1.0 - pan);
        mixRight[k] += w * (1.0 + pan);

        if (strike == 0 && gate < 0.002 && !stealing &&
            (v.envelope.stage == voices::Envelope::kIdle || (s.ping && !v.held))) {
            v.active = 0;
            break;
        }
    }
    store();
}

} // namespace quorl::stock
