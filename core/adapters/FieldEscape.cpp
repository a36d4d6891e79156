/*
 * Turns a field into text free of tabs and line breaks and back, one byte at a time, so that
 * unescapeField returns exactly what escapeField was given.
 */
#include "core/adapters/FieldEscape.h"

namespace quorl::adapters::detail {

std::string escapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool unescapeField(std::string_view field, std::string& out) {
    // Cleared before field is read, so field must not view out's own characters.
    out.clear();
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Tested before ++i, which would otherwise step past the end.
        if (i + 1 == field.size()) return false;
        switch (field[++i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

} // namespace quorl::adapters::detail
