#include "core/stretch/RealFft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quorl::stretch {

namespace {

bool isPowerOfTwo(std::size_t n) { return n >= 1 && (n & (n - 1)) == 0; }

std::complex<float> unitAt(double angle) {
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

} // namespace

struct RealFft::Tables {
    std::vector<std::uint64_t> bitReversal;
    std::vector<std::complex<float>> innerTwiddles;
    std::vector<std::complex<float>> splitTwiddles;

    explicit Tables(std::size_t size) {
        const std::size_t half = size / 2;
        // b: the smallest bit count with 2^b >= M.
        unsigned bits = 0;
        while ((std::size_t{1} << bits) < half) ++bits;
        bitReversal.resize(half);
        for (std::size_t j = 0; j < half; ++j) {
            std::uint64_t reversed = 0;
            for (unsigned b = 0; b < bits; ++b) {
                if (j & (std::size_t{1} << b)) reversed |= std::uint64_t{1} << (bits - 1 - b);
            }
            bitReversal[j] = reversed;
        }
        const double pi = std::numbers::pi;
        if (size > 3) {
            innerTwiddles.resize(size / 4);
            for (std::size_t k = 0; k < innerTwiddles.size(); ++k) {
                innerTwiddles[k] = unitAt(-2.0 * pi * static_cast<double>(k) / static_cast<double>(half));
            }
        }
        splitTwiddles.resize(half + 1);
        for (std::size_t k = 0; k <= half; ++k) {
            splitTwiddles[k] = unitAt(-2.0 * pi * static_cast<double>(k) / static_cast<double>(size));
        }
    }
};

const RealFft::Tables& RealFft::tablesFor(std::size_t size) {
    // One slot per power of two, read without a lock once filled; the first constructor of a
    // size fills it under the lock, so two threads meeting a new size make its tables once. A
    // build that throws leaves its slot empty for the next constructor to try again. The
    // tables are never freed: objects of a size may live in any static or thread, and the
    // sizes in use are few.
    constexpr std::size_t slots = std::numeric_limits<std::size_t>::digits;
    static std::array<std::atomic<const Tables*>, slots> tables{};
    static std::mutex making;
    std::atomic<const Tables*>& slot = tables[static_cast<std::size_t>(std::countr_zero(size))];
    if (const Tables* made = slot.load(std::memory_order_acquire)) return *made;
    const std::lock_guard lock(making);
    const Tables* made = slot.load(std::memory_order_relaxed);
    if (made == nullptr) {
        made = new Tables(size);
        slot.store(made, std::memory_order_release);
    }
    return *made;
}

RealFft::RealFft(std::size_t size) : size_(size), half_(size / 2), tables_(nullptr) {
    if (size < 2 || !isPowerOfTwo(size)) {
        throw std::invalid_argument("RealFft size must be a power of two of at least 2");
    }
    tables_ = &tablesFor(size);
    work_.resize(half_);
}

void RealFft::transform(std::complex<float>* buffer, bool inverse) noexcept {
    const std::size_t m = half_;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t r = static_cast<std::size_t>(tables_->bitReversal[j]);
        if (j < r) std::swap(buffer[j], buffer[r]);
    }
    // Complex values are pairs of floats, real first: the butterflies work on the pairs
    // directly, which keeps the inner loop free of the library's checked complex product.
    float* x = reinterpret_cast<float*>(buffer);
    const float* twiddles = reinterpret_cast<const float*>(tables_->innerTwiddles.data());
    const float sign = inverse ? -1.0f : 1.0f; // the conjugate twiddle for the inverse
    const auto butterflyByOne = [](float* lo, float* hi) {
        const float r = hi[0], i = hi[1];
        hi[0] = lo[0] - r;
        hi[1] = lo[1] - i;
        lo[0] += r;
        lo[1] += i;
    };
    const auto butterfly = [](float* lo, float* hi, float wr, float wi) {
        const float tr = wr * hi[0] - wi * hi[1];
        const float ti = wr * hi[1] + wi * hi[0];
        const float lr = lo[0];
        const float li = lo[1];
        hi[0] = lr - tr;
        hi[1] = li - ti;
        lo[0] = lr + tr;
        lo[1] = li + ti;
    };
    // The first two stages have the twiddles 1 and then 1 and -i (i for the inverse):
    // their butterflies need no multiplication.
    std::size_t s = 2;
    if (m >= 2) {
        for (std::size_t j = 0; j < m; j += 2) butterflyByOne(x + 2 * j, x + 2 * j + 2);
        s = 4;
    }
    if (m >= 4) {
        for (std::size_t j = 0; j < m; j += 4) {
            float* lo = x + 2 * j;
            butterflyByOne(lo, lo + 4);
            // w = -i (forward) or i (inverse): w * (r + i q) = sign * (q - i r)
            const float r = lo[6], q = lo[7];
            const float tr = sign * q;
            const float ti = -sign * r;
            lo[6] = lo[2] - tr;
            lo[7] = lo[3] - ti;
            lo[2] += tr;
            lo[3] += ti;
        }
        s = 8;
    }
    for (; s <= m; s *= 2) {
        const std::size_t halfBlock = s / 2;
        const std::size_t stride = m / s;
        if (halfBlock < stride) {
            // Short blocks, many of them: each twiddle is loaded once for all blocks.
            for (std::size_t k = 0; k < halfBlock; ++k) {
                const float wr = twiddles[2 * k * stride];
                const float wi = sign * twiddles[2 * k * stride + 1];
                for (std::size_t start = k; start < m; start += s) butterfly(x + 2 * start, x + 2 * (start + halfBlock), wr, wi);
            }
        } else {
            for (std::size_t start = 0; start < m; start += s) {
                float* lo = x + 2 * start;
                float* hi = lo + 2 * halfBlock;
                for (std::size_t k = 0; k < halfBlock; ++k) {
                    butterfly(lo + 2 * k, hi + 2 * k, twiddles[2 * k * stride], sign * twiddles[2 * k * stride + 1]);
                }
            }
        }
    }
}

