/*
 * Rewrites stretches of a recording in memory, one channel after the other with the same positions
 * and weights, so stereo stays aligned. Each edit checks the buffer's shape and clamps its range
 * before it touches a sample. Silence, gain and normalize all end in `level`, and both fades in
 * `fade`; the remaining edits do their own sample work. Edge softening takes its length from
 * edgeFrames and its weights from edgeWeight, with the length cut down to what the range or buffer
 * can hold.
 */
#include "core/edit/AudioEdits.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/edit/EditSupport.h"

namespace quorl::edit {

namespace {

// An empty `right` stands for mono and is passed over, so `f` runs once or twice.
template <typename F>
void forEachChannel(Buffer& buffer, F&& f) {
    f(buffer.left);
    if (!buffer.right.empty()) f(buffer.right);
}

// The clamped end of [from, to), or nothing when the range is empty.
bool clampRange(const Buffer& buffer, std::uint64_t from, std::uint64_t& to) {
    to = std::min<std::uint64_t>(to, buffer.left.size());
    return from < to;
}

// Multiplies [from, to) by 1 + (g - 1) t, where t glides from 0 to 1 over the first K
// frames and back over the last K (K at most half the range), and is 1 between.
void level(Buffer& buffer, std::uint64_t from, std::uint64_t to, double g, double rate) {
    detail::checkShape(buffer);
    std::uint64_t n = to;
    if (!clampRange(buffer, from, n)) return;
    const std::uint64_t length = n - from;
    // At most half the range, so the two ramps cannot overlap. A range of one frame has no ramp
    // and takes the full factor.
    const std::uint64_t ramp = std::min(length / 2, edgeFrames(rate));
    const double interior = 1.0 + (g - 1.0);
    // The extra step keeps the weights off 0 and 1: a ramp of 3 uses x = 0.25, 0.5 and 0.75, so
    // the neighbouring frames supply the end points.
    const double steps = static_cast<double>(ramp + 1);
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        float* s = channel.data() + from;
        for (std::uint64_t i = 0; i < ramp; ++i) {
            const double t = edgeWeight(static_cast<double>(i + 1) / steps);
            s[i] = static_cast<float>(static_cast<double>(s[i]) * (1.0 + (g - 1.0) * t));
        }
        for (std::uint64_t i = ramp; i < length - ramp; ++i) {
            s[i] = static_cast<float>(static_cast<double>(s[i]) * interior);
        }
        // Mirrors the first ramp: the last frame has length - i = 1 and so the same weight as the
        // first.
        for (std::uint64_t i = length - ramp; i < length; ++i) {
            const double t = edgeWeight(static_cast<double>(length - i) / steps);
            s[i] = static_cast<float>(static_cast<double>(s[i]) * (1.0 + (g - 1.0) * t));
        }
    });
}

void fade(Buffer& buffer, std::uint64_t from, std::uint64_t to, Curve curve, bool rising) {
    detail::checkShape(buffer);
    std::uint64_t n = to;
    if (!clampRange(buffer, from, n)) return;
    const std::uint64_t length = n - from;
    const double l = static_cast<double>(length);
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        float* s = channel.data() + from;
        for (std::uint64_t i = 0; i < length; ++i) {
            // Four frames rising give x = 0, 0.25, 0.5, 0.75, and falling the same values in
            // reverse, so a fade out is the exact mirror of a fade in.
            const double position = rising ? static_cast<double>(i) : static_cast<double>(length - 1 - i);
            const double x = std::min(1.0, position / l);
            s[i] = static_cast<float>(static_cast<double>(s[i]) * curveGain(curve, x));
        }
    });
}

} // namespace

// At x = 0.5 the gains are 0.5 for smooth, 0.875 for fast, 0.125 for slow and 0.5 for linear.
// Unknown values leave the switch and get x itself.
double curveGain(Curve curve, double x) noexcept {
    switch (curve) {
    case Curve::smooth:
        return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    case Curve::fast: {
        const double r = 1.0 - x;
        return 1.0 - r * r * r;
    }
    case Curve::slow:
        return x * x * x;
    case Curve::linear:
        break;
    }
    return x;
}

