#include "core/edit/NoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/edit/AudioEdits.h"
#include "core/edit/EditSupport.h"
#include "core/stretch/RealFft.h"

namespace quorl::edit {

namespace {

constexpr std::uint64_t kLearnHop = 512;

bool isPowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The periodic Hann window of n points.
std::vector<double> hann(std::uint64_t n) {
    std::vector<double> w(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    }
    return w;
}

// Fills `out` with window[i] times the signal at start + i, where the signal is the
// mean of the channels (or `left` alone) and 0 outside the buffer.
void windowedAnalysis(const Buffer& buffer, std::int64_t start, const std::vector<double>& window, float* out) {
    const std::int64_t frames = static_cast<std::int64_t>(buffer.left.size());
    const std::int64_t n = static_cast<std::int64_t>(window.size());
    const std::int64_t first = std::clamp<std::int64_t>(-start, 0, n);
    const std::int64_t last = std::clamp<std::int64_t>(frames - start, first, n);
    std::fill(out, out + first, 0.0f);
    std::fill(out + last, out + n, 0.0f);
    const float* l = buffer.left.data();
    if (buffer.right.empty()) {
        for (std::int64_t i = first; i < last; ++i) {
            out[i] = static_cast<float>(static_cast<double>(l[start + i]) * window[i]);
        }
    } else {
        const float* r = buffer.right.data();
        for (std::int64_t i = first; i < last; ++i) {
            const double mean = (static_cast<double>(l[start + i]) + static_cast<double>(r[start + i])) * 0.5;
            out[i] = static_cast<float>(mean * window[i]);
        }
    }
}

void windowedChannel(const std::vector<float>& channel, std::int64_t start, const std::vector<double>& window,
                     float* out) {
    const std::int64_t frames = static_cast<std::int64_t>(channel.size());
    const std::int64_t n = static_cast<std::int64_t>(window.size());
    const std::int64_t first = std::clamp<std::int64_t>(-start, 0, n);
    const std::int64_t last = std::clamp<std::int64_t>(frames - start, first, n);
    std::fill(out, out + first, 0.0f);
    std::fill(out + last, out + n, 0.0f);
    const float* s = channel.data();
    for (std::int64_t i = first; i < last; ++i) out[i] = static_cast<float>(static_cast<double>(s[start + i]) * window[i]);
}

// In double precision the squares of any two floats cannot overflow, so the plain
// square root serves (and is many times faster than hypot).
double magnitude(std::complex<double> bin) { return std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag()); }

} // namespace

NoiseProfile learnNoise(const Buffer& buffer, std::uint64_t from, std::uint64_t to) {
    detail::checkShape(buffer);
    NoiseProfile profile;
    profile.fftSize = static_cast<std::uint32_t>(kNoiseBlockFrames);
    const std::uint64_t n = std::min<std::uint64_t>(to, buffer.left.size());
    if (from >= n || n - from < kNoiseBlockFrames) return profile;

    const std::vector<double> window = hann(kNoiseBlockFrames);
    stretch::RealFft fft(kNoiseBlockFrames);
    std::vector<float> block(kNoiseBlockFrames);
    std::vector<std::complex<float>> bins(fft.bins());
    std::vector<double> sums(fft.bins(), 0.0);
    std::uint64_t blocks = 0;
    for (std::uint64_t start = from; start + kNoiseBlockFrames <= n; start += kLearnHop) {
        windowedAnalysis(buffer, static_cast<std::int64_t>(start), window, block.data());
        fft.forward(block.data(), bins.data());
        for (std::size_t k = 0; k < bins.size(); ++k) sums[k] += magnitude(bins[k]);
        ++blocks;
    }
    profile.magnitudes.resize(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k) {
        profile.magnitudes[k] = static_cast<float>(sums[k] / static_cast<double>(blocks));
    }
    return profile;
}

