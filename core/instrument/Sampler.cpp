#include "core/instrument/Sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "core/domain/SamplerAutomationKey.h"

namespace quorl::instrument {

static_assert(domain::samplerAutomationKeys[Sampler::Automation::Cutoff].key == "cutoff");
static_assert(domain::samplerAutomationKeys[Sampler::Automation::Resonance].key == "resonance");
static_assert(domain::samplerAutomationKeys[Sampler::Automation::GainDb].key == "gain");
static_assert(domain::samplerAutomationKeys[Sampler::Automation::LfoAmount].key == "lfoAmount");
static_assert(domain::samplerAutomationKeys[Sampler::Automation::FilterEnvelopeAmount].key == "filterEnvelopeAmount");
static_assert(domain::samplerAutomationKeys[Sampler::Automation::Glide].key == "glide");

// One envelope's per-step constants for a sub-block. Not in the anonymous namespace:
// Sampler::BlockSteps holds these, and a class with linkage should not hold a type without.
struct EnvelopeSteps {
    double attackStep = 1.0;
    double decayFactor = 0.0;
    double sustain = 1.0;
    double releaseFactor = 0.0;
};

namespace {

constexpr double kFastRelease = 0.004;  // seconds
constexpr double kEnvelopeFloor = 0.0001;
constexpr double kFadeFrames = 32.0;

EnvelopeSteps stepsOf(const Envelope& e, double sr, double releaseTime) {
    EnvelopeSteps s;
    s.attackStep = e.attack <= 0.0 ? 1.0 : 1.0 / (sr * e.attack);
    s.decayFactor = std::exp(-1.0 / (sr * std::max(e.decay, 0.0001) * 0.2));
    s.sustain = e.sustain;
    s.releaseFactor = std::exp(-1.0 / (sr * std::max(releaseTime, 0.0001) * 0.2));
    return s;
}

void step(Sampler::EnvelopeState& x, const EnvelopeSteps& s) {
    switch (x.stage) {
    case 1:
        x.level += s.attackStep;
        if (x.level >= 1.0) {
            x.level = 1.0;
            x.stage = 2;
        }
        break;
    case 2:
        x.level = s.sustain + (x.level - s.sustain) * s.decayFactor;
        if (x.level - s.sustain < kEnvelopeFloor) {
            x.level = s.sustain;
            x.stage = 3;
        }
        break;
    case 3: x.level = s.sustain; break;
    case 4:
        x.level *= s.releaseFactor;
        if (x.level < kEnvelopeFloor) {
            x.level = 0.0;
            x.stage = 0;
        }
        break;
    default: x.level = 0.0; break;
    }
}

void enter(Sampler::EnvelopeState& x, const Envelope& e) {
    if (e.attack <= 0.0) {
        x.stage = 2;
        x.level = 1.0;
    } else {
        x.stage = 1;
        x.level = 0.0;
    }
}

// The four frames around a position and the fraction between the middle two; indices outside
// the sample repeat its first or last frame.
struct Taps {
    std::int64_t at[4];
    float t;
};

[[gnu::always_inline]] inline Taps tapsAt(std::uint64_t frames, double position) {
    // The floor, from truncation: cheaper than the library's floor on processors without a
    // rounding instruction, and the same for every position a frame index can have.
    auto i = static_cast<std::int64_t>(position);
    double whole = static_cast<double>(i);
    if (whole > position) {
        --i;
        whole -= 1.0;
    }
    Taps taps;
    taps.t = static_cast<float>(position - whole);
    const auto last = static_cast<std::int64_t>(frames) - 1;
    if (i >= 1 && i + 2 <= last) {
        taps.at[0] = i - 1;
        taps.at[1] = i;
        taps.at[2] = i + 1;
        taps.at[3] = i + 2;
    } else {
        for (std::int64_t k = 0; k < 4; ++k) taps.at[k] = std::clamp<std::int64_t>(i - 1 + k, 0, last);
    }
    return taps;
}

// Four-point cubic through the tapped samples, in single precision.
[[gnu::always_inline]] inline float interpolate(const float* data, const Taps& taps) {
    const float xm = data[taps.at[0]], x0 = data[taps.at[1]], x1 = data[taps.at[2]], x2 = data[taps.at[3]];
    const float c1 = (x1 - xm) * 0.5f;
    const float c2 = xm - 2.5f * x0 + 2.0f * x1 - x2 * 0.5f;
    const float c3 = (x2 - xm) * 0.5f + 1.5f * (x0 - x1);
    const float t = taps.t;
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// One state-variable stage's coefficients.
struct Stage {
    double k = 2.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

Stage stageOf(double g, double k) {
    Stage s;
    s.k = k;
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    return s;
}

// The envelope after `n` steps. A held sustain and an idle envelope do not move, so only the
// stages that do are stepped frame by frame.
void advance(Sampler::EnvelopeState& x, const EnvelopeSteps& s, std::uint32_t n) {
    if (n == 0) return;
    if (x.stage == 3) {
        x.level = s.sustain;
        return;
    }
    if (x.stage == 0) {
        x.level = 0.0;
        return;
    }
    Sampler::EnvelopeState local = x;
    for (std::uint32_t i = 0; i < n; ++i) step(local, s);
    x = local;
}

// The left and the right channel side by side: both run through the same filter in one
// register, each lane computing exactly what a channel of its own would.
using Pair = double __attribute__((vector_size(16)));

// A stage's coefficients as one channel (`double`) or both (`Pair`) uses them.
template <typename T>
struct Coefficients {
    T k, a1, a2, a3;
};

template <typename T>
Coefficients<T> coefficientsOf(const Stage& s) {
    if constexpr (std::is_same_v<T, Pair>) {
        return {Pair{s.k, s.k}, Pair{s.a1, s.a1}, Pair{s.a2, s.a2}, Pair{s.a3, s.a3}};
    } else {
        return {s.k, s.a1, s.a2, s.a3};
    }
}

// One state-variable stage on one sample; `s0` and `s1` are its two integrator states.
template <typename T>
[[gnu::always_inline]] inline void runStage(const Coefficients<T>& c, T in, T& s0, T& s1, T& bp, T& lp) {
    const T d = in - s1;
    bp = c.a1 * s0 + c.a2 * d;
    lp = s1 + c.a2 * s0 + c.a3 * d;
    s0 = 2.0 * bp - s0;
    s1 = 2.0 * lp - s1;
}

// One sample through the filter with its states `z` ([stage][integrator]).
template <FilterType Type, typename T>
[[gnu::always_inline]] inline T runFilter(const Coefficients<T>& first, const Coefficients<T>& main, T y, T (&z)[2][2]) {
    T bp{}, lp{};
    if constexpr (Type == FilterType::LowPass) {
        runStage(main, y, z[0][0], z[0][1], bp, lp);
        return lp;
    } else if constexpr (Type == FilterType::BandPass) {
        runStage(main, y, z[0][0], z[0][1], bp, lp);
        return bp;
    } else if constexpr (Type == FilterType::HighPass) {
        runStage(main, y, z[0][0], z[0][1], bp, lp);
        return y - main.k * bp - lp;
    } else if constexpr (Type == FilterType::Notch) {
        runStage(main, y, z[0][0], z[0][1], bp, lp);
        return y - main.k * bp;
    } else if constexpr (Type == FilterType::LowPass24) {
        runStage(first, y, z[0][0], z[0][1], bp, lp);
        runStage(main, lp, z[1][0], z[1][1], bp, lp);
        return lp;
    } else {
        (void)first;
        (void)main;
        (void)z;
        return y;
    }
}

// What the frame loop of one voice needs for one sub-block, worked out once before it.
struct FrameSetup {
    EnvelopeSteps amp;
    Stage first, main;
    double rate = 1.0;
    double fadeSpan = kFadeFrames;  // frames over which a voice fades before its sample ends
    double loopStart = 0.0, loopEnd = 0.0, loopLength = 0.0;
    double crossfade = 0.0, crossfadeStart = 0.0;
    double startFrame = 0.0, lastFrame = 0.0;
    float fromL = 0.0f, fromR = 0.0f, stepL = 0.0f, stepR = 0.0f;
    bool looping = false;
    bool crossfading = false;
    bool wraps = false;  // looping over a loop that is not empty
};

// Renders up to `n` frames of one voice into `left` and `right`, mixing into what is there.
// The voice's moving state lives in locals for the whole loop and is written back once, at
// the end or where the voice stops.
template <FilterType Type, bool Stereo>
void renderFrames(Sampler::Voice& v, const FrameSetup& s, float* left, float* right, std::uint32_t n) {
    const float* const dataL = v.left;
    const float* const dataR = Stereo ? v.right : v.left;
    const std::uint64_t frames = v.frames;
    const std::uint8_t loopMode = v.loopMode;
    double position = v.position;
    int direction = v.direction;
    double rendered = v.rendered;
    Sampler::EnvelopeState amp = v.amp;
    using Value = std::conditional_t<Stereo, Pair, double>;
    const Coefficients<Value> first = coefficientsOf<Value>(s.first);
    const Coefficients<Value> main = coefficientsOf<Value>(s.main);
    Value z[2][2];
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            if constexpr (Stereo) {
                z[a][b] = Pair{v.filterState[0][a][b], v.filterState[1][a][b]};
            } else {
                z[a][b] = v.filterState[0][a][b];
            }
        }
    }
    bool stopped = false;

    // A held sustain stays where it is for the whole sub-block (only events release it).
    const bool sustained = amp.stage == 3;
    for (std::uint32_t j = 0; j < n; ++j) {
        if (sustained) {
            amp.level = s.amp.sustain;
        } else {
            step(amp, s.amp);
        }
        if (amp.stage == 0 || (amp.stage == 3 && s.amp.sustain < kEnvelopeFloor)) {
            stopped = true;
            break;
        }
        const Taps taps = tapsAt(frames, position);
        float yl = interpolate(dataL, taps);
        float yr = Stereo ? interpolate(dataR, taps) : yl;
        if (s.crossfading && direction > 0 && position >= s.crossfadeStart) {
            const double t = std::clamp((position - s.crossfadeStart) / s.crossfade, 0.0, 1.0);
            const double angle = t * std::numbers::pi / 2.0;
            const float out = static_cast<float>(std::cos(angle));
            const float in = static_cast<float>(std::sin(angle));
            const Taps back = tapsAt(frames, position - s.loopLength);
            yl = yl * out + interpolate(dataL, back) * in;
            yr = Stereo ? yr * out + interpolate(dataR, back) * in : yl;
        }
        double outL, outR;
        if constexpr (Stereo) {
            const Pair out = runFilter<Type>(first, main, Pair{yl, yr}, z);
            outL = out[0];
            outR = out[1];
        } else {
            outL = runFilter<Type>(first, main, static_cast<double>(yl), z);
            outR = outL;
        }
        rendered += 1.0;
        double fade = std::min(rendered / kFadeFrames, 1.0);
        if (!s.looping) {
            const double remaining = direction > 0 ? s.lastFrame - position : position - s.startFrame;
            // A quotient of at least 1 cannot lower a fade of at most 1: divide only near the end.
            if (remaining < s.fadeSpan) fade = std::min(fade, remaining / s.fadeSpan);
        }
        fade = std::max(fade, 0.0);
        const float gl = s.fromL + s.stepL * static_cast<float>(j + 1);
        const float gr = s.fromR + s.stepR * static_cast<float>(j + 1);
        const double scale = amp.level * fade;
        left[j] += static_cast<float>(outL * gl * scale);
        right[j] += static_cast<float>(outR * gr * scale);

        position += s.rate * direction;
        if (s.wraps) {
            if (loopMode == 1) {
                if (direction > 0 && position >= s.loopEnd) {
                    position -= s.loopLength;
                } else if (direction < 0 && position < s.loopStart) {
                    position += s.loopLength;
                }
            } else if (position >= s.loopEnd) {
                position = 2.0 * s.loopEnd - position;
                direction = -1;
            } else if (position < s.loopStart && direction < 0) {
                position = 2.0 * s.loopStart - position;
                direction = 1;
            }
        }
        if (position >= s.lastFrame || position < s.startFrame) {
            stopped = true;
            break;
        }
    }

    v.position = position;
    v.direction = direction;
    v.rendered = rendered;
    v.amp = amp;
    if constexpr (Type != FilterType::Off) {
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                if constexpr (Stereo) {
                    v.filterState[0][a][b] = z[a][b][0];
                    v.filterState[1][a][b] = z[a][b][1];
                } else {
                    v.filterState[0][a][b] = z[a][b];
                }
            }
        }
    }
    if (stopped) v.active = false;
}

