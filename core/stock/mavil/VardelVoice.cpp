#include <algorithm>
#include <cmath>
#include <numbers>

#include <immintrin.h>

#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/ClassicRows.h"
#include "core/stock/mavil/Tables.h"
#include "core/stock/mavil/VardelCurve.h"
#include "core/stock/mavil/VardelEngine.h"
#include "core/stock/mavil/VardelFilters.h"
#include "core/stock/mavil/VardelRows.h"

namespace quorl::stock {
namespace vardelVoice {

constexpr double kPi = std::numbers::pi;

std::uint32_t step(std::uint32_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
double valueOf(std::uint32_t x) noexcept { return static_cast<double>(x) / 2147483648.0 - 1.0; }


// q in 0 to 1: the truncation is the floor.
inline float readRow(const float* table, double q) noexcept {
    const double position = q * 2048.0;
    const auto whole = static_cast<std::int64_t>(position);
    const auto j = static_cast<std::size_t>(whole) & mavil::kTableMask;
    const float frac = static_cast<float>(position - static_cast<double>(whole));
    return table[j] + (table[j + 1] - table[j]) * frac;
}

// The same read at x turns, any real x: the table position's floor taken once, without the
// fractional turn first.
inline float readTurn(const float* table, double x) noexcept {
    const double position = x * 2048.0;
    auto whole = static_cast<std::int64_t>(position);
    if (static_cast<double>(whole) > position) --whole;
    const auto j = static_cast<std::size_t>(whole) & mavil::kTableMask;
    const float frac = static_cast<float>(position - static_cast<double>(whole));
    return table[j] + (table[j + 1] - table[j]) * frac;
}

// One wavetable read morphing between two tables of two levels each.
inline double readMorph(const float* a0, const float* a1, const float* b0, const float* b1, float crossfade,
                        double morph, double q) noexcept {
    const float ra = readRow(a0, q), rb = readRow(a1, q);
    const float sa = readRow(b0, q), sb = readRow(b1, q);
    const double a = ra + (rb - ra) * crossfade;
    const double b = sa + (sb - sa) * crossfade;
    return a + (b - a) * morph;
}

// 2^x, without the library call for the x = 0 that unmodulated settings give (exactly 1).
inline double exp2z(double x) noexcept { return x == 0.0 ? 1.0 : std::exp2(x); }

// The fractional part, also of a negative phase, without a library call.
inline double frac(double x) noexcept {
    const double t = x - static_cast<double>(static_cast<long long>(x));
    return t < 0.0 ? t + 1.0 : t;
}

// The most samples a sub-block has, at 4x.
constexpr std::uint32_t kRunSamples = Mavil::VardelEngine::kSubBlock * 4;

// One sub-block's steady run: sine operators each holding its level or moving within its
// envelope stage, no body, the filters as a pair, no fade; the operators by position in index
// order, their phase-modulation sources by position too (a silent source adds nothing).
struct SteadyRun {
    const float* sine = nullptr;
    double mu = 0.0, dcPole = 0.0, gain = 0.0;
    double inc[6], amp[6], level[6], gainL[6], gainR[6];
    int termCount[6];
    int termSource[6][6];
    double termAmount[6][6];
    // The operators whose level moves (a bit by position), with their level at each sample.
    unsigned moves = 0;
    double levels[6][kRunSamples];
};

// The steady run over `samples` samples of N operators, each step as the general path takes it.
// Phases and the last two outputs by position, the filter and DC states through the references.
template <int N, bool LowPass24>
void steadyRun(const SteadyRun& r, double* phases, double* outputs, double* previous, mavil::FilterPair& firstState,
               mavil::FilterPair& secondState, const mavil::FilterValues* fv, mavil::Channels& dcInState,
               mavil::Channels& dcOutState, float* mixL, float* mixR, std::uint32_t samples) noexcept {
    // Everything the samples carry in locals, so that it can stay in registers.
    mavil::FilterPair first = firstState, second = secondState;
    mavil::Channels dcIn = dcInState, dcOut = dcOutState;
    const mavil::FilterValues values1 = fv[0], values2 = fv[1];
    double ph[N], out[N], prev[N];
    for (int q = 0; q < N; ++q) {
        ph[q] = phases[q];
        out[q] = outputs[q];
        prev[q] = previous[q];
    }
    for (std::uint32_t n = 0; n < samples; ++n) {
        double L = 0.0, Rt = 0.0;
        double y[N];
#pragma GCC unroll 6
        for (int q = 0; q < N; ++q) {
            double in = 0.0;
            for (int t = 0; t < r.termCount[q]; ++t) {
                const int src = r.termSource[q][t];
                in += r.termAmount[q][t] * (src == q ? 0.5 * (out[src] + prev[src]) : out[src]);
            }
            const double phi = ph[q];
            const double value = readTurn(r.sine, phi + r.mu * in);
            const double next = phi + r.inc[q];
            ph[q] = next >= 1.0 ? next - 1.0 : next;
            y[q] = ((r.moves >> q) & 1u ? r.levels[q][n] : r.level[q]) * value * r.amp[q];
            L += y[q] * r.gainL[q];
            Rt += y[q] * r.gainR[q];
        }
#pragma GCC unroll 6
        for (int q = 0; q < N; ++q) {
            prev[q] = out[q];
            out[q] = y[q];
        }
        // The common patch's one 24 dB low pass without the filters' dispatch.
        const mavil::Channels x = LowPass24 ? first.lowPass24(mavil::Channels{L, Rt}, values1)
                                            : second.run(first.run(mavil::Channels{L, Rt}, values1), values2);
        const mavil::Channels blocked = x - dcIn + r.dcPole * dcOut;
        dcIn = x;
        dcOut = blocked;
        mixL[n] += static_cast<float>(blocked[0] * r.gain);
        mixR[n] += static_cast<float>(blocked[1] * r.gain);
    }
    for (int q = 0; q < N; ++q) {
        phases[q] = ph[q];
        outputs[q] = out[q];
        previous[q] = prev[q];
    }
    firstState = first;
    secondState = second;
    dcInState = dcIn;
    dcOutState = dcOut;
}

} // namespace vardelVoice

namespace rows = mavil::vardel;
namespace classicRows = mavil::classic;
using vardelVoice::kPi;

// Steady voices of one sub-block in voice order, of one shape (the same operators sounding with
// the same modulation terms, the lone 24 dB low pass, the same sub-block), each with what its
// steady run takes and gives back.
struct Mavil::VardelEngine::Batch {
    struct Entry {
        Voice* voice = nullptr;
        int live[kOperators] = {};
        vardelVoice::SteadyRun run;
        double phases[kOperators] = {}, outputs[kOperators] = {}, previous[kOperators] = {};
        mavil::FilterPair first, second;
        mavil::Channels dcIn{}, dcOut{};
        mavil::FilterValues fv[2];
    };
    static constexpr int kLanes = 4;
    Entry entries[kLanes];
    int count = 0, operators = 0;
    std::uint32_t samples = 0;
    float* mixL = nullptr;
    float* mixR = nullptr;
};

namespace vardelVoice {

using Batch = Mavil::VardelEngine::Batch;

// FilterPair's state-variable step in every lane: v1 = a s + ga (x - t), v2 = t + g v1.
__attribute__((target("avx2"))) inline __m256d svfLanes(__m256d x, __m256d a, __m256d ga, __m256d g, __m256d two,
                                                        __m256d& first, __m256d& second) noexcept {
    const __m256d v1 = _mm256_add_pd(_mm256_mul_pd(a, first), _mm256_mul_pd(ga, _mm256_sub_pd(x, second)));
    const __m256d v2 = _mm256_add_pd(second, _mm256_mul_pd(g, v1));
    first = _mm256_sub_pd(_mm256_mul_pd(two, v1), first);
    second = _mm256_sub_pd(_mm256_mul_pd(two, v2), second);
    return v2;
}

// Adds each sample's first `lanes` values into the mix in lane order, four samples at a time:
// every sample takes the additions it would take voice by voice.
__attribute__((target("avx2"))) inline void addLanes(const float (*sums)[4], int lanes, std::uint32_t samples,
                                                     float* mix) noexcept {
    std::uint32_t n = 0;
    for (; n + 4 <= samples; n += 4) {
        __m128 v0 = _mm_load_ps(sums[n]), v1 = _mm_load_ps(sums[n + 1]);
        __m128 v2 = _mm_load_ps(sums[n + 2]), v3 = _mm_load_ps(sums[n + 3]);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        __m128 m = _mm_add_ps(_mm_loadu_ps(mix + n), v0);
        if (lanes > 1) m = _mm_add_ps(m, v1);
        if (lanes > 2) m = _mm_add_ps(m, v2);
        if (lanes > 3) m = _mm_add_ps(m, v3);
        _mm_storeu_ps(mix + n, m);
    }
    for (; n < samples; ++n)
        for (int l = 0; l < lanes; ++l) mix[n] += sums[n][l];
}

// The steady run of up to four voices of a batch at once, one in each lane of a 256-bit vector:
// each lane takes steadyRun's steps (the lone low pass) in its order, so every voice's samples,
// and the order they are added into the mix, are those of running the voices one by one.
// `Moving`: a lane's operator may move its level, read sample by sample.
template <int N, bool Moving>
__attribute__((target("avx2"))) void steadyLanes(Batch& b) noexcept {
    const int lanes = b.count;
    // A lane without a voice runs the first voice's values, which keeps it finite and spares
    // clearing the tables; what it gives is never read.
    alignas(32) double table[N][8][4];
    alignas(32) double terms[N][6][4];
    alignas(32) double per[16][4];
    [[maybe_unused]] alignas(32) double levels[Moving ? N : 1][Moving ? kRunSamples : 1][4];
    for (int l = 0; l < Batch::kLanes; ++l) {
        const Batch::Entry& e = b.entries[l < lanes ? l : 0];
        for (int q = 0; q < N; ++q) {
            table[q][0][l] = e.phases[q];
            table[q][1][l] = e.outputs[q];
            table[q][2][l] = e.previous[q];
            table[q][3][l] = e.run.inc[q];
            table[q][4][l] = e.run.level[q];
            if constexpr (Moving) {
                const bool moves = (e.run.moves >> q) & 1u;
                for (std::uint32_t n = 0; n < b.samples; ++n) levels[q][n][l] = moves ? e.run.levels[q][n] : e.run.level[q];
            }
            table[q][5][l] = e.run.amp[q];
            table[q][6][l] = e.run.gainL[q];
            table[q][7][l] = e.run.gainR[q];
            for (int t = 0; t < e.run.termCount[q]; ++t) terms[q][t][l] = e.run.termAmount[q][t];
        }
        const mavil::FilterValues& f = e.fv[0];
        const double values[16] = {e.run.mu,      e.run.gain,      f.g,          f.a,          f.ga,         f.aFirst,
                                   f.gaFirst,     e.first.s0[0],   e.first.s0[1], e.first.s1[0], e.first.s1[1],
                                   e.first.s2[0], e.first.s2[1],   e.first.s3[0], e.first.s3[1], 0.0};
        for (int k = 0; k < 15; ++k) per[k][l] = values[k];
    }
    __m256d ph[N], out[N], prev[N];
    for (int q = 0; q < N; ++q) {
        ph[q] = _mm256_load_pd(table[q][0]);
        out[q] = _mm256_load_pd(table[q][1]);
        prev[q] = _mm256_load_pd(table[q][2]);
    }
    const Batch::Entry& shape = b.entries[0];
    const __m256d mu = _mm256_load_pd(per[0]), gain = _mm256_load_pd(per[1]), g = _mm256_load_pd(per[2]);
    const __m256d a = _mm256_load_pd(per[3]), ga = _mm256_load_pd(per[4]), aFirst = _mm256_load_pd(per[5]);
    const __m256d gaFirst = _mm256_load_pd(per[6]);
    __m256d s0L = _mm256_load_pd(per[7]), s0R = _mm256_load_pd(per[8]), s1L = _mm256_load_pd(per[9]);
    __m256d s1R = _mm256_load_pd(per[10]), s2L = _mm256_load_pd(per[11]), s2R = _mm256_load_pd(per[12]);
    __m256d s3L = _mm256_load_pd(per[13]), s3R = _mm256_load_pd(per[14]);
    alignas(32) double dc[4][4];
    for (int l = 0; l < Batch::kLanes; ++l) {
        const Batch::Entry& e = b.entries[l < lanes ? l : 0];
        dc[0][l] = e.dcIn[0];
        dc[1][l] = e.dcIn[1];
        dc[2][l] = e.dcOut[0];
        dc[3][l] = e.dcOut[1];
    }
    __m256d dcInL = _mm256_load_pd(dc[0]), dcInR = _mm256_load_pd(dc[1]);
    __m256d dcOutL = _mm256_load_pd(dc[2]), dcOutR = _mm256_load_pd(dc[3]);
    const __m256d pole = _mm256_set1_pd(shape.run.dcPole), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d half = _mm256_set1_pd(0.5), scale = _mm256_set1_pd(2048.0);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(mavil::kTableMask));
    const float* sine = shape.run.sine;
    // Each sample's four voices as floats, added into the mix lane by lane after the run.
    alignas(16) float sumsL[kRunSamples][4], sumsR[kRunSamples][4];
    for (std::uint32_t n = 0; n < b.samples; ++n) {
        __m256d L = _mm256_setzero_pd(), R = _mm256_setzero_pd();
        __m256d y[N];
        for (int q = 0; q < N; ++q) {
            __m256d in = _mm256_setzero_pd();
            for (int t = 0; t < shape.run.termCount[q]; ++t) {
                const int src = shape.run.termSource[q][t];
                const __m256d from =
                    src == q ? _mm256_mul_pd(half, _mm256_add_pd(out[src], prev[src])) : out[src];
                in = _mm256_add_pd(in, _mm256_mul_pd(_mm256_load_pd(terms[q][t]), from));
            }
            // readTurn, lane by lane.
            const __m256d position = _mm256_mul_pd(_mm256_add_pd(ph[q], _mm256_mul_pd(mu, in)), scale);
            // The floor, which the whole part less one where it lies above gives too.
            const __m256d whole = _mm256_floor_pd(position);
            const __m128i j = _mm_and_si128(_mm256_cvttpd_epi32(whole), mask);
            const __m128 fraction = _mm256_cvtpd_ps(_mm256_sub_pd(position, whole));
            // Each lane's two neighbouring entries in one 64-bit load, then split into the
            // lower and the upper four: cheaper than two gathers.
            const auto pair = [sine](int at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sine + at)); };
            const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(_mm_cvtsi128_si32(j)), pair(_mm_extract_epi32(j, 1))));
            const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(_mm_extract_epi32(j, 2)), pair(_mm_extract_epi32(j, 3))));
            const __m128 low = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 high = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256d value = _mm256_cvtps_pd(_mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), fraction)));
            const __m256d next = _mm256_add_pd(ph[q], _mm256_load_pd(table[q][3]));
            ph[q] = _mm256_blendv_pd(next, _mm256_sub_pd(next, one), _mm256_cmp_pd(next, one, _CMP_GE_OQ));
            __m256d level;
            if constexpr (Moving) level = _mm256_load_pd(levels[q][n]);
            else level = _mm256_load_pd(table[q][4]);
            y[q] = _mm256_mul_pd(_mm256_mul_pd(level, value), _mm256_load_pd(table[q][5]));
            L = _mm256_add_pd(L, _mm256_mul_pd(y[q], _mm256_load_pd(table[q][6])));
            R = _mm256_add_pd(R, _mm256_mul_pd(y[q], _mm256_load_pd(table[q][7])));
        }
        for (int q = 0; q < N; ++q) {
            prev[q] = out[q];
            out[q] = y[q];
        }
        const __m256d xL = svfLanes(svfLanes(L, aFirst, gaFirst, g, two, s0L, s1L), a, ga, g, two, s2L, s3L);
        const __m256d xR = svfLanes(svfLanes(R, aFirst, gaFirst, g, two, s0R, s1R), a, ga, g, two, s2R, s3R);
        const __m256d blockedL = _mm256_add_pd(_mm256_sub_pd(xL, dcInL), _mm256_mul_pd(pole, dcOutL));
        const __m256d blockedR = _mm256_add_pd(_mm256_sub_pd(xR, dcInR), _mm256_mul_pd(pole, dcOutR));
        dcInL = xL;
        dcInR = xR;
        dcOutL = blockedL;
        dcOutR = blockedR;
        _mm_store_ps(sumsL[n], _mm256_cvtpd_ps(_mm256_mul_pd(blockedL, gain)));
        _mm_store_ps(sumsR[n], _mm256_cvtpd_ps(_mm256_mul_pd(blockedR, gain)));
    }
    addLanes(sumsL, lanes, b.samples, b.mixL);
    addLanes(sumsR, lanes, b.samples, b.mixR);
    for (int q = 0; q < N; ++q) {
        _mm256_store_pd(table[q][0], ph[q]);
        _mm256_store_pd(table[q][1], out[q]);
        _mm256_store_pd(table[q][2], prev[q]);
    }
    const __m256d states[12] = {s0L, s0R, s1L, s1R, s2L, s2R, s3L, s3R, dcInL, dcInR, dcOutL, dcOutR};
    alignas(32) double back[12][4];
    for (int k = 0; k < 12; ++k) _mm256_store_pd(back[k], states[k]);
    for (int l = 0; l < lanes; ++l) {
        Batch::Entry& e = b.entries[l];
        for (int q = 0; q < N; ++q) {
            e.phases[q] = table[q][0][l];
            e.outputs[q] = table[q][1][l];
            e.previous[q] = table[q][2][l];
        }
        e.first.s0 = mavil::Channels{back[0][l], back[1][l]};
        e.first.s1 = mavil::Channels{back[2][l], back[3][l]};
        e.first.s2 = mavil::Channels{back[4][l], back[5][l]};
        e.first.s3 = mavil::Channels{back[6][l], back[7][l]};
        e.dcIn = mavil::Channels{back[8][l], back[9][l]};
        e.dcOut = mavil::Channels{back[10][l], back[11][l]};
    }
}

