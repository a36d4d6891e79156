/*
 * Finds the key of a set of notes by correlating their pitch-class histogram with 24 rotated key
 * profiles, and turns a drawn line into notes on a time grid. The key feeds classes, which builds
 * the set of allowed pitch classes; notes samples the line once per step and sends each height
 * through snap with that set. No state is kept between calls, so results depend on the arguments
 * alone.
 */
#include "studio/model/notes/music/MelodyShape.h"

#include "studio/model/notes/music/Tonnetz.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorl::studio {

namespace {

// Probe-tone profiles of the major and minor keys, by the interval above the tonic.
constexpr std::array<double, 12> majorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// The second modulo brings negative pitches into 0 to 11: -1 gives 11, where % alone would give -1
// and a bad index.
int pitchClass(std::int64_t pitch) { return static_cast<int>(((pitch % 12) + 12) % 12); }

double mean(const std::array<double, 12>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / 12.0;
}

// Pearson correlation; 0 when either side is flat.
double correlation(const std::array<double, 12>& a, const std::array<double, 12>& b) {
    const double ma = mean(a), mb = mean(b);
    double cross = 0.0, sa = 0.0, sb = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        cross += (a[i] - ma) * (b[i] - mb);
        sa += (a[i] - ma) * (a[i] - ma);
        sb += (b[i] - mb) * (b[i] - mb);
    }
    // A flat side has no variance, and the division below would be by zero.
    if (!(sa > 0.0) || !(sb > 0.0)) return 0.0;
    return cross / std::sqrt(sa * sb);
}

} // namespace

MelodyShape::Key MelodyShape::key(std::span<const std::pair<int, std::int64_t>> notes) {
    std::array<double, 12> histogram{};
    for (const auto& [pitch, length] : notes)
        histogram[static_cast<std::size_t>(pitchClass(pitch))] += static_cast<double>(std::max<std::int64_t>(length, 1));
    // Each note adds at least 1, so this holds only for empty input; the default Key is C major.
    if (std::none_of(histogram.begin(), histogram.end(), [](double h) { return h > 0.0; })) return {};
    double best = -std::numeric_limits<double>::infinity();
    Key result;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (const bool minor : {false, true}) {
            const auto& profile = minor ? minorProfile : majorProfile;
            std::array<double, 12> rotated{};
            // Moves the profile's tonic weight onto the candidate tonic: for G (7), class 7 reads
            // profile[0] and class 2 reads profile[7], the fifth.
            for (int i = 0; i < 12; ++i) rotated[static_cast<std::size_t>(i)] = profile[static_cast<std::size_t>((i - tonic + 12) % 12)];
            const double score = correlation(rotated, histogram);
            // Strictly greater, so the first of equal scores stays; starting from minus infinity
            // lets C major win even when every score is 0.
            if (score > best) {
                best = score;
                result = {tonic, minor};
            }
        }
    }
    return result;
}

// Sums past 11 wrap round: tonic 9 with interval 5 gives 14, which is class 2.
MelodyShape::PitchClasses MelodyShape::classes(const Key& key, std::span<const int> intervals) {
    PitchClasses set;
    for (int interval : intervals) set.set(static_cast<std::size_t>(pitchClass(static_cast<std::int64_t>(key.tonic) + interval)));
    return set;
}

// The 13 candidates cover every pitch class, so a set that isn't empty always yields a match. With
// the C major classes, 61.0 lies 1 away from both 60 and 62 and becomes 62.
int MelodyShape::snap(double pitch, const PitchClasses& allowed) {
    // Distances that should be equal can differ by a rounding error; the tolerance still treats
    // them as a tie.
    constexpr double tolerance = 1e-9;
    const auto rounded = static_cast<std::int64_t>(std::round(pitch)); // halves away from zero
    std::int64_t choice = rounded;
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t i = rounded - 6; i <= rounded + 6; ++i) {
        if (!allowed.test(static_cast<std::size_t>(pitchClass(i)))) continue;
        const double d = std::abs(static_cast<double>(i) - pitch);
        // Ascending candidates: a tie replaces the lower choice, so ties go up.
        if (d < best - tolerance || std::abs(d - best) < tolerance) {
            choice = i;
            best = d;
        }
    }
    return static_cast<int>(std::clamp<std::int64_t>(choice, 0, 127));
}

std::vector<MelodyShape::Note> MelodyShape::notes(std::span<const Point> line, std::int64_t step,
                                                  const PitchClasses& allowed, bool hold) {
    std::vector<Note> result;
    if (step <= 0) return result;
    std::vector<Point> sorted;
    sorted.reserve(line.size());
    for (const Point& p : line)
        if (std::isfinite(p.tick) && std::isfinite(p.pitch)) sorted.push_back(p);
    // Checked after the filter, because front and back need at least one finite point.
    if (sorted.empty()) return result;
    // Equal ticks keep their drawing order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.tick < b.tick; });
    const Point first = sorted.front(), last = sorted.back();
    const double stepTicks = static_cast<double>(step);
    // Rounds down to the grid: with a step of 240, a line from 250 to 700 starts at 240 and gives
    // steps at 240 and 480, sampled at 360 and 600.
    auto f = static_cast<std::int64_t>(std::floor(std::max(first.tick, 0.0) / stepTicks)) * step;
    // The second condition gives a line of a single point its one note. A line ending exactly on a
    // grid line starts no step there.
    while (last.tick > static_cast<double>(f) || result.empty()) {
        const double m = static_cast<double>(f) + stepTicks * 0.5;
        double u = 0.0;
        if (m <= first.tick) {
            u = first.pitch;
        } else if (last.tick <= m) {
            u = last.pitch;
        } else {
            // The first point at or after the middle, and the one before it.
            auto v = std::lower_bound(sorted.begin(), sorted.end(), m, [](const Point& p, double t) { return p.tick < t; });
            if (v == sorted.end()) v = sorted.end() - 1;
            const auto w = v == sorted.begin() ? v : v - 1;
            // Linear between the neighbours: from (250, 60) to (700, 64.5), the middle 360 gives
            // 61.1. Where points share a tick, the segment before uses the first of them and the
            // segment after the last, so a vertical jump stays sharp.
            u = w->tick < v->tick ? w->pitch + (m - w->tick) * (v->pitch - w->pitch) / (v->tick - w->tick) : v->pitch;
        }
        const int n = snap(u, allowed);
        if (hold && !result.empty() && result.back().pitch == n && result.back().start + result.back().length == f)
            result.back().length += step;
        else
            result.push_back({n, f, step});
        f += step;
    }
    return result;
}

std::string MelodyShape::name(const Key& key) {
    return std::string(Tonnetz::names[static_cast<std::size_t>(pitchClass(key.tonic))]) + (key.minor ? " minor" : " major");
}

} // namespace quorl::studio