template <FilterType Type>
void renderFramesOf(Sampler::Voice& v, const FrameSetup& s, float* left, float* right, std::uint32_t n) {
    if (v.right != nullptr) {
        renderFrames<Type, true>(v, s, left, right, n);
    } else {
        renderFrames<Type, false>(v, s, left, right, n);
    }
}

} // namespace

Sampler::Sampler() noexcept { reset(); }

double Sampler::nextRandom() noexcept {
    random_ = random_ * 1664525u + 1013904223u;
    return static_cast<double>(random_ >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0;
}

void Sampler::setPatch(const Patch* patch) noexcept {
    patch_ = patch;
    if (patch == nullptr) reset();
}

void Sampler::reset() noexcept {
    for (auto& v : voices_) v = Voice{};
    pitchBend_ = 0.0;
    modWheel_ = 0.0;
    pressure_ = 0.0;
    sustain_ = false;
    deferred_.fill(false);
    heldCount_ = 0;
}

void Sampler::chokeAll() noexcept {
    for (auto& v : voices_) {
        if (v.active) releaseFast(v);
    }
    heldCount_ = 0;
}

std::size_t Sampler::activeVoiceCount() const noexcept {
    if (!voicesMaySound_) return 0;
    const auto count =
        static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
    voicesMaySound_ = count != 0;
    return count;
}

std::size_t Sampler::playheads(Playhead* out, std::size_t capacity) const noexcept {
    std::size_t n = 0;
    for (const auto& v : voices_) {
        if (n == capacity || out == nullptr) break;
        if (!v.active) continue;
        out[n++] = Playhead{v.zone, v.frames > 0 ? v.position / static_cast<double>(v.frames) : 0.0, v.amp.level};
    }
    return n;
}

void Sampler::release(Voice& v) noexcept {
    v.held = false;
    v.amp.stage = 4;
    v.filter.stage = 4;
    v.mod.stage = 4;
}

void Sampler::releaseFast(Voice& v) noexcept {
    release(v);
    v.fastRelease = true;
}

Sampler::Voice* Sampler::mostRecentVoice() noexcept {
    Voice* recent = nullptr;
    for (auto& v : voices_) {
        if (v.active && (recent == nullptr || v.startNumber > recent->startNumber)) recent = &v;
    }
    return recent;
}

void Sampler::pushHeld(std::uint8_t pitch, std::uint8_t velocity) noexcept {
    removeHeld(pitch);
    if (heldCount_ == kHeldNotes) {
        std::copy(heldPitch_.begin() + 1, heldPitch_.end(), heldPitch_.begin());
        std::copy(heldVelocity_.begin() + 1, heldVelocity_.end(), heldVelocity_.begin());
        --heldCount_;
    }
    heldPitch_[heldCount_] = pitch;
    heldVelocity_[heldCount_] = velocity;
    ++heldCount_;
}

void Sampler::removeHeld(std::uint8_t pitch) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < heldCount_; ++i) {
        if (heldPitch_[i] == pitch) continue;
        heldPitch_[kept] = heldPitch_[i];
        heldVelocity_[kept] = heldVelocity_[i];
        ++kept;
    }
    heldCount_ = kept;
}

