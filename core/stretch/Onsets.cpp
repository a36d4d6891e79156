#include "core/stretch/Onsets.h"

#include "core/stretch/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quorl::stretch {

namespace {

constexpr std::size_t envelopeSize = 2048;
constexpr std::size_t lowBins = 5;

float monoAt(const Source& source, std::uint64_t i) {
    return source.right ? (source.left[i] + source.right[i]) * 0.5f : source.left[i];
}

double energyOf(const Source& source, std::uint64_t from, std::uint64_t count) {
    double e = 0.0;
    for (std::uint64_t i = from; i < from + count; ++i) {
        const double v = monoAt(source, i);
        e += v * v;
    }
    return e;
}

} // namespace

std::vector<double> onsetStrength(const Source& source, std::uint64_t start, std::uint64_t end,
                                  std::vector<double>* lowBand, std::uint64_t hop) {
    std::vector<double> envelope;
    if (start >= end || source.left == nullptr || start >= source.frames || hop == 0) return envelope;
    const std::uint64_t endClamped = std::min(source.frames, end);
    const std::uint64_t m = (endClamped - start) / hop;
    envelope.reserve(m + 1);
    if (lowBand) lowBand->reserve(lowBand->size() + m + 1);

    RealFft fft(envelopeSize);
    const std::size_t bins = fft.bins();
    std::vector<float> window(envelopeSize), frame(envelopeSize);
    for (std::size_t j = 0; j < envelopeSize; ++j) {
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                                            static_cast<double>(envelopeSize)));
    }
    std::vector<std::complex<float>> spectrum(bins);
    std::vector<float> previousMagnitude(bins, 0.0f), previousCompressed(bins, 0.0f);
    const auto from = static_cast<std::int64_t>(start);
    const auto to = static_cast<std::int64_t>(endClamped);
    for (std::uint64_t i = 0; i <= m; ++i) {
        const std::int64_t windowStart = from - static_cast<std::int64_t>(envelopeSize / 2) +
                                         static_cast<std::int64_t>(i * hop);
        for (std::size_t j = 0; j < envelopeSize; ++j) {
            const std::int64_t at = windowStart + static_cast<std::int64_t>(j);
            frame[j] = (at >= from && at < to) ? monoAt(source, static_cast<std::uint64_t>(at)) * window[j] : 0.0f;
        }
        fft.forward(frame.data(), spectrum.data());
        double flux = 0.0, low = 0.0;
        for (std::size_t b = 1; b < bins; ++b) {
            const float a = std::abs(spectrum[b]);
            const float c = std::log1p(100.0f * a);
            flux += std::max(c - previousCompressed[b], 0.0f);
            if (b <= lowBins) low += std::max(a - previousMagnitude[b], 0.0f);
            previousMagnitude[b] = a;
            previousCompressed[b] = c;
        }
        envelope.push_back(i == 0 ? 0.0 : flux);
        if (lowBand) lowBand->push_back(i == 0 ? 0.0 : low);
    }
    return envelope;
}

std::vector<std::uint64_t> detectOnsets(const Source& source, std::uint64_t start, std::uint64_t end,
                                        double sampleRate) {
    constexpr std::uint64_t hop = 512;
    std::vector<std::uint64_t> onsets;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return onsets;
    const std::vector<double> envelope = onsetStrength(source, start, end, nullptr, hop);
    const std::size_t count = envelope.size();
    if (count <= 2) return onsets;
    const double largest = *std::max_element(envelope.begin(), envelope.end());
    if (!(largest > 0.0)) return onsets;
    const std::uint64_t endClamped = std::min(source.frames, end);

    // A range that begins inside sound has its start as a hit: the first block is loud
    // compared with the loudest block of the range.
    const std::uint64_t blocks = (endClamped - start) / hop;
    double loudest = 0.0, first = 0.0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const double meanSquare = energyOf(source, start + b * hop, hop) / static_cast<double>(hop);
        if (b == 0) first = meanSquare;
        loudest = std::max(loudest, meanSquare);
    }
    if (loudest > 0.0 && first > 0.1 * loudest) onsets.push_back(start);

    const auto minimumGap = static_cast<std::uint64_t>(0.05 * sampleRate);
    const std::uint64_t scanEnd = std::min(source.frames, end);
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const std::size_t lo = i >= 8 ? i - 8 : 0;
        const std::size_t hi = std::min(i + 8, count - 1);
        double mean = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) mean += envelope[j];
        mean /= static_cast<double>(hi - lo + 1);
        bool isPeak = true;
        for (std::size_t j = (i >= 3 ? i - 3 : 0); j <= std::min(i + 3, count - 1); ++j) {
            if (j != i && envelope[j] > envelope[i]) {
                isPeak = false;
                break;
            }
        }
        if (!isPeak || envelope[i] < 1.5 * mean + 0.08 * largest) continue;

        // The envelope's frame is coarse: the hit is the 64-frame block near it whose
        // energy stands out most against the smoothed energy before it.
        std::uint64_t f = start + hop * i;
        const std::uint64_t blockFrom = f >= start + 1024 ? f - 1024 : start;
        const std::uint64_t limit = std::min(scanEnd, f + 1024);
        double h = 1e-9, bestScore = -1.0;
        for (std::uint64_t b = blockFrom; b + 64 <= limit; b += 64) {
            const double e = energyOf(source, b, 64);
            if (e > 1e-7) {
                const double score = e / h;
                if (score > bestScore) {
                    bestScore = score;
                    f = b;
                }
            }
            h = std::max(0.6 * h + 0.4 * e, 1e-9);
        }
        if (!onsets.empty() && f < onsets.back() + minimumGap) continue;
        onsets.push_back(f);
    }
    return onsets;
}

} // namespace quorl::stretch
