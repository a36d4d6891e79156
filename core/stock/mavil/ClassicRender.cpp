// The classic engine's voice rendering: per 16-frame chunk the control path (glide, drift,
// LFOs, the matrix, pitch, cutoff and every derived coefficient), per frame the signal chain
// (envelopes, the three oscillators' engines, sub, noise, drive, filter, amplitude).

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "core/instrument/PluginTransport.h"
#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/ClassicEngines.h"
#include "core/stock/mavil/ClassicRandom.h"
#include "core/stock/mavil/ClassicRows.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Tables.h"

namespace quorl::stock::mavil::classicRender {
namespace {

using std::numbers::pi;
namespace rows = classic;

constexpr std::uint32_t kChunk = 16;
constexpr std::size_t kLineMask = 4095;

enum Engine : int { kAnalog = 0, kSpectral = 1, kFm = 2, kPluck = 3, kModal = 4, kNoise = 5, kBowed = 6 };
enum FilterType : int { kOff = 0, kLowPass24 = 1, kLowPass12 = 2, kHighPass = 3, kBandPass = 4, kNotch = 5, kFormant = 6 };

// x - floor(x) without a library call; phases are wrapped once more by the table mask.
inline double wrap(double x) noexcept {
    const double f = x - static_cast<double>(static_cast<std::int64_t>(x));
    return f < 0.0 ? f + 1.0 : f;
}

// Equal-power pan of a position p: -1 left, 0 centre (0.7071 each side), 1 right.
inline void panGains(double p, float& left, float& right) noexcept {
    const double theta = p < -1.0 ? 0.0 : (std::min(p, 1.0) + 1.0) * pi / 4.0;
    left = static_cast<float>(std::cos(theta));
    right = static_cast<float>(std::sin(theta));
}

// A table level read at phase q with linear interpolation; the guard sample serves the last cell.
inline float readTable(const float* table, double q) noexcept {
    const double position = q * static_cast<double>(kTableSize);
    const auto whole = static_cast<std::int64_t>(position);
    const auto fraction = static_cast<float>(position - static_cast<double>(whole));
    const std::size_t i = static_cast<std::size_t>(whole) & kTableMask;
    return table[i] + (table[i + 1] - table[i]) * fraction;
}

// A delay line of 4096 read at a fractional position (never negative) with linear
// interpolation.
// The angle of the plucked loop's pole nearest the unit circle at `w`: the loop is a delay of
// `delay` frames read by linear interpolation, the two-tap filter beta + (1 - beta) z^-1 and the
// gain g, so the pole solves g (beta + (1 - beta) u) ((1 - f) + f u) u^n = 1 with u = 1 / z.
// Newton's steps from e^jw.
inline double pluckPoleAngle(double delay, double w, double beta, double g) noexcept {
    const double whole = std::floor(delay);
    const int n = static_cast<int>(whole);
    const double f = delay - whole;
    std::complex<double> z = std::polar(1.0, w);
    for (int i = 0; i < 8; ++i) {
        const std::complex<double> u = 1.0 / z;
        const std::complex<double> a = beta + (1.0 - beta) * u, b = (1.0 - f) + f * u, un = std::pow(u, n);
        const std::complex<double> h = g * a * b * un;
        const std::complex<double> slope = g * ((1.0 - beta) * b * un + a * f * un + a * b * static_cast<double>(n) * un / u) * u * u;
        if (std::abs(slope) == 0.0) break;
        z -= (1.0 - h) / slope;
    }
    return std::arg(z);
}

inline double readLine(const std::array<float, 4096>& line, double x) noexcept {
    const auto whole = static_cast<std::int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    const auto i = static_cast<std::size_t>(whole) & kLineMask;
    const double a = line[i];
    const double b = line[(i + 1) & kLineMask];
    return a + (b - a) * fraction;
}

// One step of a trapezoidal state-variable stage; returns the low-pass, leaves the band-pass.
struct StageCoefficients {
    double a1 = 1.0, a2 = 0.0, g = 0.0;
};
inline StageCoefficients stageOf(double g, double k) noexcept {
    StageCoefficients c;
    c.a1 = 1.0 / (1.0 + g * (g + k));
    c.a2 = g * c.a1;
    c.g = g;
    return c;
}
inline double stage(double x, double& s1, double& s2, const StageCoefficients& c, double& band) noexcept {
    band = c.a1 * s1 + c.a2 * (x - s2);
    const double low = s2 + c.g * band;
    s1 = 2.0 * band - s1;
    s2 = 2.0 * low - s2;
    return low;
}

inline double tanOf(double hz) noexcept { return std::tan(pi * std::min(hz, 21600.0) / 48000.0); }

struct OscillatorSettings {
    bool on = false;
    int engine = 0;
    double level = 0.0, offset = 0.0, shape = 0.0, warp = 0.0;
    int unison = 0;
    double detune = 0.0, spread = 0.0, pan = 0.0;
    // Per copy, fixed for the call: position c, detune factor and the pan without modulation.
    std::array<double, 8> position{}, detuneFactor{};
    std::array<float, 8> panLeft{}, panRight{};
};

struct LfoSettings {
    int shape = 0;
    double rate = 0.0, delay = 0.0;
    bool perNote = true;
};

struct Slot {
    int source = 0;
    std::uint32_t destination = 0;
    double amount = 0.0;
};

// Everything one call reads from the device.
struct Settings {
    std::array<OscillatorSettings, 3> osc;
    double orbit = 0.0, sub = 0.0, noise = 0.0, colour = 0.0, driftAmount = 0.0;
    bool subSquare = false;
    int subOctaves = 1;
    int type = 0;
    double cutoff = 0.0, resonance = 0.0, heat = 0.0, keytrack = 0.0, fenvAmount = 0.0, fvelocity = 0.0, vowel = 0.0;
    EnvelopeRates ampRates, filterRates, modRates;
    double ampSustain = 0.0, filterSustain = 0.0, modSustain = 0.0;
    std::array<LfoSettings, 2> lfo;
    double vibrato = 0.0, glide = 0.0, bendRange = 0.0, velocityDepth = 0.0;
    std::array<Slot, 8> slots;
    std::size_t slotCount = 0;
    bool ratesModulated = false;
    // The device's controllers and free LFO phases, constant for the call.
    double bend = 0.0, modWheel = 0.0, pressure = 0.0;
    std::array<double, 2> freePhase{};
    const Tables* tables = nullptr;
};

// One oscillator's coefficients for one chunk.
struct Chunk {
    bool on = false;
    int engine = 0;
    float gain = 0.0f;
    double inc = 0.0;
    // Analog, Spectral, FM: the copies' phase steps and pan gains (with 1 / sqrt n).
    int copies = 0;
    std::array<double, 8> step{}, modulatorStep{};
    std::array<float, 8> left{}, right{};
    // Analog and Spectral: four table rows and their weights (shape or frame crossfade times
    // level crossfade); Analog's phase bend.
    std::array<const float*, 4> rows{};
    std::array<float, 4> weights{};
    std::size_t rowCount = 0;
    bool bent = false;
    double bendPoint = 0.5;
    float fmIndex = 0.0f;
    // Pluck, Modal, Noise, Bowed: one pan pair.
    float panLeft = 0.0f, panRight = 0.0f;
    double delay = 0.0;
    float loopGain = 0.0f, brightness = 0.0f;
    std::array<bool, 8> modeOn{};
    std::array<double, 8> modeInput{}, modeFeedback{}, modeDamping{};
    double loopLength = 0.0, bridgeDelay = 0.0;
    // The bowed string's tuner: whether it listens (short loops only), the note's period and
    // angular step, the reference phasor's turn per frame and the frames of one block.
    bool bowTracks = false;
    double bowPeriod = 0.0, bowOmega = 0.0, bowTurnRe = 1.0, bowTurnIm = 0.0;
    std::uint32_t bowBlock = 0;
    std::array<StageCoefficients, 6> body{};
    std::array<double, 6> bodyDamping{};
    float bodyCoefficient = 0.0f, friction = 0.0f;
    float noiseCoefficient = 0.0f, noiseShape = 0.0f;
};

double value(const Device& device, std::uint32_t index) noexcept { return device.value(index); }

void readSettings(const Device& device, const instrument::PluginTransport* transport, Settings& s) noexcept {
    for (std::size_t x = 0; x < 3; ++x) {
        const std::uint32_t base = static_cast<std::uint32_t>(x) * rows::kOscillatorRows;
        OscillatorSettings& o = s.osc[x];
        o.on = value(device, base + rows::osc::kOn) >= 0.5;
        o.engine = static_cast<int>(value(device, base + rows::osc::kEngine));
        o.level = value(device, base + rows::osc::kLevel) / 100.0;
        o.offset = 12.0 * value(device, base + rows::osc::kOctave) + value(device, base + rows::osc::kSemi) +
                   value(device, base + rows::osc::kFine) / 100.0;
        o.shape = value(device, base + rows::osc::kShape) / 100.0;
        o.warp = value(device, base + rows::osc::kWarp) / 100.0;
        o.unison = static_cast<int>(value(device, base + rows::osc::kUnison));
        o.detune = value(device, base + rows::osc::kDetune);
        o.spread = value(device, base + rows::osc::kSpread) / 100.0;
        o.pan = value(device, base + rows::osc::kPan) / 100.0;
        const int n = std::clamp(o.engine == kFm ? std::min(o.unison, 4) : o.unison, 0, 8);
        for (int j = 0; j < n; ++j) {
            const double c = n == 1 ? 0.0 : 2.0 * j / (n - 1) - 1.0;
            o.position[static_cast<std::size_t>(j)] = c;
            o.detuneFactor[static_cast<std::size_t>(j)] = std::pow(2.0, c * o.detune / 1200.0);
            panGains(o.pan + c * o.spread, o.panLeft[static_cast<std::size_t>(j)], o.panRight[static_cast<std::size_t>(j)]);
        }
    }
    s.orbit = value(device, rows::kOrbit) / 100.0;
    s.sub = value(device, rows::kSub) / 100.0;
    s.subSquare = value(device, rows::kSubShape) >= 0.5;
    s.subOctaves = value(device, rows::kSubOctave) >= 0.5 ? 2 : 1;
    s.noise = value(device, rows::kNoise) / 100.0;
    s.colour = value(device, rows::kNoiseColour) / 100.0;
    s.driftAmount = value(device, rows::kDrift) / 100.0;
    s.type = static_cast<int>(value(device, rows::kFilter));
    s.cutoff = value(device, rows::kCutoff);
    s.resonance = value(device, rows::kResonance) / 100.0;
    s.heat = value(device, rows::kHeat) / 100.0;
    s.keytrack = value(device, rows::kKeytrack) / 100.0;
    s.fenvAmount = value(device, rows::kFilterEnvAmount) / 100.0 * 7.0;
    s.fvelocity = value(device, rows::kFilterVelocity) / 100.0 * 3.0;
    s.vowel = value(device, rows::kVowel) / 100.0;

    const auto envelope = [&](std::uint32_t first, EnvelopeRates& rates, double& sustain) {
        rates = EnvelopeRates::of(value(device, first) / 1000.0, value(device, first + 1) / 1000.0,
                                  value(device, first + 3) / 1000.0);
        sustain = value(device, first + 2) / 100.0;
    };
    envelope(rows::kAmpEnv, s.ampRates, s.ampSustain);
    envelope(rows::kFilterEnv, s.filterRates, s.filterSustain);
    envelope(rows::kModEnv, s.modRates, s.modSustain);

    const double tempo = transport != nullptr && transport->tempo > 0.0 ? transport->tempo : 120.0;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::uint32_t first = k == 0 ? rows::kLfo1 : rows::kLfo2;
        LfoSettings& l = s.lfo[k];
        l.shape = static_cast<int>(value(device, first));
        const auto sync = static_cast<std::size_t>(std::max(value(device, first + 2), 0.0));
        l.rate = sync != 0 && sync < lfoSyncQuarters.size() ? tempo / 60.0 / lfoSyncQuarters[sync] : value(device, first + 1);
        l.delay = value(device, first + 3) / 1000.0;
        l.perNote = value(device, first + 4) < 0.5;
    }
    s.vibrato = value(device, rows::kVibrato) / 100.0;
    s.glide = value(device, rows::kGlide) / 1000.0;
    s.bendRange = value(device, rows::kBendRange);
    s.velocityDepth = value(device, rows::kVelocityDepth) / 100.0;

