/*
 * Turns zoom, clock and clip values into the positions, sizes, colours and limits a clip canvas
 * paints and drags with. A Zoom links points to timeline samples, the clock links samples to
 * ticks, and ClipMapping links samples to source frames, so a point passes through them in turn.
 * The grid lines and bar labels both take their bar length from barTicks, which keeps them
 * aligned. Apart from OnsetCache, which locks its map, nothing here keeps state between calls.
 */
#include "studio/ui/audioclip/ClipEditorGeometry.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <cmath>
#include <numbers>

namespace quorl::studio::clipcanvas {

std::optional<Zoom> fit(std::int64_t start, std::int64_t length, double width) noexcept {
    // Written as a negated comparison so that a NaN width is refused too.
    if (!(width > fitMinimumWidth)) return std::nullopt;
    // A 4800-sample clip in 528 points gives 0.1 points per sample and an origin 240 samples
    // before the start, so the clip begins at x = 24.
    const double span = std::max(static_cast<double>(length), fitMinimumSpan);
    return Zoom{width / (1.1 * span), static_cast<double>(start) - 0.05 * span};
}

Zoom zoomedAbout(const Zoom& zoom, double x, double factor) noexcept {
    // A factor that overflowed or underflowed (a huge touchpad delta) is just the largest or
    // smallest zoom; NaN or a negative factor is nothing.
    if (std::isnan(factor) || factor < 0.0 || !std::isfinite(x)) return zoom;
    const double old = zoom.pixelsPerSample;
    const double next = std::clamp(old * factor, minimumZoom, maximumZoom);
    // Uses the clamped zoom, so the view does not drift once a limit is reached. From 0.01 with
    // origin 0, doubling about x = 100 gives origin 0 + 10000 - 5000 = 5000, and sample 10000
    // stays at x = 100.
    return Zoom{next, zoom.originSample + x / old - x / next};
}

double pixelsPerTick(const MusicalClock& clock, double pixelsPerSample) noexcept {
    const auto& segments = clock.segments();
    // A clock without segments falls back to its tempo: at 120 this is 25 samples per tick.
    const double samplesPerTick = segments.empty() ? 2880000.0 / (clock.tempo() * 960.0) : segments.front().samplesPerTick;
    return pixelsPerSample * samplesPerTick;
}

// A denominator of 4 gives 960 ticks and 8 gives 480; one below 1 counts as 1, which avoids a
// division by zero.
std::int64_t beatTicks(const MusicalClock& clock) noexcept { return 3840 / std::max(clock.denominator(), 1); }
std::int64_t barTicks(const MusicalClock& clock) noexcept { return std::max(clock.numerator(), 1) * beatTicks(clock); }

std::int64_t gridStep(const MusicalClock& clock, double pixelsPerSample) noexcept {
    const double ppt = pixelsPerTick(clock, pixelsPerSample);
    if (240.0 * ppt >= gridMinimumSpacing) return 240;
    const std::int64_t beat = beatTicks(clock);
    if (static_cast<double>(beat) * ppt >= gridMinimumSpacing) return beat;
    // The bar is the last resort and has no width test, so far zoomed-out lines may stand closer
    // than the minimum spacing.
    return barTicks(clock);
}

namespace {

std::int64_t wholeSample(double sample) noexcept {
    // Far zoomed-out views can put the origin past what a 64-bit count holds.
    constexpr double limit = 9.0e15;
    // The lower bound of 0 also means that no grid line or label is produced before the timeline's
    // start.
    return static_cast<std::int64_t>(std::clamp(sample, 0.0, limit));
}

} // namespace

std::vector<GridLine> gridLines(const MusicalClock& clock, const Zoom& zoom, double width) {
    std::vector<GridLine> lines;
    if (!(zoom.pixelsPerSample > 0.0)) return lines;
    const std::int64_t from = clock.ticksForSamples(wholeSample(zoom.originSample));
    const std::int64_t to = clock.ticksForSamples(wholeSample(zoom.originSample + width / zoom.pixelsPerSample));
    const std::int64_t step = gridStep(clock, zoom.pixelsPerSample);
    const std::int64_t beat = beatTicks(clock), bar = barTicks(clock);
    // Starts on the multiple of the step at or before the left edge, so the first line may have a
    // negative x.
    for (std::int64_t t = from / step * step; t <= to + 1; t += step) {
        const double x = std::round(zoom.x(static_cast<double>(clock.samplesForTicks(t))));
        // The bar is tested first because a bar's tick is also a multiple of the beat.
        const double opacity = t % bar == 0 ? 0.13 : t % beat == 0 ? 0.06 : 0.025;
        lines.push_back({t, x, opacity});
    }
    return lines;
}

std::vector<BarLabel> barLabels(const MusicalClock& clock, const Zoom& zoom, double width) {
    std::vector<BarLabel> labels;
    if (!(zoom.pixelsPerSample > 0.0)) return labels;
    const std::int64_t bar = barTicks(clock);
    std::int64_t index = clock.ticksForSamples(wholeSample(zoom.originSample)) / bar;
    // Starts far enough left that a bar slightly off screen, down to just above x = -66, still
    // gets its label.
    double last = -100.0;
    for (;; ++index) {
        const double x = zoom.x(static_cast<double>(clock.samplesForTicks(index * bar)));
        if (x > width) break;
        // Measured from the last bar labelled, not the last bar visited: with bars 20 points
        // apart, those at 0, 40 and 80 are labelled.
        if (x > last + barLabelGap) {
            labels.push_back({index + 1, x});
            last = x;
        }
    }
    return labels;
}

bool onsetTicksShown(double pixelsPerSample) noexcept { return pixelsPerSample * 2400.0 > 2.0; }

std::int64_t spectrumColumns(double pixelsPerSample, std::int64_t length) noexcept {
    const double wanted = std::max(pixelsPerSample * static_cast<double>(length), 1.0) * 1.5;
    if (!std::isfinite(wanted)) return 4096;
    // Rounding up to a power of two keeps the count steady through small zoom changes: clip widths
    // from 342 to 682 points all give 1024.
    const double power = std::exp2(std::ceil(std::log2(wanted)));
    return static_cast<std::int64_t>(std::clamp(power, 256.0, 4096.0));
}

std::int64_t spectrumRows(double laneHeight) noexcept {
    // A height that is not finite becomes 0 here and so ends at the minimum of 32 rows.
    const double whole = std::isfinite(laneHeight) ? std::floor(laneHeight * 0.5) : 0.0;
    return static_cast<std::int64_t>(std::min(std::max(whole, 32.0), 256.0));
}

double spectrumRamp(double decibels) noexcept {
    if (std::isnan(decibels)) return 0.0;
    // Levels at -100 dB or below give 0 and those at -12 dB or above give 1. The exponent then
    // holds middle levels down: -56 dB is 0.5 before it and about 0.33 after.
    const double level = std::clamp((decibels + 100.0) / 88.0, 0.0, 1.0);
    return std::pow(level, 1.6);
}

// Two straight blends meet at t = 0.6, where the result is exactly the track colour; t = 0.8 is
// halfway from there to silver. t is not clamped here, so callers keep it within 0 ... 1 as
// spectrumRamp does.
RGB spectrumColour(double t, const RGB& lane, const RGB& track, const RGB& silver) noexcept {
    RGB out{};
    for (int c = 0; c < 3; ++c)
        out[c] = t < 0.6 ? lane[c] + (track[c] - lane[c]) * t / 0.6 : track[c] + (silver[c] - track[c]) * (t - 0.6) / 0.4;
    return out;
}

void fillSpectrum(std::span<const float> values, std::int64_t columns, std::int64_t rows, const RGB& lane,
                  const RGB& track, const RGB& silver, std::span<std::uint8_t> pixels) noexcept {
    if (columns < 1 || rows < 1) return;
    const auto cols = static_cast<std::size_t>(columns), rowCount = static_cast<std::size_t>(rows);
    // Spans too short for the stated size leave the pixels untouched.
    if (values.size() < cols * rowCount || pixels.size() < cols * rowCount * 4) return;
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{255});
    for (std::size_t i = 0; i < cols; ++i)
        for (std::size_t r = 0; r < rowCount; ++r) {
            // Values run column by column but pixels run row by row, so the two indices differ.
            // With 3 columns and 2 rows, column 2 of row 1 reads value 5 and writes from byte 20.
            const RGB colour = spectrumColour(spectrumRamp(values[i * rowCount + r]), lane, track, silver);
            std::uint8_t* pixel = pixels.data() + (r * cols + i) * 4;
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(std::clamp(colour[c] * 255.0, 0.0, 255.0));
        }
}