std::size_t Sampler::selectZones(std::uint8_t pitch, std::uint8_t velocity, std::uint8_t* selected) noexcept {
    if (patch_ == nullptr) return 0;
    constexpr std::size_t kMax = Patch::kMaxZones;
    std::uint8_t candidates[kGroups][kMax];
    std::size_t candidateCount[kGroups]{};
    std::size_t count = 0;
    for (std::uint8_t i = 0; i < patch_->zoneCount && i < kMax; ++i) {
        const Zone& z = patch_->zones[i];
        if (pitch < z.lowKey || pitch > z.highKey || velocity < z.lowVelocity || velocity > z.highVelocity) continue;
        if (z.sliceCount > 0 && (pitch < z.root || pitch >= z.root + z.sliceCount)) continue;
        if (z.group == 0) {
            if (count < kMax) selected[count++] = i;
        } else if (z.group <= kGroups) {
            const std::size_t g = z.group - 1;
            if (candidateCount[g] < kMax) candidates[g][candidateCount[g]++] = i;
        }
    }
    for (std::size_t g = 0; g < kGroups && count < kMax; ++g) {
        const std::size_t c = candidateCount[g];
        if (c == 0) continue;
        std::size_t index;
        if (patch_->roundRobin == RoundRobin::Random) {
            const double r = nextRandom();
            index = static_cast<std::size_t>(std::floor((r / 2.0 + 0.5) * static_cast<double>(c))) % c;
        } else {
            index = roundRobin_[g] % c;
            ++roundRobin_[g];
        }
        selected[count++] = candidates[g][index];
    }
    return count;
}

