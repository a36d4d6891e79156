#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// The text a drum kit pad's drag carries: "pad:" and the pad number, 0-15. Another application
// can supply any text, so a number outside the kit (or anything else) reads as none.
struct PadDrag {
    static constexpr std::string_view prefix = "pad:";
    static constexpr int padCount = 16;
    static std::string text(int pad) { return std::string(prefix) + std::to_string(pad); }
    static std::optional<int> parse(std::string_view text) {
        if (!text.starts_with(prefix)) return std::nullopt;
        const std::string_view digits = text.substr(prefix.size());
        int pad = -1;
        const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), pad);
        if (digits.empty() || problem != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        if (pad < 0 || pad >= padCount) return std::nullopt;
        return pad;
    }
};

} // namespace quorl::studio