double frequencyY(double hz, double laneTop, double laneHeight) noexcept {
    // Equal frequency ratios take equal heights, so about 775 Hz lies mid-lane. hz must be above 0
    // for the logarithm.
    return laneTop + (std::log(20000.0) - std::log(hz)) / std::log(20000.0 / 30.0) * laneHeight;
}

std::string frequencyLabel(double hz) {
    if (hz >= 1000.0) return std::to_string(static_cast<long long>(hz / 1000.0)) + " kHz";
    return std::to_string(static_cast<long long>(hz)) + " Hz";
}

bool markerDrawn(double roundedX, double width) noexcept { return roundedX >= -6.0 && roundedX <= width + 6.0; }

std::string rateText(double sourceFrames, double timelineSamples) {
    // The floor of 1 sample prevents a division by zero when two markers meet. 48000 frames over
    // 24000 samples read "×2.00".
    const double rate = sourceFrames / std::max(timelineSamples, 1.0);
    char buffer[48];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed, 2);
    // A number too long for the buffer leaves just the sign.
    if (error != std::errc()) return "×";
    return "×" + std::string(buffer, end);
}

std::optional<std::size_t> markerNear(std::span<const double> markerXs, double x) noexcept {
    std::optional<std::size_t> best;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < markerXs.size(); ++i) {
        const double d = std::abs(markerXs[i] - x);
        // The strict comparison is what keeps the earlier marker on a tie.
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (!best || !(bestDistance <= markerReach)) return std::nullopt;
    return best;
}