Sampler::Voice* Sampler::allocate() noexcept {
    const std::size_t limit = patch_ != nullptr ? patch_->voices : kVoices;
    Voice* idle = nullptr;
    Voice* oldestFast = nullptr;
    Voice* oldestReleased = nullptr;
    Voice* oldest = nullptr;
    std::size_t sounding = 0;
    for (auto& v : voices_) {
        if (!v.active) {
            if (idle == nullptr) idle = &v;
            continue;
        }
        if (v.fastRelease) {
            if (oldestFast == nullptr || v.startNumber < oldestFast->startNumber) oldestFast = &v;
            continue;
        }
        ++sounding;
        if (!v.held && (oldestReleased == nullptr || v.startNumber < oldestReleased->startNumber)) oldestReleased = &v;
        if (oldest == nullptr || v.startNumber < oldest->startNumber) oldest = &v;
    }
    if (idle != nullptr && sounding < limit) return idle;
    Voice* victim = oldestReleased != nullptr ? oldestReleased : oldest;
    if (idle != nullptr) {
        if (victim != nullptr) releaseFast(*victim);
        return idle;
    }
    if (oldestFast != nullptr) return oldestFast;
    return victim;
}

double Sampler::sourceValue(const Voice& v, ModSource source) const noexcept {
    switch (source) {
    case ModSource::Lfo1:
    case ModSource::Lfo2: {
        const std::size_t k = source == ModSource::Lfo1 ? 0 : 1;
        const double fade = k == 0 ? patch_->lfo1Fade : patch_->lfo2Fade;
        return lfoValue_[k] * (fade > 0.0 ? std::min(v.age / fade, 1.0) : 1.0);
    }
    case ModSource::Envelope: return v.mod.level;
    case ModSource::Velocity: return v.velocity / 127.0;
    case ModSource::Key: return std::clamp((v.currentPitch - 60.0) / 60.0, -1.0, 1.0);
    case ModSource::Random: return v.random;
    case ModSource::ModWheel: return modWheel_;
    case ModSource::Pressure: return pressure_;
    }
    return 0.0;
}

