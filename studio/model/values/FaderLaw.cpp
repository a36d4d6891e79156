/*
 * Maps gain to fader travel and back along straight lines between neighbouring knots, and turns a
 * drag into a gain through both mappings. The press stores a position, and each move adds the
 * scaled travel to it and maps the sum back to dB. That start stays fixed, so moves pass the
 * travel since the press, not since the last move.
 */
#include "studio/model/values/FaderLaw.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

namespace FaderLaw {

double position(double g) {
    g = g >= knots.front().db ? std::min(g, knots.back().db) : knots.front().db;
    // Stops at the last segment at the latest: −30 dB gives k = 3, so 0.20 + 10 × 0.22 / 20 =
    // 0.31.
    std::size_t k = 1;
    while (k < knots.size() - 1 && knots[k].db < g) ++k;
    const auto& a = knots[k - 1];
    const auto& b = knots[k];
    return a.position + (g - a.db) * (b.position - a.position) / (b.db - a.db);
}

double db(double p) {
    p = p >= 0 ? std::min(p, 1.0) : 0.0;
    std::size_t k = 1;
    while (k < knots.size() - 1 && knots[k].position < p) ++k;
    const auto& a = knots[k - 1];
    const auto& b = knots[k];
    return a.db + (p - a.position) * (b.db - a.db) / (b.position - a.position);
}

std::string label(double g) {
    if (!(g > -59.95)) return "\u2212\u221E";
    const double r = std::round(g * 10) / 10; // halves away from zero
    // Also catches negative zero, so −0.04 gets no sign.
    if (std::abs(r) < 0.05) return "0.0";
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, std::abs(r), std::chars_format::fixed, 1);
    return std::string(r > 0 ? "+" : "\u2212") + std::string(digits, written.ptr);
}

} // namespace FaderLaw

double FaderGesture::changed(double dy, double travel, bool shift, bool option) {
    if (option) {
        dragValue = 0.0;
        return 0.0;
    }
    const double k = shift ? 0.2 : 1.0;
    const double p = startValue + (dy / travel) * k;
    const double g = std::round(FaderLaw::db(p) * 10) / 10;
    dragValue = g;
    return g;
}

} // namespace quorl::studio