// 2^-1022, below which curvePow gives 0.
constexpr double kSmallest = 2.2250738585072014e-308;

// curvePow of four x at one y, each lane by the scalar steps (the same operations in the same
// order, so the same results).
__attribute__((target("avx2"))) inline __m256d curvePowLanes(__m256d x, __m256d y) noexcept {
    const __m256d one = _mm256_set1_pd(1.0);
    // fastLog2: the exponent from the bits, the mantissa folded into [0.707, 1.414].
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF));
    const __m128i low32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(biased, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    __m256d exponent = _mm256_cvtepi32_pd(_mm_sub_epi32(low32, _mm_set1_epi32(1023)));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                    _mm256_set1_epi64x(0x3FF0000000000000ll)));
    const __m256d fold = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), fold);
    exponent = _mm256_add_pd(exponent, _mm256_and_pd(fold, one));
    const __m256d sv = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d s2 = _mm256_mul_pd(sv, sv);
    __m256d series = _mm256_add_pd(_mm256_set1_pd(1.0 / 9.0), _mm256_mul_pd(s2, _mm256_set1_pd(1.0 / 11.0)));
    for (const double inverse : {1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0})
        series = _mm256_add_pd(_mm256_set1_pd(inverse), _mm256_mul_pd(s2, series));
    const __m256d log2x = _mm256_add_pd(
        exponent, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), sv), series),
                                _mm256_set1_pd(1.4426950408889634)));
    // fastExp2 of z = y log2 x: the floor, then the series in the fraction.
    const __m256d z = _mm256_mul_pd(y, log2x);
    __m256d n = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(z));
    n = _mm256_sub_pd(n, _mm256_and_pd(_mm256_cmp_pd(n, z, _CMP_GT_OQ), one));
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(z, n), _mm256_set1_pd(0.6931471805599453));
    __m256d p = _mm256_set1_pd(1.0 / 3628800.0);
    for (const double inverse : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                                 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = _mm256_add_pd(_mm256_mul_pd(p, t), _mm256_set1_pd(inverse));
    const __m128i whole = _mm_add_epi32(_mm256_cvttpd_epi32(n), _mm_set1_epi32(1023));
    const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_cvtepi32_epi64(whole), 52));
    __m256d result = _mm256_mul_pd(p, scale);
    result = _mm256_andnot_pd(_mm256_cmp_pd(z, _mm256_set1_pd(-1022.0), _CMP_LT_OQ), result);
    result = _mm256_andnot_pd(_mm256_cmp_pd(x, _mm256_set1_pd(kSmallest), _CMP_LT_OQ), result);
    return _mm256_blendv_pd(result, one, _mm256_cmp_pd(x, one, _CMP_GE_OQ));
}