void Sampler::start(Voice& v, std::uint8_t zoneIndex, std::uint8_t pitch, std::uint8_t velocity, double glideFrom) noexcept {
    const Zone& z = patch_->zones[zoneIndex];
    v = Voice{};
    v.active = true;
    voicesMaySound_ = true;
    v.held = true;
    v.zone = zoneIndex;
    v.note = pitch;
    v.velocity = velocity;
    v.choke = z.choke;
    v.left = z.left;
    v.right = z.right;
    v.frames = z.frames;
    v.sliced = z.sliceCount > 0;
    v.fixedPitch = z.fixedPitch != 0;
    v.own = z.own != 0;
    v.oneShot = z.oneShot != 0;
    v.ownAmpEnvelope = z.ownAmpEnvelope;
    v.ownFilterType = z.ownFilterType;
    v.ownCutoff = z.ownCutoff;
    v.ownResonance = z.ownResonance;
    v.ownVelocityAmount = z.ownVelocityAmount;
    v.root = z.root;
    v.tune = z.tune;
    v.gain = z.gain;
    v.pan = z.pan;
    if (v.sliced) {
        // Selection guarantees root <= pitch < root + slice count.
        const std::size_t i = static_cast<std::size_t>(pitch - z.root);
        v.start = z.slices[i];
        v.end = i + 1 < z.sliceCount ? z.slices[i + 1] : z.end;
        v.loopMode = 0;
    } else {
        v.start = z.start;
        v.end = z.end;
        v.loopMode = z.loopMode;
        v.loopStart = z.loopStart;
        v.loopEnd = z.loopEnd;
        v.crossfade = z.crossfade;
        v.loopUntilRelease = z.loopUntilRelease != 0;
    }
    v.random = nextRandom();
    v.currentPitch = patch_->glide > 0.0 ? glideFrom : pitch;
    v.targetPitch = pitch;
    v.tuning = 0.0;
    enter(v.amp, v.own ? v.ownAmpEnvelope : patch_->ampEnvelope);
    enter(v.filter, patch_->filterEnvelope);
    enter(v.mod, patch_->modEnvelope);

    double h = 0.0;
    for (std::size_t m = 0; m < patch_->modulationCount; ++m) {
        const Modulation& mod = patch_->modulations[m];
        if (mod.target != ModTarget::SampleStart) continue;
        const double u = sourceValue(v, mod.source);
        h += mod.amount * (isUnipolar(mod.source) ? u : (u + 1.0) / 2.0);
    }
    h = std::clamp(h, 0.0, 0.95);
    const double offset = h * static_cast<double>(v.end - v.start);
    if (z.reverse != 0) {
        v.position = static_cast<double>(v.end) - 1.001 - offset;
        v.direction = -1;
    } else {
        v.position = static_cast<double>(v.start) + offset;
        v.direction = 1;
    }
    v.startNumber = ++startCounter_;
}

void Sampler::noteOn(std::uint8_t pitch, std::uint8_t velocity) noexcept {
    if (patch_ == nullptr || pitch >= 128) return;
    std::uint8_t zones[Patch::kMaxZones];
    const std::size_t count = selectZones(pitch, velocity, zones);
    if (count == 0) return;
    const std::uint64_t before = startCounter_;

    if (patch_->mode == 1 || patch_->mode == 2) {
        pushHeld(pitch, velocity);
        double glideFrom = pitch;
        if (Voice* recent = mostRecentVoice()) {
            if (patch_->mode == 2 && recent->held && !recent->sliced && recent->zone == zones[0]) {
                // Tied: the sounding voice moves to the new key without restarting.
                recent->note = pitch;
                recent->targetPitch = pitch;
                if (patch_->glide == 0.0) recent->currentPitch = pitch;
                return;
            }
            glideFrom = recent->currentPitch;
            if (recent->held) releaseFast(*recent);
        }
        if (Voice* v = allocate()) start(*v, zones[0], pitch, velocity, glideFrom);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (Voice* v = allocate()) start(*v, zones[i], pitch, velocity, pitch);
        }
    }

    for (const auto& started : voices_) {
        if (!started.active || started.startNumber <= before || started.choke == 0) continue;
        for (auto& other : voices_) {
            if (other.active && other.startNumber <= before && other.choke == started.choke) releaseFast(other);
        }
    }
}

