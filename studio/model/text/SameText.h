#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// The answer of `a == b` for two texts, without a library call for texts of up to 16 bytes:
// ids and names are mostly that short, and one comparison of two large states meets
// thousands of them.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n > 16) return std::memcmp(x, y, n) == 0;
    const auto word = [](const char* p, auto type) {
        decltype(type) w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    // Two loads that together cover every byte, overlapping in the middle.
    if (n >= 8) return word(x, std::uint64_t{}) == word(y, std::uint64_t{}) &&
                       word(x + n - 8, std::uint64_t{}) == word(y + n - 8, std::uint64_t{});
    if (n >= 4) return word(x, std::uint32_t{}) == word(y, std::uint32_t{}) &&
                       word(x + n - 4, std::uint32_t{}) == word(y + n - 4, std::uint32_t{});
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

inline bool sameText(const std::string& a, const std::string& b) noexcept {
    return sameText(std::string_view(a), std::string_view(b));
}

inline bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

} // namespace quorl::studio
