#include "core/stretch/Resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace quorl::stretch {

namespace {

void resampleRange(const std::vector<float>& samples, double ratio, std::uint64_t from, std::uint64_t to, float* out) {
    const double pi = std::numbers::pi;
    const double a = std::min(1.0 / ratio, 1.0) * 0.94;
    const auto size = static_cast<std::int64_t>(samples.size());
    // The 32 taps of one output frame sit at d = d0, d0 - 1, …, d0 - 31: the sine of the
    // sinc and the cosine of the window then advance by fixed angles, so each frame needs
    // four trigonometric calls instead of sixty-four. The recurrence is carried in double
    // precision over 32 steps, far below the float output's resolution.
    const double stepSinc = pi * a;
    const double cosStepSinc = std::cos(stepSinc), sinStepSinc = std::sin(stepSinc);
    const double stepWindow = pi / 16.0;
    const double cosStepWindow = std::cos(stepWindow), sinStepWindow = std::sin(stepWindow);
    for (std::uint64_t i = from; i < to; ++i) {
        const double t = ratio * static_cast<double>(i);
        const double floorT = std::floor(t);
        const auto first = static_cast<std::int64_t>(floorT) - 15;
        const double d0 = t - static_cast<double>(first); // d of the first tap, in (15, 16]
        double sinS = std::sin(stepSinc * d0), cosS = std::cos(stepSinc * d0);
        double cosW = std::cos(stepWindow * d0), sinW = std::sin(stepWindow * d0);
        double acc = 0.0, sum = 0.0;
        for (int tap = 0; tap < 32; ++tap) {
            const double d = d0 - tap;
            const double x = stepSinc * d;
            const double sinc = std::abs(a * d) < 1e-9 ? 1.0 : sinS / x;
            const double weight = a * (0.5 + 0.5 * cosW) * sinc;
            sum += weight;
            const std::int64_t j = first + tap;
            if (j >= 0 && j < size) acc += weight * samples[static_cast<std::size_t>(j)];
            // Angles step down by one tap: sin(x - s) and cos(x - s).
            const double nextSinS = sinS * cosStepSinc - cosS * sinStepSinc;
            cosS = cosS * cosStepSinc + sinS * sinStepSinc;
            sinS = nextSinS;
            const double nextCosW = cosW * cosStepWindow + sinW * sinStepWindow;
            sinW = sinW * cosStepWindow - cosW * sinStepWindow;
            cosW = nextCosW;
        }
        out[i] = static_cast<float>(sum != 0.0 ? acc / sum : acc);
    }
}

} // namespace

std::vector<float> resample(const std::vector<float>& samples, double ratio, std::uint64_t count) {
    std::vector<float> out(count, 0.0f);
    if (!std::isfinite(ratio) || ratio <= 0.0) return out;
    // Every output frame stands alone: long channels are shared among a few threads.
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t shares = std::clamp<std::uint64_t>(count / 65536, 1, std::min<std::uint64_t>(cores, 4));
    if (shares == 1) {
        resampleRange(samples, ratio, 0, count, out.data());
        return out;
    }
    std::vector<std::thread> workers;
    workers.reserve(shares);
    for (std::uint64_t k = 0; k < shares; ++k) {
        workers.emplace_back(resampleRange, std::cref(samples), ratio, count * k / shares, count * (k + 1) / shares,
                             out.data());
    }
    for (std::thread& worker : workers) worker.join();
    return out;
}

} // namespace quorl::stretch
