/*
 * Tracks the pitch of a 48000 Hz signal pushed one sample at a time. Each sample is stored raw and
 * low-passed, with every fourth filtered value kept at 12000 Hz. Every 256 samples a detection
 * picks a coarse lag from the decimated values, checks it for octave errors and refines it on the
 * raw ones. A first reading needs a second that agrees before the tracker turns voiced; from then
 * on the thresholds are looser and two misses in a row are tolerated.
 */
#include "core/stock/dsp/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace quorl::stock::dsp {
namespace {

constexpr std::uint32_t kRaw = 4096;
constexpr std::uint32_t kDecimated = 1024;
constexpr std::uint32_t kReference = 256;

// The audio cookbook's low-pass at 2500 Hz, Q 0.7071, for 48000 frames per second.
constexpr double kB0 = 0.021620679976561957;
constexpr double kB1 = 0.04324135995312391;
constexpr double kB2 = 0.021620679976561957;
constexpr double kA1 = -1.5431183905443995;
constexpr double kA2 = 0.6296011104506474;

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The sum of squared differences of two runs, in four independent sums so it pipelines.
double squaredDistance(const float* a, const float* b, std::size_t count) {
    double sums[4] = {};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            const double d = static_cast<double>(a[i + k]) - b[i + k];
            sums[k] += d * d;
        }
    for (; i < count; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sums[0] += d * d;
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace

PitchTracker::PitchTracker()
    : raw_(new float[kRaw]()),
      decimated_(new float[kDecimated]()),
      difference_(new double[512]()),
      linearDecimated_(new float[512]()),
      linearRaw_(new float[kRaw]()) {
    difference_[0] = 1.0;
}

// Pitch, period, position and the range keep their values; detect reads period only while voiced,
// so the old one does not affect it.
void PitchTracker::reset() noexcept {
    std::fill(raw_.get(), raw_.get() + kRaw, 0.0f);
    std::fill(decimated_.get(), decimated_.get() + kDecimated, 0.0f);
    s1_ = s2_ = 0.0;
    count_ = 0;
    lastDetection_ = 0;
    voiced = false;
    readings_[0] = readings_[1] = readings_[2] = 0.0;
    misses_ = 0;
    candidate_ = false;
}

void PitchTracker::setRange(double low, double high) noexcept {
    low_ = std::clamp(low, 55.0, 800.0);
    // The top stays at least 1.5 times the bottom, so the lag range cannot collapse: 800 and 900
    // become 800 and 1200.
    high_ = high < 1.5 * low_ ? 1.5 * low_ : std::min(high, 2000.0);
}

bool PitchTracker::push(float sample) noexcept {
    raw_[static_cast<std::uint64_t>(count_) % kRaw] = sample;
    // The filter runs on every sample, not just the kept ones, because dropping three of four
    // would otherwise fold content above 6000 Hz into the decimated signal.
    const double y = kB0 * sample + s1_;
    s1_ = s2_ + kB1 * sample - kA1 * y;
    s2_ = kB2 * sample - kA2 * y;
    if (count_ % 4 == 0) decimated_[static_cast<std::uint64_t>(count_ / 4) % kDecimated] = static_cast<float>(y);
    ++count_;
    if (count_ - lastDetection_ >= 256) {
        lastDetection_ = count_;
        detect();
        return true;
    }
    return false;
}

void PitchTracker::unvoiced() noexcept {
    voiced = false;
    candidate_ = false;
    misses_ = 0;
    position = count_ - 512;
}

// From `lag`, forward while the next value is lower, then back while the previous one is.
std::uint32_t PitchTracker::localMinimumNear(std::uint32_t lag, std::uint32_t minLag, std::uint32_t end) const noexcept {
    const double* r = difference_.get();
    while (lag + 1 < end && r[lag + 1] < r[lag]) ++lag;
    while (lag > minLag && r[lag - 1] < r[lag]) --lag;
    return lag;
}

void PitchTracker::detect() noexcept {
    const std::int64_t n = count_;
    const auto maxLag = static_cast<std::uint32_t>(12000.0 / low_);
    const std::uint32_t end = std::min<std::uint32_t>(maxLag + 2, 254);
    const auto minLag = static_cast<std::uint32_t>(std::max(12000.0 / high_, 2.0));
    // With a low limit of 55 Hz, end is 220 and 477 decimated values are needed, so the first full
    // detection comes at 2048 samples.
    if (n / 4 < static_cast<std::int64_t>(end) + 257) return unvoiced();

    const std::int64_t w = n / 4;
    const std::int64_t start = w - end - kReference;
    // Indices before the first sample wrap onto ring entries that still hold zeros (2^64 is a
    // multiple of the ring size), as the signal before the first push was silence.
    float* q = linearDecimated_.get();
    for (std::uint32_t k = 0; k < end + kReference; ++k)
        q[k] = decimated_[static_cast<std::uint64_t>(start + k) % kDecimated];
    double energy = 0.0, firstHalf = 0.0, secondHalf = 0.0;
    for (std::uint32_t k = 0; k < kReference; ++k) {
        const double v = q[k];
        energy += v * v;
        (k < kReference / 2 ? firstHalf : secondHalf) += v * v;
    }
    if (std::sqrt(energy / kReference) < 0.0025) return unvoiced();
    // While unvoiced, a block whose older half holds under 0.3 of the newer half's energy is still
    // an onset, so detection waits.
    if (!voiced && firstHalf < 0.3 * secondHalf) return unvoiced();

    double* r = difference_.get();
    r[0] = 1.0;
    double running = 0.0;
    for (std::uint32_t tau = 1; tau <= end; ++tau) {
        const double d = squaredDistance(q, q + tau, kReference);
        running += d;
        // Dividing by the mean difference up to this lag makes the thresholds independent of
        // level. Identical runs so far give 1, which means no dip.
        r[tau] = running == 0.0 ? 1.0 : d * tau / running;
    }

    const double accept = voiced ? 0.42 : 0.22;
    const double dip = voiced ? 0.3 : 0.15;
    std::uint32_t best = minLag;
    if (minLag < end) {
        bool found = false;
        // The first dip wins rather than the deepest, because multiples of the period dip too: 200
        // Hz repeats at lag 60, but also at 120 and 180.
        for (std::uint32_t tau = minLag; tau < end; ++tau) {
            if (r[tau] < dip) {
                best = tau;
                found = true;
                break;
            }
        }
        if (found) {
            while (best + 1 <= end - 1 && r[best + 1] < r[best]) ++best;
            while (best > minLag && r[best - 1] < r[best]) --best;
        } else {
            best = minLag;
            for (std::uint32_t tau = minLag; tau < end; ++tau)
                if (r[tau] < r[best]) best = tau;
        }
    }

    if (r[best] > accept) {
        if (!voiced) return unvoiced();
        // The first two misses keep the last pitch and only move position on; the third ends the
        // voiced state.
        if (++misses_ < 3) {
            position = n - 512;
            return;
        }
        return unvoiced();
    }

    if (!voiced) {
        bool third = false;
        auto g = static_cast<std::uint32_t>(std::lround(best / 3.0));
        // A lag of 180 may be three periods of 60. The minimum near 60 replaces it if it lies
        // within 57 to 63 and its dip is nearly as good; otherwise half the lag is tried likewise.
        if (minLag + 1 < g && g + 2 < end) {
            const std::uint32_t h = localMinimumNear(g, minLag, end);
            if (std::fabs(static_cast<double>(best) / h - 3.0) < 0.18 && r[h] < accept && r[h] < r[best] + 0.1) {
                best = h;
                third = true;
            }
        }
        if (!third) {
            g = static_cast<std::uint32_t>(std::lround(best / 2.0));
            if (minLag + 1 < g && g + 2 < end) {
                const std::uint32_t h = localMinimumNear(g, minLag, end);
                if (std::fabs(static_cast<double>(best) / h - 2.0) < 0.12 && r[h] < accept && r[h] < r[best] + 0.1)
                    best = h;
            }
        }
    } else {
        const double locked = period / 4.0;
        const auto g = static_cast<std::uint32_t>(std::lround(locked));
        // A jump of more than 0.75 octave is doubted. With a period of 240 the locked lag is 60,
        // so a best lag of 120 gives way to a comparable minimum between 51 and 71.
        if (std::fabs(std::log2(best / locked)) > 0.75 && minLag + 1 < g && g + 2 < end) {
            const std::uint32_t h = localMinimumNear(g, minLag, end);
            if (std::fabs(std::log2(h / locked)) < 0.25 && r[h] < r[best] + 0.12 && r[h] < 0.42) best = h;
        }
    }

    // Full-rate refinement over the last 1024 raw samples.
    float* p = linearRaw_.get();  // p[i] is the sample at count n - 4096 + i
    for (std::uint32_t i = 0; i < kRaw; ++i) p[i] = raw_[static_cast<std::uint64_t>(n - kRaw + i) % kRaw];
    double fine[15];
    bool computed[15] = {};
    int bestIndex = -1;
    for (int k = 0; k < 15; ++k) {
        // One decimated lag spans four raw samples, so 15 raw lags around it are tried: 60 gives
        // 233 to 247.
        const std::int64_t lag = 4 * static_cast<std::int64_t>(best) - 7 + k;
        if (lag < 16 || lag >= 3072) continue;
        const double d = squaredDistance(p + 3072 - lag, p + 3072, 1024);
        fine[k] = d;
        computed[k] = true;
        if (bestIndex < 0 || d < fine[bestIndex]) bestIndex = k;
    }
    if (bestIndex < 0) return unvoiced();
    const std::int64_t integerLag = 4 * static_cast<std::int64_t>(best) - 7 + bestIndex;
    double lag = static_cast<double>(integerLag);
    if (bestIndex > 0 && bestIndex < 14 && computed[bestIndex - 1] && computed[bestIndex + 1] &&
        fine[bestIndex - 1] > 0.0 && fine[bestIndex + 1] > 0.0) {
        // The vertex of the parabola through the three points gives the fraction of a sample:
        // differences 3, 1, 2 move the lag by 1/6 towards the lower neighbour.
        const double curvature = fine[bestIndex - 1] + fine[bestIndex + 1] - 2.0 * fine[bestIndex];
        if (curvature > 1e-12)
            lag += std::clamp((fine[bestIndex - 1] - fine[bestIndex + 1]) * 0.5 / curvature, -0.5, 0.5);
    }

    lag = std::clamp(lag, 48000.0 / high_, 48000.0 / low_);
    const double frequency = 48000.0 / lag;
    const double reading = 69.0 + 12.0 * std::log2(frequency / 440.0);
    // The compared runs together span the last integerLag + 1024 samples, and the reading is dated
    // to their middle.
    const std::int64_t reference = n - (integerLag + 1024) / 2;

    if (!voiced) {
        if (!candidate_ || std::fabs(reading - candidatePitch_) >= 1.0) {
            candidate_ = true;
            candidatePitch_ = reading;
            position = reference;
            return;
        }
        // Both newer slots are filled so that, after the shift below, the median holds no reading
        // from an earlier voiced stretch.
        readings_[1] = reading;
        readings_[2] = reading;
    }
    candidate_ = false;
    readings_[0] = readings_[1];
    readings_[1] = readings_[2];
    readings_[2] = reading;
    double output = median3(readings_[0], readings_[1], readings_[2]);
    // A reading within a semitone of the median passes undelayed, while a lone jump is held back:
    // 60, 60, 72 gives 60, and a second 72 then gives 72.
    if (std::fabs(output - reading) <= 1.0) output = reading;
    pitch = output;
    // Derived from the output rather than from lag, so that period matches pitch when the median
    // overrides the reading.
    period = 48000.0 / (440.0 * std::pow(2.0, (output - 69.0) / 12.0));
    voiced = true;
    misses_ = 0;
    position = reference;
}

} // namespace quorl::stock::dsp
