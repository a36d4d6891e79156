#include "core/adapters/ProjectTextFields.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace quorl::adapters::detail {

void appendField(std::string& out, std::string_view text) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char escaped = 0;
        switch (text[i]) {
        case '\\': escaped = '\\'; break;
        case '\t': escaped = 't'; break;
        case '\n': escaped = 'n'; break;
        case '\r': escaped = 'r'; break;
        default: continue;
        }
        out.append(text.substr(runStart, i - runStart));
        out.push_back('\\');
        out.push_back(escaped);
        runStart = i + 1;
    }
    out.append(text.substr(runStart));
}

std::string encodeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendField(out, text);
    return out;
}

bool decodeField(std::string_view field, std::string& out) {
    // Most fields hold no escape and are copied whole; the others in runs between escapes.
    std::size_t escape = field.find('\\');
    if (escape == std::string_view::npos) {
        out.assign(field);
        return true;
    }
    out.clear();
    out.reserve(field.size());
    std::size_t run = 0;
    while (escape != std::string_view::npos) {
        out.append(field.substr(run, escape - run));
        if (escape + 1 == field.size()) return false;
        switch (field[escape + 1]) {
        case '\\': out.push_back('\\'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        default: return false;
        }
        run = escape + 2;
        escape = field.find('\\', run);
    }
    out.append(field.substr(run));
    return true;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    // Records hold up to about twenty fields: one reservation instead of five regrowths
    // per line is a measurable share of reading a large project.
    fields.reserve(24);
    splitTabs(line, fields);
    return fields;
}

void splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::size_t start = 0;
    std::size_t i = 0;
    // Eight bytes at a time: most fields are a few bytes long, where a library search for
    // each tab costs more than the scan of the line. Each byte's flag is exact (no carry
    // crosses from one byte to the next), so every tab of the word is found in order.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
        constexpr std::uint64_t tabs = 0x0909090909090909ULL;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t x = word ^ tabs; // a tab reads as a zero byte
            std::uint64_t found = ~(((x & low7) + low7) | x | low7);
            while (found != 0) {
                const std::size_t tab = i + static_cast<std::size_t>(std::countr_zero(found) >> 3);
                fields.emplace_back(data + start, tab - start);
                start = tab + 1;
                found &= found - 1;
            }
        }
    }
    for (; i < size; ++i) {
        if (data[i] != '\t') continue;
        fields.emplace_back(data + start, i - start);
        start = i + 1;
    }
    fields.emplace_back(data + start, size - start);
}

namespace {

template <typename Unsigned>
bool parseUnsigned(std::string_view field, Unsigned& value) {
    if (field.empty()) return false;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
    }
    Unsigned parsed = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), parsed, 10);
    if (error != std::errc() || end != field.data() + field.size()) return false;
    value = parsed;
    return true;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool parseNumber(std::string_view field, std::uint64_t& value) { return parseUnsigned(field, value); }
bool parseNumber(std::string_view field, std::uint32_t& value) { return parseUnsigned(field, value); }
bool parseNumber(std::string_view field, std::uint16_t& value) { return parseUnsigned(field, value); }

bool parseNumber(std::string_view field, double& value) {
    std::size_t i = 0;
    while (i < field.size() && isCSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // Only the decimal form: a digit or a point must come next, which also keeps out
    // "inf", "nan" and a second sign.
    if (i == field.size() || !((field[i] >= '0' && field[i] <= '9') || field[i] == '.')) return false;
    double parsed = 0.0;
    const char* first = field.data() + i;
    const char* last = field.data() + field.size();
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (error != std::errc() || end != last) return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool parseFlag(std::string_view field, bool& value) {
    if (field == "0") {
        value = false;
        return true;
    }
    if (field == "1") {
        value = true;
        return true;
    }
    return false;
}

void appendDouble(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, result.ptr);
}

std::string formatDouble(double value) {
    std::string out;
    appendDouble(out, value);
    return out;
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace quorl::adapters::detail
