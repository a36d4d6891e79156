/*
 * Stretches audio in time with a phase vocoder and shifts pitch by stretching to a different
 * length and resampling back. For each output hop the time map names a source position; a frame is
 * read there and another one hop earlier, and their phase difference gives each bin's frequency.
 * That frequency advances the running output phase, or a reset restarts it from the source phase.
 * The correction is worked out once on the mono mix, then applied to each channel, which is
 * overlap-added into the result. The running phase, position and flux pass from one frame to the
 * next, so frames must be processed in order.
 */
#include "core/stretch/Render.h"

#include "core/stretch/RealFft.h"
#include "core/stretch/Resample.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quorl::stretch {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// The transform length of a mode and the two flux limits that must both be exceeded before a frame
// counts as a transient.
struct ModeConstants {
    std::size_t size;
    double transientRatio;
    double fluxFloor;
};

ModeConstants constantsOf(StretchMode mode) {
    switch (mode) {
    case StretchMode::Beats: return {1024, 1.4, 0.2};
    case StretchMode::Tonal: return {4096, 2.5, 0.45};
    case StretchMode::Balanced: break;
    }
    // Balanced lands here, and so would a value outside the enumeration, so the function returns
    // in every case.
    return {2048, 1.8, 0.3};
}

// Wraps an angle into -pi to pi by removing the nearest whole number of turns: 7.0 is 1.11 turns,
// so one turn goes and about 0.717 is left.
double princarg(double x) { return x - twoPi * std::round(x / twoPi); }

bool cancelled(const std::atomic<bool>* flag) {
    // Relaxed order is enough because the flag only asks the loop to stop; no other data is read
    // on the strength of it.
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// The N samples of `channel` from `start`, windowed, zero outside [0, frames).
void windowed(const float* channel, std::int64_t frames, std::int64_t start, const std::vector<float>& window,
              std::vector<float>& out) {
    const auto n = static_cast<std::int64_t>(window.size());
    for (std::int64_t j = 0; j < n; ++j) {
        // Signed arithmetic matters here: `start` is negative for frames that overhang the
        // beginning of the source.
        const std::int64_t at = start + j;
        out[static_cast<std::size_t>(j)] =
            (at >= 0 && at < frames) ? channel[at] * window[static_cast<std::size_t>(j)] : 0.0f;
    }
}

// The smooth spectral envelope of one frame in natural-log magnitude: a low-quefrency
// cepstral lifter applied four times, each pass lifting the target onto the envelope's
// peaks so the envelope rides over the harmonics rather than between them.
void envelopeOf(const std::vector<double>& logMagnitude, RealFft& fft, std::vector<std::complex<float>>& bins,
                std::vector<float>& cepstrum, std::vector<double>& envelope) {
    const std::size_t n = fft.size();
    const std::size_t count = fft.bins();
    const std::size_t q = std::min<std::size_t>(n / 2 - 1, 120);
    std::vector<double> target = logMagnitude;
    for (int pass = 0; pass < 4; ++pass) {
        // A log spectrum with no imaginary part has a real, even cepstrum, so the zeroed range
        // below is symmetric: entries 0 to q and their mirror images at the end survive, and the
        // forward transform comes back real apart from rounding.
        for (std::size_t b = 0; b < count; ++b) bins[b] = {static_cast<float>(target[b]), 0.0f};
        fft.inverse(bins.data(), cepstrum.data());
        for (std::size_t j = q + 1; j <= n - q - 1; ++j) cepstrum[j] = 0.0f;
        fft.forward(cepstrum.data(), bins.data());
        for (std::size_t b = 0; b < count; ++b) {
            envelope[b] = bins[b].real();
            // Valleys are raised to the current envelope while peaks keep their own level, so the
            // next pass is pulled up towards the peaks.
            target[b] = std::max(logMagnitude[b], envelope[b]);
        }
    }
}

} // namespace

