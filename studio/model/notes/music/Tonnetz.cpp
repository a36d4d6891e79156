/*
 * Converts between a triangular grid of pitch classes and screen points, and between notes and
 * chords. Every node's class comes from 7i + 4j modulo 12, and point lookups share one inverse of
 * position(). On the chord side, segments() cuts notes into pitch-class sets, chordName() names a
 * set through the ordered table of shapes(), voiced() turns a set into pitches and written() turns
 * those pitches into timed notes. Nothing is kept between calls except the constant shape table.
 */
#include "studio/model/notes/music/Tonnetz.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

int Tonnetz::Node::pitchClass() const noexcept { return mod12(7 * i + 4 * j); }

// In cell (0, 0) the up triangle holds classes 0, 7 and 4 (C major) and the down one 7, 4 and 11
// (E minor). Corners come in grid order, not from the root upwards.
std::array<Tonnetz::Node, 3> Tonnetz::Triangle::corners() const noexcept {
    if (up) return {Node{i, j}, Node{i + 1, j}, Node{i, j + 1}};
    return {Node{i + 1, j}, Node{i, j + 1}, Node{i + 1, j + 1}};
}

std::set<int> Tonnetz::Triangle::pitchClasses() const {
    std::set<int> out;
    for (const Node& n : corners()) out.insert(n.pitchClass());
    return out;
}

int Tonnetz::Triangle::root() const noexcept { return mod12(7 * i + 4 * j + (up ? 0 : 4)); }

std::string Tonnetz::Triangle::name() const {
    return std::string(names[static_cast<std::size_t>(root())]) + (up ? "" : "m");
}

std::optional<std::string> Tonnetz::Segment::name() const { return chordName(pitchClasses); }

// A ninth is stored as 2, not 14, because chord() compares classes within one octave. Moving a row
// can rename chords: {0, 4, 7, 9} fits m7 on A as well as 6 on C, and reads as Am7 because m7
// comes first.
const std::vector<Tonnetz::Shape>& Tonnetz::shapes() {
    static const std::vector<Shape> table{
        {"", {0, 4, 7}},          {"m", {0, 3, 7}},         {"dim", {0, 3, 6}},       {"aug", {0, 4, 8}},
        {"sus4", {0, 5, 7}},      {"sus2", {0, 2, 7}},      {"7", {0, 4, 7, 10}},     {"maj7", {0, 4, 7, 11}},
        {"m7", {0, 3, 7, 10}},    {"m7♭5", {0, 3, 6, 10}},  {"dim7", {0, 3, 6, 9}},   {"6", {0, 4, 7, 9}},
        {"m6", {0, 3, 7, 9}},     {"add9", {0, 2, 4, 7}},   {"madd9", {0, 2, 3, 7}},  {"mMaj7", {0, 3, 7, 11}},
        {"9", {0, 2, 4, 7, 10}},  {"maj9", {0, 2, 4, 7, 11}}, {"m9", {0, 2, 3, 7, 10}},
    };
    return table;
}

// A step along i and a step along j are both `spacing` long and 60° apart, which makes the
// triangles equilateral. tonnetzFraction() inverts this formula, so the two must change together.
QPointF Tonnetz::position(const Node& node, double spacing) noexcept {
    const double i = static_cast<double>(node.i), j = static_cast<double>(node.j);
    return {spacing * (i + j / 2.0), -spacing * j * (sqrt3 / 2.0)};
}

namespace {
struct TonnetzFraction {
    double fi;
    double fj;
};
// Solves position() for i and j: y alone gives fj, then x loses the half step that each j adds.
TonnetzFraction tonnetzFraction(QPointF at, double spacing) noexcept {
    const double fj = at.y() / (-spacing * Tonnetz::sqrt3 / 2.0);
    return {at.x() / spacing - fj / 2.0, fj};
}
} // namespace

