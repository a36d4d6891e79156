/*
 * Evaluates an envelope by binary search for the two breakpoints around a frame, then bends the
 * linear position between them by the earlier one's curve.
 */
#include "core/audio/AutomationPlan.h"

#include <algorithm>
#include <cmath>

namespace quorl::audio {

double AutomationPlan::Envelope::valueAt(std::uint64_t x) const noexcept {
    if (points.empty()) return 0.0;
    if (x <= points.front().frame) return points.front().value;
    if (x >= points.back().frame) return points.back().value;
    // The returns above leave x strictly between the first and last frames, so both neighbours
    // exist.
    const auto after = std::upper_bound(points.begin(), points.end(), x,
                                        [](std::uint64_t frame, const AutomationBreakpoint& p) { return frame < p.frame; });
    const AutomationBreakpoint& p1 = *after;
    const AutomationBreakpoint& p0 = *(after - 1);
    double f = p1.frame == p0.frame ? 1.0
                                    : static_cast<double>(x - p0.frame) / static_cast<double>(p1.frame - p0.frame);
    const double c = p0.curve;
    if (std::fabs(c) > 1e-6) {
        // At c = 1, halfway gives expm1(3) / expm1(6), about 0.047.
        const double k = std::fabs(c) <= 1.0 ? 6.0 * c : (c > 0.0 ? 6.0 : -6.0);
        f = std::expm1(f * k) / std::expm1(k);
    }
    return p0.value + (p1.value - p0.value) * f;
}

} // namespace quorl::audio
