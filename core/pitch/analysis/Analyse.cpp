/*
 * Tracks the pitch of a mono signal and cuts the track into notes. For each hop it measures how
 * well the high-passed signal matches itself at every lag, and keeps up to six lags as candidates.
 * A Viterbi pass then picks one candidate or "unvoiced" per frame, weighing periodicity against
 * pitch jumps. Last, the notes are shifted to the frame times and handed to `segment`.
 * `candidates` and `analysis.frames` grow in step, and the later stages index both with the same
 * frame number.
 */
#include "core/pitch/analysis/Analyse.h"

#include "core/pitch/analysis/Segment.h"
#include "core/stretch/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace quorl::pitch {

namespace {

constexpr std::size_t slots = 6;
constexpr std::size_t unvoicedState = slots;
// An RMS level, 60 dB below full scale.
constexpr double silentLevel = 0.001;

// `lag` is a period in samples, with a fraction. `cost` starts as `aperiodicity` and may gain a
// penalty; sorting and tracking use `cost`, while clarity uses the unpenalised value.
struct Candidate {
    double lag = 0.0;
    double aperiodicity = 0.0;
    double cost = 0.0;
};

struct FrameCandidates {
    std::array<Candidate, slots> items{};
    std::size_t count = 0;
};

// MIDI note number with a fraction: a lag of 200 at 48000 Hz is 240 Hz, about note 58.51.
double noteOfLag(double sampleRate, double lag) { return 12.0 * std::log2((sampleRate / lag) / 440.0) + 69.0; }

bool validOptions(const AnalysisOptions& o) {
    return std::isfinite(o.lowestHz) && std::isfinite(o.highestHz) && std::isfinite(o.hopSeconds) &&
           o.lowestHz > 0.0 && o.highestHz > 0.0 && o.hopSeconds > 0.0;
}

} // namespace

