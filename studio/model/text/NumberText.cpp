/*
 * Formats numbers into stack buffers with `std::to_chars`.
 */
#include "studio/model/text/NumberText.h"

#include <array>
#include <charconv>

namespace quorl::studio {

std::string decimalText(std::int64_t value) {
    // The longest 64-bit value takes 20 characters, so the result needs no check.
    std::array<char, 32> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string fixedText(double value, int digits, int width) {
    std::array<char, 512> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    // Text too long for the buffer gives a bare "0", without padding.
    if (result.ec != std::errc()) return "0";
    std::string text(buffer.data(), result.ptr);
    // Zeros go in after the sign: -1.5 with one digit and width 6 gives "-001.5".
    const bool negative = !text.empty() && text.front() == '-';
    while (static_cast<int>(text.size()) < width) text.insert(negative ? 1 : 0, 1, '0');
    return text;
}

} // namespace quorl::studio
