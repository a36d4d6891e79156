#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorl::stretch {

// A fast Fourier transform of real signals of one fixed size N (a power of two, at
// least 2). N real samples become the N/2 + 1 bins from DC to Nyquist by one complex
// transform of N/2 points over the samples taken in pairs, split afterwards.
//
// [any-thread] One object serves one thread at a time: every transform writes the
// object's work buffer. The bit reversal and twiddle tables of a size are made once per
// process, by the first constructor of that size, and shared read-only by every object of
// that size from then on (construction may wait for another thread making them);
// transforms allocate nothing and cannot fail. Used off the audio thread only.
class RealFft {
public:
    // Throws std::invalid_argument when `size` is not a power of two of at least 2.
    explicit RealFft(std::size_t size);

    std::size_t size() const noexcept { return size_; }
    // Number of bins a forward transform writes: N/2 + 1.
    std::size_t bins() const noexcept { return half_ + 1; }

    // Reads N samples from `input` and writes the N/2 + 1 unscaled bins
    // X[k] = sum x[n] e^(-2 pi i k n / N) to `output`.
    void forward(const float* input, std::complex<float>* output) noexcept;

    // Reads N/2 + 1 bins (Nyquist included) and writes the N real samples of the
    // normalised inverse (1/N included), so inverse(forward(x)) gives x back.
    void inverse(const std::complex<float>* input, float* output) noexcept;

private:
    // The inner complex transform of N/2 points, in place, unscaled.
    void transform(std::complex<float>* buffer, bool inverse) noexcept;

    struct Tables;
    // The tables of one size, shared by every object of that size. Made by the first
    // constructor to need them, never changed or freed afterwards.
    static const Tables& tablesFor(std::size_t size);

    std::size_t size_;
    std::size_t half_;
    const Tables* tables_;
    std::vector<std::complex<float>> work_;
};

} // namespace quorl::stretch