// One moving envelope stage's level at each of `count` samples, at the elapsed times given:
// start + (target - start) shaped, the shape as the general path takes it.
inline void stageLevelsScalar(double start, double target, double curve, double T, const double* elapsed,
                              std::uint32_t count, double* levels) noexcept {
    for (std::uint32_t n = 0; n < count; ++n) {
        const double x = std::min(elapsed[n] / T, 1.0);
        double shaped = x;
        if (curve > 0.001) shaped = 1.0 - mavil::curvePow(1.0 - x, 1.0 + 5.0 * curve);
        else if (curve < -0.001) shaped = mavil::curvePow(x, 1.0 - 5.0 * curve);
        levels[n] = start + (target - start) * shaped;
    }
}

__attribute__((target("avx2"))) void stageLevelsWide(double start, double target, double curve, double T,
                                                      const double* elapsed, std::uint32_t count,
                                                      double* levels) noexcept {
    const __m256d one = _mm256_set1_pd(1.0), span = _mm256_set1_pd(T), from = _mm256_set1_pd(start);
    const __m256d rise = _mm256_set1_pd(target - start);
    const __m256d up = _mm256_set1_pd(1.0 + 5.0 * curve), down = _mm256_set1_pd(1.0 - 5.0 * curve);
    std::uint32_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m256d x = _mm256_min_pd(_mm256_div_pd(_mm256_loadu_pd(elapsed + n), span), one);
        __m256d shaped = x;
        if (curve > 0.001) shaped = _mm256_sub_pd(one, curvePowLanes(_mm256_sub_pd(one, x), up));
        else if (curve < -0.001) shaped = curvePowLanes(x, down);
        _mm256_storeu_pd(levels + n, _mm256_add_pd(from, _mm256_mul_pd(rise, shaped)));
    }
    stageLevelsScalar(start, target, curve, T, elapsed + n, count - n, levels + n);
}

// With the wide vectors when the processor has them.
void stageLevels(double start, double target, double curve, double T, const double* elapsed, std::uint32_t count,
                 double* levels) noexcept {
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) stageLevelsWide(start, target, curve, T, elapsed, count, levels);
    else stageLevelsScalar(start, target, curve, T, elapsed, count, levels);
}

} // namespace vardelVoice

