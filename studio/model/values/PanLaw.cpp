/*
 * Labels a pan and turns a drag into a new one, each move counted from startValue and the result
 * kept in dragValue.
 */
#include "studio/model/values/PanLaw.h"

#include <cmath>

namespace quorl::studio {

std::string panLabel(double pan) {
    const double a = std::round(std::abs(pan) * 100); // halves away from zero
    if (!(a >= 0.5)) return "C";                        // also a pan that is not a number
    if (!std::isfinite(a)) return pan < 0 ? "L100" : "R100";
    std::string text(pan < 0 ? "L" : "R");
    text += std::to_string(static_cast<long long>(a));
    return text;
}

double PanGesture::changed(double dx, double dy, bool shift) {
    const double k = shift ? 0.2 : 1.0;
    // 30 and 30 points add 0.5, or 0.1 with shift.
    double v = startValue + ((dx + dy) / 120) * k;
    // The negated test also catches a NaN, which becomes -1 instead of reaching the rounding.
    if (!(v >= -1))
        v = -1;
    else if (v >= 1)
        v = 1;
    else if (std::abs(v) < 0.02)
        v = 0;
    else
        v = std::round(v * 100) / 100;
    dragValue = v;
    return v;
}

} // namespace quorl::studio
