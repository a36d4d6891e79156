#include "core/adapters/ProjectTextFields.h"

#include <charconv>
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
    out.clear();
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == field.size()) return false;
        switch (field[i]) {
        case '\\': out.push_back('\\'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        default: return false;
        }
    }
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
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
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