Tonnetz::Triangle Tonnetz::triangle(QPointF at, double spacing) noexcept {
    const auto [fi, fj] = tonnetzFraction(at, spacing);
    const double i = std::floor(fi), j = std::floor(fj);
    // The two fractions add up to 1 on the cell's diagonal. With spacing 100, the point (50, -20)
    // gives about 0.38 and 0.23, a sum below 1, so it lies in the up triangle of cell (0, 0).
    return {static_cast<std::int64_t>(i), static_cast<std::int64_t>(j), (fi - i) + (fj - j) < 1.0};
}

std::optional<Tonnetz::Node> Tonnetz::node(QPointF at, double spacing, double radius) noexcept {
    const auto [fi, fj] = tonnetzFraction(at, spacing);
    const auto i0 = static_cast<std::int64_t>(std::floor(fi)), j0 = static_cast<std::int64_t>(std::floor(fj));
    // The first corner in this order wins, not the nearest; with a radius below half the spacing
    // at most one can qualify.
    for (const Node candidate : {Node{i0, j0}, Node{i0, j0 + 1}, Node{i0 + 1, j0}, Node{i0 + 1, j0 + 1}}) {
        const QPointF p = position(candidate, spacing);
        if (std::hypot(p.x() - at.x(), p.y() - at.y()) <= radius) return candidate;
    }
    return std::nullopt;
}

std::optional<std::pair<int, std::string_view>> Tonnetz::chord(const std::set<int>& pitchClasses) {
    for (const Shape& shape : shapes()) {
        if (shape.intervals.size() != pitchClasses.size()) continue;
        for (int root = 0; root < 12; ++root) {
            // Every shape contains interval 0, so a root outside the set could not match.
            // Symmetric shapes fit on several roots, and the ascending search settles them: {0, 4,
            // 8} is Caug, not Eaug.
            if (!pitchClasses.contains(root)) continue;
            std::set<int> formed;
            for (int interval : shape.intervals) formed.insert(mod12(root + interval));
            if (formed == pitchClasses) return std::pair{root, shape.suffix};
        }
    }
    return std::nullopt;
}

std::optional<std::string> Tonnetz::chordName(const std::set<int>& pitchClasses) {
    if (pitchClasses.size() == 1) return std::string(names[static_cast<std::size_t>(mod12(*pitchClasses.begin()))]);
    if (pitchClasses.size() < 3) return std::nullopt;
    const auto found = chord(pitchClasses);
    if (!found) return std::nullopt;
    return std::string(names[static_cast<std::size_t>(found->first)]) + std::string(found->second);
}

std::vector<int> Tonnetz::voiced(const std::set<int>& pitchClasses, const std::vector<int>& after, int home) {
    // Classes out of range still name their class, so a caller's raw pitches voice too.
    std::set<int> classes;
    for (int c : pitchClasses) classes.insert(mod12(c));
    const std::vector<int> s(classes.begin(), classes.end());
    const std::size_t k = s.size();
    if (k == 0) return {};
    std::vector<int> last = after;
    std::sort(last.begin(), last.end());
    const std::size_t n = last.size();
    const double lastMean =
        n > 0 ? std::accumulate(last.begin(), last.end(), 0.0) / static_cast<double>(n) : 0.0;
    // The bass may lie in 19 semitones, so a class gets one or two tries: for home 60 the range is
    // 48 to 66, giving C 48 and 60 but G only 55.
    const int lo = home - 12, hi = home + 6;
    std::vector<int> best;
    double bestCost = std::numeric_limits<double>::infinity();
    std::vector<int> voicing;
    voicing.reserve(k);
    for (std::size_t r = 0; r < k; ++r) {
        const int bassClass = s[r];
        // The lowest pitch of this class not below lo.
        const int b0 = lo + mod12(bassClass - lo);
        for (int b = b0; b <= hi; b += 12) {
            voicing.assign(1, b);
            for (std::size_t x = 1; x < k; ++x) {
                const int prev = voicing.back();
                // Distinct classes put each voice 1 to 11 semitones above the previous one, so the
                // voicing is strictly ascending and spans less than an octave.
                voicing.push_back(prev + mod12(s[(r + x) % k] - prev));
            }
            const double mean = std::accumulate(voicing.begin(), voicing.end(), 0.0) / static_cast<double>(k);
            // With no previous chord only this distance counts: C major near 60 becomes 55, 60,
            // 64, whose mean is 59.67.
            double cost = std::abs(mean - home);
            if (n > 0 && n == k) {
                // Both lists are ascending, so voices pair from the bottom up. After 55, 60, 64, F
                // major becomes 57, 60, 65 at a cost of 3 for movement plus 0.67 for the register.
                for (std::size_t x = 0; x < k; ++x) cost += std::abs(voicing[x] - last[x]);
            } else if (n > 0) {
                // With different voice counts there is no pairing, so the shift of the mean stands
                // in, scaled by k to weigh like a sum over voices.
                cost += std::abs(mean - lastMean) * static_cast<double>(k);
            }
            const bool inRange = voicing.front() >= 0 && voicing.back() <= 127;
            // The strict comparison keeps the earlier candidate on a tie, which makes the result
            // repeatable.
            if (cost < bestCost && inRange) {
                best = voicing;
                bestCost = cost;
            }
        }
    }
    return best;
}

