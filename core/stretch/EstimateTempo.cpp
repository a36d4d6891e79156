/*
 * Estimates tempo, confidence and downbeat by narrowing one guess in stages. An onset novelty
 * curve is autocorrelated for a whole-frame lag, comb scores refine that lag, and short ranges may
 * pull it to a whole number of bars. The resulting period then drives the beat tracking, whose
 * beats are snapped to onsets and judged for evenness and bass. Positions count envelope frames of
 * 256 samples until the snapping, and absolute source samples from there on. An early return hands
 * back what has been filled in so far.
 */
#include "core/stretch/EstimateTempo.h"

#include "core/stretch/OnsetEnvelope.h"
#include "core/stretch/Onsets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace quorl::stretch {

namespace {

// At 48000 Hz this gives 187.5 envelope frames per second. The same pass also yields an envelope
// at twice this hop, and onsetsFromEnvelope reads that one as hop 512, so the two values must
// change together.
constexpr std::uint64_t tempoHop = 256;
constexpr std::size_t noOnset = static_cast<std::size_t>(-1);

// The best mean of the novelty sampled every `period` frames, over quarter-frame
// phases; -1 when no phase fits.
double combScore(const std::vector<double>& nov, double period) {
    // Stopping below the last index keeps nov[i + 1] readable in the interpolation. An empty
    // novelty makes the limit -1, so no phase fits and the result is -1.
    const auto limit = static_cast<double>(nov.size()) - 1.0;
    if (!(period > 0.0) || !std::isfinite(period)) return -1.0;
    double best = -1.0;
    for (int q = 0;; ++q) {
        const double phase = 0.25 * q;
        // Phases from one period onwards would repeat earlier ones with their first sample left
        // out. A period of 2 frames tries eight phases, 0 to 1.75.
        if (phase >= period || phase >= limit) break;
        double sum = 0.0;
        int count = 0;
        for (double x = phase; x < limit; x += period) {
            const auto i = static_cast<std::size_t>(x);
            const double frac = x - static_cast<double>(i);
            sum += nov[i] * (1.0 - frac) + nov[i + 1] * frac;
            ++count;
        }
        // The mean, not the sum, is compared, as a shorter period takes more samples and would win
        // by their number alone.
        if (count > 0) best = std::max(best, sum / count);
    }
    return best;
}

// Index of the onset nearest to `position` (the first on ties), or npos without onsets.
std::size_t nearestOnset(const std::vector<std::uint64_t>& onsets, double position) {
    std::size_t best = noOnset;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Onsets ascend: start at the first not before the position and look at it and its
    // predecessor, which is all a nearest search needs.
    const auto it = std::lower_bound(onsets.begin(), onsets.end(), position,
                                     [](std::uint64_t onset, double p) { return static_cast<double>(onset) < p; });
    const auto at = static_cast<std::size_t>(it - onsets.begin());
    // For onsets 100 and 200 and position 150, `at` is 1, both lie 50 away and index 0 wins. Past
    // the last onset `at` equals the size, and just the last onset is looked at.
    for (std::size_t i = at > 0 ? at - 1 : 0; i < std::min(at + 1, onsets.size()); ++i) {
        const double distance = std::abs(static_cast<double>(onsets[i]) - position);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

TempoEstimate estimateTempo(const Source& source, std::uint64_t start, std::uint64_t end, double sampleRate,
                            double /*preferredTempo*/, int beatsPerBar) {
    TempoEstimate result;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || source.left == nullptr) return result;
    const std::uint64_t endClamped = std::min(source.frames, end);
    if (endClamped <= start) return result;

    // One pass gives the tempo envelope, its low band and the onset envelope (hop 512).
    std::vector<double> env, low, onsetEnvelope;
    detail::onsetEnvelopes(source, start, endClamped, tempoHop, env, &low, &onsetEnvelope);
    // The envelope has one frame more than the whole hops in the range, so 64 frames need at least
    // 63 * 256 = 16128 samples.
    if (env.size() < 64) return result;
    const std::size_t n = env.size();
    const double fr = sampleRate / static_cast<double>(tempoHop);
    const double duration = static_cast<double>(endClamped - start) / sampleRate;

    // Novelty: what rises above the local mean, in units of its own spread.
    const auto w = static_cast<std::size_t>(std::floor(0.1 * fr));
    // Running sums give the mean of any window from two reads. With w = 18 at 48000 Hz the window
    // spans up to 37 frames; at the ends it shrinks, and the divisor shrinks with it.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + env[i];
    std::vector<double> nov(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= w ? i - w : 0;
        const std::size_t hi = std::min(n - 1, i + w);
        const double mean = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
        nov[i] = std::max(env[i] - mean, 0.0);
    }
    double mean = 0.0;
    for (double v : nov) mean += v;
    mean /= static_cast<double>(n);
    double variance = 0.0;
    for (double v : nov) variance += (v - mean) * (v - mean);
    const double deviation = std::sqrt(variance / static_cast<double>(n));
    // Silence or a constant envelope has no spread, and dividing by it would fill the novelty with
    // NaN.
    if (!(deviation > 0.0)) return result;
    for (double& v : nov) v /= deviation;

    // Envelope frames per minute, so a tempo and its lag convert by g / x either way: at 48000 Hz
    // g is 11250, and 120 beats per minute is a lag of 93.75 frames.
    const double g = 60.0 * fr;
    const auto lagMin = static_cast<std::size_t>(std::floor(g / 240.0));
    // The cap at n - 2 keeps the right neighbour of the slowest lag inside the envelope for the
    // parabola below; lagMin of at least 1 does the same on the left.
    const std::size_t lagMax = std::min(n - 2, static_cast<std::size_t>(std::ceil(g / 40.0)));
    if (!(lagMin + 2 < lagMax) || lagMin < 1) return result;

    // Sized for the furthest read below, near(4 * lagMax, 2). Lags of n or more have no
    // overlapping frames and stay 0.
    std::vector<double> ac(std::max(4 * lagMax + 3, n), 0.0);
    const std::size_t acEnd = std::min(4 * lagMax + 2, n);
    {
        // Each lag stands alone: long envelopes share the lags among a few threads.
        const auto lags = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                double sum = 0.0;
                for (std::size_t l = k; l < n; ++l) sum += nov[l] * nov[l - k];
                // Dividing by the number of products keeps long lags, which overlap less,
                // comparable with short ones.
                ac[k] = sum / static_cast<double>(n - k);
            }
        };
        const std::size_t first = lagMin - 1;
        const std::size_t count = acEnd > first ? acEnd - first : 0;
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // One share per four million products, at most 8. A minute at 48000 Hz has about 1085 lags
        // times 11251 frames, which makes 3 shares if there are as many cores.
        const std::size_t shares = std::clamp<std::size_t>(count * n / 4000000, 1, std::min<std::size_t>(cores, 8));
        std::vector<std::thread> workers;
        for (std::size_t k = 1; k < shares; ++k) {
            // The shares adjoin without overlapping and the novelty is just read, so the writes to
            // `ac` need no lock. The calling thread takes share 0 itself, and all are joined
            // before `ac` is read.
            workers.emplace_back(lags, first + count * k / shares, first + count * (k + 1) / shares);
        }
        lags(first, first + count / shares);
        for (std::thread& worker : workers) worker.join();
    }

