/*
 * Measures how strongly the spectrum rises from frame to frame and picks hits from that curve.
 * onsetEnvelopes shares the frames among threads running envelopeFrames, which write into outputs
 * sized beforehand. onsetsFromEnvelope then finds peaks in a hop-512 envelope and goes back to the
 * samples to place each hit more finely. detectOnsets chains the two steps, while a caller that
 * already holds such an envelope can enter at the second.
 */
#include "core/stretch/Onsets.h"

#include "core/stretch/OnsetEnvelope.h"
#include "core/stretch/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>

namespace quorl::stretch {

namespace {

constexpr std::size_t envelopeSize = 2048;
// At 48000 Hz the bins of a 2048-sample window lie about 23.4 Hz apart, so bins 1 to 5 cover
// roughly 23 to 117 Hz.
constexpr std::size_t lowBins = 5;

// ln(1 + 100·a) for a ≥ 0, to about 1e-7 relative: the exponent from the float's bits
// and an odd series for the mantissa folded into [√½, √2). The envelope takes a thousand
// of these per frame, so unlike the library's log1p this one vectorises.
inline float compress(float a) {
    // For a = 0 this is 1 and the result is exactly 0. For a = 0.01 it is 2: the exponent becomes
    // 1, the mantissa 1, the series 0, and the result ln 2.
    const float y = 1.0f + 100.0f * a;
    std::uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    // Subtracting the bits of √½ first puts the mantissa in [√½, √2) with its exponent.
    const std::uint32_t shifted = bits - 0x3f3504f3u;
    const auto exponent = static_cast<float>(static_cast<std::int32_t>(shifted) >> 23);
    const std::uint32_t mantissaBits = (shifted & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    // ln m equals 2 artanh(t), whose series has odd powers only. The folded mantissa keeps |t|
    // below about 0.172, which is why five terms are enough.
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (2.0f + t2 * (0.6666667f + t2 * (0.4f + t2 * (0.2857143f + t2 * 0.2222222f))));
    return exponent * 0.6931472f + series;
}

// Does not check the index: callers must keep it below the source's frame count.
float monoAt(const Source& source, std::uint64_t i) {
    return source.right ? (source.left[i] + source.right[i]) * 0.5f : source.left[i];
}

// A sum of squares, not a mean, so values compare directly only between blocks of equal length.
double energyOf(const Source& source, std::uint64_t from, std::uint64_t count) {
    double e = 0.0;
    for (std::uint64_t i = from; i < from + count; ++i) {
        const double v = monoAt(source, i);
        e += v * v;
    }
    return e;
}

} // namespace

namespace detail {

namespace {

// Computes frames firstFrame up to but not including endFrame and stores them at their absolute
// index. Calls with disjoint ranges therefore write disjoint elements and can run side by side,
// each with its own transform and buffers. `low` and `coarse` may be null.
void envelopeFrames(const Source& source, std::uint64_t start, std::uint64_t endClamped, std::uint64_t hop,
                    std::uint64_t firstFrame, std::uint64_t endFrame, double* fine, double* low, double* coarse) {
    RealFft fft(envelopeSize);
    const std::size_t bins = fft.bins();
    std::vector<float> window(envelopeSize), frame(envelopeSize);
    for (std::size_t j = 0; j < envelopeSize; ++j) {
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                                            static_cast<double>(envelopeSize)));
    }
    std::vector<std::complex<float>> spectrum(bins);
    std::vector<float> magnitude(bins, 0.0f), previousMagnitude(bins, 0.0f);
    std::vector<float> compressed(bins, 0.0f), previousCompressed(bins, 0.0f), secondCompressed(bins, 0.0f);
    const auto from = static_cast<std::int64_t>(start);
    const auto to = static_cast<std::int64_t>(endClamped);
    // Two frames before the first one emitted prime the previous-frame arrays.
    const std::uint64_t primed = firstFrame >= 2 ? firstFrame - 2 : 0;
    for (std::uint64_t i = primed; i < endFrame; ++i) {
        // Centres frame i on start + i * hop, so an envelope index converts to a position without
        // an offset.
        const std::int64_t windowStart = from - static_cast<std::int64_t>(envelopeSize / 2) +
                                         static_cast<std::int64_t>(i * hop);
        for (std::size_t j = 0; j < envelopeSize; ++j) {
            const std::int64_t at = windowStart + static_cast<std::int64_t>(j);
            // Samples outside the range count as silence, so audio beyond it does not influence
            // the result. The test also comes before the cast, which a negative position would not
            // survive.
            frame[j] = (at >= from && at < to) ? monoAt(source, static_cast<std::uint64_t>(at)) * window[j] : 0.0f;
        }
        fft.forward(frame.data(), spectrum.data());
        float flux = 0.0f, rise = 0.0f, lowRise = 0.0f;
        // Bin 0, the constant offset, is left out of all sums.
        for (std::size_t b = 1; b < bins; ++b) {
            const float re = spectrum[b].real(), im = spectrum[b].imag();
            magnitude[b] = std::sqrt(re * re + im * im);
        }
        for (std::size_t b = 1; b < bins; ++b) compressed[b] = compress(magnitude[b]);
        for (std::size_t b = 1; b < bins; ++b) {
            flux += std::max(compressed[b] - previousCompressed[b], 0.0f);
            // Comparing with two frames back is comparing with the previous frame at twice the
            // hop, which is how one set of transforms serves both envelopes.
            rise += std::max(compressed[b] - secondCompressed[b], 0.0f);
        }
        // Uses plain magnitudes where the other two use compressed ones, so the low band follows
        // how loud the bass really is.
        for (std::size_t b = 1; b <= lowBins; ++b) lowRise += std::max(magnitude[b] - previousMagnitude[b], 0.0f);
        if (i >= firstFrame) {
            // Frame 0 has no predecessor, and its whole spectrum would count as a rise; it is set
            // to 0.
            fine[i] = i == 0 ? 0.0 : flux;
            if (low) low[i] = i == 0 ? 0.0 : lowRise;
            if (coarse && i % 2 == 0) coarse[i / 2] = i == 0 ? 0.0 : rise;
        }
        // Rotates the history without copying: the previous frame becomes the second last, then
        // the current one becomes the previous. In the other order the second-last slot would
        // receive the current frame.
        secondCompressed.swap(previousCompressed);
        previousCompressed.swap(compressed);
        previousMagnitude.swap(magnitude);
    }
}

} // namespace

void onsetEnvelopes(const Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t hop,
                    std::vector<double>& fine, std::vector<double>* lowBand, std::vector<double>* doubleHop) {
    fine.clear();
    if (lowBand) lowBand->clear();
    if (doubleHop) doubleHop->clear();
    if (start >= end || source.left == nullptr || start >= source.frames || hop == 0) return;
    const std::uint64_t endClamped = std::min(source.frames, end);
    // Whole hops in the range; frame 0 comes on top. 131072 samples at hop 256 make 513 fine
    // frames, and 257 at twice the hop, one for each even index.
    const std::uint64_t m = (endClamped - start) / hop;
    fine.assign(m + 1, 0.0);
    if (lowBand) lowBand->assign(m + 1, 0.0);
    if (doubleHop) doubleHop->assign(m / 2 + 1, 0.0);
    const std::uint64_t frames = m + 1;
    // Long ranges are shared among threads: every frame is independent but for the two
    // before it, which each share recomputes.
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One share per 2048 frames, at most 8 and no more than the cores: 10000 frames make 4 shares
    // of 2500.
    const std::uint64_t shares = std::clamp<std::uint64_t>(frames / 2048, 1, std::min<std::uint64_t>(cores, 8));
    double* low = lowBand ? lowBand->data() : nullptr;
    double* coarse = doubleHop ? doubleHop->data() : nullptr;
    if (shares == 1) {
        envelopeFrames(source, start, endClamped, hop, 0, frames, fine.data(), low, coarse);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(shares);
    for (std::uint64_t k = 0; k < shares; ++k) {
        const std::uint64_t first = frames * k / shares, last = frames * (k + 1) / shares;
        // std::thread copies its arguments, hence the reference wrapper. The source and the output
        // buffers must stay in place until the joins below.
        workers.emplace_back(envelopeFrames, std::cref(source), start, endClamped, hop, first, last, fine.data(), low,
                             coarse);
    }
    for (std::thread& worker : workers) worker.join();
}

} // namespace detail

std::vector<double> onsetStrength(const Source& source, std::uint64_t start, std::uint64_t end,
                                  std::vector<double>* lowBand, std::uint64_t hop) {
    std::vector<double> envelope, low;
    detail::onsetEnvelopes(source, start, end, hop, envelope, lowBand ? &low : nullptr, nullptr);
    // Appends to the caller's vector and keeps what it held. onsetEnvelopes clears its outputs,
    // which is why it is given a local one.
    if (lowBand) lowBand->insert(lowBand->end(), low.begin(), low.end());
    return envelope;
}

std::vector<std::uint64_t> detectOnsets(const Source& source, std::uint64_t start, std::uint64_t end,
                                        double sampleRate) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return {};
    // The hop must be 512, the value onsetsFromEnvelope uses to turn frame indices into positions.
    return detail::onsetsFromEnvelope(source, start, end, sampleRate, onsetStrength(source, start, end, nullptr, 512));
}

