#pragma once

// The text pieces of the synthesiser's editor state line, shared with its editor messages.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::stock::mavil {

// Nine significant digits in the shortest general form ("0.5", "440", "1e-05"), never in the
// process locale's form.
std::string number(double value);
// The number at the start of `text` after white space and a "+", and how many characters it
// took; none when no finite number starts there.
std::optional<std::pair<double, std::size_t>> readNumber(std::string_view text) noexcept;
// The pieces between vertical bars, empty ones kept ("" gives one empty piece).
std::vector<std::string> splitNames(std::string_view text);
// Without tabs, line breaks, ";", "=" and "|", trailing spaces removed, at most 40 bytes.
std::string cleanName(std::string_view text);

} // namespace quorl::stock::mavil