std::uint64_t edgeFrames(double rate) noexcept {
    const double frames = std::round(0.003 * rate);
    // Tested before the cast, because converting a NaN, negative or too large double to an
    // unsigned integer is undefined. A rate of 48000 gives 144 frames, 44100 gives 132.
    if (!std::isfinite(frames) || frames <= 0.0) return 0;
    // Far beyond any buffer: every caller takes the minimum with a length.
    if (frames >= 9.0e18) return std::uint64_t{9000000000000000000u};
    return static_cast<std::uint64_t>(frames);
}

double edgeWeight(double x) noexcept {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(1.0, x));
}

// A factor of 0 makes the interior exactly 0, while the frames in the edge ramps keep a falling
// and then rising share of their sound.
void silence(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate) {
    level(buffer, from, to, 0.0, rate);
}

void gain(Buffer& buffer, std::uint64_t from, std::uint64_t to, double gainDb, double rate) {
    // +20 dB gives a factor of 10, -20 dB gives 0.1.
    const double g = std::pow(10.0, gainDb / 20.0);
    if (!std::isfinite(g)) return;
    level(buffer, from, to, g, rate);
}

bool normalize(Buffer& buffer, std::uint64_t from, std::uint64_t to, double targetPeakDbfs, double rate) {
    detail::checkShape(buffer);
    if (!std::isfinite(targetPeakDbfs)) return false;
    std::uint64_t n = to;
    if (!clampRange(buffer, from, n)) return false;
    // One peak is taken over both channels, so both get the same factor and the stereo balance
    // stays.
    double peak = 0.0;
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        for (std::uint64_t i = from; i < n; ++i) peak = std::max(peak, std::fabs(static_cast<double>(channel[i])));
    });
    // Near silence is refused before the logarithm, which is minus infinity at 0.
    if (peak < 1e-9) return false;
    // A peak of 0.5 lies at about -6.02 dBFS, so a target of 0 dBFS gives a factor of 2.
    const double g = std::pow(10.0, (targetPeakDbfs - 20.0 * std::log10(peak)) / 20.0);
    if (!std::isfinite(g)) return false;
    level(buffer, from, n, g, rate);
    return true;
}

void erase(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate) {
    detail::checkShape(buffer);
    std::uint64_t n = to;
    if (!clampRange(buffer, from, n)) return;
    const std::uint64_t frames = buffer.left.size();
    // The crossfade needs frames after the range to blend in; when the range reaches the end,
    // frames - n is 0 and the cut is plain.
    const std::uint64_t cross = std::min({frames - n, frames / 2, edgeFrames(rate)});
    const double steps = static_cast<double>(cross + 1);
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        // Frame from + i is read before it is written, and n + i lies past every frame
        // written so far, so the crossfade can be made in place.
        for (std::uint64_t i = 0; i < cross; ++i) {
            // The weight moves from the start of the removed range, which continues the audio
            // before it, to the audio that follows the range.
            const double w = edgeWeight(static_cast<double>(i + 1) / steps);
            const double before = channel[from + i];
            const double after = channel[n + i];
            channel[from + i] = static_cast<float>(before * (1.0 - w) + after * w);
        }
        // The blended frames stay and their sources after the range go. Erasing 100 to 200 with a
        // crossfade of 10 keeps 100 to 109 and drops 110 to 209, still 100 frames in all.
        channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(from + cross),
                      channel.begin() + static_cast<std::ptrdiff_t>(n + cross));
    });
}