    s.slotCount = 0;
    s.ratesModulated = false;
    for (std::uint32_t slot = 0; slot < 8; ++slot) {
        const std::uint32_t first = rows::kModFirst + 3 * slot;
        Slot m;
        m.source = static_cast<int>(value(device, first));
        m.destination = static_cast<std::uint32_t>(std::max(value(device, first + 1), 0.0));
        m.amount = value(device, first + 2) / 100.0;
        if (m.source == 0 || m.amount == 0.0 || m.destination >= rows::kDestinations) continue;
        s.ratesModulated = s.ratesModulated || m.destination == rows::kLfo1Rate || m.destination == rows::kLfo2Rate;
        s.slots[s.slotCount++] = m;
    }
}

double lfoValue(int shape, double phase, double hold, double holdPrevious) noexcept {
    switch (shape) {
    case 0: return std::sin(2.0 * pi * phase);
    case 1: return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    case 2: return 2.0 * phase - 1.0;
    case 3: return phase < 0.5 ? 1.0 : -1.0;
    case 4: return hold;
    case 5: return holdPrevious + (hold - holdPrevious) * phase * phase * (3.0 - 2.0 * phase);
    default: return 0.0;
    }
}

// The engine's own coefficients of one oscillator for a chunk.
void prepareOscillator(const Settings& s, const OscillatorSettings& o, double inc, double shape, double warp,
                       double panMod, double bowTune, Chunk& c) noexcept {
    c.engine = o.engine;
    c.inc = inc;
    const Tables& t = *s.tables;
    switch (o.engine) {
    case kAnalog:
    case kSpectral:
    case kFm: {
        const int n = std::clamp(o.engine == kFm ? std::min(o.unison, 4) : o.unison, 0, 8);
        c.copies = n;
        const auto norm = static_cast<float>(n > 0 ? 1.0 / std::sqrt(static_cast<double>(n)) : 0.0);
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
            c.step[j] = inc * o.detuneFactor[j];
            float l = o.panLeft[j], r = o.panRight[j];
            if (panMod != 0.0) panGains(panMod + o.pan + o.position[j] * o.spread, l, r);
            c.left[j] = l * norm;
            c.right[j] = r * norm;
        }
        if (o.engine == kFm) {
            const double ratio = fmRatios[std::min(static_cast<std::size_t>(14.999 * shape), std::size_t{14})];
            for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) c.modulatorStep[j] = c.step[j] * ratio;
            c.fmIndex = static_cast<float>(1.6 * warp);
            break;
        }
        const TableLevel level = tableLevel(inc);
        const auto lambda = static_cast<float>(level.crossfade);
        float sigma = 0.0f;
        std::size_t first = 0, second = 0;
        const float* rowsOf[2][2];
        if (o.engine == kAnalog) {
            const auto sh = std::min(static_cast<std::size_t>(32.0 * shape), std::size_t{31});
            sigma = static_cast<float>(32.0 * shape - static_cast<double>(sh));
            first = sh;
            second = sh + 1;
            for (std::size_t i = 0; i < 2; ++i) {
                rowsOf[i][0] = t.analogLevel(i == 0 ? first : second, level.index);
                rowsOf[i][1] = t.analogLevel(i == 0 ? first : second, level.index + 1);
            }
            c.bent = warp > 0.001;
            c.bendPoint = 0.5 - 0.46 * warp;
        } else {
            // Halves round away from zero, as std::round does.
            const auto row = std::min(static_cast<std::size_t>(std::round(15.0 * shape)), std::size_t{15});
            const auto frame = std::min(static_cast<std::size_t>(4.0 * warp), std::size_t{3});
            sigma = static_cast<float>(4.0 * warp - static_cast<double>(frame));
            for (std::size_t i = 0; i < 2; ++i) {
                rowsOf[i][0] = t.spectralLevel(row, frame + i, level.index);
                rowsOf[i][1] = t.spectralLevel(row, frame + i, level.index + 1);
            }
            c.bent = false;
        }
        // Only the rows that weigh are read: a shape on a table's own step and a level without
        // crossfade read one or two rows, not four.
        const std::array<const float*, 4> all{rowsOf[0][0], rowsOf[0][1], rowsOf[1][0], rowsOf[1][1]};
        const std::array<float, 4> weights{(1.0f - sigma) * (1.0f - lambda), (1.0f - sigma) * lambda,
                                           sigma * (1.0f - lambda), sigma * lambda};
        c.rowCount = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (weights[i] == 0.0f) continue;
            c.rows[c.rowCount] = all[i];
            c.weights[c.rowCount++] = weights[i];
        }
        break;
    }
    case kPluck: {
        const double brightness = 0.25 + 0.7 * shape;
        // The loop's two-tap filter delays the fundamental by its own phase delay; the read
        // tap gives that much back, so every pitch is in tune rather than flat.
        const double w = 2.0 * pi * inc;
        const double filterDelay = w > 1e-9 ? std::atan2((1.0 - brightness) * std::sin(w), brightness + (1.0 - brightness) * std::cos(w)) / w
                                            : 1.0 - brightness;
        const double target = 1.0 / std::max(inc, 1e-6) - filterDelay;
        double delay = target;
        // The read tap's linear interpolation delays by its fraction only at low pitches; near
        // the top of the keyboard its phase delay strays by up to a fortieth of a frame, cents on
        // a short loop. Three steps find the tap whose true delay is the target.
        if (w > 1e-9) {
            for (int i = 0; i < 3; ++i) {
                const double whole = std::floor(delay);
                const double f = delay - whole;
                delay += target - (whole + std::atan2(f * std::sin(w), (1.0 - f) + f * std::cos(w)) / w);
            }
        }
        const double decay = 0.15 + 11.85 * warp * warp;
        // A short, lossy loop rings at its pole's angle, which lies below the frequency where the
        // loop's phase turns a whole cycle (2 cents at note 120). Two steps move the tap until
        // the pole itself sits on the note; long loops lose too little per period to matter.
        if (w > 1e-9 && delay < 128.0) {
            for (int i = 0; i < 2; ++i) {
                const double gain = std::pow(10.0, -3.0 * std::max(delay, 4.0) / (48000.0 * decay));
                const double angle = pluckPoleAngle(std::max(delay, 4.0), w, brightness, gain);
                if (!(angle > 1e-9)) break;
                delay -= 2.0 * pi / angle - 2.0 * pi / w;
            }
        }
        c.delay = std::clamp(delay, 4.0, 4000.0);
        c.loopGain = static_cast<float>(std::pow(10.0, -3.0 * c.delay / (48000.0 * decay)));
        c.brightness = static_cast<float>(brightness);
        panGains(panMod + o.pan, c.panLeft, c.panRight);
        break;
    }
    case kModal: {
        const double f0 = 48000.0 * inc;
        const double y = std::clamp(std::pow(261.6 / std::max(f0, 30.0), 0.4), 0.4, 2.5);
        const double decay = (0.1 + 7.9 * warp * warp) * y;
        const auto m = std::min(static_cast<std::size_t>(4.0 * shape), std::size_t{3});
        const double tau = 4.0 * shape - static_cast<double>(m);
        for (std::size_t i = 0; i < 8; ++i) {
            const double fi = f0 * (modeRatios[m][i] + (modeRatios[m + 1][i] - modeRatios[m][i]) * tau);
            c.modeOn[i] = fi < 21600.0;
            if (!c.modeOn[i]) continue;
            const double rho = std::pow(10.0, -3.0 / (48000.0 * decay / (1.0 + 0.7 * static_cast<double>(i))));
            const double wi = 2.0 * pi * fi / 48000.0;
            const double level = modeLevels[m][i] + (modeLevels[m + 1][i] - modeLevels[m][i]) * tau;
            c.modeInput[i] = level * std::sin(wi);
            c.modeFeedback[i] = 2.0 * rho * std::cos(wi);
            c.modeDamping[i] = rho * rho;
        }
        panGains(panMod + o.pan, c.panLeft, c.panRight);
        break;
    }
    case kNoise:
        c.noiseCoefficient = static_cast<float>(0.02 + 0.97 * shape);
        c.noiseShape = static_cast<float>(shape);
        break;
    case kBowed: {
        const double b = std::pow(2.0, -1.7 * shape);
        const double f = 48000.0 * inc;
        const double w = 2.0 * pi * f / 48000.0;
        const double poleDelay = w > 1e-9 ? std::atan2(0.38 * std::sin(w), 1.0 - 0.38 * std::cos(w)) / w : 0.38 / 0.62;
        const double period = 48000.0 / std::max(f, 1e-9);
        // The stick-slip cycle does not run at the loop's linear pitch: when the bow lets go and
        // catches again depends on how the rounded corner meets the friction threshold, so on
        // short loops the string plays cents off (over twenty near the top, varying with bow
        // force and friction). The tuner below measures the string's own fundamental and adds
        // what the loop lacks; on long loops the offset is a fraction of a cent and the slow
        // build-up of the motion would only mislead it, so there it stays out, as it does where
        // the loop sits at its shortest and has nothing left to give.
        c.loopLength = std::clamp(period - poleDelay + bowTune, 8.0, 4000.0);
        // A bridge side of one or two frames lets the slip last a whole number of frames, and
        // the pitch then jumps between steps cents apart; six frames keep it continuous.
        c.bridgeDelay = std::min(std::max(0.127 * c.loopLength, 6.0), 0.5 * c.loopLength);
        c.bowTracks = period >= 8.0 && period < 1024.0;
        if (c.bowTracks) {
            c.bowPeriod = period;
            c.bowOmega = w;
            c.bowTurnRe = std::cos(w);
            c.bowTurnIm = -std::sin(w);
            c.bowBlock = static_cast<std::uint32_t>(std::ceil(256.0 / period) * period + 0.5);
        }
        static constexpr std::array<double, 6> bands{275, 460, 540, 1100, 2500, 4200};
        static constexpr std::array<double, 6> damping{0.1, 1.0 / 14.0, 1.0 / 14.0, 1.0 / 6.0, 5.0 / 9.0, 0.4};
        for (std::size_t j = 0; j < 6; ++j) {
            c.body[j] = stageOf(tanOf(b * bands[j]), damping[j]);
            c.bodyDamping[j] = damping[j];
        }
        c.bodyCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * pi * 9000.0 * b / 48000.0));
        c.friction = static_cast<float>(3.8 - 2.6 * warp);
        panGains(panMod + o.pan, c.panLeft, c.panRight);
        break;
    }
    default: c.on = false; break;
    }
}

