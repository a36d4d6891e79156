/*
 * Builds the wavetables in two steps: a waveform is first written as a harmonic series, then each
 * band limit is synthesised from that series and scaled on its own. The anonymous fill drives both
 * steps for the whole set, sending a series through either the inverse transform or sumLevel, and
 * both routes end in normalise. The storage order used there must match the offsets in analogLevel
 * and spectralLevel. tables() holds the one shared set, which warmTables merely asks for early
 * from another thread. tableLevel is independent of the data and turns a phase increment into a
 * pair of neighbouring levels.
 */
#include "core/stock/mavil/Tables.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/stretch/RealFft.h"

namespace quorl::stock::mavil {
namespace {

using std::numbers::pi;

// The saw's coefficient of harmonic n, (2 / pi) (-1)^(n + 1) / n.
double sawTerm(std::size_t n) noexcept {
    return (n % 2 == 1 ? 2.0 : -2.0) / (pi * static_cast<double>(n));
}

enum class Basic { Sine, Triangle, Saw, Square, NarrowPulse };

void basicTerm(Basic spectrum, std::size_t n, double& s, double& c) noexcept {
    s = 0.0;
    c = 0.0;
    switch (spectrum) {
    case Basic::Sine: s = n == 1 ? 1.0 : 0.0; break;
    case Basic::Triangle:
        // Odd harmonics alternate in sign: n = 1 gives 8 / pi^2, n = 3 gives -8 / (9 pi^2), n = 5
        // is positive again.
        if (n % 2 == 1) s = (((n - 1) / 2) % 2 == 0 ? 8.0 : -8.0) / (pi * pi * static_cast<double>(n * n));
        break;
    case Basic::Saw: s = sawTerm(n); break;
    case Basic::Square:
    case Basic::NarrowPulse: {
        // A pulse of angle h: the saw's terms shaped by the pulse's edge.
        const double h = spectrum == Basic::Square ? pi : pi / 5.0;
        const double t = sawTerm(n);
        const double nh = static_cast<double>(n) * h;
        // Together the two terms equal t (sin(nx) - sin(n(x - h))), the difference of two saws h
        // apart. With h = pi the even sines cancel and the odd ones double, giving a square; with
        // pi / 5 the pulse fills a tenth of the cycle.
        s = t * (1.0 - std::cos(nh));
        c = t * std::sin(nh);
        break;
    }
    }
}

void normalise(const double* values, float* out) noexcept {
    double largest = 0.0;
    for (std::size_t k = 0; k < kTableSize; ++k) largest = std::max(largest, std::fabs(values[k]));
    // The floor keeps an all-zero table at zero instead of dividing by zero.
    const double scale = 1.0 / std::max(largest, 1e-9);
    for (std::size_t k = 0; k < kTableSize; ++k) out[k] = static_cast<float>(values[k] * scale);
    out[kTableSize] = out[0];
}

// The count halves per level, from 512 at level 0 to 1 at level 9.
std::size_t harmonicsOf(std::size_t level) noexcept { return std::max<std::size_t>(kTableHarmonics >> level, 1); }

// One level by the inverse transform: bin n carries (N / 2)(c_n - i s_n), so that the normalised
// inverse (1/N) sum X_n e^(i 2 pi n k / N), with the conjugate half implied, gives
// sum s_n sin + c_n cos.
class TransformSynth {
public:
    TransformSynth() : fft_(kTableSize), bins_(kTableSize / 2 + 1), samples_(kTableSize), values_(kTableSize) {}