namespace {

// Runs the batch's voices (together when the processor has the vectors, else one by one, in
// voice order either way) and gives each voice its state back.
void flush(Mavil::VardelEngine::Batch& b) noexcept {
    using Batch = Mavil::VardelEngine::Batch;
    if (b.count == 0) return;
    static const bool wide = __builtin_cpu_supports("avx2");
    using Lanes = void (*)(Batch&) noexcept;
    static constexpr Lanes together[2][6] = {
        {vardelVoice::steadyLanes<1, false>, vardelVoice::steadyLanes<2, false>, vardelVoice::steadyLanes<3, false>,
         vardelVoice::steadyLanes<4, false>, vardelVoice::steadyLanes<5, false>, vardelVoice::steadyLanes<6, false>},
        {vardelVoice::steadyLanes<1, true>, vardelVoice::steadyLanes<2, true>, vardelVoice::steadyLanes<3, true>,
         vardelVoice::steadyLanes<4, true>, vardelVoice::steadyLanes<5, true>, vardelVoice::steadyLanes<6, true>}};
    using Run = void (*)(const vardelVoice::SteadyRun&, double*, double*, double*, mavil::FilterPair&,
                         mavil::FilterPair&, const mavil::FilterValues*, mavil::Channels&, mavil::Channels&, float*,
                         float*, std::uint32_t) noexcept;
    static constexpr Run alone[6] = {vardelVoice::steadyRun<1, true>, vardelVoice::steadyRun<2, true>,
                                     vardelVoice::steadyRun<3, true>, vardelVoice::steadyRun<4, true>,
                                     vardelVoice::steadyRun<5, true>, vardelVoice::steadyRun<6, true>};
    if (wide && b.count > 1) {
        unsigned moves = 0;
        for (int l = 0; l < b.count; ++l) moves |= b.entries[l].run.moves;
        together[moves != 0 ? 1 : 0][b.operators - 1](b);
    } else {
        for (int l = 0; l < b.count; ++l) {
            Batch::Entry& e = b.entries[l];
            alone[b.operators - 1](e.run, e.phases, e.outputs, e.previous, e.first, e.second, e.fv, e.dcIn, e.dcOut,
                                   b.mixL, b.mixR, b.samples);
        }
    }
    for (int l = 0; l < b.count; ++l) {
        Batch::Entry& e = b.entries[l];
        Mavil::VardelEngine::Voice& v = *e.voice;
        for (int q = 0; q < b.operators; ++q) {
            const auto o = static_cast<std::size_t>(e.live[q]);
            v.phases[o] = e.phases[q];
            v.outputs[o] = e.outputs[q];
            v.previousOutputs[o] = e.previous[q];
        }
        e.first.store(v.filter1, true);
        e.second.store(v.filter2, true);
        v.dc = {e.dcIn[0], e.dcIn[1], e.dcOut[0], e.dcOut[1]};
    }
    b.count = 0;
}

} // namespace

void Mavil::VardelEngine::renderVoices(std::uint32_t frames, int factor) noexcept {
    Batch batch;
    for (std::uint32_t first = 0; first < frames; first += kSubBlock) {
        const std::uint32_t c = std::min(kSubBlock, frames - first);
        for (Voice& v : voices_)
            if (v.state == 1) renderVoice(v, first, c, factor, batch);
        flush(batch);
    }
}

void Mavil::VardelEngine::readSetup(int factor) noexcept {
    Setup& s = setup_;
    s.factor = factor;
    s.rate = 48000.0 * factor;
    for (int i = 0; i < kOperators; ++i) {
        OperatorSetup& o = s.ops[static_cast<std::size_t>(i)];
        o.on = at(rows::opRow(i, rows::op::kOn)) >= 0.5;
        if (!o.on) continue;
        auto get = [&](std::uint32_t row) { return at(rows::opRow(i, row)); };
        o.wave = std::clamp(static_cast<int>(get(rows::op::kWave)), 0, 3);
        o.shape = get(rows::op::kShape) / 100.0;
        o.balance = get(rows::op::kBalance) / 100.0;
        const auto ratioStep = std::min<std::size_t>(static_cast<std::size_t>(std::max(get(rows::op::kRatio), 0.0)), 24);
        o.ratio = mavil::ratioSteps[ratioStep] * (1.0 + get(rows::op::kRatioFine) / 100.0);
        o.detune = get(rows::op::kDetune) / 1200.0;
        o.fixed = get(rows::op::kFixed) >= 0.5;
        o.hz = get(rows::op::kHz);
        o.level = get(rows::op::kLevel) / 100.0;
        o.out = get(rows::op::kOut) / 100.0;
        o.pan = get(rows::op::kPan) / 100.0;
        const double theta = o.pan < -1.0 ? 0.0 : (std::min(o.pan, 1.0) + 1.0) * kPi / 4.0;
        o.gainL = std::cos(theta) * o.out;
        o.gainR = std::sin(theta) * o.out;
        o.ringSource = static_cast<int>(get(rows::op::kRing)) - 1;
        o.ringAmount = get(rows::op::kRingAmount) / 100.0;
        o.stages = std::clamp(static_cast<int>(get(rows::op::kStages)), 1, 6);
        o.sustain = static_cast<int>(get(rows::op::kSustain));
        o.loop = static_cast<int>(get(rows::op::kLoop));
        o.release = std::max(s.rate * get(rows::op::kRelease) / 1000.0, 1.0);
        for (int k = 0; k < 6; ++k) {
            const auto ks = static_cast<std::size_t>(k);
            const std::uint32_t base = rows::op::kStageFirst + 3u * static_cast<std::uint32_t>(k);
            o.time[ks] = std::max(s.rate * get(base) / 1000.0, 1.0);
            o.level6[ks] = get(base + 1) / 100.0;
            o.curve[ks] = get(base + 2) / 100.0;
        }
    }
    for (int t = 0; t < kOperators; ++t) {
        const auto ts = static_cast<std::size_t>(t);
        s.pmCount[ts] = 0;
        for (int src = 0; src < kOperators; ++src) {
            const double m = at(rows::kPmFirst + static_cast<std::uint32_t>(6 * t + src)) / 100.0;
            const double coefficient = (t == src ? 0.5 : 2.0) * m * m;
            if (coefficient == 0.0 || !s.ops[static_cast<std::size_t>(src)].on) continue;
            const auto at = static_cast<std::size_t>(s.pmCount[ts]++);
            s.pmSource[ts][at] = static_cast<std::uint8_t>(src);
            s.pmAmount[ts][at] = coefficient;
        }
    }
    s.slots = 0;
    for (std::uint32_t n = 0; n < 16; ++n) {
        const int source = static_cast<int>(at(rows::kSlotFirst + 3 * n));
        const int dest = static_cast<int>(at(rows::kSlotFirst + 3 * n + 1));
        const double amount = at(rows::kSlotFirst + 3 * n + 2) / 100.0;
        if (source <= 0 || source > 20 || amount == 0.0 || dest < 0 || dest > 26) continue;
        const auto k = static_cast<std::size_t>(s.slots++);
        s.slotSource[k] = static_cast<std::uint8_t>(source);
        s.slotDest[k] = static_cast<std::uint8_t>(dest);
        s.slotAmount[k] = amount;
    }
    for (std::uint32_t k = 0; k < 8; ++k) s.macros[k] = at(rows::kMacroFirst + k) / 100.0;
    s.lfoUsed = {};
    for (std::int32_t k = 0; k < s.slots; ++k)
        if (s.slotSource[static_cast<std::size_t>(k)] <= 3) s.lfoUsed[s.slotSource[static_cast<std::size_t>(k)] - 1u] = true;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t base = k == 0 ? classicRows::kLfo1 : k == 1 ? classicRows::kLfo2 : rows::kLfo3;
        const auto ks = static_cast<std::size_t>(k);
        s.lfoShape[ks] = static_cast<int>(at(base));
        s.lfoRate[ks] = lfoRate(k);
        s.lfoDelay[ks] = at(base + 3) / 1000.0;
        s.lfoFree[ks] = at(base + 4) >= 0.5;
    }
    s.glide = at(classicRows::kGlide) / 1000.0;
    s.bendRange = at(classicRows::kBendRange);
    s.vibrato = at(classicRows::kVibrato);
    if (s.vibrato != 0.0) s.lfoUsed[0] = true;
    s.pmDepth = at(rows::kPmDepth) / 100.0;
    for (std::size_t e = 0; e < 2; ++e) {
        const std::uint32_t base = e == 0 ? rows::kModEnv1 : rows::kModEnv2;
        s.menvAttack[e] = std::max(at(base) / 1000.0, 0.0005);
        s.menvDecay[e] = std::max(at(base + 1) / 1000.0, 0.001);
        s.menvSustain[e] = at(base + 2) / 100.0;
        s.menvRelease[e] = std::max(at(base + 3) / 1000.0, 0.001);
    }
    s.mpe = at(rows::kMpe) >= 0.5;

    s.bodyOn = at(rows::kBodyOn) >= 0.5;
    if (s.bodyOn) {
        const int excite = static_cast<int>(at(rows::kBodyExcite));
        s.bodyIn = excite == 1 ? 0.0 : 2400.0 / s.rate;
        s.strikeAmount = excite == 1 || excite == 2 ? at(rows::kBodyStrike) / 100.0 : 0.0;
        const double u = at(rows::kBodyMaterial) / 100.0 * 4.0;
        const int r = std::clamp(static_cast<int>(u), 0, 3);
        const double phi = u - r;
        const mavil::Material& a = mavil::materials[static_cast<std::size_t>(r)];
        const mavil::Material& b = mavil::materials[static_cast<std::size_t>(r + 1)];
        for (std::size_t m = 0; m < 8; ++m) {
            s.modeRatio[m] = a.ratio[m] + (b.ratio[m] - a.ratio[m]) * phi;
            s.modeGain[m] = a.gain[m] + (b.gain[m] - a.gain[m]) * phi;
            s.modeDivisor[m] = a.divisor[m] + (b.divisor[m] - a.divisor[m]) * phi;
        }
        s.bodyTune = at(rows::kBodyTune);
        const double d = at(rows::kBodyDecay) / 100.0;
        s.bodyT0 = 0.1 + 7.9 * d * d;
        s.bodyMix = at(rows::kBodyMix) / 100.0;
    }
    for (std::size_t j = 0; j < 2; ++j) {
        const std::uint32_t base = j == 0 ? rows::kFilter1 : rows::kFilter2;
        Setup::FilterSetup& f = s.filters[j];
        f.type = static_cast<int>(at(base));
        f.cutoff = at(base + 1);
        f.resonance = at(base + 2) / 100.0;
        f.drive = at(base + 3) / 100.0;
        f.keytrack = at(base + 4) / 100.0;
        f.env = at(base + 5) / 100.0;
        f.velocity = at(base + 6) / 100.0;
    }
    s.parallel = at(rows::kFilterRouting) >= 0.5;
}