PitchAnalysis analyse(const float* samples, std::uint64_t count, double sampleRate, const AnalysisOptions& options,
                      const std::atomic<bool>* cancelFlag) {
    PitchAnalysis analysis;
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0) || !validOptions(options)) return analysis;
    const double hopFrames = std::round(sampleRate * options.hopSeconds);
    // Tested before the conversion below, which is undefined for a value that does not fit.
    if (!(hopFrames < static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) return analysis;
    analysis.sampleRate = sampleRate;
    analysis.hop = static_cast<std::uint32_t>(std::max(hopFrames, 1.0));
    // Without samples the result still carries the rate and the hop.
    if (samples == nullptr || count == 0) return analysis;
    const std::uint64_t hop = analysis.hop;

    // Lags searched, in samples. A lowest pitch under 20 Hz counts as 20, which bounds the
    // buffers, and the shortest lag is at least 2.
    const auto longest = static_cast<std::size_t>(std::ceil(sampleRate / std::max(options.lowestHz, 20.0)));
    const auto shortest = std::max<std::size_t>(
        static_cast<std::size_t>(std::floor(sampleRate / std::max(options.highestHz, 1.5 * options.lowestHz))), 2);
    // The window spans 20 ms or just over the longest period, whichever is more. The segment adds
    // room to slide it by up to `longest` + 1. At 48000 Hz with a lowest pitch of 60 Hz: `longest`
    // 800, window 960, segment 1762, FFT 2048.
    const std::size_t windowSize = std::max(static_cast<std::size_t>(std::round(0.02 * sampleRate)), longest + 1);
    const std::size_t segmentSize = windowSize + longest + 2;
    std::size_t fftSize = 2;
    while (fftSize < segmentSize) fftSize *= 2;

    // A gentle high-pass keeps rumble and DC out of the difference function.
    std::vector<float> filtered(count);
    {
        const double a = std::exp(-2.0 * std::numbers::pi * 30.0 / sampleRate);
        double y = 0.0, xPrev = 0.0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const double x = samples[i];
            // A constant input makes `x - xPrev` zero, so `y` decays towards 0; `a` sets the
            // corner at 30 Hz.
            y = a * (y + x - xPrev);
            xPrev = x;
            filtered[i] = static_cast<float>(y);
        }
    }

    stretch::RealFft fft(fftSize);
    const std::size_t bins = fft.bins();
    std::vector<float> segmentBuffer(fftSize, 0.0f), windowBuffer(fftSize, 0.0f), correlation(fftSize);
    std::vector<std::complex<float>> segmentSpectrum(bins), windowSpectrum(bins);
    // Two entries more than `longest`, because the minimum test at `longest` also reads its right
    // neighbour.
    std::vector<double> energy(segmentSize + 1), difference(longest + 2), normalised(longest + 2);

    // One frame at sample 0 and one per whole hop: 1000 samples with a hop of 480 give frames at
    // 0, 480 and 960.
    const std::uint64_t frameCount = count / hop + 1;
    std::vector<FrameCandidates> candidates;
    candidates.reserve(frameCount);
    analysis.frames.reserve(frameCount);
    const auto half = static_cast<std::int64_t>(segmentSize / 2);
    const auto total = static_cast<std::int64_t>(count);
    std::vector<Candidate> found;
    found.reserve(longest);

    for (std::uint64_t i = 0; i < frameCount; ++i) {
        // Cancelling only ends the measuring; the frames finished so far are still tracked and
        // segmented.
        if (i % 64 == 0 && cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed)) break;
        PitchFrame frame;
        FrameCandidates kept;
        const std::int64_t from = static_cast<std::int64_t>(i * hop) - half;
        energy[0] = 0.0;
        for (std::size_t j = 0; j < segmentSize; ++j) {
            const std::int64_t at = from + static_cast<std::int64_t>(j);
            // The segment is centred on the frame, so it reaches past both ends of the signal,
            // where zeros stand in.
            const float v = (at >= 0 && at < total) ? filtered[static_cast<std::size_t>(at)] : 0.0f;
            segmentBuffer[j] = v;
            // Running sum of squares: the energy of any stretch is the difference of two entries.
            energy[j + 1] = energy[j] + static_cast<double>(v) * v;
        }
        const double windowEnergy = energy[windowSize];
        frame.level = static_cast<float>(std::sqrt(windowEnergy / static_cast<double>(windowSize)));
        if (frame.level >= silentLevel) {
            // Only the window's part is rewritten; the rest must stay the zero padding set at
            // construction.
            std::copy(segmentBuffer.begin(), segmentBuffer.begin() + static_cast<std::ptrdiff_t>(windowSize),
                      windowBuffer.begin());
            fft.forward(segmentBuffer.data(), segmentSpectrum.data());
            fft.forward(windowBuffer.data(), windowSpectrum.data());
            // Multiplying by the conjugate gives the correlation of the window with the segment at
            // every lag. No lag in use wraps around, since the FFT is at least as long as the
            // segment.
            for (std::size_t b = 0; b < bins; ++b) segmentSpectrum[b] *= std::conj(windowSpectrum[b]);
            fft.inverse(segmentSpectrum.data(), correlation.data());

            difference[0] = 0.0;
            normalised[0] = 1.0;
            double running = 0.0;
            for (std::size_t tau = 1; tau <= longest + 1; ++tau) {
                // The sum of (x[j] - x[j + tau])² over the window, expanded: the window's energy,
                // plus that of the window shifted by tau, minus twice their correlation.
                const double d = windowEnergy + energy[windowSize + tau] - energy[tau] - 2.0 * correlation[tau];
                // Rounding can take a perfect match slightly below zero.
                difference[tau] = std::max(d, 0.0);
                running += difference[tau];
                // Divides by the mean difference up to this lag, so small lags do not win merely
                // by being small. Differences 4, 2, 0.3 give 0.3 * 3 / 6.3 = 0.14 at lag 3.
                normalised[tau] = running > 0.0 ? difference[tau] * static_cast<double>(tau) / running : 1.0;
            }
            found.clear();
            for (std::size_t tau = std::max<std::size_t>(shortest, 1); tau <= longest; ++tau) {
                const double v = normalised[tau];
                if (!(v < 0.7 && v <= normalised[tau - 1] && v <= normalised[tau + 1])) continue;
                double lag = static_cast<double>(tau);
                const double curve = difference[tau - 1] - 2.0 * difference[tau] + difference[tau + 1];
                if (curve > 0.0) {
                    // Moves the lag to the lowest point of the parabola through three differences,
                    // at most half a sample away: 5, 1, 3 gives 0.5 * 2 / 6 = +0.17.
                    lag += std::clamp(0.5 * (difference[tau - 1] - difference[tau + 1]) / curve, -0.5, 0.5);
                }
                found.push_back({lag, v, v});
            }
            // A multiple of a shorter candidate's period that is hardly less periodic is
            // a sub-octave: penalise it once. The multiple is the nearest whole ratio, so
            // an octave measured a hair short (ratio 1.99999) still counts as one.
            for (std::size_t c = 0; c < found.size(); ++c) {
                // `found` is in order of rising lag here, so the entries before `c` are the
                // shorter periods. Lags 100 and 200.5 have ratio 2.005, within 0.06 of 2, so the
                // longer one is penalised; this must run before the sort.
                for (std::size_t o = 0; o < c; ++o) {
                    const double ratio = found[c].lag / found[o].lag;
                    const double k = std::round(ratio);
                    if (k >= 2.0 && std::abs(ratio - k) < 0.03 * k &&
                        found[o].aperiodicity < found[c].aperiodicity + 0.1) {
                        found[c].cost += 0.25;
                        break;
                    }
                }
            }
            // Stable, so of equal costs the shorter lag comes first and is kept.
            std::stable_sort(found.begin(), found.end(),
                             [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
            kept.count = std::min(found.size(), slots);
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < kept.count; ++s) {
                kept.items[s] = found[s];
                best = std::min(best, found[s].aperiodicity);
            }
            if (kept.count > 0) frame.clarity = static_cast<float>(1.0 - best);
        }
        // Silent frames are stored too, with no candidates, to keep both vectors aligned.
        analysis.frames.push_back(frame);
        candidates.push_back(kept);
    }

    // Viterbi over six candidate slots and the unvoiced state.
    const std::size_t frames = analysis.frames.size();
    if (frames == 0) return analysis;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::size_t states = slots + 1;
    // For each frame and state, the state of the frame before on the cheapest path.
    std::vector<std::array<std::uint8_t, states>> back(frames);
    std::array<double, states> cost{}, next{};
    std::array<double, slots> notes{}, previousNotes{};
    const auto localCosts = [&](std::size_t f, std::array<double, states>& local) {
        const bool quiet = analysis.frames[f].level < silentLevel;
        for (std::size_t s = 0; s < slots; ++s) {
            // An infinite cost shuts empty slots out of every path.
            local[s] = s < candidates[f].count ? candidates[f].items[s].cost + (quiet ? 1.0 : 0.0) : infinity;
        }
        // In a frame loud enough to measure, being unvoiced costs as much as a candidate with cost
        // 0.25.
        local[unvoicedState] = quiet ? 0.0 : 0.25;
    };
    const auto notesOf = [&](std::size_t f, std::array<double, slots>& out) {
        for (std::size_t s = 0; s < candidates[f].count; ++s) out[s] = noteOfLag(sampleRate, candidates[f].items[s].lag);
    };
    localCosts(0, cost);
    notesOf(0, previousNotes);
    for (std::size_t f = 1; f < frames; ++f) {
        std::array<double, states> local{};
        localCosts(f, local);
        notesOf(f, notes);
        const std::size_t previousCount = candidates[f - 1].count;
        for (std::size_t s = 0; s < states; ++s) {
            if (local[s] == infinity) {
                next[s] = infinity;
                back[f][s] = static_cast<std::uint8_t>(unvoicedState);
                continue;
            }
            double best = infinity;
            std::size_t from = 0;
            // Stops at the previous frame's count, since later entries of `previousNotes` can be
            // left over from earlier frames.
            for (std::size_t j = 0; j < previousCount; ++j) {
                if (cost[j] == infinity) continue;
                // A glide costs 0.04 per semitone, so an octave leap costs 0.48; starting or
                // ending voice costs 0.15, and staying unvoiced is free.
                const double step = s == unvoicedState ? 0.15 : 0.04 * std::abs(notes[s] - previousNotes[j]);
                if (cost[j] + step < best) {
                    best = cost[j] + step;
                    from = j;
                }
            }
            const double fromUnvoiced = cost[unvoicedState] + (s == unvoicedState ? 0.0 : 0.15);
            if (fromUnvoiced < best) {
                best = fromUnvoiced;
                from = unvoicedState;
            }
            next[s] = best + local[s];
            back[f][s] = static_cast<std::uint8_t>(from);
        }
        cost = next;
        previousNotes = notes;
    }
    std::size_t state = unvoicedState;
    {
        double bestSlot = infinity;
        std::size_t slot = unvoicedState;
        for (std::size_t s = 0; s < slots; ++s) {
            if (cost[s] < bestSlot) {
                bestSlot = cost[s];
                slot = s;
            }
        }
        // On a tie the track ends unvoiced.
        if (slot != unvoicedState && bestSlot < cost[unvoicedState]) state = slot;
    }
    std::vector<double> lags(frames, 0.0);
    for (std::size_t f = frames; f-- > 0;) {
        if (state != unvoicedState) {
            PitchFrame& frame = analysis.frames[f];
            frame.voiced = 1;
            lags[f] = candidates[f].items[state].lag;
            frame.note = static_cast<float>(noteOfLag(sampleRate, lags[f]));
        }
        // `back` at `f` names the state at `f - 1`, so the path can only be read from the last
        // frame to the first.
        if (f > 0) state = back[f][state];
    }

    // Each period was measured over the span from the window start, W + lag long, so its
    // note belongs slightly before the frame: resample each voiced run's points at the
    // frame times.
    std::vector<double> times, values;
    for (std::size_t f = 0; f < frames;) {
        if (!analysis.frames[f].voiced) {
            ++f;
            continue;
        }
        std::size_t e = f;
        times.clear();
        values.clear();
        while (e < frames && analysis.frames[e].voiced) {
            // The middle of the measured span. With segment 1762, window 960 and lag 200 it lies
            // (802 - 200) / 2 = 301 samples before the frame.
            const double t = static_cast<double>(hop * e) -
                             (static_cast<double>(segmentSize - windowSize) - lags[e]) / 2.0;
            // A sharp drop in lag can put a point at or before the last one; it is left out so
            // that times strictly rise and the division below is never by zero.
            if (times.empty() || t > times.back()) {
                times.push_back(t);
                values.push_back(analysis.frames[e].note);
            }
            ++e;
        }
        std::size_t point = 0;
        for (std::size_t u = f; u < e; ++u) {
            const auto at = static_cast<double>(hop * u);
            double value;
            // Outside the measured points the nearest value is held, not extrapolated.
            if (at <= times.front()) {
                value = values.front();
            } else if (at >= times.back()) {
                value = values.back();
            } else {
                while (point + 1 < times.size() && times[point + 1] < at) ++point;
                const double fraction = (at - times[point]) / (times[point + 1] - times[point]);
                value = values[point] + (values[point + 1] - values[point]) * fraction;
            }
            // Overwriting is harmless, as `values` already holds the measured notes of this run.
            analysis.frames[u].note = static_cast<float>(value);
        }
        f = e;
    }

    // Runs last, because voicing and notes are final only now.
    analysis.notes = segment(analysis);
    return analysis;
}

} // namespace quorl::pitch