double draggedMarkerTick(std::span<const WarpMarker> markers, std::size_t index, double t) noexcept {
    if (index >= markers.size()) return t;
    const double kept = markers[index].tick;
    if (!std::isfinite(t)) return kept;
    // The first and last markers stay unbounded on their open side. Between neighbours at 100 and
    // 200 the range is 110 ... 190, so a drag to 205 gives 190. The markers must be sorted by
    // tick.
    double lower = -std::numeric_limits<double>::infinity(), upper = std::numeric_limits<double>::infinity();
    if (index > 0) lower = markers[index - 1].tick + markerTickRoom;
    if (index + 1 < markers.size()) upper = markers[index + 1].tick - markerTickRoom;
    if (lower > upper) return kept;
    return std::clamp(t, lower, upper);
}

// Only the dragged fade changes. With length 1000 and a fade-out of 300, dragging the fade-in to
// 900 gives 700. The outer maximum keeps the result at 0 when the other fade is already longer
// than the clip.
Fades draggedFade(bool isIn, std::int64_t u, std::int64_t length, Fades current) noexcept {
    if (isIn)
        current.fadeIn = std::max<std::int64_t>(std::min(std::max<std::int64_t>(u, 0), length - current.fadeOut), 0);
    else
        current.fadeOut = std::max<std::int64_t>(std::min(std::max<std::int64_t>(length - u, 0), length - current.fadeIn), 0);
    return current;
}

std::optional<FrameRange> selection(std::int64_t anchor, std::int64_t moved, std::int64_t start,
                                    std::int64_t length) noexcept {
    // The drag may run either way: anchor 500 and pointer 100 on a clip covering 200 ... 400
    // select 200 ... 400. A drag wholly outside the clip leaves lower at or above upper, hence no
    // selection.
    const std::int64_t lower = std::max(std::min(moved, anchor), start);
    const std::int64_t upper = std::min(std::max(moved, anchor), start + length);
    if (lower < upper) return FrameRange{lower, upper};
    return std::nullopt;
}

double shownGain(double gainDB, std::int64_t p, std::int64_t length, Fades fades) noexcept {
    double g = std::pow(10.0, gainDB / 20.0);
    // Outside the clip the plain gain is returned, with no fade applied.
    if (p < 0 || p >= length) return g;
    const double pi = std::numbers::pi;
    if (fades.fadeIn > 0 && p < fades.fadeIn)
        g *= 0.5 - 0.5 * std::cos(pi * static_cast<double>(p) / static_cast<double>(fades.fadeIn));
    // Counts back from the end, mirroring the fade-in; where both fades cover p, both factors
    // apply. At -20 dB the gain is 0.1, and 0.05 halfway through a single fade.
    if (fades.fadeOut > 0 && p > length - fades.fadeOut)
        g *= 0.5 - 0.5 * std::cos(pi * static_cast<double>(length - p) / static_cast<double>(fades.fadeOut));
    return g;
}

