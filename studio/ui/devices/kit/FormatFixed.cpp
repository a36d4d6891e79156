#include "studio/ui/devices/kit/FormatFixed.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quorl::studio {

std::string formatFixed(double value, int digits) {
    // 309 digits before the point at most, 17 after, a sign and the point.
    std::array<char, 330> buffer{};
    const auto [end, problem] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                              std::chars_format::fixed, std::clamp(digits, 0, 17));
    if (problem != std::errc{}) return {};
    return std::string(buffer.data(), end);
}

} // namespace quorl::studio