void Sampler::noteOff(std::uint8_t pitch) noexcept {
    if (sustain_ && pitch < 128) {
        deferred_[pitch] = true;
        return;
    }
    if (patch_ == nullptr) return;
    if (patch_->mode == 1 || patch_->mode == 2) {
        removeHeld(pitch);
        Voice* recent = mostRecentVoice();
        if (recent == nullptr || !recent->held || recent->note != pitch) return;
        if (heldCount_ == 0) {
            release(*recent);
            return;
        }
        const std::uint8_t p = heldPitch_[heldCount_ - 1];
        const std::uint8_t vel = heldVelocity_[heldCount_ - 1];
        std::uint8_t zones[Patch::kMaxZones];
        if (selectZones(p, vel, zones) == 0) {
            release(*recent);
            return;
        }
        if (patch_->mode == 2 && zones[0] == recent->zone && !recent->sliced) {
            recent->note = p;
            recent->targetPitch = p;
            if (patch_->glide == 0.0) recent->currentPitch = p;
            return;
        }
        const double glideFrom = recent->currentPitch;
        releaseFast(*recent);
        if (Voice* v = allocate()) start(*v, zones[0], p, vel, glideFrom);
        return;
    }
    for (auto& v : voices_) {
        if (v.active && v.held && v.note == pitch && !v.oneShot) release(v);
    }
}

void Sampler::allNotesOff() noexcept {
    heldCount_ = 0;
    deferred_.fill(false);
    for (auto& v : voices_) {
        if (v.active) release(v);
    }
}

void Sampler::controller(const MidiEvent& e) noexcept {
    switch (e.kind) {
    case MidiEvent::kControlChange:
        if (e.data1 == 64) {
            const bool down = e.data2 > 63;
            const bool lifted = sustain_ && !down;
            sustain_ = down;
            if (lifted) {
                for (std::uint8_t p = 0; p < 128; ++p) {
                    if (!deferred_[p]) continue;
                    deferred_[p] = false;
                    noteOff(p);
                }
            }
        } else if (e.data1 == 1) {
            modWheel_ = std::min<std::uint8_t>(e.data2, 127) / 127.0;
        } else if (e.data1 == 120 || e.data1 == 123) {
            allNotesOff();
        }
        break;
    case MidiEvent::kPitchBend:
        pitchBend_ = ((e.data2 * 128.0 + e.data1) - 8192.0) / 8192.0 * 2.0;
        break;
    case MidiEvent::kChannelPressure:
        pressure_ = std::min<std::uint8_t>(e.data2, 127) / 127.0;
        break;
    case MidiEvent::kNoteTuning:
        // A tuning that is not a number would silence the voice for good; it is ignored.
        if (!std::isfinite(e.value)) break;
        for (auto& v : voices_) {
            if (v.active && v.note == e.data1) v.tuning = e.value;
        }
        break;
    default: break;
    }
}

void Sampler::applyEvent(const MidiEvent& e) noexcept {
    switch (e.kind) {
    case MidiEvent::kAllNotesOff: allNotesOff(); break;
    case MidiEvent::kControlChange:
    case MidiEvent::kPitchBend:
    case MidiEvent::kChannelPressure:
    case MidiEvent::kNoteTuning:
    case MidiEvent::kPolyPressure: controller(e); break;
    case MidiEvent::kNoteOn:
        if (e.data2 > 0) {
            if (e.data1 < 128) noteOn(e.data1, std::min<std::uint8_t>(e.data2, 127));
        } else {
            noteOff(e.data1);
        }
        break;
    case MidiEvent::kNoteOff: noteOff(e.data1); break;
    default: break;
    }
}

Sampler::ModulationValues Sampler::modulation(const Voice& v) const noexcept {
    ModulationValues m;
    const double a = automation_.orElse(Automation::LfoAmount, patch_->lfo1Amount);
    const double lfo1 = sourceValue(v, ModSource::Lfo1);
    const double l = a * lfo1;
    switch (patch_->lfo1Target) {
    case LfoTarget::Pitch: m.pitch = 12.0 * l; break;
    case LfoTarget::Cutoff: m.cutoff = 4.0 * l; break;
    case LfoTarget::Amp: m.amp = 1.0 - 0.5 * a * (1.0 - lfo1); break;
    case LfoTarget::Pan: m.pan = l; break;
    }
    for (std::size_t i = 0; i < patch_->modulationCount; ++i) {
        const Modulation& r = patch_->modulations[i];
        if (r.amount == 0.0) continue;
        const double u = sourceValue(v, r.source);
        switch (r.target) {
        case ModTarget::Pitch: m.pitch += 48.0 * r.amount * u; break;
        case ModTarget::Cutoff: m.cutoff += 8.0 * r.amount * u; break;
        case ModTarget::Resonance: m.resonance += r.amount * u; break;
        case ModTarget::Pan: m.pan += r.amount * u; break;
        case ModTarget::Amp: {
            const double w = isUnipolar(r.source) ? u - 1.0 : u;
            m.amp *= std::clamp(1.0 + r.amount * w, 0.0, 2.0);
            break;
        }
        case ModTarget::SampleStart: break;  // read once, at voice start
        }
    }
    return m;
}