    // Coarse tempo: the lag whose multiples correlate best, leaning towards 120. A whole
    // lag L stands for a period within half a frame of it, so its double and quadruple lie
    // within 1 and 2 frames of 2L and 4L: the best correlation there is read. (Novelty peaks
    // are about one frame wide; read at exactly 4L, a period of 91.46 frames misses its
    // fourth beat by two frames and loses to a wrong tempo whose lag happens to be whole.)
    const auto near = [&ac](std::size_t centre, std::size_t reach) {
        double best = ac[centre];
        for (std::size_t k = centre - reach; k <= centre + reach; ++k) best = std::max(best, ac[k]);
        return best;
    };
    std::size_t bestLag = lagMin;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::size_t lag = lagMin; lag <= lagMax; ++lag) {
        // Distance from 120 in octaves. The weight is 1 at 120 and about 0.61 at 60 or 240, so a
        // clearly stronger correlation can still win there.
        const double t = std::log2((g / static_cast<double>(lag)) / 120.0);
        const double score = std::exp(-t * t / 2.0) * (ac[lag] + near(2 * lag, 1) + near(4 * lag, 2));
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    double refined = static_cast<double>(bestLag);
    const double curve = ac[bestLag - 1] - 2.0 * ac[bestLag] + ac[bestLag + 1];
    // Moves the peak to the vertex of the parabola through three neighbours, provided they bend
    // downwards. Values 4, 10, 6 give a curve of -10 and a shift of +0.1 frame.
    if (curve < 0.0) refined += 0.5 * (ac[bestLag - 1] - ac[bestLag + 1]) / curve;

    const double t0 = g / refined;
    double tempo = t0;
    double u = combScore(nov, refined);
    // Scans 2 % to either side in steps of 0.2 %: for 120 that is 117.6 to 122.4. The unshifted
    // tempo stays unless a candidate scores strictly higher.
    for (int i = 0; i <= 20; ++i) {
        const double candidate = t0 * (0.98 + 0.002 * i);
        const double score = combScore(nov, g / candidate);
        if (score > u) {
            u = score;
            tempo = candidate;
        }
    }
    // Fixed before the second scan, because `tempo` moves inside the loop and the candidates must
    // stay centred on one value. This scan covers 0.2 % to either side in steps of 0.01 %.
    const double coarse = tempo;
    for (int i = 0; i <= 40; ++i) {
        const double candidate = coarse * (0.998 + 0.0001 * i);
        const double score = combScore(nov, g / candidate);
        if (score > u) {
            u = score;
            tempo = candidate;
        }
    }

    // A short loop most likely holds a whole number of bars: a bar tempo close by wins
    // when it scores nearly as well.
    const int perBar = std::max(beatsPerBar, 1);
    if (duration <= 30.0) {
        double barTempo = 0.0, barScore = 0.0;
        for (int bars : {1, 2, 4, 8, 16, 32}) {
            // The tempo at which the range holds exactly this many bars: 8 seconds in 4/4 give 120
            // for 4 bars. Neighbouring bar counts differ by a factor of two, so at most one passes
            // the 6 % test.
            const double h = perBar * bars * 60.0 / duration;
            if (h < 40.0 || h > 240.0 || std::abs(h / tempo - 1.0) > 0.06) continue;
            const double score = combScore(nov, g / h);
            if (score > barScore) {
                barScore = score;
                barTempo = h;
            }
        }
        if (barTempo > 0.0 && barScore >= 0.85 * u) tempo = barTempo;
    }
    // Rounding is for the result alone; the beat tracking below goes on with the unrounded tempo.
    result.tempo = std::round(100.0 * tempo) / 100.0;

    // Beats by dynamic programming over the smoothed novelty.
    const double period = g / tempo;
    // A Gaussian about a thirty-second of a beat wide, at least one frame. For a period of 93.75
    // frames sigma is 2.93 and the kernel reaches 9 frames each way. It is not normalised, so its
    // width also sets how much novelty weighs against the step penalty.
    const double sigma = std::max(period / 32.0, 1.0);
    const auto reach = static_cast<std::int64_t>(std::ceil(3.0 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    for (std::int64_t h = -reach; h <= reach; ++h) {
        const double x = static_cast<double>(h) / sigma;
        kernel[static_cast<std::size_t>(h + reach)] = std::exp(-x * x / 2.0);
    }
    std::vector<double> smooth(n, 0.0);
    for (std::size_t m = 0; m < n; ++m) {
        double sum = 0.0;
        for (std::int64_t h = -reach; h <= reach; ++h) {
            const std::int64_t at = static_cast<std::int64_t>(m) + h;
            if (at >= 0 && at < static_cast<std::int64_t>(n)) {
                sum += kernel[static_cast<std::size_t>(h + reach)] * nov[static_cast<std::size_t>(at)];
            }
        }
        smooth[m] = sum;
    }
    // At least 1, so that a predecessor lies strictly before its frame and the unsigned countdown
    // over lags below can end.
    const auto lagFrom = static_cast<std::size_t>(std::max<double>(std::round(period / 2.0), 1.0));
    const auto lagTo = static_cast<std::size_t>(std::round(2.0 * period));
    std::vector<double> penalty(lagTo + 1, 0.0);
    for (std::size_t lag = lagFrom; lag <= lagTo; ++lag) {
        const double x = std::log(static_cast<double>(lag) / period);
        // Costs nothing at the exact period and the same for half as for double: about 48. A step
        // 10 % too long costs about 0.9.
        penalty[lag] = 100.0 * x * x;
    }
    std::vector<double> score(n);
    std::vector<std::int64_t> predecessor(n, -1);
    for (std::size_t m = 0; m < n; ++m) {
        double best = -std::numeric_limits<double>::infinity();
        std::int64_t from = -1;
        // Largest lag first, so that ties keep the largest.
        for (std::size_t lag = lagTo; lag >= lagFrom; --lag) {
            if (lag <= m) {
                const double candidate = score[m - lag] - penalty[lag];
                if (candidate > best) {
                    best = candidate;
                    from = static_cast<std::int64_t>(m - lag);
                }
            }
        }
        // Frames closer to the start than lagFrom have no predecessor and begin a chain. Later
        // ones must continue one, even where its total is negative.
        score[m] = smooth[m] + (from >= 0 ? best : 0.0);
        predecessor[m] = from;
    }
    // The chain must end within the last period, and the best total there is its last beat.
    // Following the predecessors from it gives the beats backwards, until -1 marks the first.
    const auto tail = static_cast<std::size_t>(std::ceil(period));
    std::size_t last = n > tail ? n - tail : 0;
    for (std::size_t m = last; m < n; ++m) {
        if (score[m] > score[last]) last = m;
    }
    std::vector<std::int64_t> beats;
    for (std::int64_t b = static_cast<std::int64_t>(last); b >= 0; b = predecessor[static_cast<std::size_t>(b)]) {
        beats.push_back(b);
    }
    std::reverse(beats.begin(), beats.end());

    double smoothMean = 0.0;
    for (double v : smooth) smoothMean += v;
    smoothMean /= static_cast<double>(n);
    // The tracker steps through silence too, so weak beats are trimmed from both ends. Weak beats
    // between strong ones stay, as the grid must not have holes.
    const double floor = 0.5 * smoothMean;
    std::size_t front = 0, back = beats.size();
    while (front < back && smooth[static_cast<std::size_t>(beats[front])] < floor) ++front;
    while (back > front && smooth[static_cast<std::size_t>(beats[back - 1])] < floor) --back;
    beats = std::vector<std::int64_t>(beats.begin() + static_cast<std::ptrdiff_t>(front),
                                      beats.begin() + static_cast<std::ptrdiff_t>(back));
    // Here the tempo is already set, while confidence and downbeat keep their initial values.
    if (beats.size() < 4) return result;

    // Snap the beats to the hits, then extend the grid back to hits before the first beat.
    const std::vector<std::uint64_t> onsets =
        detail::onsetsFromEnvelope(source, start, endClamped, sampleRate, onsetEnvelope);
    // 30 ms, or 1440 samples at 48000 Hz. A beat without an onset that close keeps its tracked
    // position.
    const double snapReach = 0.03 * sampleRate;
    std::vector<double> snapped;
    snapped.reserve(beats.size());
    for (std::int64_t b : beats) {
        const double position = static_cast<double>(start) + static_cast<double>(tempoHop) * static_cast<double>(b);
        const std::size_t near = nearestOnset(onsets, position);
        if (near != noOnset && std::abs(static_cast<double>(onsets[near]) - position) < snapReach) {
            snapped.push_back(static_cast<double>(onsets[near]));
        } else {
            snapped.push_back(position);
        }
    }
    // One beat in source samples: 93.75 envelope frames are 24000.
    const double beatFrames = static_cast<double>(tempoHop) * period;
    while (!onsets.empty()) {
        const double position = snapped.front() - beatFrames;
        if (position < static_cast<double>(start) - snapReach) break;
        const std::size_t near = nearestOnset(onsets, position);
        const auto onset = static_cast<double>(onsets[near]);
        // Requiring an onset before the current first beat makes each round move backwards, so the
        // loop ends.
        if (std::abs(onset - position) > snapReach || onset >= snapped.front()) break;
        snapped.insert(snapped.begin(), onset);
        // Both lists grow together, because the downbeat search picks an index from `beats` and
        // reads the position from `snapped`.
        beats.insert(beats.begin(), static_cast<std::int64_t>(std::round((onset - static_cast<double>(start)) /
                                                                        static_cast<double>(tempoHop))));
    }

    double error = 0.0;
    for (std::size_t i = 1; i < snapped.size(); ++i) {
        const double d = snapped[i] - snapped[i - 1];
        // A gap over several beats is judged per beat. With 24000 samples to the beat, a gap of
        // 49200 counts as 2 steps of 24600, an error of 0.025.
        const double steps = std::max(std::round(d / beatFrames), 1.0);
        error += std::abs(d / steps - beatFrames) / beatFrames;
    }
    error /= static_cast<double>(snapped.size() - 1);
    // A mean error of 2.5 % gives 0.9, and 25 % or more gives 0.
    result.confidence = std::clamp(1.0 - 4.0 * error, 0.0, 1.0);

    // Downbeat: the bar position whose beats carry the most low-band energy.
    const auto k = static_cast<std::size_t>(perBar);
    // The loudest frame within about 20 ms of the beat counts, 4 frames each way at 48000 Hz,
    // since a hit may peak slightly beside the grid.
    const auto r = static_cast<std::int64_t>(std::ceil(0.02 * fr));
    std::vector<double> lowSum(k, 0.0), envSum(k, 0.0);
    std::vector<int> members(k, 0);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        double lowMax = 0.0, envMax = 0.0;
        const std::int64_t from = std::max<std::int64_t>(beats[i] - r, 0);
        const std::int64_t to = std::min<std::int64_t>(beats[i] + r, static_cast<std::int64_t>(n) - 1);
        for (std::int64_t j = from; j <= to; ++j) {
            lowMax = std::max(lowMax, low[static_cast<std::size_t>(j)]);
            envMax = std::max(envMax, env[static_cast<std::size_t>(j)]);
        }
        lowSum[i % k] += lowMax;
        envSum[i % k] += envMax;
        ++members[i % k];
    }
    double lowTotal = 0.0, envTotal = 0.0;
    for (std::size_t p = 0; p < k; ++p) {
        // With fewer beats than bar positions some have no members; they keep 0 instead of
        // dividing by it.
        if (members[p] > 0) {
            lowSum[p] /= members[p];
            envSum[p] /= members[p];
        }
        lowTotal += lowSum[p];
        envTotal += envSum[p];
    }
    std::vector<double> positionScore(k);
    std::size_t best = 0;
    for (std::size_t p = 0; p < k; ++p) {
        // Each sum is taken as a share of its total, with bass counting three times. Four equal
        // positions score 0.75 + 0.25 = 1 each; the small floors cover totals of 0.
        positionScore[p] = 3.0 * lowSum[p] / std::max(lowTotal, 1e-9) + envSum[p] / std::max(envTotal, 1e-9);
        if (positionScore[p] > positionScore[best]) best = p;
    }
    // A short loop that starts on a beat most likely starts its bar there, so the first beat wins
    // unless clearly beaten: against a best score of 2.0 it needs 1.4.
    if (duration <= 30.0 && snapped.front() - static_cast<double>(start) < 0.05 * sampleRate &&
        positionScore[0] >= 0.7 * positionScore[best]) {
        best = 0;
    }
    const double downbeat = best < snapped.size() ? snapped[best] : snapped.front();
    // Counted from the beginning of the source, not from `start`.
    result.downbeat = static_cast<std::uint64_t>(std::llround(std::max(downbeat, 0.0)));
    return result;
}

} // namespace quorl::stretch
