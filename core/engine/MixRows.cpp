/*
 * Sums several rows of float samples into one output over a half-open frame range, with AVX2 where
 * an x86 processor has it and scalar code elsewhere. The vector pass runs first and hands back the
 * frame where it stopped; the scalar pass finishes from there. Both start from the output's own
 * value and add rows in index order, so a frame's result does not depend on which pass handled it.
 */
#include "core/engine/MixRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorl::engine::detail {

namespace {

// With `count` 0 each sum is stored back as read; with `from` equal to `to` nothing is touched.
void addRowsPlain(float* out, const float* const* rows, std::uint32_t count, std::uint32_t from,
                  std::uint32_t to) noexcept {
    for (std::uint32_t k = from; k < to; ++k) {
        float sum = out[k];
        for (std::uint32_t r = 0; r < count; ++r) sum += rows[r][k];
        out[k] = sum;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight vectors of frames at a time: eight sums in flight, so the adds of one row follow
// each other no faster than the adder's latency allows only once every eight.
// Returns the first frame it left.
__attribute__((target("avx2"))) std::uint32_t addRowsWide(float* out, const float* const* rows, std::uint32_t count,
                                                          std::uint32_t from, std::uint32_t to) noexcept {
    std::uint32_t k = from;
    // For frames 0 to 100 this loop takes 0 to 63, the next takes 64 to 95 in four steps, and 96
    // is returned.
    for (; k + 64 <= to; k += 64) {
        // Unaligned loads, because `from` may be any frame.
        __m256 s0 = _mm256_loadu_ps(out + k), s1 = _mm256_loadu_ps(out + k + 8);
        __m256 s2 = _mm256_loadu_ps(out + k + 16), s3 = _mm256_loadu_ps(out + k + 24);
        __m256 s4 = _mm256_loadu_ps(out + k + 32), s5 = _mm256_loadu_ps(out + k + 40);
        __m256 s6 = _mm256_loadu_ps(out + k + 48), s7 = _mm256_loadu_ps(out + k + 56);
        for (std::uint32_t r = 0; r < count; ++r) {
            const float* row = rows[r] + k;
            s0 = _mm256_add_ps(s0, _mm256_loadu_ps(row));
            s1 = _mm256_add_ps(s1, _mm256_loadu_ps(row + 8));
            s2 = _mm256_add_ps(s2, _mm256_loadu_ps(row + 16));
            s3 = _mm256_add_ps(s3, _mm256_loadu_ps(row + 24));
            s4 = _mm256_add_ps(s4, _mm256_loadu_ps(row + 32));
            s5 = _mm256_add_ps(s5, _mm256_loadu_ps(row + 40));
            s6 = _mm256_add_ps(s6, _mm256_loadu_ps(row + 48));
            s7 = _mm256_add_ps(s7, _mm256_loadu_ps(row + 56));
        }
        _mm256_storeu_ps(out + k, s0);
        _mm256_storeu_ps(out + k + 8, s1);
        _mm256_storeu_ps(out + k + 16, s2);
        _mm256_storeu_ps(out + k + 24, s3);
        _mm256_storeu_ps(out + k + 32, s4);
        _mm256_storeu_ps(out + k + 40, s5);
        _mm256_storeu_ps(out + k + 48, s6);
        _mm256_storeu_ps(out + k + 56, s7);
    }
    for (; k + 8 <= to; k += 8) {
        __m256 s = _mm256_loadu_ps(out + k);
        for (std::uint32_t r = 0; r < count; ++r) s = _mm256_add_ps(s, _mm256_loadu_ps(rows[r] + k));
        _mm256_storeu_ps(out + k, s);
    }
    return k;
}

bool wide() noexcept {
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

} // namespace

void addRowsInto(float* out, const float* const* rows, std::uint32_t count, std::uint32_t from,
                 std::uint32_t to) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The check must come first: AVX2 instructions fault on a processor without them.
    if (wide()) from = addRowsWide(out, rows, count, from, to);
#endif
    addRowsPlain(out, rows, count, from, to);
}

} // namespace quorl::engine::detail