std::vector<std::uint64_t> detail::onsetsFromEnvelope(const Source& source, std::uint64_t start, std::uint64_t end,
                                                      double sampleRate, const std::vector<double>& envelope) {
    constexpr std::uint64_t hop = 512;
    std::vector<std::uint64_t> onsets;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return onsets;
    const std::size_t count = envelope.size();
    // Peaks are sought among inner frames, and two frames have none.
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
    // Frame 0 of the envelope is 0 and cannot be a peak, so a hit at the very start has to be
    // found by its energy: more than a tenth of the loudest block.
    if (loudest > 0.0 && first > 0.1 * loudest) onsets.push_back(start);

    // 50 ms, or 2400 samples at 48000 Hz. It also applies after a hit placed at `start`.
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
            // Equal neighbours do not rule each other out; the gap check below thins hits that lie
            // close together.
            if (j != i && envelope[j] > envelope[i]) {
                isPeak = false;
                break;
            }
        }
        // The peak must stand above its surroundings and above a share of the range's maximum:
        // with a mean of 2 and a maximum of 10 it needs 3.8.
        if (!isPeak || envelope[i] < 1.5 * mean + 0.08 * largest) continue;

        // The envelope's frame is coarse: the hit is the 64-frame block near it whose
        // energy stands out most against the smoothed energy before it.
        std::uint64_t f = start + hop * i;
        // Compared before subtracting, because the unsigned difference could wrap near the start
        // of the source.
        const std::uint64_t blockFrom = f >= start + 1024 ? f - 1024 : start;
        const std::uint64_t limit = std::min(scanEnd, f + 1024);
        double h = 1e-9, bestScore = -1.0;
        for (std::uint64_t b = blockFrom; b + 64 <= limit; b += 64) {
            const double e = energyOf(source, b, 64);
            // Nearly silent blocks are not scored. If none qualifies, the hit stays at the centre
            // of its envelope frame.
            if (e > 1e-7) {
                const double score = e / h;
                if (score > bestScore) {
                    bestScore = score;
                    f = b;
                }
            }
            // Updated after the scoring, so a block is measured against earlier ones. With h = 0.1
            // a block of energy 1 scores 10 and lifts h to 0.46; an equally loud next block scores
            // about 2.2, so the first loud block wins.
            h = std::max(0.6 * h + 0.4 * e, 1e-9);
        }
        // Keeps the list ascending as well as spaced out, which the binary search in nearestOnset
        // relies on.
        if (!onsets.empty() && f < onsets.back() + minimumGap) continue;
        onsets.push_back(f);
    }
    return onsets;
}

} // namespace quorl::stretch