// One frame of Analog or Spectral unison copies reading `Rows` weighted table rows.
template <std::size_t Rows>
inline void tableCopies(std::array<double, 8>& phases, const Chunk& c, double orbitShift, float& l, float& r) noexcept {
    for (int j = 0; j < c.copies; ++j) {
        const auto ju = static_cast<std::size_t>(j);
        const double phi = phases[ju];
        double q = phi;
        if (c.bent) q = phi < c.bendPoint ? 0.5 * phi / c.bendPoint : 0.5 + 0.5 * (phi - c.bendPoint) / (1.0 - c.bendPoint);
        if (orbitShift != 0.0) q = wrap(q + orbitShift);
        const double position = q * static_cast<double>(kTableSize);
        const auto whole = static_cast<std::int64_t>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(whole));
        const std::size_t i = static_cast<std::size_t>(whole) & kTableMask;
        float value = 0.0f;
        for (std::size_t k = 0; k < Rows; ++k) {
            const float* row = c.rows[k];
            value += c.weights[k] * (row[i] + (row[i + 1] - row[i]) * fraction);
        }
        phases[ju] = wrap(phi + c.step[ju]);
        l += value * c.left[ju];
        r += value * c.right[ju];
    }
}

// The bowed string's tuner, once per frame: the bridge wave summed against a phasor turning at
// the note's frequency. Over each block of whole periods the sum is the string's fundamental
// seen from the note; how far it turned since the block before is how far the string is off,
// and half of that goes into the loop length, within 2 % of the period. It waits 64 periods
// from the note's start: while the motion builds up its fundamental is weak and its phase says
// little, and steps taken then slow the build-up (a bass note came out almost 2 dB quieter).
inline void tuneBow(ClassicVoice& v, std::size_t x, const Chunk& c, double edge) noexcept {
    double& re = v.bowReferenceRe[x];
    double& im = v.bowReferenceIm[x];
    v.bowSumRe[x] += edge * re;
    v.bowSumIm[x] += edge * im;
    const double turned = re * c.bowTurnRe - im * c.bowTurnIm;
    im = re * c.bowTurnIm + im * c.bowTurnRe;
    re = turned;
    if (++v.bowCount[x] < c.bowBlock) return;
    const double size = std::sqrt(re * re + im * im);
    re /= size;
    im /= size;
    const double sumRe = v.bowSumRe[x], sumIm = v.bowSumIm[x];
    const double lastRe = v.bowLastRe[x], lastIm = v.bowLastIm[x];
    const bool builtUp = v.age * 48000.0 >= 64.0 * c.bowPeriod;
    if (builtUp && sumRe * sumRe + sumIm * sumIm > 1e-18 && lastRe * lastRe + lastIm * lastIm > 1e-18) {
        const double turn = std::atan2(sumIm * lastRe - sumRe * lastIm, sumRe * lastRe + sumIm * lastIm);
        const double sharp = turn / (static_cast<double>(v.bowCount[x]) * c.bowOmega);
        v.bowTune[x] = std::clamp(v.bowTune[x] + 0.5 * sharp * c.bowPeriod, -0.02 * c.bowPeriod, 0.02 * c.bowPeriod);
    }
    v.bowLastRe[x] = sumRe;
    v.bowLastIm[x] = sumIm;
    v.bowSumRe[x] = v.bowSumIm[x] = 0.0;
    v.bowCount[x] = 0;
}

