#pragma once

// The field syntax of the engine's line formats: escaped texts, unsigned decimals,
// doubles that read back exactly, flags, and the split of a line into its fields.
// Nothing here depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::adapters::detail {

// The text with backslash, tab, line feed and carriage return written as "\\", "\t",
// "\n" and "\r"; every other byte unchanged.
std::string encodeField(std::string_view text);
void appendField(std::string& out, std::string_view text);

// Clears `out` and unescapes `field` into it. False when a backslash is followed by
// anything else or ends the field (`out` then holds what was decoded before the fault).
bool decodeField(std::string_view field, std::string& out);

// The fields of a line, split at every tab; an empty line is one empty field.
std::vector<std::string_view> splitTabs(std::string_view line);
// The same into `fields` (cleared first), so a reader reuses one list for every line.
void splitTabs(std::string_view line, std::vector<std::string_view>& fields);

// Whole-field unsigned decimals: at least one digit, leading zeros allowed, no sign,
// no white space, nothing after the digits, and a value that fits the width.
bool parseNumber(std::string_view field, std::uint64_t& value);
bool parseNumber(std::string_view field, std::uint32_t& value);
bool parseNumber(std::string_view field, std::uint16_t& value);

// A whole-field double: leading white space, an optional sign, digits with an optional
// point and fraction, an optional exponent; nothing may follow, and a value outside the
// double range (overflow or underflow to zero) fails. Infinity, not-a-number and
// hexadecimal forms are refused: the writer never produces them.
bool parseNumber(std::string_view field, double& value);

// "0" or "1" exactly.
bool parseFlag(std::string_view field, bool& value);

// 17 significant digits in the general format (fixed unless the exponent is below -4
// or at least 17, trailing zeros dropped, exponent with a sign and two digits at
// least), so every finite double reads back identical; negative zero is "-0".
void appendDouble(std::string& out, double value);
std::string formatDouble(double value);

// Plain decimal digits, no sign, no leading zeros.
void appendUnsigned(std::string& out, std::uint64_t value);

} // namespace quorl::adapters::detail
