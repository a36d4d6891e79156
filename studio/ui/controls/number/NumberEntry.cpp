/*
 * Parses typed numbers in a fixed C locale and turns drag travel into stepped, clamped values.
 */
#include "studio/ui/controls/number/NumberEntry.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace quorl::studio {

namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::optional<double> readTypedNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // strtod would skip other white space (a line break) at the front itself; that is not a
    // number here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    const std::string whole(text);
    char* end = nullptr;
    const double value = strtod_l(whole.c_str(), &end, cLocale());
    // Parsing stops at the first character it cannot use, so "12 px" ends early and is refused
    // whole.
    if (end != whole.c_str() + whole.size()) return std::nullopt;
    return value;
}

std::optional<double> NumberDrag::changed(double value, NumberRange range, double step, double dy, bool shift) {
    const double fine = shift ? 0.1 : 1.0;
    const double q = fine * step;
    const double raw = value + fine * ((dy / 3) * step);
    // With value 5, step 1 and dy 4, raw is 6.33 and n is 6; with Shift, q is 0.1, raw is 5.13 and
    // the result is about 5.1.
    const double n = std::round(raw / q); // halves away from zero
    const double v = clampToRange(fine * (step * n), range);
    // A repeated value returns none, yet dragValue still holds it for ended().
    if (dragValue && *dragValue == v) return std::nullopt;
    dragValue = v;
    return v;
}

} // namespace quorl::studio