// One frame of one oscillator: its stereo pair. `orbitShift` is 0.5 o a for oscillator B (the
// phase offset oscillator A's value gives it), 0 otherwise; `amp` is this frame's amplitude
// envelope level (the bow's pressure follows it).
inline void oscillatorFrame(ClassicVoice& v, std::size_t x, const Chunk& c, double orbitShift, double amp,
                            float& outLeft, float& outRight) noexcept {
    float l = 0.0f, r = 0.0f;
    switch (c.engine) {
    case kAnalog:
    case kSpectral:
        switch (c.rowCount) {
        case 1: tableCopies<1>(v.unisonPhase[x], c, orbitShift, l, r); break;
        case 2: tableCopies<2>(v.unisonPhase[x], c, orbitShift, l, r); break;
        case 3: tableCopies<3>(v.unisonPhase[x], c, orbitShift, l, r); break;
        case 4: tableCopies<4>(v.unisonPhase[x], c, orbitShift, l, r); break;
        default: break;
        }
        break;
    case kFm: {
        std::array<double, 8>& phases = v.unisonPhase[x];
        std::array<double, 8>& modulators = v.modulatorPhase[x];
        const float* sine = c.rows[0];
        for (int j = 0; j < c.copies; ++j) {
            const auto ju = static_cast<std::size_t>(j);
            const float m = readTable(sine, modulators[ju]);
            const double q = wrap(phases[ju] + static_cast<double>(c.fmIndex * m));
            const float value = readTable(sine, q);
            phases[ju] = wrap(phases[ju] + c.step[ju]);
            modulators[ju] = wrap(modulators[ju] + c.modulatorStep[ju]);
            l += value * c.left[ju];
            r += value * c.right[ju];
        }
        break;
    }
    case kPluck: {
        std::array<float, 4096>& line = v.lineA[x];
        std::uint64_t& at = v.linePos[x];
        double position = static_cast<double>(at) - c.delay;
        if (position < 0.0) position += 4096.0;
        const auto y = static_cast<float>(readLine(line, position));
        line[at] = (c.brightness * y + (1.0f - c.brightness) * v.pluckMemory[x]) * c.loopGain;
        v.pluckMemory[x] = y;
        at = (at + 1) & kLineMask;
        l = 1.6f * y * c.panLeft;
        r = 1.6f * y * c.panRight;
        break;
    }
    case kModal: {
        const std::int32_t length = v.strikeLength[x] < 3 ? 2 : v.strikeLength[x];
        double e = 0.0;
        if (v.strikeCount[x] < length) {
            const double len = length;
            e = std::sin((v.strikeCount[x] + 0.5) * pi / len) * pi / (2.0 * len);
            ++v.strikeCount[x];
        }
        double sum = 0.0;
        std::array<double, 8>& y1 = v.modeY1[x];
        std::array<double, 8>& y2 = v.modeY2[x];
        for (std::size_t i = 0; i < 8; ++i) {
            if (!c.modeOn[i]) continue;
            const double out = e * c.modeInput[i] + c.modeFeedback[i] * y1[i] - c.modeDamping[i] * y2[i];
            y2[i] = y1[i];
            y1[i] = out;
            sum += out;
        }
        const auto value = static_cast<float>(1.4 * sum);
        l = value * c.panLeft;
        r = value * c.panRight;
        break;
    }
    case kNoise: {
        const auto draw = static_cast<float>(mavil::draw(v.randomState));
        float& m = v.noiseMemory[x];
        m = m + (draw - m) * c.noiseCoefficient;
        const float value = c.noiseShape <= 0.5f ? m : draw - 2.0f * (1.0f - c.noiseShape) * m;
        l = r = 0.7f * value;
        break;
    }
    case kBowed: {
        std::array<float, 4096>& nutLine = v.lineA[x];
        std::array<float, 4096>& bridgeLine = v.lineB[x];
        std::uint64_t& at = v.linePos[x];
        const double p = static_cast<double>(at) + 4096.0;
        const double nut = readLine(nutLine, p - c.loopLength + c.bridgeDelay);
        const double edge = readLine(bridgeLine, p - c.bridgeDelay);
        float& bridge = v.bridgeMemory[x];
        bridge += (static_cast<float>(edge) - bridge) * 0.62f;
        const double reflection = -0.985 * bridge;
        const double bow = amp * (0.06 + 0.14 * v.velocity / 127.0) * (1.0 + 0.03 * mavil::draw(v.randomState));
        double delta = bow - (reflection - nut);
        const double base = std::fabs(delta * c.friction + 0.001) + 0.75;
        const double base2 = base * base;
        delta *= std::min(1.0 / (base2 * base2), 1.0);
        nutLine[at] = static_cast<float>(reflection + delta);
        bridgeLine[at] = static_cast<float>(delta - nut);
        at = (at + 1) & kLineMask;
        static constexpr std::array<double, 6> weights{0.55, 1.0, 0.85, 0.45, 0.9, 0.35};
        std::array<double, 12>& states = v.bodyState[x];
        double body = 0.25 * edge;
        for (std::size_t j = 0; j < 6; ++j) {
            double band = 0.0;
            stage(edge, states[2 * j], states[2 * j + 1], c.body[j], band);
            body += weights[j] * c.bodyDamping[j] * band;
        }
        float& memory = v.bodyMemory[x];
        memory += (static_cast<float>(body) - memory) * c.bodyCoefficient;
        if (c.bowTracks) tuneBow(v, x, c, edge);
        l = 1.7f * memory * c.panLeft;
        r = 1.7f * memory * c.panRight;
        break;
    }
    default: break;
    }
    outLeft = l;
    outRight = r;
}