void insertSilence(Buffer& buffer, std::uint64_t at, std::uint64_t count, double rate) {
    detail::checkShape(buffer);
    const std::uint64_t frames = buffer.left.size();
    const std::uint64_t p = std::min(at, frames);
    // Written as a subtraction because frames + count could wrap around and pass the test.
    if (count > buffer.left.max_size() - frames) throw std::length_error("The buffer would grow too long");
    // Both channels get their memory before either changes, so a failure leaves the
    // buffer as it was.
    buffer.left.reserve(frames + count);
    if (!buffer.right.empty()) buffer.right.reserve(frames + count);
    const std::uint64_t ramp = std::min(frames / 2, edgeFrames(rate));
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        channel.insert(channel.begin() + static_cast<std::ptrdiff_t>(p), count, 0.0f);
        if (ramp == 0) return;
        const double k = static_cast<double>(ramp);
        // Runs outwards from the gap: j = 0 is the frame touching it and gets weight 0. With a
        // ramp of 4 the weights are 0, 0.146, 0.5 and 0.854.
        for (std::uint64_t j = 0; j < ramp && j < p; ++j) {
            float& s = channel[p - 1 - j];
            s = static_cast<float>(static_cast<double>(s) * edgeWeight(static_cast<double>(j) / k));
        }
        // `frames` is still the length before the insertion, so p + j < frames keeps p + count + j
        // inside the longer channel.
        for (std::uint64_t j = 0; j < ramp && p + j < frames; ++j) {
            float& s = channel[p + count + j];
            s = static_cast<float>(static_cast<double>(s) * edgeWeight(static_cast<double>(j) / k));
        }
    });
}

void fadeIn(Buffer& buffer, std::uint64_t from, std::uint64_t to, Curve curve) {
    fade(buffer, from, to, curve, true);
}

void fadeOut(Buffer& buffer, std::uint64_t from, std::uint64_t to, Curve curve) {
    fade(buffer, from, to, curve, false);
}

void reverse(Buffer& buffer, std::uint64_t from, std::uint64_t to, double rate) {
    detail::checkShape(buffer);
    std::uint64_t n = to;
    if (!clampRange(buffer, from, n)) return;
    const std::uint64_t blend = std::min((n - from) / 2, edgeFrames(rate));
    const double steps = static_cast<double>(blend + 1);
    // The edges are copied before the reversal overwrites them. Both copies are refilled for each
    // channel.
    std::vector<float> head(blend);
    std::vector<float> tail(blend);
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        for (std::uint64_t i = 0; i < blend; ++i) {
            head[i] = channel[from + i];
            // Counted inwards from the end, to match `last` below.
            tail[i] = channel[n - 1 - i];
        }
        std::reverse(channel.begin() + static_cast<std::ptrdiff_t>(from), channel.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::uint64_t i = 0; i < blend; ++i) {
            // The outermost frames stay closest to the original, so they still join the audio
            // outside the range; further in, the reversed audio takes over.
            const double w = edgeWeight(static_cast<double>(i + 1) / steps);
            float& first = channel[from + i];
            first = static_cast<float>(head[i] * (1.0 - w) + first * w);
            float& last = channel[n - 1 - i];
            last = static_cast<float>(tail[i] * (1.0 - w) + last * w);
        }
    });
}

void removeDC(Buffer& buffer, double rate) {
    detail::checkShape(buffer);
    // A negative rate would make r greater than 1, and the filter would grow instead of settling.
    if (!std::isfinite(rate) || rate <= 0.0) return;
    // At 48000 Hz r is about 0.9987; the nearer to 1, the lower the frequencies that pass.
    const double r = std::exp(-2.0 * std::numbers::pi * 10.0 / rate);
    forEachChannel(buffer, [&](std::vector<float>& channel) {
        if (channel.empty()) return;
        const double first = channel[0];
        // Starting from 0 spares the filter a jump at the first sample: a constant channel becomes
        // all zeros instead of a decaying step.
        for (float& s : channel) s = static_cast<float>(static_cast<double>(s) - first);
        double y = 0.0;
        double previous = 0.0;
        for (float& s : channel) {
            const double x = s;
            y = r * (y + x - previous);
            previous = x;
            s = static_cast<float>(y);
        }
        // The backward pass starts with cleared state. Running the same filter in reverse cancels
        // the phase shift of the forward pass.
        y = 0.0;
        previous = 0.0;
        for (auto s = channel.rbegin(); s != channel.rend(); ++s) {
            const double x = *s;
            y = r * (y + x - previous);
            previous = x;
            *s = static_cast<float>(y);
        }
    });
}

} // namespace quorl::edit