    void level(const Series& series, std::size_t harmonics, float* out) {
        // The bins are reused between calls. Without clearing, level 1, which writes bins 1 to
        // 256, would still hold bins 257 to 512 of level 0. Bin 0 stays zero, so a table has no
        // constant offset.
        std::fill(bins_.begin(), bins_.end(), std::complex<float>{});
        constexpr double half = kTableSize / 2.0;
        for (std::size_t n = 1; n <= harmonics; ++n)
            bins_[n] = {static_cast<float>(half * series.cosine[n]), static_cast<float>(-half * series.sine[n])};
        fft_.inverse(bins_.data(), samples_.data());
        std::copy(samples_.begin(), samples_.end(), values_.begin());
        normalise(values_.data(), out);
    }

private:
    stretch::RealFft fft_;
    std::vector<std::complex<float>> bins_;
    std::vector<float> samples_;
    std::vector<double> values_;
};

void fill(Tables& t, TableBuild method) {
    t.analog.assign(kAnalogShapes * kTableLevels * kTableStride, 0.0f);
    t.spectral.assign(kSpectralRows * kSpectralFrames * kTableLevels * kTableStride, 0.0f);
    t.sine.resize(kTableStride);
    for (std::size_t k = 0; k <= kTableSize; ++k)
        t.sine[k] = static_cast<float>(std::sin(2.0 * pi * static_cast<double>(k) / kTableSize));
    // The computed sin(2 pi) is a tiny non-zero number, so the guard is copied to match sample 0
    // exactly.
    t.sine[kTableSize] = t.sine[0];

    TransformSynth synth;
    const auto levels = [&](const Series& series, float* first) {
        for (std::size_t l = 0; l < kTableLevels; ++l) {
            // Levels lie one after another, each a full stride long, so the caller passes the
            // address of level 0 and needs room for ten strides.
            float* out = first + l * kTableStride;
            if (method == TableBuild::Transform) synth.level(series, harmonicsOf(l), out);
            else sumLevel(series, harmonicsOf(l), out);
        }
    };
    for (std::size_t i = 0; i < kAnalogShapes; ++i)
        levels(analogSeries(i), t.analog.data() + i * kTableLevels * kTableStride);
    for (std::size_t row = 0; row < kSpectralRows; ++row)
        for (std::size_t frame = 0; frame < kSpectralFrames; ++frame)
            levels(spectralSeries(row, frame),
                   t.spectral.data() + (row * kSpectralFrames + frame) * kTableLevels * kTableStride);
}

} // namespace

Series analogSeries(std::size_t shape) {
    static constexpr std::array<std::array<Basic, 2>, 5> segments{{{Basic::Sine, Basic::Triangle},
                                                                   {Basic::Triangle, Basic::Saw},
                                                                   {Basic::Saw, Basic::Square},
                                                                   {Basic::Square, Basic::NarrowPulse},
                                                                   {Basic::Square, Basic::NarrowPulse}}};
    // Shapes 0 to 32 map to u = 0 to 4, eight shapes per segment. Shape 4 gives u = 0.5, half sine
    // and half triangle; shape 8 gives u = 1, a pure triangle.
    const double u = std::min(static_cast<double>(shape) / 32.0, 1.0) * 4.0;
    const auto g = static_cast<std::size_t>(u);
    // Capping g at 3 here makes the last shape come out as b = 4 - 3 = 1, a pure narrow pulse.
    // That is why the segment list has a fifth entry equal to the fourth.
    const double b = u - static_cast<double>(std::min<std::size_t>(g, 3));
    const auto [first, second] = segments[std::min<std::size_t>(g, 4)];
    Series series;
    for (std::size_t n = 1; n <= kTableHarmonics; ++n) {
        double s1, c1, s2, c2;
        basicTerm(first, n, s1, c1);
        basicTerm(second, n, s2, c2);
        series.sine[n] = (1.0 - b) * s1 + b * s2;
        series.cosine[n] = (1.0 - b) * c1 + b * c2;
    }
    return series;
}

Series spectralSeries(std::size_t row, std::size_t frame) {
    static constexpr std::array<double, 5> even{0.0, 0.5, 1.0, 1.25, 1.5};
    static constexpr std::array<double, 5> odd{1.0, 1.0, 1.0, 0.65, 0.3};
    // The roll-off exponent runs from 0.6 in row 0, the brightest, to 3.4 in row 15. The frame
    // must be 0 to 4, since it indexes the weights directly.
    const double p = 0.6 + 2.8 * static_cast<double>(row) / 15.0;
    Series series;
    series.sine[1] = 1.0;
    for (std::size_t n = 2; n <= kTableHarmonics; ++n) {
        const double weight = n % 2 == 1 ? odd[frame] : even[frame];
        const double s = weight / std::pow(static_cast<double>(n), p);
        // Signs go in pairs: harmonics 2 and 3 are negative, 4 and 5 positive, 6 and 7 negative.
        series.sine[n] = n % 4 >= 2 ? -s : s;
    }
    return series;
}

// Harmonics must not exceed 512, the last index of the series arrays.
void sumLevel(const Series& series, std::size_t harmonics, float* out) {
    std::vector<double> values(kTableSize);
    for (std::size_t k = 0; k < kTableSize; ++k) {
        const double theta = 2.0 * pi * static_cast<double>(k) / kTableSize;
        const double s1 = std::sin(theta), c1 = std::cos(theta);
        const double twoCos = 2.0 * c1;
        // sin((n + 1) x) = 2 cos x sin(n x) - sin((n - 1) x), and the same for cos.
        double sPrev = 0.0, sNow = s1, cPrev = 1.0, cNow = c1;
        double sum = 0.0;
        for (std::size_t n = 1; n <= harmonics; ++n) {
            sum += series.sine[n] * sNow + series.cosine[n] * cNow;
            const double sNext = twoCos * sNow - sPrev;
            const double cNext = twoCos * cNow - cPrev;
            sPrev = sNow;
            sNow = sNext;
            cPrev = cNow;
            cNow = cNext;
        }
        values[k] = sum;
    }
    normalise(values.data(), out);
}

Tables buildTables(TableBuild method) {
    Tables t;
    fill(t, method);
    return t;
}

const Tables& tables() {
    static const Tables shared = buildTables(TableBuild::Transform);
    return shared;
}

void warmTables() {
    static std::once_flag started;
    // If the thread cannot be started, the exception leaves the flag unset and a later call tries
    // again.
    std::call_once(started, [] {
        // Detached: the build touches only its own static, which outlives the thread's work
        // or is never finished if the process ends first. The preset lists are not warmed here:
        // they read tables of other devices that the process destroys at exit, which a thread
        // still building them would race.
        std::thread([] { (void)tables(); }).detach();
    });
}

TableLevel tableLevel(double inc) noexcept {
    // An increment of 0.001 leaves room for 250 harmonics, so e = log2(512 / 250) = 1.03: level 1
    // with a crossfade of 0.03. Zero or negative increments end at e = 0, the richest level, and
    // 0.25 or more at e = 9.
    const double e = std::clamp(std::log2(512.0 / std::max(0.25 / std::max(inc, 1e-9), 1.0)), 0.0, 9.0);
    // Stopping at 8 keeps index + 1 a valid level; e = 9 becomes index 8 with a crossfade of 1,
    // which is level 9 alone.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(e), 8);
    return {index, std::min(e - static_cast<double>(index), 1.0)};
}

} // namespace quorl::stock::mavil