double fadeCurve(bool isIn, int k) noexcept {
    // The same raised cosine as in shownGain, so the drawn curve agrees with the waveform's shape;
    // k = 16 gives 0.5 for either fade.
    const double c = std::cos(std::numbers::pi * k / 32.0);
    return isIn ? 0.5 - 0.5 * c : 0.5 + 0.5 * c;
}

ClipMapping ClipMapping::of(const AudioClip& clip, const MusicalClock& clock, const std::vector<WarpMarker>& markers) {
    ClipMapping m;
    m.start = clip.start;
    m.sourceOffset = clip.sourceOffset;
    m.length = clip.length;
    m.reversed = clip.sound.reversed;
    m.clock = clock;
    // The tick where source frame 0 would fall on the timeline. Marker ticks count from it, so the
    // map and every conversion below must use this same anchor.
    m.anchorTick = clock.ticksAtSample(static_cast<double>(clip.start - clip.sourceOffset));
    if (markers.size() >= 2) m.map = WarpMap{markers, clock, m.anchorTick};
    return m;
}

double ClipMapping::timelineSample(double sourceFrame) const noexcept {
    if (map) return clock.samplesAtTicks(anchorTick + map->tickAtSourceFrame(sourceFrame));
    // Not mirrored for a reversed clip; onsetSample is the one that handles that case.
    return sourceFrame + static_cast<double>(start - sourceOffset);
}

double ClipMapping::sourceFrame(double timelineSample) const noexcept {
    // The map is tried first, so the reversed flag has no effect on a warped clip.
    if (map) return map->sourceFrameAtTick(clock.ticksAtSample(timelineSample) - anchorTick);
    // With start 1000, offset 200 and length 500, sample 1000 reads frame 700 and sample 1500
    // reads frame 200.
    if (reversed) return static_cast<double>(sourceOffset + length) - (timelineSample - static_cast<double>(start));
    return timelineSample - static_cast<double>(start - sourceOffset);
}

double ClipMapping::onsetSample(double frame) const noexcept {
    // The exact inverse of the reversed case in sourceFrame: there, frame 700 returns to sample
    // 1000.
    if (!map && reversed) return static_cast<double>(start + sourceOffset + length) - frame;
    return timelineSample(frame);
}

double ClipMapping::markerSample(const WarpMarker& marker) const noexcept {
    // Needs only the marker's own tick, so it also places a lone marker, which makes no map.
    return clock.samplesAtTicks(anchorTick + marker.tick);
}

std::optional<std::uint64_t> contentFingerprint(std::span<const WavePeak> overview, std::int64_t frameCount,
                                                int channels) noexcept {
    if (overview.empty()) return std::nullopt;
    // FNV-1a over the values' bits: cheap, and any changed peak, length or layout changes it.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Feeds the value in byte by byte, lowest first; the order of the calls is therefore part of
    // the result.
    const auto mix = [&hash](std::uint64_t value) {
        for (int b = 0; b < 8; ++b) {
            hash ^= (value >> (8 * b)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    };
    mix(static_cast<std::uint64_t>(frameCount));
    mix(static_cast<std::uint64_t>(channels));
    for (const WavePeak& peak : overview) {
        std::uint32_t low = 0, high = 0;
        static_assert(sizeof low == sizeof peak.low);
        // Copies the bits rather than converting the number, so even tiny differences between
        // peaks reach the hash.
        std::memcpy(&low, &peak.low, sizeof low);
        std::memcpy(&high, &peak.high, sizeof high);
        mix((static_cast<std::uint64_t>(high) << 32) | low);
    }
    return hash;
}

OnsetCache& OnsetCache::shared() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static OnsetCache cache;
    return cache;
}

std::optional<std::vector<std::int64_t>> OnsetCache::find(std::uint64_t fingerprint) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(fingerprint);
    if (found == entries_.end()) return std::nullopt;
    // Returns a copy made under the lock, so the caller's list is unaffected by a later store or
    // clear.
    return found->second;
}

void OnsetCache::store(std::uint64_t fingerprint, std::vector<std::int64_t> onsets) {
    if (onsets.empty()) return;
    std::lock_guard lock(mutex_);
    // A second store for the same fingerprint replaces the earlier list.
    entries_[fingerprint] = std::move(onsets);
}

void OnsetCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace quorl::studio::clipcanvas