std::vector<Tonnetz::Segment> Tonnetz::segments(const std::vector<MidiNote>& notes,
                                                std::pair<std::int64_t, std::int64_t> window, std::int64_t step) {
    const auto [lower, upper] = window;
    if (step <= 0 || upper <= lower) return {};
    std::vector<std::pair<std::int64_t, int>> kept; // start, pitch class, by start
    for (const MidiNote& note : notes)
        if (!note.muted && note.start >= lower && note.start < upper) kept.emplace_back(note.start, mod12(note.pitch));
    // The single forward pass of `next` below relies on this order; the notes may arrive in any
    // order.
    std::sort(kept.begin(), kept.end());
    std::vector<Segment> out;
    auto next = kept.begin();
    for (std::int64_t a = lower;;) {
        const std::int64_t h = std::min(a + step, upper);
        std::set<int> classes;
        // Only onsets count: a note held over from an earlier step adds nothing to this one.
        for (; next != kept.end() && next->first < h; ++next) classes.insert(next->second);
        if (!classes.empty()) {
            // A step without onsets leaves a gap, so the same chord after it opens a new segment
            // instead of extending the old one.
            if (!out.empty() && out.back().end == a && out.back().pitchClasses == classes)
                out.back().end = h;
            else
                out.push_back({a, h, std::move(classes)});
        }
        if (a + step >= upper) break;
        a = h;
    }
    return out;
}

std::vector<Tonnetz::Written> Tonnetz::written(const std::vector<int>& voicing, std::int64_t start,
                                               std::int64_t length, HarmonyRhythm rhythm, int velocity) {
    if (voicing.empty() || length < 1) return {};
    const std::int64_t end = start + length;
    std::vector<Written> out;
    switch (rhythm) {
    case HarmonyRhythm::hold:
        for (int pitch : voicing) out.push_back({pitch, start, length, velocity});
        break;
    case HarmonyRhythm::pulse: {
        // Velocity 100 gives 75; the floor of 1 keeps a very low velocity from reaching 0.
        const int soft = std::max(1, 3 * velocity / 4);
        std::size_t strike = 0;
        // A length of 1000 gives strikes at 0, 480 and 960 lasting 420, 420 and 40 ticks, so the
        // last one stops at the end.
        for (std::int64_t t = start; t < end; t += 480, ++strike)
            for (int pitch : voicing)
                out.push_back({pitch, t, std::min<std::int64_t>(std::max<std::int64_t>(end - t, 1), 420),
                               strike % 2 == 0 ? velocity : soft});
        break;
    }
    case HarmonyRhythm::arp: {
        std::size_t x = 0;
        // Climbs the voicing one note per 480 ticks and starts again from the lowest; the last
        // note is cut at the end.
        for (std::int64_t t = start; t < end; t += 480, ++x)
            out.push_back({voicing[x % voicing.size()], t,
                           std::min<std::int64_t>(std::max<std::int64_t>(end - t, 1), 480), velocity});
        break;
    }
    }
    return out;
}

} // namespace quorl::studio
