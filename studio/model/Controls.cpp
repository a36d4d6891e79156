#include "studio/model/Controls.h"

#include <algorithm>
#include <cmath>

#include "studio/model/NumberText.h"

namespace quorl::studio {

double FaderLaw::position(double db) noexcept {
    if (!(db > floorDb)) return 0.0; // NaN and −∞ sit at the bottom
    return std::min((db - floorDb) / (ceilingDb - floorDb), 1.0);
}

double FaderLaw::db(double position) noexcept {
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    return floorDb + p * (ceilingDb - floorDb);
}

std::string FaderLaw::label(double db) {
    if (!(db > -59.95)) return "\u2212∞";
    if (db == INFINITY) return "+∞";
    const double rounded = std::round(db * 10.0) / 10.0;
    if (std::fabs(rounded) < 0.05) return "0.0";
    return std::string(rounded > 0 ? "+" : "\u2212") + fixedText(std::fabs(rounded), 1);
}

std::string PanKnob::label(double pan) {
    if (!std::isfinite(pan) || std::round(pan * 100.0) / 100.0 == 0.0) return "C";
    return std::string(pan < 0 ? "L" : "R") + decimalText(static_cast<std::int64_t>(std::round(std::fabs(pan) * 100.0)));
}

} // namespace quorl::studio
