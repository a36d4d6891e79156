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

void Tovin::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                    std::uint32_t frames) noexcept {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);

    const double ratio = value(tovin::kRatio);
    const double shape = value(tovin::kModShape) / 100.0;
    const double index = (value(tovin::kIndex) / 100.0) * 6.0;
    const double am = value(tovin::kAm) / 100.0;
    const double order = value(tovin::kOrder) / 100.0;
    const double timbre = value(tovin::kTimbre) / 100.0;
    const double symmetry = value(tovin::kSymmetry) / 100.0;
    const int gateMode = static_cast<int>(value(tovin::kGateMode));
    const double response = value(tovin::kResponse) / 100.0;
    const double damping = 2.0 - 1.9 * value(tovin::kResonance) / 100.0;
    const double brightness = 1500.0 + 18000.0 * value(tovin::kBrightness) / 100.0;
    const bool ping = value(tovin::kPing) >= 0.5;
    const double attack = value(tovin::kAttack) / 1000.0;
    const double decay = value(tovin::kDecay) / 1000.0;
    const double sustain = value(tovin::kSustain) / 100.0;
    const double release = value(tovin::kRelease) / 1000.0;
    const double envTimbre = value(tovin::kEnvTimbre) / 100.0;
    const double envIndex = value(tovin::kEnvIndex) / 100.0;
    const double randomRate = value(tovin::kRandomRate);
    const double randomTimbre = value(tovin::kRandomTimbre) / 100.0;
    const double randomPitch = value(tovin::kRandomPitch) / 100.0;
    const double glideMs = value(tovin::kGlide);
    const double glide = glideMs > 0.0 ? 1.0 - std::exp(-1.0 / ((glideMs / 1000.0) * tovin::kRate * 0.33)) : 1.0;
    const double randomSmoothing = 1.0 - std::exp(-tovin::kTwoPi * 1.5 * randomRate / tovin::kRate);
    const double rise = 1.0 - std::exp(-1.0 / ((0.002 + 0.01 * response) * tovin::kRate));
    const double fallTime = 0.04 + 0.4 * response;
    const double octavesOpen = std::log2(brightness / 30.0);
    const bool filters = gateMode == 0 || gateMode == 2;
    const bool amplifies = gateMode == 1 || gateMode == 2;
    gainTarget_ = std::pow(10.0, value(tovin::kVolume) / 20.0);
    if (octavesOpen != gateOpen_ || fallTime != gateFallTime_) {
        for (int vi = 0; vi < kVoices; ++vi) {
            voices_[static_cast<std::size_t>(vi)].gateKey = Voice::kNone;
            voices_[static_cast<std::size_t>(vi)].fallKey = Voice::kNone;
        }
        gateOpen_ = octavesOpen;
        gateFallTime_ = fallTime;
    }

    std::size_t next = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        while (next < events.size() && events[next].frame <= i) apply(events[next++]);

        double sumLeft = 0.0, sumRight = 0.0;
        for (int vi = 0; vi < kVoices; ++vi) {
            Voice& v = voices_[static_cast<std::size_t>(vi)];
            if (!v.active) continue;
            if (v.stealing) {
                v.fade -= 1.0f / 96.0f;
                if (v.fade <= 0.0f) {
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
                    continue;
                }
            }
            v.pitch += (v.targetPitch - v.pitch) * glide;
            v.randomPhase += randomRate / tovin::kRate;
            if (v.randomPhase >= 1.0) {
                v.randomPhase -= 1.0;
                v.randomTarget = static_cast<float>(static_cast<double>(draw()) / 2147483648.0 - 1.0);
            }
            v.randomValue += (v.randomTarget - v.randomValue) * randomSmoothing;
            const double env = v.envelope.step(attack, decay, sustain, release);
            const double exponent = (v.pitch + 0.5 * randomPitch * v.randomValue - 69.0) / 12.0;
            if (exponent != v.pitchKey) {
                v.pitchKey = exponent;
                v.frequency = 440.0 * std::pow(2.0, exponent);
            }
            const double f = v.frequency;

            const double dm = std::min(ratio * f / tovin::kRate, 0.45);
            v.modulatorPhase += dm;
            if (v.modulatorPhase >= 1.0) v.modulatorPhase -= 1.0;
            const double x = v.modulatorPhase;
            double m;
            if (shape < 0.5) {
                const double s = std::sin(tovin::kTwoPi * x);
                m = s + (tovin::triangle(x) - s) * 2.0 * shape;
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
                m = tri + (saw - tri) * 2.0 * (shape - 0.5);
            }

            const double dp = std::min(f / tovin::kRate, 0.45);
            v.principalPhase += dp;
            if (v.principalPhase >= 1.0) v.principalPhase -= 1.0;
            const double theta = tovin::kTwoPi * v.principalPhase + index * (1.0 + 2.0 * envIndex * env) * m;
            double p = std::sin(theta);
            if (order > 0.0) {
                const double turns = theta / tovin::kTwoPi;
                p += (tovin::triangle(turns - std::floor(turns)) - p) * order;
            }

            // The sine folder with first-order antiderivative anti-aliasing: the mean of sin over
            // the step from the previous argument, -(cos u - cos u') / (u - u').
            const double amplitude = (1.0 - am) + am * (0.5 + 0.5 * m);
            const double depth =
                1.0 + 9.0 * timbre * std::clamp(1.0 + 2.0 * envTimbre * (env - 0.5) + randomTimbre * v.randomValue, 0.0, 2.0);
            const double u = (tovin::kPi / 2.0) * (depth * amplitude * p + symmetry);
            const double cosine = std::cos(u);
            const double step = u - v.previousFold;
            double y = std::fabs(step) > 1e-6 ? (v.previousCosine - cosine) / step : std::sin((v.previousFold + u) / 2.0);
            v.previousFold = u;
            v.previousCosine = cosine;

            double drive;
            if (ping) {
                drive = 0.0;
                if (v.strike > 0) {
                    --v.strike;
                    drive = 3.0 * v.velocityGain;
                }
            } else {
                drive = env * v.velocityGain;
            }
            if (drive > v.gate) {
                v.gate = std::min(v.gate + (drive - v.gate) * rise, 1.0);
            } else {
                if (v.fallKey != v.gate) {
                    v.fallKey = v.gate;
                    v.gateFall = 1.0 - std::exp(-1.0 / (fallTime * (1.0 + 1.5 * (1.0 - v.gate)) * tovin::kRate));
                }
                v.gate += (drive - v.gate) * v.gateFall;
            }
            if (v.gateKey != v.gate) {
                v.gateKey = v.gate;
                v.gateTangent = -1.0;
                v.gateGain = -1.0;
            }

            if (filters) {
                if (v.gateTangent < 0.0)
                    v.gateTangent = std::tan(tovin::kPi * std::min(30.0 * std::exp2(octavesOpen * v.gate), 21600.0) / tovin::kRate);
                const double g = v.gateTangent;
                const double h = 1.0 / (1.0 + g * (g + damping));
                const double band = h * v.s1 + g * h * (y - v.s2);
                const double low = v.s2 + g * band;
                v.s1 = 2.0 * band - v.s1;
                v.s2 = 2.0 * low - v.s2;
                y = low;
            }
            if (amplifies) {
                if (v.gateGain < 0.0) v.gateGain = std::pow(v.gate, 1.2);
                y *= v.gateGain;
            }

            const double w = y * 0.3 * static_cast<double>(v.fade);
            sumLeft += w * (1.0 - v.pan);
            sumRight += w * (1.0 + v.pan);

            if (v.strike == 0 && v.gate < 0.002 && !v.stealing &&
                (v.envelope.stage == voices::Envelope::kIdle || (ping && !v.held)))
                v.active = 0;
        }

        const float inLeft = static_cast<float>(sumLeft);
        const float inRight = static_cast<float>(sumRight);
        const float outLeft = inLeft - blocker_[2] + 0.9995f * blocker_[0];
        const float outRight = inRight - blocker_[3] + 0.9995f * blocker_[1];
        blocker_ = {outLeft, outRight, inLeft, inRight};
        gain_ = gainTarget_ + (gain_ - gainTarget_) * kGainCoefficient;
        left[i] = static_cast<float>(outLeft * gain_);
        right[i] = static_cast<float>(outRight * gain_);
        scope_[scopePosition_] = (left[i] + right[i]) / 2.0f;
        scopePosition_ = (scopePosition_ + 1) % kScope;
    }
    // Events no frame reached take effect at the block's end, so that none is lost (a
    // note-off at or past the last frame, or any event of an empty block).
    while (next < events.size()) apply(events[next++]);
    const std::span<const float> scope(scope_);
    publishVisual(scope.subspan(scopePosition_), scope.first(scopePosition_));
}

} // namespace quorl::stock
