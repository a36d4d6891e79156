#include "core/stretch/RealFft.h"

#include <cmath>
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

RealFft::RealFft(std::size_t size) : size_(size), half_(size / 2) {
    if (size < 2 || !isPowerOfTwo(size)) {
        throw std::invalid_argument("RealFft size must be a power of two of at least 2");
    }
    // b: the smallest bit count with 2^b >= M.
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < half_) ++bits;
    bitReversal_.resize(half_);
    for (std::size_t j = 0; j < half_; ++j) {
        std::uint64_t reversed = 0;
        for (unsigned b = 0; b < bits; ++b) {
            if (j & (std::size_t{1} << b)) reversed |= std::uint64_t{1} << (bits - 1 - b);
        }
        bitReversal_[j] = reversed;
    }
    const double pi = std::numbers::pi;
    if (size_ > 3) {
        innerTwiddles_.resize(size_ / 4);
        for (std::size_t k = 0; k < innerTwiddles_.size(); ++k) {
            innerTwiddles_[k] = unitAt(-2.0 * pi * static_cast<double>(k) / static_cast<double>(half_));
        }
    }
    splitTwiddles_.resize(half_ + 1);
    for (std::size_t k = 0; k <= half_; ++k) {
        splitTwiddles_[k] = unitAt(-2.0 * pi * static_cast<double>(k) / static_cast<double>(size_));
    }
    work_.resize(half_);
}

void RealFft::transform(std::complex<float>* x, bool inverse) noexcept {
    const std::size_t m = half_;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t r = static_cast<std::size_t>(bitReversal_[j]);
        if (j < r) std::swap(x[j], x[r]);
    }
    for (std::size_t s = 2; s <= m; s *= 2) {
        const std::size_t halfBlock = s / 2;
        const std::size_t stride = m / s;
        for (std::size_t start = 0; start < m; start += s) {
            std::complex<float>* lo = x + start;
            std::complex<float>* hi = lo + halfBlock;
            for (std::size_t k = 0; k < halfBlock; ++k) {
                std::complex<float> w = innerTwiddles_[k * stride];
                if (inverse) w = std::conj(w);
                // Written out so the product is the plain four-multiply form, not the
                // library's checked one that handles infinities.
                const float tr = w.real() * hi[k].real() - w.imag() * hi[k].imag();
                const float ti = w.real() * hi[k].imag() + w.imag() * hi[k].real();
                const std::complex<float> t{tr, ti};
                hi[k] = lo[k] - t;
                lo[k] = lo[k] + t;
            }
        }
    }
}

void RealFft::forward(const float* input, std::complex<float>* output) noexcept {
    const std::size_t m = half_;
    for (std::size_t n = 0; n < m; ++n) work_[n] = {input[2 * n], input[2 * n + 1]};
    transform(work_.data(), false);
    for (std::size_t k = 0; k <= m; ++k) {
        const std::complex<float> a = work_[k % m];
        const std::complex<float> b = std::conj(work_[(m - k) % m]);
        const std::complex<float> even = (a + b) * 0.5f;
        const std::complex<float> diff = (a - b) * 0.5f;
        // (-i) * diff
        const std::complex<float> odd{diff.imag(), -diff.real()};
        const std::complex<float> w = splitTwiddles_[k];
        output[k] = {even.real() + w.real() * odd.real() - w.imag() * odd.imag(),
                     even.imag() + w.real() * odd.imag() + w.imag() * odd.real()};
    }
}

void RealFft::inverse(const std::complex<float>* input, float* output) noexcept {
    const std::size_t m = half_;
    for (std::size_t k = 0; k < m; ++k) {
        const std::complex<float> a = input[k];
        const std::complex<float> b = std::conj(input[m - k]);
        const std::complex<float> even = (a + b) * 0.5f;
        const std::complex<float> diff = (a - b) * 0.5f;
        const std::complex<float> w = std::conj(splitTwiddles_[k]);
        const std::complex<float> odd{diff.real() * w.real() - diff.imag() * w.imag(),
                                      diff.real() * w.imag() + diff.imag() * w.real()};
        // even + i * odd
        work_[k] = {even.real() - odd.imag(), even.imag() + odd.real()};
    }
    transform(work_.data(), true);
    const float scale = 1.0f / static_cast<float>(m);
    for (std::size_t n = 0; n < m; ++n) {
        output[2 * n] = work_[n].real() * scale;
        output[2 * n + 1] = work_[n].imag() * scale;
    }
}

} // namespace quorl::stretch