struct Sampler::BlockSteps {
    EnvelopeSteps filter;
    EnvelopeSteps mod;
    EnvelopeSteps amp;      // the patch's amp envelope
    EnvelopeSteps ampFast;  // the same with the fast release of a stolen or choked voice
    // The last pan angle worked out, with its cosine and sine: voices at one pan share them.
    double panAngle = std::numeric_limits<double>::quiet_NaN();
    double panCos = 0.0;
    double panSin = 0.0;
};

void Sampler::renderVoice(Voice& v, float* left, float* right, std::uint32_t n, double sr, BlockSteps& steps) noexcept {
    const Patch& p = *patch_;
    const double nd = static_cast<double>(n);

    // 1. Glide.
    const double glide = automation_.orElse(Automation::Glide, p.glide);
    if (glide > 0.0) {
        if (v.currentPitch != v.targetPitch) {
            v.currentPitch = v.targetPitch + (v.currentPitch - v.targetPitch) * std::exp(-nd / (0.33 * glide * sr));
            if (std::abs(v.currentPitch - v.targetPitch) < 0.001) v.currentPitch = v.targetPitch;
        }
    } else {
        v.currentPitch = v.targetPitch;
    }

    // 2. Filter and mod envelopes (always the patch's), levels at the sub-block's end.
    advance(v.filter, steps.filter, n);
    advance(v.mod, steps.mod, n);

    // 3. Modulation, then the voice ages.
    const ModulationValues m = modulation(v);
    v.age += nd / sr;

    FrameSetup s;

    // 4. Playback rate.
    double semitones = (v.sliced || v.fixedPitch) ? v.tune : v.currentPitch - v.root + v.tune;
    semitones += m.pitch + pitchBend_ + v.tuning;
    s.rate = semitones < -96.0 ? std::exp2(-8.0) : std::exp2(std::min(semitones, 96.0) / 12.0);
    s.fadeSpan = s.rate * kFadeFrames;

    // 5. Filter coefficients.
    const FilterType filterType = v.own ? v.ownFilterType : p.filterType;
    if (filterType != FilterType::Off) {
        const double envelopeAmount = automation_.orElse(Automation::FilterEnvelopeAmount, p.filterEnvelopeAmount);
        const double octaves = m.cutoff + p.filterVelocityAmount * v.velocity / 127.0 + envelopeAmount * v.filter.level +
                               p.keyTracking * (v.currentPitch - 60.0) / 12.0;
        const double base = v.own ? v.ownCutoff : automation_.orElse(Automation::Cutoff, p.cutoff);
        const double fc = std::max(base * std::exp2(octaves), 20.0);
        const double g = std::tan(std::numbers::pi * std::min(fc, 0.45 * sr) / sr);
        const double resonance = (v.own ? v.ownResonance : automation_.orElse(Automation::Resonance, p.resonance)) + m.resonance;
        const double k = resonance < 0.0 ? 2.0 : 2.0 - 1.96 * std::min(resonance, 1.0);
        s.main = stageOf(g, k);
        if (filterType == FilterType::LowPass24) s.first = stageOf(g, std::numbers::sqrt2);
    }

    // 6-8. Level and pan.
    const double velocityAmount = v.own ? v.ownVelocityAmount : p.velocityAmount;
    const double velocityFactor = 1.0 - velocityAmount * (1.0 - v.velocity / 127.0);
    const double automatedGain = automation_.values[Automation::GainDb];
    const double patchGain = std::isfinite(automatedGain) ? std::pow(10.0, automatedGain / 20.0) : static_cast<double>(p.gain);
    const double level = m.amp * velocityFactor * patchGain * static_cast<double>(v.gain);
    const double panned = static_cast<double>(v.pan) + m.pan;
    const double theta = panned < -1.0 ? 0.0 : (std::min(panned, 1.0) + 1.0) * std::numbers::pi / 4.0;
    if (theta != steps.panAngle) {
        steps.panAngle = theta;
        steps.panCos = std::cos(theta);
        steps.panSin = std::sin(theta);
    }
    const float targetL = static_cast<float>(std::numbers::sqrt2 * steps.panCos * level);
    const float targetR = static_cast<float>(std::numbers::sqrt2 * steps.panSin * level);
    if (v.previousGain[0] < 0.0f) {
        v.previousGain[0] = targetL;
        v.previousGain[1] = targetR;
    }
    s.fromL = v.previousGain[0];
    s.fromR = v.previousGain[1];
    s.stepL = (targetL - s.fromL) / static_cast<float>(n);
    s.stepR = (targetR - s.fromR) / static_cast<float>(n);
    v.previousGain[0] = targetL;
    v.previousGain[1] = targetR;

    // 9-10. Amp envelope and looping.
    if (v.own) {
        s.amp = stepsOf(v.ownAmpEnvelope, sr, v.fastRelease ? kFastRelease : v.ownAmpEnvelope.release);
    } else {
        s.amp = v.fastRelease ? steps.ampFast : steps.amp;
    }
    s.looping = v.loopMode != 0 && (v.held || !v.loopUntilRelease);
    s.wraps = s.looping && v.loopEnd != v.loopStart;
    s.loopStart = static_cast<double>(v.loopStart);
    s.loopEnd = static_cast<double>(v.loopEnd);
    s.loopLength = s.loopEnd - s.loopStart;
    s.crossfade = static_cast<double>(v.crossfade);
    s.crossfadeStart = s.loopEnd - s.crossfade;
    s.crossfading = s.looping && v.loopMode == 1 && v.crossfade > 0;
    s.startFrame = static_cast<double>(v.start);
    s.lastFrame = static_cast<double>(v.end) - 1.0;

    // 11. Frames.
    switch (filterType) {
    case FilterType::LowPass: renderFramesOf<FilterType::LowPass>(v, s, left, right, n); break;
    case FilterType::BandPass: renderFramesOf<FilterType::BandPass>(v, s, left, right, n); break;
    case FilterType::HighPass: renderFramesOf<FilterType::HighPass>(v, s, left, right, n); break;
    case FilterType::Notch: renderFramesOf<FilterType::Notch>(v, s, left, right, n); break;
    case FilterType::LowPass24: renderFramesOf<FilterType::LowPass24>(v, s, left, right, n); break;
    default: renderFramesOf<FilterType::Off>(v, s, left, right, n); break;
    }
}

