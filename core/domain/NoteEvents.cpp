#include "core/domain/NoteEvents.h"

#include <algorithm>
#include <cmath>

namespace quorl::domain {

namespace {

// Sustain, portamento, sostenuto, soft pedal, legato and hold 2 are switches: a glide
// between their points would send meaningless half-pressed values.
bool isSwitchController(std::uint16_t controller) { return controller >= 64 && controller <= 69; }

double fractionBetween(std::uint64_t from, std::uint64_t to, std::uint64_t at) {
    return static_cast<double>(at - from) / static_cast<double>(to - from);
}

double shapedValue(double from, double to, double curve, double fraction) {
    return std::fma(to - from, curveShape(fraction, curve), from);
}

std::uint16_t roundedControllerValue(const ControllerPoint& p, const ControllerPoint& q, std::uint64_t tick) {
    const double value = shapedValue(p.value, q.value, p.curve, fractionBetween(p.tick, q.tick, tick));
    // The shaped fraction stays within 0..1, so the value lies between two 16-bit values.
    return static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
}

} // namespace

double curveShape(double fraction, double curve) {
    if (!(std::fabs(curve) >= 0.000001)) return fraction;
    const double k = 6.0 * std::clamp(curve, -1.0, 1.0);
    return std::expm1(k * fraction) / std::expm1(k);
}

std::vector<PitchPoint> bendEvents(std::span<const PitchPoint> points, std::uint64_t lengthTicks,
                                   std::uint64_t stepTicks) {
    std::vector<PitchPoint> events;
    if (lengthTicks == 0 || points.empty()) return events;
    const std::uint64_t step = std::max<std::uint64_t>(stepTicks, 1);
    double last = 0.0;
    auto emit = [&](std::uint64_t tick, double semitones) {
        if (std::fabs(semitones - last) < 0.01) return;
        events.push_back({tick, semitones, 0.0});
        last = semitones;
    };
    for (std::size_t i = 0; i < points.size() && points[i].tick < lengthTicks; ++i) {
        const PitchPoint& p = points[i];
        emit(p.tick, p.semitones);
        if (i + 1 == points.size() || points[i + 1].tick <= p.tick) continue;
        const PitchPoint& q = points[i + 1];
        const std::uint64_t limit = std::min(lengthTicks, q.tick);
        // Written as a difference so a huge step cannot wrap the tick around.
        for (std::uint64_t g = p.tick; step < limit - g;) {
            g += step;
            emit(g, shapedValue(p.semitones, q.semitones, p.curve, fractionBetween(p.tick, q.tick, g)));
        }
    }
    return events;
}

std::optional<std::uint16_t> controllerValueAt(const ControllerLane& lane, std::uint64_t tick) {
    const auto& points = lane.points;
    if (points.empty()) return std::nullopt;
    const auto next = std::upper_bound(points.begin(), points.end(), tick,
                                       [](std::uint64_t t, const ControllerPoint& p) { return t < p.tick; });
    if (next == points.end()) return points.back().value;
    if (next == points.begin()) return points.front().value;
    // Of two points at one tick the upper bound lands after both: the later one holds.
    const ControllerPoint& p = *(next - 1);
    if (isSwitchController(lane.controller)) return p.value;
    return roundedControllerValue(p, *next, tick);
}

std::vector<ControllerEvent> controllerEvents(const ControllerLane& lane, std::uint64_t fromTicks,
                                              std::uint64_t toTicks, std::uint64_t stepTicks) {
    std::vector<ControllerEvent> events;
    const auto& points = lane.points;
    if (fromTicks >= toTicks || points.empty()) return events;
    auto emit = [&](std::uint64_t tick, std::uint16_t value) {
        if (!events.empty() && events.back().value == value) return;
        events.push_back({tick, value});
    };
    if (points.front().tick < fromTicks) events.push_back({fromTicks, *controllerValueAt(lane, fromTicks)});
    const bool glides = !isSwitchController(lane.controller);
    for (std::size_t i = 0; i < points.size() && points[i].tick < toTicks; ++i) {
        const ControllerPoint& p = points[i];
        const ControllerPoint* q = i + 1 < points.size() ? &points[i + 1] : nullptr;
        // Of two points at one tick only the second becomes an event: the jump lands on it.
        if (p.tick >= fromTicks && !(q && q->tick == p.tick)) emit(p.tick, p.value);
        if (!q || !glides || q->tick == p.tick || fromTicks >= q->tick || q->value == p.value) continue;
        // About one event per value step for a slow glide, one per step for a fast one.
        const std::uint64_t difference = q->value > p.value ? q->value - p.value : p.value - q->value;
        const std::uint64_t spacing = std::max<std::uint64_t>({(q->tick - p.tick) / difference, stepTicks, 1});
        const std::uint64_t base = std::max(fromTicks, p.tick);
        const std::uint64_t limit = std::min(toTicks, q->tick);
        // u walks the grid p.tick + n * spacing; the first event is the first grid tick after base.
        for (std::uint64_t u = p.tick + (base - p.tick) / spacing * spacing; spacing < limit - u;) {
            u += spacing;
            emit(u, roundedControllerValue(p, *q, u));
        }
    }
    return events;
}

} // namespace quorl::domain