// Renders one voice over [0, frames) of the buffers, adding into them.
void renderVoice(ClassicVoice& v, const Settings& s, float* left, float* right, std::uint32_t frames) noexcept {
    const Tables& t = *s.tables;
    std::array<Chunk, 3> osc;
    std::array<double, rows::kDestinations> sum{};
    std::uint32_t start = 0;
    while (start < frames && v.active != 0) {
        const std::uint32_t count = std::min(kChunk, frames - start);
        const double dt = count / 48000.0;

        // Control path.
        v.pitch = s.glide > 0.0 ? v.target + (v.pitch - v.target) * std::exp(-dt / (0.33 * s.glide)) : v.target;
        if (s.driftAmount > 0.0) {
            v.randomState = xorshift(v.randomState);
            if ((v.randomState & 63u) == 0) v.driftTarget = draw(v.randomState);
            v.drift += (v.driftTarget - v.drift) * 0.02;
        }
        v.age += dt;
        v.lfoPhase1 += s.lfo[0].rate * v.lfoRate1 * dt;
        if (v.lfoPhase1 >= 1.0) {
            v.lfoPhase1 -= std::floor(v.lfoPhase1);
            v.lfoHoldPrev1 = v.lfoHold1;
            v.lfoHold1 = draw(v.randomState);
        }
        v.lfoPhase2 += s.lfo[1].rate * v.lfoRate2 * dt;
        if (v.lfoPhase2 >= 1.0) {
            v.lfoPhase2 -= std::floor(v.lfoPhase2);
            v.lfoHoldPrev2 = v.lfoHold2;
            v.lfoHold2 = draw(v.randomState);
        }
        std::array<double, 2> lfo{};
        for (std::size_t k = 0; k < 2; ++k) {
            const LfoSettings& l = s.lfo[k];
            const double fadeIn = l.delay > 0.0 ? std::min(v.age / l.delay, 1.0) : 1.0;
            const double phase = l.perNote ? (k == 0 ? v.lfoPhase1 : v.lfoPhase2) : s.freePhase[k];
            lfo[k] = fadeIn * lfoValue(l.shape, phase, k == 0 ? v.lfoHold1 : v.lfoHold2, k == 0 ? v.lfoHoldPrev1 : v.lfoHoldPrev2);
        }

        sum.fill(0.0);
        for (std::size_t i = 0; i < s.slotCount; ++i) {
            const Slot& m = s.slots[i];
            double source = 0.0;
            switch (m.source) {
            case 1: source = lfo[0]; break;
            case 2: source = lfo[1]; break;
            case 3: source = v.modEnv.level; break;
            case 4: source = v.filterEnv.level; break;
            case 5: source = v.ampEnv.level; break;
            case 6: source = v.velocity / 127.0; break;
            case 7: source = (v.pitch - 60.0) / 48.0; break;
            case 8: source = s.modWheel; break;
            case 9: source = s.pressure; break;
            case 10: source = v.noteRandom; break;
            default: break;
            }
            sum[m.destination] += m.amount * source;
        }
        // The open rate destinations scale the voice's own LFO rates by 2^sum from the next
        // chunk on (the phases advance before the matrix is read).
        if (s.ratesModulated) {
            v.lfoRate1 = std::exp2(sum[rows::kLfo1Rate]);
            v.lfoRate2 = std::exp2(sum[rows::kLfo2Rate]);
        }

        const double pitch = v.pitch + v.notePitch + s.bend * s.bendRange + 24.0 * sum[rows::kPitch] + s.vibrato * lfo[0] +
                             0.18 * s.driftAmount * v.drift;
        const double fc = std::clamp(s.cutoff * std::exp2(6.0 * sum[rows::kCutoffDepth] + s.fvelocity * v.velocity / 127.0 +
                                                          s.fenvAmount * v.filterEnv.level + s.keytrack * (v.pitch - 60.0) / 12.0),
                                     20.0, 20000.0);
        const double g = tanOf(fc);
        const double resonance = std::clamp(s.resonance + sum[rows::kResonanceDepth], 0.0, 1.0);
        const double k = 2.0 - 1.97 * resonance;
        const double drive = std::clamp(s.heat + sum[rows::kHeatDepth], 0.0, 1.0);
        const double velocityCurve = std::pow(v.velocity / 127.0, 1.3);
        const double velAmp = 1.0 - s.velocityDepth * (1.0 - velocityCurve);
        const double ampMod = std::clamp(1.0 + sum[rows::kAmpDepth], 0.0, 2.0);
        const double panMod = sum[rows::kPanDepth];

        for (std::size_t x = 0; x < 3; ++x) {
            const OscillatorSettings& o = s.osc[x];
            Chunk& c = osc[x];
            c.on = o.on;
            if (!o.on) continue;
            const double hz = 440.0 * std::exp2((24.0 * sum[rows::kOscPitch + x] + pitch + o.offset - 69.0) / 12.0);
            const double shape = std::clamp(o.shape + sum[rows::kOscShape + x], 0.0, 1.0);
            const double warp = std::clamp(o.warp + sum[rows::kOscWarp + x], 0.0, 1.0);
            c.gain = static_cast<float>(o.level * std::clamp(1.0 + sum[rows::kOscLevel + x], 0.0, 2.0));
            prepareOscillator(s, o, hz / 48000.0, shape, warp, panMod, v.bowTune[x], c);
            if (o.engine == kFm) c.rows[0] = t.sine.data();
        }
        const double orbit = std::clamp(s.orbit + sum[rows::kOrbitDepth], 0.0, 1.0) * 1.6;
        const double noise = std::clamp(s.noise + sum[rows::kNoiseDepth], 0.0, 1.0);
        const double subInc = 440.0 * std::exp2((pitch - 12.0 * s.subOctaves - 69.0) / 12.0) / 48000.0;
        const float* subTable = t.analogLevel(s.subSquare ? 24 : 0, tableLevel(subInc).index);

        const StageCoefficients main = stageOf(g, k);
        const StageCoefficients first = stageOf(g, 1.4142);
        const double combDelay = std::clamp(48000.0 / fc, 2.0, 4000.0);
        const double combFeedback = 0.5 + 0.48 * resonance;
        std::array<StageCoefficients, 3> formants{};
        std::array<double, 3> formantLevels{};
        double formantDamping = 0.0;
        if (s.type == kFormant) {
            const double shift = std::exp2(0.5 * sum[rows::kCutoffDepth]);
            formantDamping = 2.0 - 1.97 * (0.82 + 0.17 * resonance);
            const double position = std::clamp(s.vowel + sum[rows::kVowelDepth], 0.0, 1.0) * 4.0;
            const auto i = std::min(static_cast<std::size_t>(position), std::size_t{3});
            const double tv = position - static_cast<double>(i);
            for (std::size_t j = 0; j < 3; ++j) {
                const double hz = shift * (formantHz[i][j] + (formantHz[i + 1][j] - formantHz[i][j]) * tv);
                formants[j] = stageOf(tanOf(hz), formantDamping);
                formantLevels[j] = formantLevel[i][j] + (formantLevel[i + 1][j] - formantLevel[i][j]) * tv;
            }
        }
        const double driveGain = 1.0 + 6.0 * drive;
        const double driveNorm = 1.0 / std::sqrt(driveGain);
        const double outScale = ampMod * velAmp * 0.25;
        const bool anyOsc = osc[0].on || osc[1].on || osc[2].on;

        // Signal chain.
        for (std::uint32_t f = start; f < start + count; ++f) {
            const double amp = v.ampEnv.step(s.ampRates, s.ampSustain);
            v.filterEnv.step(s.filterRates, s.filterSustain);
            v.modEnv.step(s.modRates, s.modSustain);
            if (v.ampEnv.stage == Envelope::Idle) {
                v.active = 0;
                break;
            }
            if (v.stolen != 0) {
                v.fade -= 1.0f / 96.0f;
                if (v.fade <= 0.0f) {
                    v.active = 0;
                    break;
                }
            }
            double L = 0.0, R = 0.0;
            if (anyOsc) {
                double a = 0.0;
                for (std::size_t x = 0; x < 3; ++x) {
                    const Chunk& c = osc[x];
                    if (!c.on) continue;
                    // Orbit bends oscillator B's phase by A's value, on the analog engine only.
                    const double shift = x == 1 && c.engine == kAnalog && orbit > 0.0 ? 0.5 * orbit * a : 0.0;
                    float l = 0.0f, r = 0.0f;
                    oscillatorFrame(v, x, c, shift, amp, l, r);
                    if (x == 0) a = (static_cast<double>(l) + r) * 0.5;
                    L += c.gain * l;
                    R += c.gain * r;
                }
            }
            if (s.sub > 0.0) {
                const double value = readTable(subTable, v.subPhase);
                v.subPhase = wrap(v.subPhase + subInc);
                L += 0.7071 * 0.8 * s.sub * value;
                R += 0.7071 * 0.8 * s.sub * value;
            }
            if (noise > 0.0) {
                const auto r = static_cast<float>(draw(v.randomState));
                float& m = v.noiseColourMemory;
                m = m + (r - m) * static_cast<float>(0.03 + 0.95 * s.colour);
                L += 0.5 * noise * m;
                R += 0.5 * noise * m;
            }
            if (drive > 0.0) {
                L = std::tanh(driveGain * L) * driveNorm;
                R = std::tanh(driveGain * R) * driveNorm;
            }
            std::array<double, 2> io{L, R};
            switch (s.type) {
            case kOff: break;
            case kLowPass24:
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    std::array<double, 4>& st = v.filterState[ch];
                    double band = 0.0;
                    const double low = stage(io[ch], st[0], st[1], first, band);
                    io[ch] = stage(low, st[2], st[3], main, band);
                }
                break;
            case kLowPass12:
            case kHighPass:
            case kBandPass:
            case kNotch:
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    std::array<double, 4>& st = v.filterState[ch];
                    double band = 0.0;
                    const double x = io[ch];
                    const double low = stage(x, st[0], st[1], main, band);
                    io[ch] = s.type == kLowPass12 ? low
                             : s.type == kHighPass ? x - k * band - low
                             : s.type == kBandPass ? k * band
                                                   : x - k * band;
                }
                break;
            case kFormant:
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    std::array<double, 6>& st = v.formantState[ch];
                    double out = 0.0;
                    for (std::size_t j = 0; j < 3; ++j) {
                        double band = 0.0;
                        stage(io[ch], st[2 * j], st[2 * j + 1], formants[j], band);
                        out += formantDamping * formantLevels[j] * band;
                    }
                    io[ch] = 1.8 * out;
                }
                break;
            default: {
                const std::uint64_t at = v.combPos;
                double position = static_cast<double>(at) - combDelay;
                if (position < 0.0) position += 4096.0;
                for (std::size_t ch = 0; ch < 2; ++ch) {
                    std::array<float, 4096>& line = v.combLine[ch];
                    const double y = io[ch] + combFeedback * readLine(line, position);
                    line[at] = static_cast<float>(y);
                    io[ch] = (1.0 - 0.5 * combFeedback) * y;
                }
                v.combPos = (at + 1) & kLineMask;
                break;
            }
            }
            const double scale = outScale * amp * static_cast<double>(v.fade);
            left[f] += static_cast<float>(io[0] * scale);
            right[f] += static_cast<float>(io[1] * scale);
        }
        start += count;
    }
}

} // namespace
} // namespace quorl::stock::mavil::classicRender

namespace quorl::stock {

void Mavil::renderVoices(float* left, float* right, std::uint32_t frames) noexcept {
    using namespace mavil::classicRender;
    // Read once per call; the record is large, so it lives with the call's stack frame only.
    Settings settings;
    readSettings(*this, transport, settings);
    settings.bend = bend_;
    settings.modWheel = modWheel_;
    settings.pressure = pressure_;
    settings.freePhase = lfoPhase_;
    settings.tables = &mavil::tables();
    if (frames > 0) {
        for (mavil::ClassicVoice& voice : *voices_)
            if (voice.active != 0) renderVoice(voice, settings, left, right, frames);
    }
    // The free LFOs move by whole calls: one phase serves a whole sub-block.
    for (std::size_t k = 0; k < 2; ++k) {
        lfoPhase_[k] += settings.lfo[k].rate * frames / 48000.0;
        lfoPhase_[k] -= std::floor(lfoPhase_[k]);
    }
}

} // namespace quorl::stock