void reduceNoise(Buffer& buffer, std::uint64_t from, std::uint64_t to, const NoiseProfile& profile, double amountDb,
                 double rate) {
    detail::checkShape(buffer);
    const std::uint64_t size = profile.fftSize;
    if (profile.magnitudes.empty() || size < 4 || !isPowerOfTwo(size) || profile.magnitudes.size() != size / 2 + 1 ||
        !std::isfinite(amountDb)) {
        return;
    }
    const std::uint64_t n = std::min<std::uint64_t>(to, buffer.left.size());
    if (from >= n) return;

    const std::size_t binCount = size / 2 + 1;
    const std::uint64_t hop = size / 4;
    const double floor = std::pow(10.0, -std::fabs(amountDb) / 20.0);
    const std::vector<double> window = hann(size);
    const std::uint64_t blend = std::min((n - from) / 2, edgeFrames(rate));
    const double blendSteps = static_cast<double>(blend + 1);

    // Every frame of the range is covered by exactly four blocks, one at each phase of
    // the hop (blocks start one block before the range and run until past its end), so
    // the overlap weight of a frame depends only on its phase.
    std::vector<double> norm(hop, 0.0);
    for (std::uint64_t q = 0; q < hop; ++q) {
        for (std::uint64_t m = 0; m < 4; ++m) norm[q] += window[q + m * hop] * window[q + m * hop];
    }

    stretch::RealFft fft(size);
    std::vector<float> block(size);
    std::vector<float> shaped(size);
    std::vector<double> raw(binCount);
    std::vector<double> gains(binCount);
    std::vector<double> previous(binCount, 1.0);

    const bool stereo = buffer.stereo();
    std::vector<std::vector<float>*> channels{&buffer.left};
    if (stereo) channels.push_back(&buffer.right);
    std::vector<std::vector<std::complex<float>>> spectra(channels.size(), std::vector<std::complex<float>>(binCount));
    // Output sums of the block being processed, frame p + i at index (base + i) mod N.
    // Once a block is done its first hop frames receive nothing more and are written
    // back, and their slots are cleared for the frames at the far end of the next block.
    // The frames later blocks read all lie past them, so the buffer can change in place.
    std::vector<std::vector<double>> sums(channels.size(), std::vector<double>(size, 0.0));
    const std::uint64_t mask = size - 1;
    std::uint64_t base = 0;

    const std::int64_t end = static_cast<std::int64_t>(n);
    const std::int64_t begin = static_cast<std::int64_t>(from);
    for (std::int64_t p = begin - static_cast<std::int64_t>(size); p <= end; p += static_cast<std::int64_t>(hop)) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            windowedChannel(*channels[c], p, window, block.data());
            fft.forward(block.data(), spectra[c].data());
        }
        // The transform is linear: the spectrum of the channels' mean is the mean of
        // their spectra, which saves a transform per block.
        for (std::size_t k = 0; k < binCount; ++k) {
            std::complex<double> analysis = spectra[0][k];
            if (stereo) analysis = (analysis + std::complex<double>(spectra[1][k])) * 0.5;
            const double x = magnitude(analysis);
            raw[k] = x > 1e-12 ? std::max(floor, 1.0 - 2.0 * static_cast<double>(profile.magnitudes[k]) / x) : floor;
        }
        for (std::size_t k = 0; k < binCount; ++k) {
            const double below = k > 0 ? raw[k - 1] : raw[k];
            const double above = k + 1 < binCount ? raw[k + 1] : raw[k];
            const double smoothed = (2.0 * raw[k] + below + above) / 4.0;
            gains[k] = std::max(floor, std::min(1.0, std::max(smoothed, 0.6 * previous[k] + 0.4 * smoothed)));
        }

        for (std::size_t c = 0; c < channels.size(); ++c) {
            std::vector<std::complex<float>>& bins = spectra[c];
            for (std::size_t k = 0; k < binCount; ++k) bins[k] *= static_cast<float>(gains[k]);
            fft.inverse(bins.data(), shaped.data());
            std::vector<double>& sum = sums[c];
            for (std::uint64_t i = 0; i < size; ++i) sum[(base + i) & mask] += window[i] * static_cast<double>(shaped[i]);
        }

        for (std::uint64_t i = 0; i < hop; ++i) {
            const std::int64_t t = p + static_cast<std::int64_t>(i);
            if (t < begin || t >= end) continue;
            const std::uint64_t index = static_cast<std::uint64_t>(t - begin);
            double e = 1.0;
            if (blend > 0) {
                if (index < blend) e = edgeWeight(static_cast<double>(index + 1) / blendSteps);
                if (static_cast<std::uint64_t>(end - t) <= blend) {
                    e = std::min(e, edgeWeight(static_cast<double>(end - t) / blendSteps));
                }
            }
            const double weight = norm[index % hop];
            for (std::size_t c = 0; c < channels.size(); ++c) {
                float& sample = (*channels[c])[static_cast<std::size_t>(t)];
                const double processed = weight > 1e-9 ? sums[c][(base + i) & mask] / weight : static_cast<double>(sample);
                sample = static_cast<float>(static_cast<double>(sample) * (1.0 - e) + processed * e);
            }
        }
        for (std::vector<double>& sum : sums) {
            for (std::uint64_t i = 0; i < hop; ++i) sum[(base + i) & mask] = 0.0;
        }
        base = (base + hop) & mask;
        std::swap(previous, gains); // the next block computes every gain afresh
    }
}

} // namespace quorl::edit
