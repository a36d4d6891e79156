/*
 * Plays notes by adding sine partials, whose ratios and levels blend two of nine spectrum recipes
 * and then pass through tilt, comb, stretch and detune shaping. process() cuts the block into
 * sub-blocks; in each it applies the due events, moves the LFO, and for every active voice has
 * spectrum() fill the shared ratios_ and amplitudes_ before renderVoice() reads them and adds the
 * voice to the output. Because those two arrays are shared, the pair must run back to back for one
 * voice at a time. Amplitudes ramp from previousAmplitudes, which process() updates after
 * rendering. The volume glide comes last.
 */
#include "core/stock/fenra/Fenra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/stock/ParameterRow.h"
#include "core/stock/StockSupport.h"
#include "core/stock/voices/NoteTaking.h"

namespace quorl::stock {
namespace fenra {
namespace {

using Scale = Parameter::Scale;

// The order matches the rows of table(), since value() is given these numbers to read a parameter.
// A row added, moved or removed in one place needs the same change in the other.
enum Index : std::uint32_t {
    kSpectrumA, kSpectrumB, kMorph, kMorphEnv, kMorphLfo, kLfoRate, kPartialCount, kTilt, kOddEven, kStretch,
    kDetune, kBlur, kComb, kCombPosition, kDecayTilt, kAttack, kDecay, kSustain, kRelease, kVoiceMode, kGlide,
    kVelocity, kVolume
};

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kPartialSlots = Fenra::kPartials;
constexpr int kPure = 8;

std::vector<Parameter> table() {
    const std::vector<std::string>& names = Fenra::spectrumNames();
    return {
        parameterRow("spectrum.a", "Spectrum A", "", "Spectrum", 0, 8, 0, Scale::Steps, names),
        parameterRow("spectrum.b", "Spectrum B", "", "Spectrum", 0, 8, 4, Scale::Steps, names),
        parameterRow("morph", "Morph", "%", "Spectrum", 0, 100, 0),
        parameterRow("morph.env", "Env → Morph", "%", "Motion", -100, 100, 0),
        parameterRow("morph.lfo", "LFO → Morph", "%", "Motion", 0, 100, 0),
        parameterRow("lfo.rate", "LFO Rate", "Hz", "Motion", 0.02, 10, 0.3, Scale::Logarithmic),
        parameterRow("partials", "Partials", "", "Spectrum", 4, 48, 32, Scale::Steps),
        parameterRow("tilt", "Tilt", "dB/oct", "Shape", -12, 6, 0),
        parameterRow("oddeven", "Odd · Even", "%", "Shape", -100, 100, 0),
        parameterRow("stretch", "Stretch", "%", "Shape", -100, 100, 0),
        parameterRow("detune", "Detune", "%", "Shape", 0, 100, 10),
        parameterRow("blur", "Blur", "%", "Shape", 0, 100, 10),
        parameterRow("comb", "Comb", "%", "Shape", 0, 100, 0),
        parameterRow("comb.position", "Comb Position", "%", "Shape", 0, 100, 0),
        parameterRow("decaytilt", "Decay Tilt", "%", "Shape", 0, 100, 0),
        parameterRow("attack", "Attack", "ms", "Envelope", 0.5, 5000, 10, Scale::Logarithmic),
        parameterRow("decay", "Decay", "ms", "Envelope", 5, 10000, 800, Scale::Logarithmic),
        parameterRow("sustain", "Sustain", "%", "Envelope", 0, 100, 70),
        parameterRow("release", "Release", "ms", "Envelope", 5, 10000, 600, Scale::Logarithmic),
        parameterRow("voicemode", "Voice", "", "Voice", 0, 2, 0, Scale::Steps, {"Poly", "Mono", "Legato"}),
        parameterRow("glide", "Glide", "ms", "Voice", 0, 1000, 0),
        parameterRow("velocity", "Velocity → Bright", "%", "Voice", 0, 100, 50),
        parameterRow("volume", "Volume", "dB", "Voice", -36, 12, -6),
    };
}

// The powers of the partial numbers that the recipes use, made once so that a spectrum costs
// no power function per partial for them. Index n - 1 for partial n.
struct Powers {
    std::array<double, kPartialSlots> inverse{}, inverseSquare{}, inverseRoot{}, glassRatio{}, glassAmplitude{};
    Powers() {
        for (std::size_t i = 0; i < kPartialSlots; ++i) {
            const double n = static_cast<double>(i + 1);
            inverse[i] = 1.0 / n;
            inverseSquare[i] = 1.0 / (n * n);
            inverseRoot[i] = 1.0 / std::sqrt(n);
            glassRatio[i] = std::pow(n, 1.08);
            glassAmplitude[i] = 1.0 / std::pow(n, 0.8);
        }
    }
};

const Powers& powers() {
    static const Powers made;
    return made;
}

constexpr std::array<double, 16> kOrgan{1, 0.8, 0.65, 0.55, 0, 0.4, 0, 0.35, 0, 0.2, 0, 0.15, 0, 0, 0, 0.1};
constexpr std::array<double, 12> kBell{0.5, 1, 1.19, 1.56, 2, 2.51, 2.66, 3.01, 4.1, 4.9, 5.4, 6.3};

double peak(double f, double centre, double width) {
    const double x = (f - centre) / width;
    return 1.0 / (1.0 + x * x);
}

// The frequency ratio and raw amplitude of partial n (from 1) of spectrum `type` at the
// fundamental `fundamental` Hz. The vowels' resonances sit at fixed frequencies, so their
// formants stay put while the pitch moves.
void base(int type, int n, double fundamental, double& ratio, double& amplitude) {
    const Powers& p = powers();
    const auto i = static_cast<std::size_t>(n - 1);
    const bool odd = (n & 1) != 0;
    ratio = n;
    switch (type) {
    case 0: amplitude = p.inverse[i]; break;
    case 1: amplitude = odd ? p.inverse[i] : 0.0; break;
    case 2: amplitude = odd ? p.inverseSquare[i] : 0.0; break;
    case 3: amplitude = n <= 16 ? kOrgan[i] : 0.0; break;
    // The small 1/n part keeps partials between the resonances from vanishing. The resonance at
    // 800 Hz falls on partial 8 of a 100 Hz note and on partial 4 of a 200 Hz note.
    case 4: {
        const double f = n * fundamental;
        amplitude = 0.02 * p.inverse[i] +
                    (0.25 * peak(f, 2900, 160) + peak(f, 800, 90) + 0.5 * peak(f, 1150, 110)) * p.inverseRoot[i];
        break;
    }
    case 5: {
        const double f = n * fundamental;
        amplitude = 0.01 * p.inverse[i] +
                    (0.08 * peak(f, 2530, 170) + peak(f, 325, 60) + 0.3 * peak(f, 700, 80)) * p.inverseRoot[i];
        break;
    }
    case 6:
        // Past the table the ratios go on in even steps of 1.37, so partial 13 lands at 6.3 + 1.37
        // = 7.67. Without the switch, kBell would be read beyond its twelve entries.
        ratio = n <= 12 ? kBell[i] : 6.3 + 1.37 * (n - 12);
        amplitude = p.inverseRoot[i] * (n == 2 ? 1.4 : 1.0);
        break;
    case 7:
        ratio = p.glassRatio[i];
        amplitude = p.glassAmplitude[i];
        break;
    default: amplitude = n == 1 ? 1.0 : 0.0; break;
    }
}

// The xorshift state mapped to [-1, 1) and rounded to single precision (the top of the range
// rounds to 1).
float signedUnit(std::uint32_t x) { return static_cast<float>(static_cast<double>(x) / 2147483648.0 - 1.0); }

// Partials whose interpolated amplitude stays at or above this for the whole sub-block are
// rendered without a check per frame; below it a partial is skipped and its phase stands still.
constexpr double kAudible = 1e-7;

// Partials audible over the whole sub-block, as a bank the sine recurrence runs through: sin(x + w) = 2 cos(w) sin(x) - sin(x - w), seeded at each sub-block from the table
// at the partial's phase, so a frame costs a multiply and a subtraction per partial and no table
// read, and the error of a 32-frame run stays far below the table's own. Each partial's
// amplitude steps linearly across the sub-block. A count short of a multiple of eight is padded
// with silent partials.
struct Bank {
    // now is the sine for the next frame to render and before the one a frame earlier; the
    // recurrence needs both, exactly one step apart.
    alignas(32) std::array<double, kPartialSlots> now, before, twoCos, amplitude, step;
    std::array<std::uint8_t, kPartialSlots> partial;
    std::size_t count = 0;
};

// A lane of partials that cross the audible floor within the sub-block, checked frame by frame.
struct Lane {
    std::array<double, kPartialSlots> phase, increment, from, slope;
    std::array<std::uint8_t, kPartialSlots> partial;
    std::size_t count = 0;
};

// Two and four doubles as one value in the compiler's vector extension. Both runs of the bank
// below add the same products in the same order into four sums per frame, partial k into sum
// k mod 4, so they give the same samples; the wide one, for processors with 256-bit vectors,
// takes eight partials at a time in registers, the other four.
typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

inline Pair pairAt(const double* at) noexcept {
    Pair v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Adds the bank's partials, frame by frame, into sums[0 .. frames), and leaves each partial's
// two sines where the frames end.
void runBank(Bank& bank, double* sums, std::uint32_t frames) noexcept {
    std::array<Pair, Fenra::kSubBlock> low{}, high{};
    // Each turn loads four entries whatever the count, so the count must have been padded first,
    // as renderVoice() does.
    for (std::size_t k = 0; k < bank.count; k += 4) {
        Pair now0 = pairAt(&bank.now[k]), now1 = pairAt(&bank.now[k + 2]);
        Pair before0 = pairAt(&bank.before[k]), before1 = pairAt(&bank.before[k + 2]);
        Pair amplitude0 = pairAt(&bank.amplitude[k]), amplitude1 = pairAt(&bank.amplitude[k + 2]);
        const Pair twoCos0 = pairAt(&bank.twoCos[k]), twoCos1 = pairAt(&bank.twoCos[k + 2]);
        const Pair step0 = pairAt(&bank.step[k]), step1 = pairAt(&bank.step[k + 2]);
        // Two frames a turn, the two sines trading places, so that nothing is copied.
        std::uint32_t j = 0;
        // After the first frame before0 holds the newer sine, so the second frame reads it and
        // writes the following one into now0; then the names are right again. Amplitudes step
        // after use, so frame 0 gets the bank's own amplitude.
        for (; j + 2 <= frames; j += 2) {
            low[j] += amplitude0 * now0;
            high[j] += amplitude1 * now1;
            before0 = twoCos0 * now0 - before0;
            before1 = twoCos1 * now1 - before1;
            amplitude0 += step0;
            amplitude1 += step1;
            low[j + 1] += amplitude0 * before0;
            high[j + 1] += amplitude1 * before1;
            now0 = twoCos0 * before0 - now0;
            now1 = twoCos1 * before1 - now1;
            amplitude0 += step0;
            amplitude1 += step1;
        }
        if (j < frames) {
            low[j] += amplitude0 * now0;
            high[j] += amplitude1 * now1;
            const Pair next0 = twoCos0 * now0 - before0, next1 = twoCos1 * now1 - before1;
            before0 = now0;
            before1 = now1;
            now0 = next0;
            now1 = next1;
        }
        std::memcpy(&bank.now[k], &now0, sizeof now0);
        std::memcpy(&bank.now[k + 2], &now1, sizeof now1);
        std::memcpy(&bank.before[k], &before0, sizeof before0);
        std::memcpy(&bank.before[k + 2], &before1, sizeof before1);
    }
    // The sums are joined in the same grouping as in runBankWide(), (0 + 1) + (2 + 3), as another
    // grouping could round differently. The assignment overwrites sums, even for an empty bank.
    for (std::uint32_t j = 0; j < frames; ++j) sums[j] = (low[j][0] + low[j][1]) + (high[j][0] + high[j][1]);
}

// Uses AVX2 instructions, so it may be called only on processors that have them; renderVoice()
// checks first. The count must be a multiple of eight.
__attribute__((target("avx2"))) void runBankWide(Bank& bank, double* sums, std::uint32_t frames) noexcept {
    std::array<Quad, Fenra::kSubBlock> total{};
    for (std::size_t k = 0; k < bank.count; k += 8) {
        Quad now0, now1, before0, before1, amplitude0, amplitude1, twoCos0, twoCos1, step0, step1;
        for (const auto& [to, from] : {std::pair{&now0, &bank.now[k]}, std::pair{&now1, &bank.now[k + 4]},
                                       std::pair{&before0, &bank.before[k]}, std::pair{&before1, &bank.before[k + 4]},
                                       std::pair{&amplitude0, &bank.amplitude[k]},
                                       std::pair{&amplitude1, &bank.amplitude[k + 4]},
                                       std::pair{&twoCos0, &bank.twoCos[k]}, std::pair{&twoCos1, &bank.twoCos[k + 4]},
                                       std::pair{&step0, &bank.step[k]}, std::pair{&step1, &bank.step[k + 4]}})
            __builtin_memcpy(to, from, sizeof(Quad));
        std::uint32_t j = 0;
        for (; j + 2 <= frames; j += 2) {
            // Entries k to k + 3 are added before k + 4 to k + 7, the order in which runBank()
            // reaches them in two turns. Adding the two products together first could change the
            // rounding.
            total[j] = (total[j] + amplitude0 * now0) + amplitude1 * now1;
            before0 = twoCos0 * now0 - before0;
            before1 = twoCos1 * now1 - before1;
            amplitude0 += step0;
            amplitude1 += step1;
            total[j + 1] = (total[j + 1] + amplitude0 * before0) + amplitude1 * before1;
            now0 = twoCos0 * before0 - now0;
            now1 = twoCos1 * before1 - now1;
            amplitude0 += step0;
            amplitude1 += step1;
        }
        if (j < frames) {
            total[j] = (total[j] + amplitude0 * now0) + amplitude1 * now1;
            const Quad next0 = twoCos0 * now0 - before0, next1 = twoCos1 * now1 - before1;
            before0 = now0;
            before1 = now1;
            now0 = next0;
            now1 = next1;
        }
        __builtin_memcpy(&bank.now[k], &now0, sizeof now0);
        __builtin_memcpy(&bank.now[k + 4], &now1, sizeof now1);
        __builtin_memcpy(&bank.before[k], &before0, sizeof before0);
        __builtin_memcpy(&bank.before[k + 4], &before1, sizeof before1);
    }
    for (std::uint32_t j = 0; j < frames; ++j) sums[j] = (total[j][0] + total[j][1]) + (total[j][2] + total[j][3]);
}

} // namespace
} // namespace fenra


const std::vector<std::string>& Fenra::spectrumNames() {
    static const std::vector<std::string> names{"Saw",      "Square",   "Triangle", "Organ", "Vocal Ah",
                                                "Vocal Oo", "Bell",     "Glass",    "Pure"};
    return names;
}

Fenra::Fenra() : Device(fenra::table()), voices_(std::make_unique<Voice[]>(kVoices)) {
    fenra::powers();  // made here, not on the render thread
    std::array<float, 4097> table;
    for (std::size_t i = 0; i < 4096; ++i)
        table[i] = static_cast<float>(std::sin(fenra::kTwoPi * static_cast<double>(i) / 4096.0));
    table[4096] = table[0];
    for (std::size_t i = 0; i < 4096; ++i)
        sine_[i] = {table[i], static_cast<float>(static_cast<double>(table[i + 1]) - table[i])};
}

Fenra::~Fenra() = default;

// Silences the voices at once, without a release, and empties the note list of the mono modes. The
// random state, LFO phase and gain run on.
void Fenra::reset() {
    for (int i = 0; i < kVoices; ++i) voices_[static_cast<std::size_t>(i)].active = 0;
    mono_.count = 0;
}

// Each call changes random_, so adding or dropping a draw shifts the phases, detune and blur that
// follow. The state must not be zero, since zero maps to itself.
std::uint32_t Fenra::draw() noexcept {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

// Works out the power again only when the pitch has changed since the last call, so a held note
// without glide reuses the memo. Pitch 57 gives 220 Hz and 81 gives 880 Hz.
double Fenra::Voice::frequency() const noexcept {
    if (memo.pitch != pitch) {
        memo.pitch = pitch;
        memo.frequency = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    }
    return memo.frequency;
}

// Writes kPartials ratios and amplitudes for one voice. Three layers are cached in the voice's
// memo: the raw recipes by type and fundamental, the costly shaping of each partial by its blended
// ratio and the shape settings, and the weights by morph, balance and count. A new input to a
// layer must join that layer's comparison, or stale values stay in use.
void Fenra::spectrum(const Voice& voice, double morph, double* ratios, double* amplitudes) const noexcept {
    const double f0 = voice.frequency();
    const int count = detail::steps(value(fenra::kPartialCount), 0, kPartials);
    const int typeA = detail::steps(value(fenra::kSpectrumA), 0, fenra::kPure);
    const int typeB = detail::steps(value(fenra::kSpectrumB), 0, fenra::kPure);
    // Velocity 0.75 leaves the tilt alone. At a setting of 50 % a full velocity of 1 adds 0.5 × 9
    // × 0.25 = 1.125 dB per octave, and notes softer than 0.75 get darker.
    const double tilt = value(fenra::kTilt) + (value(fenra::kVelocity) / 100.0) * 9.0 * (voice.velocity - 0.75);
    const double u = value(fenra::kOddEven) / 100.0;
    const double m = (value(fenra::kStretch) / 100.0) * 0.0009;
    const double h = (value(fenra::kDetune) / 100.0) * 14.0;
    const double e = value(fenra::kBlur) / 100.0;
    const double c = value(fenra::kComb) / 100.0;
    const double d = value(fenra::kCombPosition) / 100.0;
    const double k = (value(fenra::kDecayTilt) / 100.0) * 2.5;
    // Positive balance lowers the even partials and negative the odd ones: +40 % gives evenScale
    // 0.6 and oddScale 1. Partial 1 is exempt below, so -100 % still leaves the fundamental.
    const double evenScale = 1.0 - std::max(u, 0.0);
    const double oddScale = 1.0 - std::max(-u, 0.0);

    Voice::Memo& memo = voice.memo;
    // The fundamental is part of the key because the vowel recipes and the fade near the top of
    // the range depend on it. Shaped partials survive a change here while their blended ratio
    // stays the same.
    if (memo.typeA != typeA || memo.typeB != typeB || memo.fundamental != f0) {
        for (int i = 0; i < kPartials; ++i) {
            const auto p = static_cast<std::size_t>(i);
            fenra::base(typeA, i + 1, f0, memo.rA[p], memo.aA[p]);
            fenra::base(typeB, i + 1, f0, memo.rB[p], memo.aB[p]);
        }
        memo.typeA = typeA;
        memo.typeB = typeB;
        memo.fundamental = f0;
        memo.weightsValid = false;
    }
    if (!memo.shapedValid || memo.stretch != m || memo.detune != h || memo.tilt != tilt || memo.comb != c ||
        memo.position != d) {
        memo.partialValid.fill(0);
        memo.stretch = m;
        memo.detune = h;
        memo.tilt = tilt;
        memo.comb = c;
        memo.position = d;
        memo.shapedValid = true;
        memo.weightsValid = false;
    }

    // Each partial's ratio and its amplitude before the blur and the decay tilt, which move at
    // every sub-block, held while the morph position and the odd/even balance stay too.
    if (!memo.weightsValid || memo.morph != morph || memo.oddEven != u || memo.count != count) {
        for (int i = 0; i < kPartials; ++i) {
            const auto p = static_cast<std::size_t>(i);
            const int n = i + 1;
            if (i >= count) {
                memo.ratio[p] = 1.0;
                memo.weight[p] = 0.0;
                continue;
            }
            const double blended = memo.rA[p] + (memo.rB[p] - memo.rA[p]) * morph;
            double a = memo.aA[p] + (memo.aB[p] - memo.aA[p]) * morph;
            if (n > 1) a *= (n & 1) == 0 ? evenScale : oddScale;
            if (!memo.partialValid[p] || memo.blended[p] != blended) {
                double r = blended;
                // The floor keeps the root real: at -100 % stretch a ratio of 40 gives 1 - 0.0009
                // × 1600 = -0.44. At +100 % a ratio of 32 rises to about 44.4.
                if (m != 0.0) r *= std::sqrt(std::max(1.0 + m * r * r, 0.05));
                if (h != 0.0) r *= std::exp2(h * voice.detuneOffsets[p] / 1200.0);
                const double o = std::log2(std::max(r, 0.25));  // octaves above the fundamental
                memo.blended[p] = blended;
                memo.shaped[p] = r;
                memo.tiltFactor[p] = tilt != 0.0 ? std::pow(10.0, tilt * o / 20.0) : 1.0;
                // The comb swings 1.5 times per octave. At full depth and position 0 a ratio of 1
                // is cancelled, factor 0, while a ratio of 2 passes with factor 1.
                memo.combFactor[p] = c > 0.0 ? 1.0 - 0.5 * c * (1.0 + std::cos(fenra::kTwoPi * (1.5 * o + d))) : 1.0;
                memo.partialValid[p] = 1;
            }
            const double r = memo.shaped[p];
            a *= memo.tiltFactor[p];
            a *= memo.combFactor[p];
            // Fades partials out between 19200 and 21600 Hz, below half the sample rate, so that
            // high ones do not fold back as aliases; one at 20400 Hz is halved.
            a *= std::clamp((21600.0 - f0 * r) / 2400.0, 0.0, 1.0);
            memo.ratio[p] = r;
            memo.weight[p] = a;
        }
        memo.morph = morph;
        memo.oddEven = u;
        memo.count = count;
        memo.weightsValid = true;
    }

    double sum = 0.0;
    for (int i = 0; i < kPartials; ++i) {
        const auto p = static_cast<std::size_t>(i);
        const double r = memo.ratio[p];
        double a = memo.weight[p] * std::max(1.0 + e * voice.blurValues[p], 0.0);
        // Higher partials die away faster than the fundamental: at 100 % (k = 2.5) a ratio of 3 is
        // down to e^-3, about 0.05, after one second. Ratios below 1 get no decay rather than
        // growth.
        if (k > 0.0) a *= std::exp(-0.6 * k * voice.age * std::max(r - 1.0, 0.0));
        ratios[i] = r;
        amplitudes[i] = a;
        sum += a * a;
    }
    // Brings the root of the summed squares to 0.35, however many partials sound: one alone gets
    // 0.35, four equal ones 0.175 each. A silent spectrum gets 0 instead of a division by zero.
    const double scale = sum > 1e-12 ? 0.35 / std::sqrt(sum) : 0.0;
    for (int i = 0; i < kPartials; ++i) amplitudes[i] *= scale;
}

// Starts a note with fresh random phases and detune, which the retrigger in noteOn() keeps
// instead. The stamp grows with each start, and process() finds the newest voice by it.
void Fenra::start(Voice& voice, std::uint8_t note, std::uint8_t velocity) noexcept {
    voice.active = 1;
    voice.held = 1;
    voice.stamp = ++stamps_;
    voice.note = note;
    voice.velocity = velocity / 127.0;
    voice.targetPitch = note;
    // With glide on, the pitch is left where the slot last was and process() moves it from there
    // to targetPitch.
    if (!(value(fenra::kGlide) > 0.0)) voice.pitch = note;
    voice.envelope.start();
    voice.age = 0.0;
    voice.stealing = 0;
    voice.fade = 1.0f;
    voice.previousAmplitudes.fill(0.0);
    // The new detune offsets drawn below take no part in the comparisons of spectrum(), so the
    // shaping has to be declared stale here.
    voice.memo.shapedValid = false;
    voice.carried.fill(0);
    for (std::size_t p = 0; p < fenra::kPartialSlots; ++p) {
        voice.phases[p] = (static_cast<double>(fenra::signedUnit(draw())) + 1.0) * 0.5;
        voice.detuneOffsets[p] = fenra::signedUnit(draw());
        voice.blurValues[p] = 0.0;
        voice.blurTargets[p] = 0.0;
    }
}

void Fenra::noteOn(std::uint8_t note, std::uint8_t velocity) noexcept {
    const int mode = static_cast<int>(value(fenra::kVoiceMode));
    const bool glides = value(fenra::kGlide) > 0.0;
    if (mode == 1 || mode == 2) {
        mono_.push(note);
        Voice& voice = voices_[0];
        if (!voice.active) {
            start(voice, note, velocity);
            return;
        }
        voice.note = note;
        voice.targetPitch = note;
        // Legato over a held note changes the pitch alone: velocity, envelope and age carry on.
        if (mode == 2 && voice.held) {
            if (!glides) voice.pitch = note;
            return;
        }
        // A retrigger restarts the envelope and the age but skips start(), so phases and partial
        // amplitudes continue without a jump.
        if (!glides) voice.pitch = note;
        voice.velocity = velocity / 127.0;
        voice.envelope.start();
        voice.held = 1;
        voice.age = 0.0;
        return;
    }

    const auto sounding = [](const Voice& v) { return v.envelope.level > 0.001; };
    voices::takeVoice(voices_.get(), kVoices, stamps_, note, velocity, sounding,
                      [&](Voice& voice) { start(voice, note, velocity); });
}

void Fenra::apply(const instrument::MidiEvent& event) noexcept {
    const auto modes = [this] { return voices::NoteModes::of(value(fenra::kVoiceMode), value(fenra::kGlide)); };
    voices::applyNoteEvent(event, voices_.get(), kVoices, mono_,
                           [this](std::uint8_t note, std::uint8_t velocity) { noteOn(note, velocity); }, modes);
}

// Adds one voice to left and right over n frames, at most kSubBlock. The gains come first, since
// they settle how many frames sound; then the partials are sorted into the banks or the crossing
// lane, summed and panned. Phases and sines are left ready for the next sub-block, while
// previousAmplitudes is left to process().
void Fenra::renderVoice(Voice& voice, float* left, float* right, std::uint32_t n, const voices::Envelope::Rates& rates,
                        double sustain) noexcept {
    // The envelope and the steal fade, frame by frame; a finished fade ends the sub-block.
    std::array<double, kSubBlock> frameGain;
    std::uint32_t rendered = n;
    if (!voice.stealing && voice.envelope.stage == voices::Envelope::kSustain) {
        // A held sustain is one level for the whole sub-block.
        std::fill_n(frameGain.begin(), n, voice.envelope.step(rates, sustain) * static_cast<double>(voice.fade));
    } else {
        for (std::uint32_t j = 0; j < n; ++j) {
            if (voice.stealing) {
                // Each frame takes 1/96 off, so the fade lasts about 96 frames, 2 ms, and can span
                // several sub-blocks.
                voice.fade -= 1.0f / 96.0f;
                if (voice.fade <= 0.0f) {
                    rendered = j;
                    break;
                }
            }
            frameGain[j] = voice.envelope.step(rates, sustain) * static_cast<double>(voice.fade);
        }
    }

    const double cycles = voice.frequency() / fenra::kRate;  // of the fundamental per frame
    const double frames = static_cast<double>(n);
    const double perFrame = 1.0 / frames;
    const SinePoint* sine = sine_.data();
    // Interpolates linearly between table points: phase 0.25 is point 1024. The mask brings a
    // phase of exactly 1 back to point 0; the phase must not be negative.
    const auto sineAt = [sine](double phase) {
        const double x = phase * 4096.0;
        const auto index = static_cast<std::uint32_t>(x);
        const SinePoint& point = sine[index & 4095u];
        return static_cast<double>(point.value) + static_cast<double>(point.delta) * (x - static_cast<double>(index));
    };
    // Partials audible over the whole sub-block go to two banks, the 1st, 3rd, 5th ...
    // harmonics (even index) and the others, which sit on opposite sides of the stereo image;
    // those that cross the audible floor within it are checked frame by frame. A partial silent
    // throughout stands still.
    fenra::Bank even, odd;
    fenra::Lane crossing;
    const bool reseed = voice.reseed == 0;
    // One sub-block in kReseed takes its sines afresh from the table, which stops the rounding
    // error of the recurrence from building up over a long note.
    voice.reseed = reseed ? kReseed - 1 : voice.reseed - 1;
    // The whole part of a phase of at most a few turns, without a library call.
    const auto wrap = [](double phase) { return phase - static_cast<double>(static_cast<std::int64_t>(phase)); };
    for (std::size_t p = 0; p < fenra::kPartialSlots; ++p) {
        const double from = voice.previousAmplitudes[p];
        const double slope = amplitudes_[p] - from;
        // Frame j has amplitude from + slope × (j + 1) / n, so the last frame lands on the new
        // amplitude and the next sub-block carries on from it. A ramp from 0 to 0.32 over 32
        // frames starts at 0.01. As the ramp is straight, its two ends tell whether it stays above
        // the floor.
        const double first = from + slope * perFrame;
        const double last = from + slope;
        const bool carried = voice.carried[p] != 0;
        // Cleared up front and set again only for partials that go through a bank, so one that is
        // skipped or crosses the floor cannot return with old sines.
        voice.carried[p] = 0;
        if (first < fenra::kAudible && last < fenra::kAudible) continue;
        const double increment = cycles * ratios_[p];
        if (first >= fenra::kAudible && last >= fenra::kAudible) {
            fenra::Bank& bank = p % 2 == 0 ? even : odd;
            const std::size_t k = bank.count++;
            const double phase = voice.phases[p];
            const bool sameStep = voice.stepKey[p] == increment;
            if (!sameStep) {
                voice.stepKey[p] = increment;
                voice.twoCos[p] = 2.0 * std::cos(fenra::kTwoPi * increment);
            }
            // Stored sines can go on only at the step they were made with, since the recurrence
            // relies on that spacing.
            if (sameStep && carried && !reseed) {
                bank.before[k] = voice.sineAt[p];
                bank.now[k] = voice.sineNext[p];
            } else {
                // The first frame rendered is one step past the stored phase, as it is for the
                // crossing lane below.
                bank.before[k] = sineAt(phase);
                bank.now[k] = sineAt(wrap(phase + increment));
            }
            bank.twoCos[k] = voice.twoCos[p];
            bank.amplitude[k] = first;
            bank.step[k] = slope * perFrame;
            bank.partial[k] = static_cast<std::uint8_t>(p);
            // The bank does not read the phase, but it has to keep up by the frames really
            // rendered: a reseed or a move to the crossing lane starts from it.
            voice.phases[p] = wrap(phase + static_cast<double>(rendered) * increment);
            continue;
        }
        crossing.phase[crossing.count] = voice.phases[p];
        crossing.increment[crossing.count] = increment;
        crossing.from[crossing.count] = from;
        crossing.slope[crossing.count] = slope;
        crossing.partial[crossing.count] = static_cast<std::uint8_t>(p);
        ++crossing.count;
    }
    // Taken before the padding, so that the copy back skips the padded entries, whose partial
    // index is unset.
    std::size_t sounding[2] = {even.count, odd.count};
    for (fenra::Bank* bank : {&even, &odd})
        for (; bank->count % 8 != 0; ++bank->count) {
            const std::size_t k = bank->count;
            bank->now[k] = bank->before[k] = bank->twoCos[k] = bank->amplitude[k] = bank->step[k] = 0.0;
        }

    // Not initialised here: the bank run assigns the first `rendered` frames, with zeros for an
    // empty bank. The crossing partials add to that result, so they must come after it.
    std::array<double, kSubBlock> sumEven, sumOdd;
    static const bool wide = __builtin_cpu_supports("avx2");
    for (const auto& [bank, sums] : {std::pair{&even, sumEven.data()}, std::pair{&odd, sumOdd.data()}})
        (wide ? fenra::runBankWide : fenra::runBank)(*bank, sums, rendered);
    for (int b = 0; b < 2; ++b) {
        const fenra::Bank& bank = b == 0 ? even : odd;
        for (std::size_t k = 0; k < sounding[b]; ++k) {
            const std::size_t p = bank.partial[k];
            voice.sineAt[p] = bank.before[k];
            voice.sineNext[p] = bank.now[k];
            voice.carried[p] = 1;
        }
    }
    for (std::uint32_t j = 0; crossing.count > 0 && j < rendered; ++j) {
        const double t = static_cast<double>(j + 1) / frames;
        for (std::size_t k = 0; k < crossing.count; ++k) {
            const double a = crossing.from[k] + crossing.slope[k] * t;
            if (a < fenra::kAudible) continue;
            double ph = crossing.phase[k] + crossing.increment[k];
            if (ph >= 1.0) ph -= std::floor(ph);
            crossing.phase[k] = ph;
            (crossing.partial[k] % 2 == 0 ? sumEven[j] : sumOdd[j]) += a * sineAt(ph);
        }
    }
    for (std::uint32_t j = 0; j < rendered; ++j) {
        const double g = frameGain[j];
        // The two banks lean to opposite sides. Each bank's weights add up to 2 over left and
        // right, so a mono sum keeps the balance of the harmonics.
        left[j] = static_cast<float>(left[j] + (1.15 * sumEven[j] + 0.85 * sumOdd[j]) * g);
        right[j] = static_cast<float>(right[j] + (0.85 * sumEven[j] + 1.15 * sumOdd[j]) * g);
    }
    for (std::size_t k = 0; k < crossing.count; ++k) voice.phases[crossing.partial[k]] = crossing.phase[k];
}

void Fenra::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                    std::uint32_t frames) noexcept {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    const voices::Envelope::Rates rates = voices::Envelope::rates(
        value(fenra::kAttack) / 1000.0, value(fenra::kDecay) / 1000.0, value(fenra::kRelease) / 1000.0);
    const double sustain = value(fenra::kSustain) / 100.0;
    const double morph = value(fenra::kMorph) / 100.0;
    const double morphEnv = value(fenra::kMorphEnv) / 100.0;
    const double morphLfo = value(fenra::kMorphLfo) / 100.0;
    const double glideMs = value(fenra::kGlide);
    // The share of the remaining pitch distance covered per sub-block of 32 frames. A glide of 100
    // ms has a time constant of 1584 frames and a share of about 0.02, so some 95 % of the way is
    // done after the set time. Without glide the share is 1 and the pitch jumps.
    const double glide = glideMs > 0.0 ? 1.0 - std::exp(-32.0 / ((glideMs / 1000.0) * fenra::kRate * 0.33)) : 1.0;
    gainTarget_ = std::pow(10.0, value(fenra::kVolume) / 20.0);

    std::size_t next = 0;
    for (std::uint32_t s = 0; s < frames;) {
        // Events act from the start of the sub-block they fall in: with sub-blocks of 32 frames,
        // one at frame 40 takes effect at 32. They must come in frame order, as the loop stops at
        // the first later one.
        const std::uint32_t n = std::min(kSubBlock, frames - s);
        while (next < events.size() && events[next].frame < s + n) apply(events[next++]);

        lfoPhase_ += value(fenra::kLfoRate) * n / fenra::kRate;
        lfoPhase_ -= std::floor(lfoPhase_);
        const double lfo = 0.5 * std::sin(fenra::kTwoPi * lfoPhase_);

        const Voice* newest = nullptr;
        for (int i = 0; i < kVoices; ++i) {
            Voice& voice = voices_[static_cast<std::size_t>(i)];
            if (!voice.active) continue;
            const bool isNewest = !newest || voice.stamp > newest->stamp;
            if (isNewest) newest = &voice;
            voice.pitch += (voice.targetPitch - voice.pitch) * glide;
            // The test passes for 0.004 of a range of 2, so for 0.2 % of draws; at 1500 sub-blocks
            // per second a partial gets about three new blur targets a second. The next loop moves
            // the value 2 % of the way each time, which smooths the drift.
            for (std::size_t p = 0; p < fenra::kPartialSlots; ++p)
                if (fenra::signedUnit(draw()) + 1.0f < 0.004f) voice.blurTargets[p] = fenra::signedUnit(draw());
            for (std::size_t p = 0; p < fenra::kPartialSlots; ++p)
                voice.blurValues[p] += (voice.blurTargets[p] - voice.blurValues[p]) * 0.02;
            const double position = std::clamp(morph + morphEnv * voice.envelope.level + morphLfo * lfo, 0.0, 1.0);
            spectrum(voice, position, ratios_.data(), amplitudes_.data());
            if (isNewest)
                for (std::size_t p = 0; p < fenra::kPartialSlots; ++p) visual_[p] = static_cast<float>(amplitudes_[p]);
            renderVoice(voice, left + s, right + s, n, rates, sustain);
            voice.previousAmplitudes = amplitudes_;
            voice.age += n / fenra::kRate;
            if (voice.stealing && voice.fade <= 0.0f) {
                // The slot is freed and queuedNote cleared before noteOn(), because that call may
                // take this very slot. The note sounds from the next sub-block, or from this one
                // if it lands in a slot the loop has yet to reach.
                voice.active = 0;
                voice.stealing = 0;
                voice.envelope.silence();
                if (voice.queuedNote != -1) {
                    const auto queued = static_cast<std::uint8_t>(voice.queuedNote);
                    voice.queuedNote = -1;
                    noteOn(queued, voice.queuedVelocity);
                }
            } else if (voice.envelope.stage == voices::Envelope::kIdle) {
                voice.active = 0;
            }
        }
        visual_[kPartials] = static_cast<float>(std::clamp(morph + morphLfo * lfo, 0.0, 1.0));

        // The gain nears its target frame by frame and keeps its value across blocks, so a volume
        // change makes no step.
        for (std::uint32_t j = s; j < s + n; ++j) {
            gain_ = gainTarget_ + (gain_ - gainTarget_) * kGainCoefficient;
            left[j] = static_cast<float>(left[j] * gain_);
            right[j] = static_cast<float>(right[j] * gain_);
        }
        s += n;
    }
    // Events the sub-blocks did not reach take effect at the block's end, so that none is
    // lost (a note-off at or past the last frame, or any event of an empty block).
    while (next < events.size()) apply(events[next++]);
    publishVisual(visual_);
}

} // namespace quorl::stock