void Mavil::VardelEngine::renderVoice(Voice& v, std::uint32_t first, std::uint32_t c, int factor,
                                      Batch& batch) noexcept {
    if (c == 0 || v.state != 1) return;
    const Setup& s = setup_;
    const mavil::Tables& tables = mavil::tables();
    const double R = s.rate;
    const double fadeStep = 1.0 / (96.0 * factor);
    const double dcPole = 1.0 - 16.0 * kPi / R;

    // Per-operator values held for one sub-block, each set before it is read (left unset, since
    // clearing them would cost more than all the rest of a held voice's sub-block control).
    struct Held {
        double inc, amp, gainL, gainR, eps, epsR;
        double warp, warpPoint, morph, eta;
        float crossfade;
        const float *a0, *a1, *b0, *b1;
    };
    Held held[kOperators];
    std::array<double, 8> modeGain{}, modeB1{}, modeB2{};
    FilterValues fv[2];

    {
        const double dt = c / 48000.0;

        v.pitch = s.glide > 0.0 ? v.target + (v.pitch - v.target) * std::exp(-dt / (0.33 * s.glide)) : v.target;
        for (std::size_t e = 0; e < 2; ++e) {
            ModEnvelope& m = v.modEnvelopes[e];
            switch (m.stage) {
            case 0: m.level = 0.0; break;
            case 1:
                m.level += dt / s.menvAttack[e];
                if (m.level >= 1.0) {
                    m.level = 1.0;
                    m.stage = 2;
                }
                break;
            case 2:
                m.level = s.menvSustain[e] + (m.level - s.menvSustain[e]) * std::exp(-4.6 * dt / s.menvDecay[e]);
                if (std::fabs(m.level - s.menvSustain[e]) < 0.0001) {
                    m.level = s.menvSustain[e];
                    m.stage = 3;
                }
                break;
            case 3: m.level = s.menvSustain[e]; break;
            default:
                m.level *= std::exp(-4.6 * dt / s.menvRelease[e]);
                if (m.level < 0.0001) {
                    m.level = 0.0;
                    m.stage = 0;
                }
                break;
            }
        }
        v.age += dt;

        double lfo[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const double phi = s.lfoFree[k] ? lfoPhases_[k] : v.lfoPhases[k];
            double value = 0.0;
            switch (s.lfoUsed[k] ? s.lfoShape[k] : -1) {
            case 0: value = std::sin(2.0 * kPi * phi); break;
            case 1: value = phi < 0.5 ? 4.0 * phi - 1.0 : 3.0 - 4.0 * phi; break;
            case 2: value = 2.0 * phi - 1.0; break;
            case 3: value = phi < 0.5 ? 1.0 : -1.0; break;
            case 4: value = v.heldRandoms[k]; break;
            case 5:
                value = v.previousRandoms[k] + (v.heldRandoms[k] - v.previousRandoms[k]) * phi * phi * (3.0 - 2.0 * phi);
                break;
            default: break;
            }
            if (s.lfoDelay[k] > 0.0) value *= std::min(v.age / s.lfoDelay[k], 1.0);
            lfo[k] = value;
        }

        // Cleared in pairs rather than by a string store, whose start-up would outweigh it.
        double D[28];
        for (std::size_t k = 0; k < 28; k += 2) D[k] = D[k + 1] = 0.0;
        for (std::int32_t slot = 0; slot < s.slots; ++slot) {
            const auto k = static_cast<std::size_t>(slot);
            double source = 0.0;
            switch (s.slotSource[k]) {
            case 1: case 2: case 3: source = lfo[s.slotSource[k] - 1]; break;
            case 4: case 5: source = v.modEnvelopes[s.slotSource[k] - 4u].level; break;
            case 6: source = v.velocity / 127.0; break;
            case 7: source = (v.pitch - 60.0) / 48.0; break;
            case 8: source = modWheel_; break;
            case 9: source = pressure_; break;
            case 10: source = std::max(v.pressure, pressure_); break;
            case 11: source = s.mpe ? v.slide : slide_; break;
            case 12: source = v.random; break;
            default: source = s.macros[s.slotSource[k] - 13u]; break;
            }
            D[s.slotDest[k]] += s.slotAmount[k] * source;
        }

        for (std::size_t k = 0; k < 3; ++k) {
            double& phase = v.lfoPhases[k];
            phase += s.lfoRate[k] * vardelVoice::exp2z(3.0 * D[23 + k]) * dt;
            if (phase >= 1.0) {
                phase -= std::floor(phase);
                v.previousRandoms[k] = v.heldRandoms[k];
                v.voiceRandom = vardelVoice::step(v.voiceRandom);
                v.heldRandoms[k] = vardelVoice::valueOf(v.voiceRandom);
            }
        }

        const double P = v.pitch + v.notePitch + v.channelBend + pitchBend_ * s.bendRange + v.humanPitch + 24.0 * D[0] +
                         (s.vibrato / 100.0) * lfo[0];
        if (P != v.pitchKey) {
            v.pitchKey = P;
            v.pitchHz = 440.0 * std::exp2((P - 69.0) / 12.0);
        }
        const double F = v.pitchHz;
        const double e = vardelVoice::exp2z(2.0 * D[26]);
        const double tau = e < 0.1 ? 10.0 : 1.0 / std::min(e, 10.0);
        const double mu = v.humanTone * s.pmDepth * std::clamp(1.0 + D[13], 0.0, 4.0);

        for (int i = 0; i < kOperators; ++i) {
            const auto o = static_cast<std::size_t>(i);
            const OperatorSetup& op = s.ops[o];
            if (!op.on) continue;
            Held& h = held[o];
            const double f = op.fixed ? op.hz * vardelVoice::exp2z(2.0 * D[7 + i])
                                      : F * op.ratio * vardelVoice::exp2z(2.0 * D[7 + i] + op.detune);
            h.inc = std::min(f, 0.49 * R) / R;
            h.amp = op.level * v.velocityFactors[o] * v.keyLevels[o] * v.humanLevel * std::clamp(1.0 + D[1 + i], 0.0, 2.0);
            if (D[21] == 0.0) {
                h.gainL = op.gainL;
                h.gainR = op.gainR;
            } else {
                const double p = op.pan + D[21];
                const double theta = p < -1.0 ? 0.0 : (std::min(p, 1.0) + 1.0) * kPi / 4.0;
                h.gainL = std::cos(theta) * op.out;
                h.gainR = std::sin(theta) * op.out;
            }
            h.eps = tau / v.timeFactors[o];
            h.epsR = h.eps / v.releaseFactor;
            if (op.wave == 1 || op.wave == 2) {
                // The level is chosen against the oversampled rate, which the decimators then keep.
                const mavil::TableLevel level = mavil::tableLevel(h.inc);
                h.crossfade = static_cast<float>(level.crossfade);
                if (op.wave == 1) {
                    h.warp = std::max(op.balance - 0.5, 0.0) * 2.0;
                    h.warpPoint = 0.5 - 0.46 * h.warp;
                    const auto shape = std::min<std::size_t>(static_cast<std::size_t>(32.0 * op.shape), 31);
                    h.morph = 32.0 * op.shape - static_cast<double>(shape);
                    h.a0 = tables.analogLevel(shape, level.index);
                    h.a1 = tables.analogLevel(shape, level.index + 1);
                    h.b0 = tables.analogLevel(shape + 1, level.index);
                    h.b1 = tables.analogLevel(shape + 1, level.index + 1);
                } else {
                    const auto row = std::min<std::size_t>(static_cast<std::size_t>(std::lround(15.0 * op.shape)), 15);
                    const auto frame = std::min<std::size_t>(static_cast<std::size_t>(4.0 * op.balance), 3);
                    h.morph = 4.0 * op.balance - static_cast<double>(frame);
                    h.a0 = tables.spectralLevel(row, frame, level.index);
                    h.a1 = tables.spectralLevel(row, frame, level.index + 1);
                    h.b0 = tables.spectralLevel(row, frame + 1, level.index);
                    h.b1 = tables.spectralLevel(row, frame + 1, level.index + 1);
                }
            } else if (op.wave == 3) {
                h.eta = 0.97 * op.shape + 0.02;
            }
        }

        double bodyMix = 0.0;
        if (s.bodyOn) {
            const double fb = std::exp2(s.bodyTune / 12.0) * F;
            const double pitchFactor = std::clamp(std::pow(261.6 / std::max(fb, 30.0), 0.4), 0.4, 2.5);
            const double limit = std::min(0.45 * R, 20000.0);
            for (std::size_t m = 0; m < 8; ++m) {
                const double fm = fb * s.modeRatio[m];
                if (fm < limit) {
                    const double T = s.bodyT0 * pitchFactor * std::exp2(2.0 * D[20]) / s.modeDivisor[m];
                    const double rho = std::pow(10.0, -3.0 / (R * T));
                    const double w = 2.0 * kPi * fm / R;
                    modeB1[m] = 2.0 * rho * std::cos(w);
                    modeB2[m] = -rho * rho;
                    modeGain[m] = std::sin(w) * s.modeGain[m];
                } else {
                    modeGain[m] = modeB1[m] = modeB2[m] = 0.0;
                }
            }
            bodyMix = std::clamp(s.bodyMix + D[19], 0.0, 1.0);
        }
        for (std::size_t j = 0; j < 2; ++j) {
            const Setup::FilterSetup& f = s.filters[j];
            const double octaves = 6.0 * D[14 + 2 * j] + 7.0 * f.env * v.modEnvelopes[0].level +
                                   3.0 * f.velocity * v.velocity / 127.0 + f.keytrack * (v.pitch - 60.0) / 12.0;
            // A filter that is off has the same values at any cutoff.
            if (f.type == 0) {
                fv[j] = FilterValues{};
                continue;
            }
            Voice::FilterMemo& memo = v.filterMemo[j];
            if (octaves != memo.octaves) {
                memo.octaves = octaves;
                memo.lift = vardelVoice::exp2z(octaves);
            }
            const double cutoff = f.cutoff * memo.lift;
            const double resonance = f.resonance + D[15 + 2 * j], drive = f.drive + D[18];
            if (memo.type != f.type || memo.cutoff != cutoff || memo.resonance != resonance || memo.drive != drive ||
                memo.rate != R) {
                memo.type = f.type;
                memo.cutoff = cutoff;
                memo.resonance = resonance;
                memo.drive = drive;
                memo.rate = R;
                memo.values = mavil::filterValues(f.type, cutoff, resonance, drive, R);
            }
            fv[j] = memo.values;
        }
        const bool filtered = fv[0].type != 0 || fv[1].type != 0;
        const double outGain = std::clamp(1.0 + D[22], 0.0, 2.0) * 0.25;
        // A pulse shorter than three samples would be no half-sine at all.
        const std::int32_t strikeN = v.strikeLength * factor < 3 ? 2 : v.strikeLength * factor;

        const std::uint32_t samples = c * static_cast<std::uint32_t>(factor);
        float* mixL = mixLeft_.data() + first * static_cast<std::uint32_t>(factor);
        float* mixR = mixRight_.data() + first * static_cast<std::uint32_t>(factor);
        // The sounding operators in index order, and the moving per-operator state in locals for
        // the sub-block, written back at its end.
        int live[kOperators];
        int liveCount = 0;
        for (int i = 0; i < kOperators; ++i)
            if (s.ops[static_cast<std::size_t>(i)].on && v.envelopes[static_cast<std::size_t>(i)].finished == 0)
                live[liveCount++] = i;
        // Steady: every sounding operator a sine without ring, its envelope holding with the key
        // down, so no level moves in the sub-block. Its values then in lists by position.
        // Movable: the same but for envelopes inside a stage, which may yet run steady with their
        // levels worked out ahead when no stage ends in the sub-block.
        bool steady = v.gate != 0;
        bool movable = true;
        const float* sine = tables.sine.data();
        double liveInc[kOperators], liveAmp[kOperators], liveLevel[kOperators], liveGainL[kOperators],
            liveGainR[kOperators];
        double termAmount[kOperators][kOperators];
        std::size_t termSource[kOperators][kOperators];
        int termCount[kOperators];
        for (int q = 0; q < liveCount; ++q) {
            const auto o = static_cast<std::size_t>(live[q]);
            const OperatorSetup& op = s.ops[o];
            const OperatorEnvelope& env = v.envelopes[o];
            const bool plain = op.wave == 0 && !(op.ringSource >= 0 && op.ringAmount > 0.0);
            steady = steady && plain && env.holding != 0;
            movable = movable && plain && (env.holding != 0 ? v.gate != 0 : env.releasing == 0);
            liveInc[q] = held[o].inc;
            liveAmp[q] = held[o].amp;
            liveLevel[q] = env.level;
            liveGainL[q] = held[o].gainL;
            liveGainR[q] = held[o].gainR;
            termCount[q] = s.pmCount[o];
            for (int t = 0; t < termCount[q]; ++t) {
                termSource[q][t] = s.pmSource[o][static_cast<std::size_t>(t)];
                termAmount[q][t] = s.pmAmount[o][static_cast<std::size_t>(t)];
            }
        }
        double phases[kOperators], outputs[kOperators], previous[kOperators];
        for (std::size_t o = 0; o < kOperators; ++o) {
            phases[o] = v.phases[o];
            outputs[o] = v.outputs[o];
            previous[o] = v.previousOutputs[o];
        }
        // The silent operators' outputs stay 0 in the steady run, which moves only the others.
        for (std::size_t o = 0, q = 0; o < kOperators; ++o) {
            if (q < static_cast<std::size_t>(liveCount) && static_cast<std::size_t>(live[q]) == o) ++q;
            else {
                const bool silent = outputs[o] == 0.0 && previous[o] == 0.0;
                steady = steady && silent;
                movable = movable && silent;
            }
        }
        // Both channels through the state-variable filters as one pair when neither filter drives
        // or is the ladder: the same steps, each channel in its own lane.
        const bool paired = !s.parallel && fv[0].type <= 5 && fv[1].type <= 5 && !(fv[0].drive > 0.0 && fv[0].type > 0) &&
                            !(fv[1].drive > 0.0 && fv[1].type > 0);
        mavil::FilterPair pair1(v.filter1, paired), pair2(v.filter2, paired);
        // The DC blocker's last input and output, both channels.
        mavil::Channels dcIn = {v.dc[0], v.dc[1]}, dcOut = {v.dc[2], v.dc[3]};
        // A movable voice runs steady when no stage ends in the sub-block: each moving level
        // sample by sample, as the general path steps it, and the envelopes where it leaves them.
        unsigned moves = 0;
        double movingLevels[kOperators][vardelVoice::kRunSamples];
        if (!steady && movable && !s.bodyOn && paired && v.fading == 0) {
            double elapsedAfter[kOperators];
            bool inside = true;
            for (int q = 0; q < liveCount && inside; ++q) {
                const auto o = static_cast<std::size_t>(live[q]);
                const OperatorEnvelope& env = v.envelopes[o];
                if (env.holding != 0) continue;
                const OperatorSetup& op = s.ops[o];
                const auto st = static_cast<std::size_t>(env.stage);
                const double T = op.time[st], target = op.level6[st], curve = op.curve[st], eps = held[o].eps;
                double elapsed[vardelVoice::kRunSamples];
                double at = env.elapsed;
                for (std::uint32_t n = 0; n < samples && inside; ++n) {
                    at += eps;
                    elapsed[n] = at;
                    inside = at < T;
                }
                if (!inside) break;
                vardelVoice::stageLevels(env.start, target, curve, T, elapsed, samples, movingLevels[q]);
                elapsedAfter[q] = at;
                moves |= 1u << q;
            }
            if (inside) {
                steady = true;
                for (int q = 0; q < liveCount; ++q) {
                    if (((moves >> q) & 1u) == 0) continue;
                    OperatorEnvelope& env = v.envelopes[static_cast<std::size_t>(live[q])];
                    env.elapsed = elapsedAfter[q];
                    env.level = movingLevels[q][samples - 1];
                }
            } else {
                moves = 0;
            }
        }
        const auto writeBack = [&] {
            for (std::size_t o = 0; o < kOperators; ++o) {
                v.phases[o] = phases[o];
                v.outputs[o] = outputs[o];
                v.previousOutputs[o] = previous[o];
            }
            pair1.store(v.filter1, paired);
            pair2.store(v.filter2, paired);
            v.dc = {dcIn[0], dcIn[1], dcOut[0], dcOut[1]};
        };
        if (steady && !s.bodyOn && paired && v.fading == 0) {
            // Built where it runs: in the batch when it may wait there.
            const bool defer = fv[0].type == 1 && fv[1].type == 0;
            vardelVoice::SteadyRun alone;
            vardelVoice::SteadyRun& run = defer ? batch.entries[batch.count].run : alone;
            run.sine = sine;
            run.mu = mu;
            run.dcPole = dcPole;
            run.gain = outGain * v.fade;
            run.moves = moves;
            int position[kOperators];
            for (int q = 0; q < liveCount; ++q) position[live[q]] = q;
            double byPosition[3][kOperators];
            for (int q = 0; q < liveCount; ++q) {
                const auto o = static_cast<std::size_t>(live[q]);
                run.inc[q] = liveInc[q];
                run.amp[q] = liveAmp[q];
                run.level[q] = liveLevel[q];
                if ((moves >> q) & 1u) std::copy(movingLevels[q], movingLevels[q] + samples, run.levels[q]);
                run.gainL[q] = liveGainL[q];
                run.gainR[q] = liveGainR[q];
                run.termCount[q] = 0;
                for (int t = 0; t < termCount[q]; ++t) {
                    const auto src = termSource[q][t];
                    if (v.envelopes[src].finished != 0) continue;
                    run.termSource[q][run.termCount[q]] = position[src];
                    run.termAmount[q][run.termCount[q]++] = termAmount[q][t];
                }
                byPosition[0][q] = phases[o];
                byPosition[1][q] = outputs[o];
                byPosition[2][q] = previous[o];
            }
            if (defer) {
                // Left to run with the voices of the same shape around it, in voice order.
                const auto sameShape = [&](const Batch::Entry& e) {
                    for (int q = 0; q < liveCount; ++q) {
                        if (e.live[q] != live[q] || e.run.termCount[q] != run.termCount[q]) return false;
                        for (int t = 0; t < run.termCount[q]; ++t)
                            if (e.run.termSource[q][t] != run.termSource[q][t]) return false;
                    }
                    return true;
                };
                if (batch.count > 0 && (batch.operators != liveCount || batch.samples != samples || batch.mixL != mixL ||
                                        !sameShape(batch.entries[0]))) {
                    const int at = batch.count;
                    flush(batch);
                    batch.entries[0].run = batch.entries[at].run;
                }
                Batch::Entry& e = batch.entries[batch.count++];
                e.voice = &v;
                std::copy(live, live + liveCount, e.live);
                std::copy(byPosition[0], byPosition[0] + liveCount, e.phases);
                std::copy(byPosition[1], byPosition[1] + liveCount, e.outputs);
                std::copy(byPosition[2], byPosition[2] + liveCount, e.previous);
                e.first = pair1;
                e.second = pair2;
                e.dcIn = dcIn;
                e.dcOut = dcOut;
                e.fv[0] = fv[0];
                e.fv[1] = fv[1];
                batch.operators = liveCount;
                batch.samples = samples;
                batch.mixL = mixL;
                batch.mixR = mixR;
                if (batch.count == Batch::kLanes) flush(batch);
                return;
            }
            flush(batch);
            using Run = void (*)(const vardelVoice::SteadyRun&, double*, double*, double*, mavil::FilterPair&,
                                 mavil::FilterPair&, const mavil::FilterValues*, mavil::Channels&, mavil::Channels&,
                                 float*, float*, std::uint32_t) noexcept;
            static constexpr Run runs[2][kOperators] = {
                {vardelVoice::steadyRun<1, false>, vardelVoice::steadyRun<2, false>, vardelVoice::steadyRun<3, false>,
                 vardelVoice::steadyRun<4, false>, vardelVoice::steadyRun<5, false>, vardelVoice::steadyRun<6, false>},
                {vardelVoice::steadyRun<1, true>, vardelVoice::steadyRun<2, true>, vardelVoice::steadyRun<3, true>,
                 vardelVoice::steadyRun<4, true>, vardelVoice::steadyRun<5, true>, vardelVoice::steadyRun<6, true>}};
            runs[fv[0].type == 1 && fv[1].type == 0 ? 1 : 0][liveCount - 1](run, byPosition[0], byPosition[1], byPosition[2], pair1, pair2, fv, dcIn, dcOut, mixL,
                                mixR, samples);
            for (int q = 0; q < liveCount; ++q) {
                const auto o = static_cast<std::size_t>(live[q]);
                phases[o] = byPosition[0][q];
                outputs[o] = byPosition[1][q];
                previous[o] = byPosition[2][q];
            }
        }
        if (!(steady && !s.bodyOn && paired && v.fading == 0)) flush(batch);
        for (std::uint32_t n = 0; n < samples && !(steady && !s.bodyOn && paired && v.fading == 0); ++n) {
            if (v.fading != 0) {
                v.fade -= static_cast<float>(fadeStep);
                if (v.fade <= 0.0f) {
                    writeBack();
                    v.state = 0;
                    return;
                }
            }
            double L = 0.0, Rt = 0.0;
            double y[kOperators] = {};
            if (steady) {
                // Sine operators holding their levels: only the phase modulation, the table read
                // and the sums, from the sub-block's compact lists.
                for (int q = 0; q < liveCount; ++q) {
                    const auto o = static_cast<std::size_t>(live[q]);
                    double in = 0.0;
                    for (int t = 0; t < termCount[q]; ++t) {
                        const std::size_t src = termSource[q][t];
                        in += termAmount[q][t] * (src == o ? 0.5 * (outputs[src] + previous[src]) : outputs[src]);
                    }
                    const double phi = phases[o];
                    const double value = vardelVoice::readTurn(sine, phi + mu * in);
                    const double next = phi + liveInc[q];
                    phases[o] = next >= 1.0 ? next - 1.0 : next;
                    const double out = liveLevel[q] * value * liveAmp[q];
                    y[q] = out;
                    L += out * liveGainL[q];
                    Rt += out * liveGainR[q];
                }
                for (int q = 0; q < liveCount; ++q) {
                    const auto o = static_cast<std::size_t>(live[q]);
                    previous[o] = outputs[o];
                    outputs[o] = y[q];
                }
            } else {
            for (int q = 0; q < liveCount; ++q) {
                const int i = live[q];
                const auto o = static_cast<std::size_t>(i);
                const OperatorSetup& op = s.ops[o];
                OperatorEnvelope& env = v.envelopes[o];
                if (env.finished != 0) continue;
                const Held& h = held[o];
                // Envelope: nothing moves while a stage holds with the key down.
                if (env.holding != 0 && v.gate != 0) {
                } else if (env.releasing != 0) {
                    env.elapsed += h.epsR;
                    const double x = env.elapsed / op.release;
                    if (x >= 1.0) {
                        env.finished = 1;
                        env.releasing = 0;
                        env.level = 0.0;
                        outputs[o] = 0.0;
                        previous[o] = 0.0;
                        continue;
                    }
                    env.level = env.start * mavil::curvePow(1.0 - x, 4.5);
                } else if (env.holding != 0) {
                    env.releasing = 1;
                    env.holding = 0;
                    env.start = env.level;
                    env.elapsed = 0.0;
                } else {
                    const auto st = static_cast<std::size_t>(env.stage);
                    const double T = op.time[st];
                    const double target = op.level6[st];
                    const double curve = op.curve[st];
                    env.elapsed += h.eps;
                    const double x = std::min(env.elapsed / T, 1.0);
                    double shaped = x;
                    if (curve > 0.001) shaped = 1.0 - mavil::curvePow(1.0 - x, 1.0 + 5.0 * curve);
                    else if (curve < -0.001) shaped = mavil::curvePow(x, 1.0 - 5.0 * curve);
                    env.level = env.start + (target - env.start) * shaped;
                    if (env.elapsed >= T) {
                        env.level = target;
                        const int S = std::min(op.stages, op.sustain);
                        const int stage = env.stage;
                        auto moveTo = [&](int next) {
                            env.stage = next;
                            env.start = target;
                            env.elapsed = 0.0;
                        };
                        auto release = [&] {
                            env.releasing = 1;
                            env.start = target;
                            env.elapsed = 0.0;
                        };
                        if (S > 0 && stage + 1 == S && v.gate != 0) {
                            if (op.loop < 1 || op.loop > S) env.holding = 1;
                            else moveTo(op.loop - 1);
                        } else if (stage + 1 < op.stages) {
                            moveTo(stage + 1);
                        } else if (S > 0 && v.gate != 0) {
                            env.holding = 1;
                        } else {
                            release();
                        }
                    }
                }
                // Phase modulation from the previous sample's outputs; feedback takes the mean of
                // the last two, which keeps a fully fed-back sine from chattering.
                double in = 0.0;
                const auto terms = s.pmCount[o];
                for (std::int32_t t = 0; t < terms; ++t) {
                    const std::size_t src = s.pmSource[o][static_cast<std::size_t>(t)];
                    const double from = src == o ? 0.5 * (outputs[src] + previous[src]) : outputs[src];
                    in += s.pmAmount[o][static_cast<std::size_t>(t)] * from;
                }
                const double u = mu * in;
                const double phi = phases[o];
                double value = 0.0;
                switch (op.wave) {
                case 0: {
                    const double q = vardelVoice::frac(phi + u);
                    value = vardelVoice::readRow(tables.sine.data(), q);
                    break;
                }
                case 1: {
                    double pw = phi;
                    if (h.warp > 0.001)
                        pw = phi < h.warpPoint ? 0.5 * phi / h.warpPoint
                                               : 0.5 + 0.5 * (phi - h.warpPoint) / (1.0 - h.warpPoint);
                    value = vardelVoice::readMorph(h.a0, h.a1, h.b0, h.b1, h.crossfade, h.morph, vardelVoice::frac(pw + u));
                    break;
                }
                case 2:
                    value = vardelVoice::readMorph(h.a0, h.a1, h.b0, h.b1, h.crossfade, h.morph, vardelVoice::frac(phi + u));
                    break;
                default:
                    v.voiceRandom = vardelVoice::step(v.voiceRandom);
                    v.noise[o] += (vardelVoice::valueOf(v.voiceRandom) - v.noise[o]) * h.eta;
                    value = 1.5 * v.noise[o];
                    break;
                }
                const double next = phi + h.inc;
                phases[o] = next >= 1.0 ? next - 1.0 : next;
                double out = env.level * value * h.amp;
                if (op.ringSource >= 0 && op.ringAmount > 0.0)
                    out *= (1.0 - op.ringAmount) + op.ringAmount * outputs[static_cast<std::size_t>(op.ringSource)];
                y[i] = out;
                L += out * h.gainL;
                Rt += out * h.gainR;
            }
            for (std::size_t o = 0; o < kOperators; ++o) {
                previous[o] = outputs[o];
                outputs[o] = y[o];
            }
            }

            if (s.bodyOn) {
                double e = s.bodyIn * (L + Rt) * 0.5;
                if (s.strikeAmount > 0.0 && v.strikeCount < strikeN) {
                    e += s.strikeAmount * std::sin((v.strikeCount + 0.5) * kPi / strikeN) * kPi / (2.0 * strikeN);
                    ++v.strikeCount;
                }
                double sum = 0.0;
                for (std::size_t m = 0; m < 8; ++m) {
                    if (modeGain[m] == 0.0) continue;
                    const double yb = modeGain[m] * e + modeB1[m] * v.body[m] + modeB2[m] * v.body[8 + m];
                    v.body[8 + m] = v.body[m];
                    v.body[m] = yb;
                    sum += yb;
                }
                const double o = 1.4 * sum;
                v.bodyLevel = std::max(std::fabs(o), 0.9999 * v.bodyLevel);
                L = L * (1.0 - bodyMix) + bodyMix * 0.7071 * o;
                Rt = Rt * (1.0 - bodyMix) + bodyMix * 0.7071 * o;
            }
            if (paired) {
                mavil::Channels x = {L, Rt};
                x = pair2.run(pair1.run(x, fv[0]), fv[1]);
                L = x[0];
                Rt = x[1];
            } else if (!s.parallel) {
                L = mavil::runFilter(v.filter2, 0, mavil::runFilter(v.filter1, 0, L, fv[0]), fv[1]);
                Rt = mavil::runFilter(v.filter2, 1, mavil::runFilter(v.filter1, 1, Rt, fv[0]), fv[1]);
            } else if (filtered) {
                const double l1 = fv[0].type != 0 ? mavil::runFilter(v.filter1, 0, L, fv[0]) : 0.0;
                const double l2 = fv[1].type != 0 ? mavil::runFilter(v.filter2, 0, L, fv[1]) : 0.0;
                const double r1 = fv[0].type != 0 ? mavil::runFilter(v.filter1, 1, Rt, fv[0]) : 0.0;
                const double r2 = fv[1].type != 0 ? mavil::runFilter(v.filter2, 1, Rt, fv[1]) : 0.0;
                L = l1 + l2;
                Rt = r1 + r2;
            }
            const mavil::Channels x = {L, Rt};
            const mavil::Channels blocked = x - dcIn + dcPole * dcOut;
            dcIn = x;
            dcOut = blocked;
            const double gain = outGain * v.fade;
            mixL[n] += static_cast<float>(blocked[0] * gain);
            mixR[n] += static_cast<float>(blocked[1] * gain);
        }
        writeBack();

        bool finished = true;
        for (const OperatorEnvelope& env : v.envelopes) finished = finished && env.finished != 0;
        if (finished && (!s.bodyOn || v.bodyLevel < 0.0001)) {
            v.state = 0;
            return;
        }
    }
}

} // namespace quorl::stock