void Sampler::process(const MidiEvent* events, std::size_t count, float* left, float* right, std::uint32_t frames,
                      const PluginTransport* transport, double sampleRate) noexcept {
    if (left == nullptr || right == nullptr) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (events == nullptr) count = 0;
    if (!(sampleRate > 0.0) || patch_ == nullptr) return;

    // LFO rates: synced ones follow the transport's tempo, and its position while it plays.
    double rates[2] = {patch_->lfo1Rate, patch_->lfo2Rate};
    const double beats[2] = {patch_->lfo1SyncBeats, patch_->lfo2SyncBeats};
    if (transport != nullptr) {
        const double tempo = transport->tempo;
        const double position = transport->position;
        for (std::size_t k = 0; k < 2; ++k) {
            if (!(beats[k] > 0.0)) continue;
            if (std::isfinite(tempo) && tempo > 0.0) rates[k] = std::min((tempo / 60.0) / beats[k], 40.0);
            if (transport->playing != 0 && std::isfinite(position)) {
                const double cycles = position / beats[k];
                const double phase = cycles - std::floor(cycles);
                if (lfoPhase_[k] > phase + 0.5) lfoHold_[k] = nextRandom();
                lfoPhase_[k] = phase;
            }
        }
    }
    const LfoShape shapes[2] = {patch_->lfo1Shape, patch_->lfo2Shape};

    // The patch's envelopes step alike in every voice: their constants are worked out once.
    BlockSteps steps;
    steps.filter = stepsOf(patch_->filterEnvelope, sampleRate, patch_->filterEnvelope.release);
    steps.mod = stepsOf(patch_->modEnvelope, sampleRate, patch_->modEnvelope.release);
    steps.amp = stepsOf(patch_->ampEnvelope, sampleRate, patch_->ampEnvelope.release);
    steps.ampFast = stepsOf(patch_->ampEnvelope, sampleRate, kFastRelease);

    std::size_t next = 0;
    std::uint32_t e = 0;
    while (e < frames) {
        while (next < count && events[next].frame <= e) applyEvent(events[next++]);
        std::uint32_t end = std::min(e + kSubBlock, frames);
        if (next < count && events[next].frame > e && events[next].frame < end) end = events[next].frame;
        const std::uint32_t n = end - e;

        for (std::size_t k = 0; k < 2; ++k) {
            const double phi = lfoPhase_[k];
            double value = 0.0;
            switch (shapes[k]) {
            case LfoShape::Sine: value = std::sin(2.0 * std::numbers::pi * phi); break;
            case LfoShape::Triangle: value = 1.0 - 4.0 * std::abs(phi - 0.5); break;
            case LfoShape::Saw: value = 2.0 * phi - 1.0; break;
            case LfoShape::Square: value = phi < 0.5 ? 1.0 : -1.0; break;
            case LfoShape::SampleAndHold: value = lfoHold_[k]; break;
            }
            lfoValue_[k] = value;
            double advanced = phi + rates[k] * static_cast<double>(n) / sampleRate;
            if (advanced >= 1.0) {
                advanced -= std::floor(advanced);
                lfoHold_[k] = nextRandom();
            }
            lfoPhase_[k] = advanced;
        }

        for (auto& v : voices_) {
            if (v.active) renderVoice(v, left + e, right + e, n, sampleRate, steps);
        }
        e = end;
    }
    // Events stamped at or past the block's end still count (a lost note-off would hang a note).
    while (next < count) applyEvent(events[next++]);
}

} // namespace quorl::instrument