void RealFft::forward(const float* input, std::complex<float>* output) noexcept {
    const std::size_t m = half_;
    // The samples in pairs are the complex values x[2n] + i x[2n+1]: the same floats.
    float* z = reinterpret_cast<float*>(work_.data());
    std::copy(input, input + 2 * m, z);
    transform(work_.data(), false);
    const float* w = reinterpret_cast<const float*>(tables_->splitTwiddles.data());
    float* out = reinterpret_cast<float*>(output);
    for (std::size_t k = 0; k <= m; ++k) {
        // Z[k] and conj Z[M - k], indices modulo M.
        const std::size_t ka = k == m ? 0 : k;
        const std::size_t kb = k == 0 ? 0 : m - k;
        const float ar = z[2 * ka], ai = z[2 * ka + 1];
        const float br = z[2 * kb], bi = z[2 * kb + 1];
        const float evenRe = (ar + br) * 0.5f;
        const float evenIm = (ai - bi) * 0.5f;
        // odd = -i (Z[k] - conj Z[M - k]) / 2
        const float oddRe = (ai + bi) * 0.5f;
        const float oddIm = -(ar - br) * 0.5f;
        const float wr = w[2 * k], wi = w[2 * k + 1];
        out[2 * k] = evenRe + wr * oddRe - wi * oddIm;
        out[2 * k + 1] = evenIm + wr * oddIm + wi * oddRe;
    }
}

void RealFft::inverse(const std::complex<float>* input, float* output) noexcept {
    const std::size_t m = half_;
    const float* in = reinterpret_cast<const float*>(input);
    const float* w = reinterpret_cast<const float*>(tables_->splitTwiddles.data());
    float* z = reinterpret_cast<float*>(work_.data());
    for (std::size_t k = 0; k < m; ++k) {
        // X[k] and conj X[M - k]; bin M (Nyquist) is read for k = 0.
        const float ar = in[2 * k], ai = in[2 * k + 1];
        const float br = in[2 * (m - k)], bi = in[2 * (m - k) + 1];
        const float evenRe = (ar + br) * 0.5f;
        const float evenIm = (ai - bi) * 0.5f;
        const float diffRe = (ar - br) * 0.5f;
        const float diffIm = (ai + bi) * 0.5f;
        // odd = diff x conj W_k
        const float wr = w[2 * k], wi = -w[2 * k + 1];
        const float oddRe = diffRe * wr - diffIm * wi;
        const float oddIm = diffRe * wi + diffIm * wr;
        // Z[k] = even + i odd
        z[2 * k] = evenRe - oddIm;
        z[2 * k + 1] = evenIm + oddRe;
    }
    transform(work_.data(), true);
    const auto scale = static_cast<float>(m);
    for (std::size_t n = 0; n < 2 * m; ++n) output[n] = z[n] / scale;
}

} // namespace quorl::stretch