// The result has `outputFrames` samples per channel whatever happens: missing input or an empty
// map gives silence, and cancelling leaves zeros or partly summed audio from the point reached.
// `right` is filled only for a stereo source.
Rendered render(const Source& source, const TimeMap& timeMap, std::uint64_t outputFrames,
                const std::atomic<bool>* cancelFlag, const StretchOptions& options) {
    Rendered out;
    const bool stereo = source.right != nullptr;
    out.left.assign(outputFrames, 0.0f);
    if (stereo) out.right.assign(outputFrames, 0.0f);
    if (outputFrames == 0 || source.left == nullptr || source.frames == 0 || !timeMap) return out;

    const ModeConstants mode = constantsOf(options.mode);
    const std::size_t n = mode.size;
    const std::size_t hop = n / 4;
    const auto hopD = static_cast<double>(hop);
    RealFft fft(n);
    const std::size_t bins = fft.bins();
    std::vector<float> window(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Dividing by n rather than n - 1 makes the Hann window periodic, so its square sums to a
        // constant 1.5 at a hop of n / 4. The overlap-add relies on that.
        window[j] = static_cast<float>(0.5 - 0.5 * std::cos(twoPi * static_cast<double>(j) / static_cast<double>(n)));
    }
    std::vector<double> magnitude(bins), phase(bins), frequency(bins), outPhase(bins, 0.0), gain(bins, 1.0);
    std::vector<double> previousMagnitude(bins);
    std::vector<std::complex<float>> spectrum(bins), previous(bins), synthesis(bins), rotation(bins);
    std::vector<float> frame(n), mono;
    std::vector<std::size_t> peaks;
    peaks.reserve(bins);
    const bool shapeFormants = std::isfinite(options.formantRatio) && std::abs(options.formantRatio - 1.0) > 1e-6;
    std::vector<double> logMagnitude, envelope;
    std::vector<float> cepstrum;
    if (shapeFormants) {
        logMagnitude.resize(bins);
        envelope.resize(bins);
        cepstrum.resize(n);
    }

    const auto frames = static_cast<std::int64_t>(source.frames);
    const auto halfN = static_cast<std::int64_t>(n / 2);
    const auto outFrames = static_cast<std::int64_t>(outputFrames);
    // The analysis signal is the mono mix; for a mono source that is the left channel.
    const float* analysis = source.left;
    if (stereo) {
        mono.resize(source.frames);
        for (std::uint64_t i = 0; i < source.frames; ++i) mono[i] = (source.left[i] + source.right[i]) * 0.5f;
        analysis = mono.data();
    }
    const std::vector<double> expected = [&] {
        std::vector<double> w(bins);
        // The phase a sinusoid at the centre of bin b gains over one hop. With a hop of n / 4 that
        // is a quarter turn per bin.
        for (std::size_t b = 0; b < bins; ++b) w[b] = twoPi * static_cast<double>(b) * hopD / static_cast<double>(n);
        return w;
    }();

    bool previousValid = false;
    double previousPosition = 0.0;
    double previousFlux = 0.0;
    std::vector<float> synthesised(n);
    for (std::uint64_t k = 0;; ++k) {
        if (cancelled(cancelFlag)) break;
        const auto centre = static_cast<std::int64_t>(k * hop);
        const std::int64_t outStart = centre - halfN;
        // Frames run on until one would begin past the output, so the tail gets its full overlap.
        // For 1000 output frames in Balanced the centres are 0, 512, 1024 and 1536; the next would
        // start at 1024 and ends the loop.
        if (outStart >= outFrames) break;
        double p = timeMap(static_cast<double>(centre));
        // This has to precede the clamp, which would let a NaN through. The replacement lies far
        // before the source, so the frame is skipped as silence.
        if (!std::isfinite(p)) p = -1e12;
        p = std::clamp(p, -1e15, 1e15); // keeps the rounding below within 64 bits
        const std::int64_t start = static_cast<std::int64_t>(std::round(p)) - halfN;
        if (start + static_cast<std::int64_t>(n) <= 0 || start >= frames) {
            // The running phase is not advanced across a gap, so the next audible frame must
            // reset.
            previousValid = false;
            continue;
        }

        windowed(analysis, frames, start, window, frame);
        fft.forward(frame.data(), spectrum.data());
        // The earlier frame is always one hop back in the source, not the frame of the previous
        // iteration. The frequency estimate therefore does not depend on the map's slope and still
        // works where the map stands still.
        windowed(analysis, frames, start - static_cast<std::int64_t>(hop), window, frame);
        fft.forward(frame.data(), previous.data());
        double largest = 0.0, total = 0.0, rise = 0.0;
        for (std::size_t b = 0; b < bins; ++b) {
            const double m = std::sqrt(double(spectrum[b].real()) * spectrum[b].real() +
                                       double(spectrum[b].imag()) * spectrum[b].imag());
            const double mPrev = std::sqrt(double(previous[b].real()) * previous[b].real() +
                                           double(previous[b].imag()) * previous[b].imag());
            magnitude[b] = m;
            previousMagnitude[b] = mPrev;
            phase[b] = std::arg(spectrum[b]);
            // Radians per frame: the expected advance plus the wrapped deviation from it. Wrapping
            // limits the deviation to half a turn per hop, or two bins either side of bin b.
            frequency[b] = (expected[b] + princarg(phase[b] - std::arg(previous[b]) - expected[b])) / hopD;
            largest = std::max(largest, m);
            total += m;
            rise += std::max(m - mPrev, 0.0);
        }
        // The share of the magnitude that is new since one hop earlier, from 0 to 1; near silence
        // it is 0 to avoid dividing by nothing.
        const double flux = total <= 1e-9 ? 0.0 : rise / total;

        // Continuing the phase makes sense only when the position moves roughly steadily, so a
        // first frame, a step back of over one hop or a leap of over six resets it. So does an
        // attack: in Balanced, after a flux of 0.2, a flux of 0.4 resets because it exceeds both
        // 0.36 and 0.3.
        const bool reset = !previousValid || p - previousPosition < -hopD || p - previousPosition > 6.0 * hopD ||
                           (flux > mode.transientRatio * previousFlux && flux > mode.fluxFloor) || largest < 1e-9;
        if (reset) {
            // With the output phase equal to the analysed one the rotation is zero, so the frame
            // keeps its source waveform and an attack stays sharp.
            outPhase = phase;
        } else {
            peaks.clear();
            if (bins >= 3) {
                const double floor = largest * 1e-5;
                for (std::size_t b = 1; b + 1 < bins; ++b) {
                    // The strict test on the left and the loose one on the right give a flat top
                    // of equal bins one peak, its first bin.
                    if (magnitude[b] > floor && magnitude[b] > magnitude[b - 1] && magnitude[b] >= magnitude[b + 1]) {
                        peaks.push_back(b);
                    }
                }
            }
            if (peaks.empty()) {
                for (std::size_t b = 0; b < bins; ++b) outPhase[b] = princarg(outPhase[b] + frequency[b] * hopD);
            } else {
                // Each peak's region takes the peak's phase advance, keeping the bins'
                // phase relations to the peak as analysed.
                std::size_t from = 0;
                for (std::size_t i = 0; i < peaks.size(); ++i) {
                    const std::size_t peak = peaks[i];
                    // Regions meet midway and cover each bin once: peaks at 10 and 21 give 0 to
                    // 15, then 16 onwards. Each ends below the next peak, so that peak's previous
                    // output phase is still intact when it is read.
                    const std::size_t to = i + 1 < peaks.size() ? (peak + peaks[i + 1]) / 2 : bins - 1;
                    const double theta = princarg(outPhase[peak] + frequency[peak] * hopD);
                    const double peakPhase = phase[peak];
                    for (std::size_t b = from; b <= to; ++b) outPhase[b] = princarg(theta + phase[b] - peakPhase);
                    from = to + 1;
                }
            }
        }

        if (shapeFormants) {
            for (std::size_t b = 0; b < bins; ++b) logMagnitude[b] = std::log(magnitude[b] + 1e-9);
            // `synthesis` serves as scratch space here, so this must run before the channel loop
            // fills it.
            envelopeOf(logMagnitude, fft, synthesis, cepstrum, envelope);
            for (std::size_t b = 0; b < bins; ++b) {
                // Bin b takes the envelope level found at b times the ratio, interpolated: with
                // ratio 1.5, bin 3 reads halfway between bins 4 and 5. Past the last bin the last
                // level holds.
                const double x = static_cast<double>(b) * options.formantRatio;
                const auto lower = static_cast<std::size_t>(x);
                double shifted = envelope[bins - 1];
                if (lower + 1 < bins) {
                    const double frac = x - static_cast<double>(lower);
                    shifted = envelope[lower] + (envelope[lower + 1] - envelope[lower]) * frac;
                }
                const double d = shifted - envelope[b];
                // The difference is in natural-log units, so exp turns it into a linear gain; the
                // limits keep it between e^-12 and e^6, about 403.
                gain[b] = d < -12.0 ? std::exp(-12.0) : std::exp(std::min(d, 6.0));
            }
        }

        // Each channel keeps its own magnitudes and phase relations; only the phase
        // correction of the mono mix is applied, so the stereo image survives.
        for (std::size_t b = 0; b < bins; ++b) {
            const double turn = outPhase[b] - phase[b];
            rotation[b] = {static_cast<float>(std::cos(turn) * gain[b]), static_cast<float>(std::sin(turn) * gain[b])};
        }
        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
            const float* samples = channel == 0 ? source.left : source.right;
            std::vector<float>& target = channel == 0 ? out.left : out.right;
            windowed(samples, frames, start, window, frame);
            fft.forward(frame.data(), synthesis.data());
            for (std::size_t b = 0; b < bins; ++b) {
                const float yr = synthesis[b].real(), yi = synthesis[b].imag();
                const float rr = rotation[b].real(), ri = rotation[b].imag();
                synthesis[b] = {yr * rr - yi * ri, yr * ri + yi * rr};
            }
            fft.inverse(synthesis.data(), synthesised.data());
            // Clips the frame to the output. The first Balanced frame starts at -1024, so only its
            // second half is written.
            const std::int64_t jFrom = std::max<std::int64_t>(0, -outStart);
            const std::int64_t jTo = std::min<std::int64_t>(static_cast<std::int64_t>(n), outFrames - outStart);
            for (std::int64_t j = jFrom; j < jTo; ++j) {
                const auto u = static_cast<std::size_t>(j);
                // The window is applied a second time on output, and 2/3 cancels the 1.5 that the
                // overlapping squared windows add up to.
                target[static_cast<std::size_t>(outStart + j)] += 0.6666667f * (synthesised[u] * window[u]);
            }
        }

        previousValid = true;
        previousPosition = p;
        previousFlux = flux;
    }
    return out;
}

// Renders `ratio` times as many frames at unchanged pitch, then resamples them to the requested
// length, which moves the pitch by `ratio`. A shift that is tiny or not finite is rendered
// directly, without resampling.
Rendered renderShifted(const Source& source, const TimeMap& timeMap, std::uint64_t outputFrames,
                       double semitones, const std::atomic<bool>* cancelFlag, StretchMode mode,
                       bool keepFormants) {
    StretchOptions options{mode, 1.0};
    if (!std::isfinite(semitones) || std::abs(semitones) < 1e-6) {
        return render(source, timeMap, outputFrames, cancelFlag, options);
    }
    const double ratio = std::pow(2.0, semitones / 12.0);
    // Resampling will move bin b to b times the ratio, so shaping it beforehand with the level
    // from there leaves the envelope where the source had it.
    if (keepFormants) options.formantRatio = ratio;
    // An octave up with 1000 output frames renders 2064.
    const auto longer = static_cast<std::uint64_t>(std::ceil(ratio * static_cast<double>(outputFrames))) + 64;
    TimeMap slowed;
    // Frame 2000 of an octave-up render asks the map for 1000, the frame it becomes after
    // resampling. An empty map is left empty so that `render` returns silence, and the captured
    // reference is needed only during that call.
    if (timeMap) slowed = [&timeMap, ratio](double t) { return timeMap(t / ratio); };
    Rendered rendered = render(source, slowed, longer, cancelFlag, options);
    Rendered out;
    out.left = resample(rendered.left, ratio, outputFrames);
    if (!rendered.right.empty()) out.right = resample(rendered.right, ratio, outputFrames);
    return out;
}

} // namespace quorl::stretch
